/*
 * Judges from pixels what the tuner's face shows, by comparing a screenshot with what TunerFace or
 * an editor built in this process paints. Functions that take a screenshot file work in window
 * pixels and go through inWindow for the border and title bar. Those that take a face image expect
 * the crop made by faceIn, where (0, 0) is the face's own corner. The expected control or button
 * look is built first and passed in, so one drawing can be checked against many screenshots.
 * waitForFace ties these checks to a running App by taking new screenshots until one passes.
 */
#include "FaceShots.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "support/Pixels.h"
#include "support/WrappedProcessor.h"
#include "ui/TunerFace.h"
#include "ui/VelkaroAudioProcessorEditor.h"

namespace e2e
{
    namespace
    {
        constexpr int faceWidth = 440;
        constexpr int faceHeight = 350;
        // Compared with the sum over three channels, and strictly: differences of 4, 4 and 3 pass,
        // 4, 4 and 4 do not.
        constexpr int inTuneSlack = 12;

        // How far inside the outline of the reference's box its pixels are compared.
        constexpr int insideOutline = 2;
    }

    const juce::Colour green { TunerFace::green };

    juce::Point<int> inWindow (float editorX, float editorY)
    {
        // The fraction is cut off before the offset is added: an editor x of 219.6 becomes 219 and
        // then 220 in the window.
        return { 1 + (int) editorX, 27 + (int) editorY };
    }

    juce::Point<int> beadAt (float cents)
    {
        const auto centre = TunerFace::beadCentre (TunerFace::meterPosition (cents), faceWidth);
        return inWindow (centre.x, centre.y);
    }

    juce::Colour pixelOf (const juce::File& screenshot, juce::Point<int> p)
    {
        return juce::ImageFileFormat::loadFrom (screenshot).getPixelAt (p.x, p.y);
    }

    int distance (juce::Colour a, juce::Colour b)
    {
        // Alpha is left out, so the result runs from 0 for equal colours to 765 for black against
        // white.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }

    bool regionsDiffer (const juce::File& a, const juce::File& b, juce::Rectangle<int> region)
    {
        const auto imageA = juce::ImageFileFormat::loadFrom (a);
        const auto imageB = juce::ImageFileFormat::loadFrom (b);

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (imageA.getPixelAt (x, y) != imageB.getPixelAt (x, y))
                    return true;

        return false;
    }

    bool showsInTune (const juce::File& screenshot)
    {
        // One pixel decides: the place where the bead's centre lies at 0 cents.
        return distance (pixelOf (screenshot, beadAt (0.0f)), green) < inTuneSlack;
    }

    bool showsTheIdleScreen (const juce::File& screenshot)
    {
        // Painted on the first call and kept, as polling calls this once per screenshot.
        static const auto idle = [] {
            juce::Image face (juce::Image::RGB, faceWidth, faceHeight, true);
            juce::Graphics g (face);
            TunerFace::paint (g, face.getWidth(), face.getHeight(), {}, 0.0f, false);
            return face;
        }();

        // In face coordinates. With the offset of (1, 27) it covers window columns 33 to 408 and
        // rows 85 to 303. The comparison is exact, with no slack for blending.
        const juce::Rectangle<int> screen { 32, 58, 376, 219 };
        const auto shot = juce::ImageFileFormat::loadFrom (screenshot);
        const auto offset = inWindow (0.0f, 0.0f);

        for (int y = screen.getY(); y < screen.getBottom(); ++y)
            for (int x = screen.getX(); x < screen.getRight(); ++x)
                if (shot.getPixelAt (x + offset.x, y + offset.y).getARGB() != idle.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    juce::Image photograph (const std::string& window, const juce::File& file)
    {
        // The command has ended when runCommand returns, so the file is not read while it is still
        // being written.
        runCommand ({ "import", "-window", window, file.getFullPathName().toStdString() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    juce::Image faceIn (const juce::File& screenshot)
    {
        const auto shot = juce::ImageFileFormat::loadFrom (screenshot);
        const auto origin = inWindow (0.0f, 0.0f);

        if (! shot.isValid())
            return {};

        // The crop is limited to the screenshot's own area, so a window smaller than expected
        // gives a smaller face.
        return shot.getClippedImage ({ origin.x, origin.y, faceWidth, faceHeight });
    }

    DrawnControl referenceControlAt (float hz)
    {
        // Declared first so that it is destroyed last: the processor and the editor need JUCE's
        // GUI set up for their whole lives.
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        // Set before the editor exists, so that the snapshot below is of a control built with this
        // reference.
        processor.changeReference (hz);
        VelkaroAudioProcessorEditor editor (processor, processor);
        const auto& control = editor.getReferenceControl();
        const auto bounds = control.getBounds();
        // The first rectangle is in the editor's coordinates, the last in the control's own;
        // showsReference adds the first's corner to get from one to the other.
        return { bounds, editor.createComponentSnapshot (bounds), control.getValueBounds() };
    }

    bool showsThePluginsFaceAt (const juce::Image& photograph, EditorSize size)
    {
        // A share of all pixels: at 440 by 350 there are 154000, so 770 of them far apart is
        // already too many.
        static constexpr double mostFarApart = 0.005;

        if (! photograph.isValid() || photograph.getWidth() != size.width || photograph.getHeight() != size.height)
            return false;

        juce::ScopedJuceInitialiser_GUI gui;
        const auto processor = processorMadeBy (juce::AudioProcessor::wrapperType_VST3);
        VelkaroAudioProcessorEditor editor (*processor, *processor);
        editor.setSize (size.width, size.height);
        const auto drawn = editor.createComponentSnapshot (editor.getLocalBounds());
        // Both go to one pixel format first, since a loaded file and a component snapshot may
        // differ in theirs.
        return distanceBetween (photograph.convertedToFormat (juce::Image::ARGB), drawn.convertedToFormat (juce::Image::ARGB)).shareFarApart < mostFarApart;
    }

    bool showsReference (const juce::Image& face, const DrawnControl& expected)
    {
        constexpr int blendingSlack = 24;

        if (! face.isValid())
            return false;

        // Two pixels go from every side, so a box of 60 by 20 is compared over 56 by 16 and its
        // outline, which changes with the focus, plays no part.
        const auto box = expected.box.reduced (insideOutline);

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (distance (face.getPixelAt (expected.bounds.getX() + x, expected.bounds.getY() + y), expected.pixels.getPixelAt (x, y)) > blendingSlack)
                    return false;

        return true;
    }

    namespace
    {
        // Whether the face shows, within the area, what TunerFace paints for
        // this reading and caption, give or take the blending.
        bool showsAsPainted (const juce::Image& face, juce::Rectangle<int> area, const TunerReading& reading, const TunerFace::Caption& caption)
        {
            // A summed difference of exactly 24, such as 8 in each channel, still passes.
            constexpr int blendingSlack = 24;

            if (! face.isValid())
                return false;

            juce::Image painted (juce::Image::RGB, faceWidth, faceHeight, true);
            {
                // The inner block ends the drawing context before the pixels are read below.
                juce::Graphics g (painted);
                TunerFace::paint (g, faceWidth, faceHeight, reading, reading.pitchDetected ? 1.0f : 0.0f, false, caption);
            }

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (distance (face.getPixelAt (x, y), painted.getPixelAt (x, y)) > blendingSlack)
                        return false;

            return true;
        }
    }

    bool showsNote (const juce::Image& face, int writtenNote, float cents)
    {
        // The reading carries 440 Hz whatever the note is; just the area of the note is compared.
        return showsAsPainted (face, TunerFace::piecesFor (faceWidth, faceHeight).note, { 440.0f, cents, writtenNote, true }, {});
    }

    bool showsCaption (const juce::Image& face, const TunerFace::Caption& caption)
    {
        // An empty reading is painted, so the caption is the one thing that varies between calls.
        return showsAsPainted (face, TunerFace::captionBand (faceWidth, faceHeight), {}, caption);
    }

    namespace
    {
        // The left edge of the reference's box, halfway down: the field's outline when it is open.
        bool referenceBoxEdgeIs (const juce::Image& face, juce::Colour outline)
        {
            constexpr int outlineSlack = 60;

            if (! face.isValid())
                return false;

            // Built just to find where the box lies; its pixels and its reference value are not
            // compared, so the field may hold any text.
            const auto control = referenceControlAt (ReferenceRange::defaultHz);
            const auto box = control.box + control.bounds.getPosition();
            return distance (face.getPixelAt (box.getX(), box.getCentreY()), outline) < outlineSlack;
        }
    }

    bool showsReferenceField (const juce::Image& face)
    {
        // The teal outline is tried first; the amber one costs a second editor and is checked when
        // the first fails.
        return referenceBoxEdgeIs (face, juce::Colour (0xff58d8d0)) || showsReferenceRefused (face);
    }

    bool showsReferenceRefused (const juce::Image& face)
    {
        return referenceBoxEdgeIs (face, juce::Colour (TunerFace::amber));
    }

    ButtonLook muteButtonLook()
    {
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        VelkaroAudioProcessorEditor editor (processor, processor);
        auto& button = editor.getMuteButton();
        return { button.getBounds(), button.findColour (juce::TextButton::buttonOnColourId), button.findColour (juce::TextButton::buttonColourId) };
    }

    bool showsAsOn (const juce::Image& face, const ButtonLook& button)
    {
        // Three pixels in from the left edge, at half height, lies past the border and before the
        // text.
        constexpr int fillInset = 3;

        if (! face.isValid())
            return false;

        const auto fill = face.getPixelAt (button.bounds.getX() + fillInset, button.bounds.getCentreY());
        // The nearer colour wins, so no slack is needed; equal distances count as off.
        return distance (fill, button.on) < distance (fill, button.off);
    }

    juce::File waitForFace (App& app, const std::string& name, std::function<bool (const juce::File&)> condition, Milliseconds timeout)
    {
        juce::File shot;
        // The screenshot is stored before it is judged, so after a timeout the caller still gets
        // the last one. The timeout itself is not reported: a caller has to test the condition
        // again on the returned file.
        waitUntil ([&] { shot = app.screenshot (name); return condition (shot); }, timeout);
        return shot;
    }
}
