/*
 * Fixed margins and a few helpers turn a width and height into the face's boxes, so the painting
 * code and the code that reports repaint rectangles work from the same numbers. A reading passes
 * through small functions without state that yield its texts, colour and bead position; lookOf()
 * gathers these and paintReading() draws them. The base has to be painted before the screen's
 * contents, because its opaque gradient would cover the meter and the reading. A shape that is
 * moved or enlarged needs liveArea() and piecesFor() checked with it, or a clipped repaint may
 * leave old pixels behind.
 */
#include "ui/TunerFace.h"

#include "analysis/Tuning.h"

#include "ui/InterFonts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // Colours.
    constexpr juce::uint32 backgroundColour = TunerFace::background;
    constexpr juce::uint32 frameTopColour = 0xff353b3f;
    constexpr juce::uint32 frameBottomColour = 0xff191d20;
    constexpr juce::uint32 frameEdgeColour = 0xff4a5155;
    constexpr juce::uint32 panelColour = 0xff24292c;
    constexpr juce::uint32 headingColour = 0xffe8e1d2;
    constexpr juce::uint32 captionColour = 0xff737d80;
    // Alpha 0xe6 is not quite opaque, so the panel's colour shows faintly through the bezel and
    // has to be painted before it.
    constexpr juce::uint32 bezelColour = 0xe6090b0c;
    constexpr juce::uint32 screenTopColour = 0xff151b1e;
    constexpr juce::uint32 screenBottomColour = 0xff0c1012;
    constexpr juce::uint32 screenEdgeColour = 0xff343c40;
    constexpr juce::uint32 trackColour = 0xff3f484c;
    constexpr juce::uint32 markerColour = 0xff0c1012;
    // Translucent at rest; paintMeter() blends it towards opaque green as the reading nears the
    // note.
    constexpr juce::uint32 ringColour = 0xb2737d80;

    // Geometry.
    constexpr int frameInset = 7;
    constexpr float frameCorner = 14.0f;
    constexpr int panelInset = 9;
    constexpr float panelCorner = 9.0f;
    constexpr float screenX = 32.0f;
    constexpr float screenY = 58.0f;
    constexpr float screenWidthLess = 32.0f;
    constexpr float screenHeightLess = 99.0f;
    constexpr float screenCorner = 6.0f;
    constexpr float bezelGrowth = 3.0f;
    constexpr float bezelCorner = 8.0f;
    constexpr float archStartX = 99.0f;
    constexpr float archEndsY = 169.0f;
    constexpr float archEndFromPanelRight = 67.0f;
    // The height of the curve's control point, which the arch itself does not reach: its apex lies
    // halfway between this and the ends, at (169 + 101) / 2 = 135.
    constexpr float archControlY = 101.0f;
    // The marker's centre is at 118 + 34 / 2 = 135, the height of the arch's apex, so the bead of
    // a reading at 0 cents sits squarely on it. Moving the arch or the marker alone breaks this.
    constexpr float markerTop = 118.0f;
    constexpr float markerSize = 34.0f;
    constexpr float beadSize = 34.0f;
    constexpr float textRowFromScreenBottom = 60.0f;
    constexpr float noteBoxHeight = 58.0f;
    // The text row stops moving down here, so on a tall face the note stays near the arch instead
    // of following the screen's bottom.
    constexpr float lowestTextRow = 190.0f;

    constexpr float logoX = 40.0f;
    constexpr float logoY = 37.0f;
    constexpr float logoRadius = 8.0f;
    constexpr float logoStroke = 1.8f;
    constexpr float logoDot = 7.6f;

    // The caption's band at the top of the screen, above the "0", and its two halves' text.
    constexpr float captionBandInset = 8.0f;
    constexpr float captionBandTop = 6.0f;
    constexpr float captionBandHeight = 22.0f;
    constexpr float captionInsetX = 6.0f;
    constexpr float captionGap = 24.0f;
    constexpr float captionFontHeight = 11.0f;

    constexpr float glowThickness = 7.0f;
    constexpr float glowStrength = 0.12f;
    constexpr float trackThickness = 1.7f;
    constexpr float ringThickness = 1.3f;

    // Cents.
    constexpr float meterRange = 50.0f;
    constexpr float inTuneCents = 10.0f;
    constexpr float amberCents = 12.0f;
    // Amber ends at 12 cents and 12 + 38 = 50, so full red is reached just where the meter's range
    // ends.
    constexpr float amberToRedCents = 38.0f;

    // Copies the bit pattern, since comparing floats with == would call a NaN different from
    // itself and 0.0 equal to -0.0, although withOneDecimal() writes a sign for the latter.
    std::uint32_t bitsOf (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // An empty text returns before a font is made, so callers can pass the empty strings that
    // stand for "nothing to show". The last argument of Graphics::drawText() asks for an ellipsis
    // when the text outgrows its box.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification justification, juce::Colour colour, float height, bool extraBold)
    {
        if (text.isEmpty())
            return;

        g.setColour (colour);
        g.setFont (makeInterFont (height, extraBold));
        g.drawText (text, box, justification, true);
    }

    // The arch's right end: a fixed distance inside the panel's right edge.
    float archEndXFor (int width)
    {
        // This is the panel's width, not the coordinate of its right edge, so the result comes to
        // width - 99. That mirrors archStartX and keeps the arch centred: a face 420 wide has a
        // panel of 388 and an arch from 99 to 321.
        const auto panelWidth = juce::Rectangle<int> (width, 0).reduced (frameInset, 0).reduced (panelInset, 0).getWidth();
        return (float) panelWidth - archEndFromPanelRight;
    }

    // The pixels that lie wholly inside the rectangle.
    juce::Rectangle<int> wholePixelsInside (juce::Rectangle<float> area)
    {
        // Rounds inwards: edges at 32.5 and 100.5 give 33 and 100. Rounding outwards would take
        // partly covered pixels out of the clip too, and the layer beneath would be missing where
        // the upper one does not fully cover it.
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (area.getX()),
                                                         (int) std::ceil (area.getY()),
                                                         (int) std::floor (area.getRight()),
                                                         (int) std::floor (area.getBottom()));
    }

    juce::Rectangle<float> frameFor (int width, int height)
    {
        return juce::Rectangle<int> (width, height).reduced (frameInset).toFloat();
    }

    juce::Rectangle<float> screenFor (int width, int height)
    {
        const auto panel = frameFor (width, height).reduced ((float) panelInset);
        // The right edge comes to width - 32 and the bottom to height - 73. On a face smaller than
        // its margins the width or height turns negative, which is why paintBase() limits the
        // bezel's size.
        return { screenX, screenY, panel.getWidth() - screenWidthLess, panel.getHeight() - screenHeightLess };
    }

    int textRowFor (juce::Rectangle<float> screen)
    {
        // The screen's bottom is height - 73, so the row is height - 133 until it reaches 190 at a
        // height of 323; a face 300 high puts it at 167. Whole pixels keep the text from shifting
        // by fractions as the size changes.
        return (int) juce::jmin (screen.getBottom() - textRowFromScreenBottom, lowestTextRow);
    }

    // The value to the nearest tenth, written exactly as juce::String (value, 1)
    // writes it (a tie goes to the even tenth, a negative value keeps its sign
    // when it rounds to zero), without the stream that costs several times
    // more than drawing the text.
    juce::String withOneDecimal (float value)
    {
        // Ten times a float is exact in a double (24 + 4 significant bits),
        // so the rounding below is the only one, as in printf's.
        const auto tenths = (double) value * 10.0;

        // Below this bound the digits fit the integer and the buffer: at most 16 digits, a point
        // and a sign, 18 of the 24 characters.
        constexpr double largestWritten = 1.0e15;

        // Written as a negated "less than" so that NaN, for which every such comparison is false,
        // takes this path along with infinities and huge values.
        if (! (std::abs (tenths) < largestWritten))
            return juce::String (value, 1);

        // nearbyint() follows the current rounding mode, by default to the nearest with ties to
        // even: 0.25 gives 2.5 tenths, then 2, and is written "0.2".
        const auto rounded = std::nearbyint (tenths);
        auto digits = (std::uint64_t) std::abs (rounded);

        constexpr int decimalBase = 10;
        char buffer[24];
        // The text is built from its last character backwards and is not null-terminated, so the
        // length is passed at the end. For 12.34 the tenths round to 123: "3" goes in first, then
        // the point, then "2" and "1", giving "12.3".
        auto* const end = buffer + sizeof (buffer);
        auto* start = end;

        *--start = (char) ('0' + digits % decimalBase);
        *--start = '.';
        digits /= decimalBase;

        // Runs at least once, so a value below one still gets its leading zero: 4 tenths become
        // "0.4".
        do
        {
            *--start = (char) ('0' + digits % decimalBase);
            digits /= decimalBase;
        } while (digits > 0);

        // Tests the rounded double rather than the digits, which have lost the sign: -0.04 rounds
        // to -0.0 and is written "-0.0".
        if (std::signbit (rounded))
            *--start = '-';

        return juce::String (start, (size_t) (end - start));
    }

    float centreXFor (int width)
    {
        // The arch's ends lie equally far from the face's sides, so this is half the width: (99 +
        // 321) / 2 = 210 for a face 420 wide.
        return (archStartX + archEndXFor (width)) / 2.0f;
    }

    // The scale's labels: "-50", "+50" and "0".
    std::array<juce::Rectangle<float>, 3> labelBoxesFor (int width)
    {
        const auto archEndX = archEndXFor (width);
        // The left box ends at 46 + 43 = 89 and the right one starts 10 past the arch's end, so
        // both labels stand 10 pixels clear of the arch. The order matters: paintMeter() picks the
        // boxes by index.
        return { { { 46.0f, 162.0f, 43.0f, 22.0f },
                   { (float) (int) archEndX + 10.0f, 162.0f, 43.0f, 22.0f },
                   { (float) (int) centreXFor (width) - 14.0f, 96.0f, 28.0f, 18.0f } } };
    }

    juce::Rectangle<float> markerFor (int width)
    {
        return { centreXFor (width) - markerSize / 2.0f, markerTop, markerSize, markerSize };
    }

    juce::Rectangle<float> noteBoxFor (int width, int height)
    {
        const auto textRow = textRowFor (screenFor (width, height));
        // The box ends 24 pixels left of the centre and the text is set against that edge, so note
        // names of different lengths grow to the left and stay clear of the read-out, which starts
        // 10 left of the centre.
        return { (float) (int) centreXFor (width) - 112.0f, (float) textRow, 88.0f, noteBoxHeight };
    }

    juce::Rectangle<float> readoutBoxFor (int width, int height)
    {
        const auto textRow = textRowFor (screenFor (width, height));
        // Spans rows 16 to 46 below the text row, inside the note box's 58, so liveArea() needs to
        // look at the note box alone for the texts' bottom.
        return { (float) (int) centreXFor (width) - 10.0f, (float) textRow + 16.0f, 112.0f, 30.0f };
    }

    // The pixels a shape may touch: those its outline covers, and a pixel to
    // spare, so that no clip edge runs along its outermost column.
    constexpr float edgePixels = 1.0f;

    // Glyphs are laid out inside their box; this allows them to reach a
    // little beyond it.
    constexpr float glyphOverhang = 2.0f;

    juce::Rectangle<int> pixelsTouchedBy (juce::Rectangle<float> shape, float outline)
    {
        // The outline is what a stroke adds outside the shape, half its thickness; a plain fill
        // passes 0. The result is rounded outwards to whole pixels.
        return shape.expanded (outline + edgePixels).getSmallestIntegerContainer();
    }

    juce::Rectangle<int> pixelsTouchedByText (juce::Rectangle<float> box)
    {
        return box.expanded (glyphOverhang).getSmallestIntegerContainer();
    }
}

//==============================================================================
bool TunerFace::drawsAlike (const TunerReading& a, float fadeA, const TunerReading& b, float fadeB) noexcept
{
    // Compares the reading and its fade alone. The size, the read-out mode and the caption also
    // change the picture, so a caller that skips repaints on this answer has to watch those
    // itself.
    return a.pitchDetected == b.pitchDetected
           && a.noteNumber == b.noteNumber
           && bitsOf (a.centsOffset) == bitsOf (b.centsOffset)
           && bitsOf (a.detectedFrequency) == bitsOf (b.detectedFrequency)
           && bitsOf (fadeA) == bitsOf (fadeB);
}

bool TunerFace::isReadingShown (const TunerReading& reading, float readingFade) noexcept
{
    // A fade of 0 hides a reading even while its pitch is still marked as detected.
    return reading.pitchDetected && readingFade > 0.0f;
}

float TunerFace::inTuneAmount (const TunerReading& reading, float readingFade) noexcept
{
    if (! isReadingShown (reading, readingFade))
        return 0.0f;

    // Falls in a straight line from 1 at 0 cents through 0.5 at 5 cents, sharp or flat, to 0 at 10
    // and beyond. The fade is not multiplied in here; paintMeter() does that.
    return 1.0f - juce::jmin (std::abs (reading.centsOffset) / inTuneCents, 1.0f);
}

juce::Colour TunerFace::needleColour (float absCents) noexcept
{
    // Expects a distance without sign. The two ranges meet at pure amber at 12 cents, so the
    // colour does not jump; 31 cents is (31 - 12) / 38 = 0.5, halfway from amber to red.
    if (absCents <= amberCents)
        return juce::Colour (green).interpolatedWith (juce::Colour (amber), juce::jmin (absCents / amberCents, 1.0f));

    return juce::Colour (amber).interpolatedWith (juce::Colour (red), juce::jmin ((absCents - amberCents) / amberToRedCents, 1.0f));
}

float TunerFace::meterPosition (float centsOffset) noexcept
{
    // Maps -50 cents to 0, 0 to 0.5 and +25 to 0.75. Readings beyond the scale are held at its
    // ends, so the bead does not leave the arch.
    return (juce::jlimit (-meterRange, meterRange, centsOffset) + meterRange) / (2.0f * meterRange);
}

juce::Colour TunerFace::readingColour (const TunerReading& reading, float readingFade) noexcept
{
    // The fade goes into the alpha, so the bead and both texts, which share this colour, fade
    // together.
    return needleColour (std::abs (reading.centsOffset)).withMultipliedAlpha (readingFade);
}

juce::Point<float> TunerFace::beadCentre (float t, int width) noexcept
{
    const auto archEndX = archEndXFor (width);
    const auto u = 1.0f - t;

    // The same quadratic curve that meterFor() strokes, evaluated at t. Its control point is
    // midway between the ends, so x moves evenly with t while y bends: t = 0.5 gives 0.25 * 169 +
    // 0.5 * 101 + 0.25 * 169 = 135. A change to one of the two curves has to be made in the other,
    // or the bead leaves the track.
    return { archStartX + (archEndX - archStartX) * t,
             u * u * archEndsY + 2.0f * u * t * archControlY + t * t * archEndsY };
}

juce::String TunerFace::noteName (int noteNumber)
{
    return Tuning::pitchClassName (noteNumber);
}

juce::String TunerFace::noteText (const TunerReading& reading, float readingFade)
{
    // A negative number means no note. The bead does not depend on this test, so a detected pitch
    // without a note shows a bead and no texts.
    if (! isReadingShown (reading, readingFade) || reading.noteNumber < 0)
        return {};

    return noteName (reading.noteNumber);
}

juce::String TunerFace::readoutText (const TunerReading& reading, float readingFade, bool showHertz)
{
    if (! isReadingShown (reading, readingFade) || reading.noteNumber < 0)
        return {};

    if (showHertz)
        return withOneDecimal (reading.detectedFrequency) + " Hz";

    // withOneDecimal() writes the minus sign itself, so just the plus is added here: 3.25 reads
    // "+3.2 ct" and -0.04 reads "-0.0 ct".
    return (reading.centsOffset >= 0.0f ? "+" : "") + withOneDecimal (reading.centsOffset) + " ct";
}

juce::Rectangle<int> TunerFace::screenArea (int width, int height) noexcept
{
    return screenFor (width, height).toNearestInt();
}

// Everything the reading moves or colours lies between the top of the marker's
// ring (the bead and the glow at the arch's apex stay below it) and the bottom
// of the note name (the bead at the arch's ends stays above it). Above and
// below, the screen holds only its gradient and the "0" label, a few blank rows
// away, so a clip along these rows cuts through nothing that is drawn.
juce::Rectangle<int> TunerFace::liveArea (int width, int height) noexcept
{
    constexpr int blankRows = 2;

    const auto apexY = (archEndsY + archControlY) / 2.0f;
    // The marker's ring is the highest of the three: 118 - 1.3 = 116.7, against 118 for the bead
    // and 131.5 for the glow. Less the blank rows the band starts at 114, just where the "0"
    // label's box ends (96 + 18), so raising this edge would cut into that label.
    const auto top = juce::jmin (markerTop - ringThickness, apexY - beadSize / 2.0f, apexY - glowThickness / 2.0f);
    // On faces at least 323 high the note box decides, with 190 + 58 = 248. On low ones the bead
    // at the arch's ends does, with 169 + 17 = 186.
    const auto bottom = juce::jmax (noteBoxFor (width, height).getBottom(), archEndsY + beadSize / 2.0f);

    const auto screen = screenArea (width, height);
    // The intersection keeps the band within the screen when the face is too low to hold all of
    // it.
    return screen.getIntersection (screen.withTop ((int) std::floor (top) - blankRows).withBottom ((int) std::ceil (bottom) + blankRows));
}

//==============================================================================
void TunerFace::paint (juce::Graphics& g, int width, int height, const TunerReading& reading, float readingFade, bool showHertz, const Caption& caption)
{
    paintBase (g, width, height, caption);
    paintScreen (g, width, height, reading, readingFade, showHertz);
}

void TunerFace::paintBase (juce::Graphics& g, int width, int height, const Caption& caption)
{
    const auto frame = frameFor (width, height);
    const auto panel = frame.reduced ((float) panelInset);
    const auto screen = screenFor (width, height);
    const juce::Rectangle<float> bezel (screenX - bezelGrowth,
                                        screenY - bezelGrowth,
                                        juce::jmax (0.0f, screen.getWidth() + 2.0f * bezelGrowth),
                                        juce::jmax (0.0f, screen.getHeight() + 2.0f * bezelGrowth));

    // Opaque fills hide everything beneath them completely between their
    // rounded corners, so what lies under those bands is left out of the clip
    // of the fills below them: the same pixels, at a fraction of the cost.
    const auto underFrame = wholePixelsInside (frame.reduced (0.0f, frameCorner));
    // Insetting by the corner radius from top and bottom, but not from the sides, leaves the rows
    // where the rounded shape fills its full width. The rows with corners stay in the clip, since
    // the layer below shows there.
    const auto underPanel = wholePixelsInside (panel.reduced (0.0f, panelCorner));
    const auto underScreen = wholePixelsInside (screen.reduced (0.0f, screenCorner));

    // 1-4: background, frame and panel.
    {
        // Restores the clip at the end of the block, so each exclusion holds for one fill and the
        // next layer still covers the area.
        juce::Graphics::ScopedSaveState outsideFrame (g);
        g.excludeClipRegion (underFrame);
        g.fillAll (juce::Colour (backgroundColour));
    }

    {
        juce::Graphics::ScopedSaveState outsidePanel (g);
        g.excludeClipRegion (underPanel);
        g.setGradientFill (juce::ColourGradient (juce::Colour (frameTopColour), (float) frameInset, frame.getY(), juce::Colour (frameBottomColour), (float) frameInset, frame.getBottom(), false));
        g.fillRoundedRectangle (frame, frameCorner);
    }

    // Drawn half a pixel inside, so the one-pixel line covers whole pixels at a scale of 1 instead
    // of straddling two.
    g.setColour (juce::Colour (frameEdgeColour));
    g.drawRoundedRectangle (frame.reduced (0.5f), frameCorner, 1.0f);

    {
        juce::Graphics::ScopedSaveState outsideScreen (g);
        g.excludeClipRegion (underScreen);
        g.setColour (juce::Colour (panelColour));
        g.fillRoundedRectangle (panel, panelCorner);
    }

    // 5-8: logo, heading and subtitle.
    juce::Path logoArc;
    // JUCE measures these angles clockwise from the top, so the arc runs from the right through
    // the bottom to the left and is open above the dot.
    logoArc.addCentredArc (logoX, logoY, logoRadius, logoRadius, 0.0f, juce::MathConstants<float>::halfPi, 3.0f * juce::MathConstants<float>::halfPi, true);
    g.setColour (juce::Colour (TunerFace::teal));
    g.strokePath (logoArc, juce::PathStrokeType (logoStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillEllipse (logoX - logoDot / 2.0f, logoY - logoDot / 2.0f, logoDot, logoDot);

    drawText (g, "QUORVANE", { 56.0f, 25.0f, 180.0f, 26.0f }, juce::Justification::centredLeft, juce::Colour (headingColour), 17.0f, true);
    drawText (g, "CHROMATIC PITCH ANALYZER", { (float) width - 213.0f, 27.0f, 180.0f, 22.0f }, juce::Justification::centredRight, juce::Colour (captionColour), 9.0f, true);

    // 9-11: the screen in its bezel.
    {
        juce::Graphics::ScopedSaveState outsideScreen (g);
        // The panel was left out under these same rows, so the translucent bezel must be as well;
        // the opaque screen then fills them.
        g.excludeClipRegion (underScreen);
        g.setColour (juce::Colour (bezelColour));
        g.fillRoundedRectangle (bezel, bezelCorner);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (screenTopColour), screenX, screenY, juce::Colour (screenBottomColour), screenX, screen.getBottom(), false));
    g.fillRoundedRectangle (screen, screenCorner);

    g.setColour (juce::Colour (screenEdgeColour));
    g.drawRoundedRectangle (screen, screenCorner, 1.0f);

    // The caption, when there is one; cut short with an ellipsis where a
    // name outgrows its half of the band.
    const auto band = captionBand (width, height).toFloat().reduced (captionInsetX, 0.0f);
    // On a face 420 wide the band is 340, or 328 after its insets, so each half gets (328 - 24) /
    // 2 = 152. The gap keeps two long names apart.
    const auto half = (band.getWidth() - captionGap) / 2.0f;
    drawText (g, caption.instrument, band.withWidth (half), juce::Justification::centredLeft, juce::Colour (captionColour), captionFontHeight, false);
    drawText (g, caption.temperament, band.withTrimmedLeft (band.getWidth() - half), juce::Justification::centredRight, juce::Colour (captionColour), captionFontHeight, false);
}

TunerFace::Caption TunerFace::captionFor (int instrumentKey, bool equalTemperament, const juce::String& temperamentName, int tonic)
{
    Caption caption;

    // An instrument key of pitch class 0 is the default and is left unsaid.
    if (Tuning::pitchClassOf (instrumentKey) != 0)
        caption.instrument = Tuning::instrumentKeyName (instrumentKey) + " instrument";

    if (! equalTemperament)
        caption.temperament = temperamentName + " on " + Tuning::pitchClassName (tonic);

    return caption;
}

juce::Rectangle<int> TunerFace::captionBand (int width, int height) noexcept
{
    const auto screen = screenFor (width, height);
    // Covers 22 rows from 58 + 6 = 64, so it ends at 86, above the "0" label's box at 96.
    return juce::Rectangle<float> (screen.getX() + captionBandInset, screen.getY() + captionBandTop, screen.getWidth() - 2.0f * captionBandInset, captionBandHeight).toNearestInt();
}

void TunerFace::paintScreen (juce::Graphics& g, int width, int height, const TunerReading& reading, float readingFade, bool showHertz)
{
    // 12-22: everything on the screen, clipped to it.
    juce::Graphics::ScopedSaveState clipToScreen (g);
    // Keeps the drawing off the bezel on small faces; the saved state gives the caller its clip
    // back.
    g.reduceClipRegion (screenArea (width, height));

    // Builds the meter's paths anew on each call. The meter goes first because the bead passes
    // over the track and the marker.
    paintMeter (g, meterFor (width, g.getInternalContext().getPhysicalPixelScaleFactor()), inTuneAmount (reading, readingFade), readingFade);
    paintReading (g, width, height, lookOf (reading, readingFade, showHertz, width));
}

TunerFace::Meter TunerFace::meterFor (int width, float pixelScale)
{
    juce::Path arch;
    arch.startNewSubPath (archStartX, archEndsY);
    arch.quadraticTo (centreXFor (width), archControlY, archEndXFor (width), archEndsY);

    // Stroked as Graphics::strokePath() strokes at this pixel scale.
    Meter meter;
    // The scale lets the curve be split finely enough for the physical pixels. Storing the
    // outlines means that paintMeter() just fills them, so a caller can keep a Meter for as long
    // as the width and the scale stay the same.
    juce::PathStrokeType (glowThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (meter.glow, arch, {}, pixelScale);
    juce::PathStrokeType (trackThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (meter.track, arch, {}, pixelScale);
    meter.labels = labelBoxesFor (width);
    meter.marker = markerFor (width);
    return meter;
}

void TunerFace::paintMeter (juce::Graphics& g, const Meter& meter, float inTune, float readingFade)
{
    // Expects inTune without the fade, which is applied here. At 5 cents and a fade of 0.8, inTune
    // is 0.5, the tint 0.4 and the glow's alpha 0.5 * 0.12 * 0.8 = 0.048.
    const auto greenTint = inTune * readingFade;

    if (inTune > 0.0f)
    {
        g.setColour (juce::Colour (green).withAlpha (inTune * glowStrength * readingFade));
        // Filled before the track, which is thinner and stays crisp on top of the glow.
        g.fillPath (meter.glow);
    }

    g.setColour (juce::Colour (trackColour).interpolatedWith (juce::Colour (green), greenTint));
    g.fillPath (meter.track);

    drawText (g, "-50", meter.labels[0], juce::Justification::centredRight, juce::Colour (captionColour), 13.0f, false);
    drawText (g, "+50", meter.labels[1], juce::Justification::centredLeft, juce::Colour (captionColour), 13.0f, false);
    drawText (g, "0", meter.labels[2], juce::Justification::centred, juce::Colour (captionColour), 11.0f, true);

    g.setColour (juce::Colour (markerColour));
    g.fillEllipse (meter.marker);
    g.setColour (juce::Colour (ringColour).interpolatedWith (juce::Colour (green), greenTint));
    g.drawEllipse (meter.marker, ringThickness);
}

TunerFace::ReadingLook TunerFace::lookOf (const TunerReading& reading, float readingFade, bool showHertz, int width)
{
    ReadingLook look;
    look.beadShown = isReadingShown (reading, readingFade);
    // Worked out even when no reading is shown; beadShown keeps it from being drawn, and the texts
    // are then empty.
    look.bead = beadCentre (meterPosition (reading.centsOffset), width);
    look.colour = readingColour (reading, readingFade);
    look.note = noteText (reading, readingFade);
    look.readout = readoutText (reading, readingFade, showHertz);
    return look;
}

void TunerFace::paintReading (juce::Graphics& g, int width, int height, const ReadingLook& look)
{
    if (look.beadShown)
    {
        g.setColour (look.colour);
        g.fillEllipse (look.bead.x - beadSize / 2.0f, look.bead.y - beadSize / 2.0f, beadSize, beadSize);
    }

    drawText (g, look.note, noteBoxFor (width, height), juce::Justification::centredRight, look.colour, 52.0f, true);
    drawText (g, look.readout, readoutBoxFor (width, height), juce::Justification::centredLeft, look.colour, 17.0f, true);
}

TunerFace::Pieces TunerFace::piecesFor (int width, int height)
{
    const auto apexY = (archEndsY + archControlY) / 2.0f;
    // Starts at the apex rather than at the control point, which is higher than anything the curve
    // touches.
    const auto arch = juce::Rectangle<float>::leftTopRightBottom (archStartX, apexY, archEndXFor (width), archEndsY);
    const auto labels = labelBoxesFor (width);

    Pieces pieces;
    // Arch and marker share one rectangle because the same tint colours both. A stroke reaches
    // half its thickness beyond its line, hence the halves.
    pieces.tinted = pixelsTouchedBy (arch, glowThickness / 2.0f).getUnion (pixelsTouchedBy (markerFor (width), ringThickness / 2.0f));

    for (size_t i = 0; i < labels.size(); ++i)
        pieces.labels[i] = pixelsTouchedByText (labels[i]);

    pieces.note = pixelsTouchedByText (noteBoxFor (width, height));
    pieces.readout = pixelsTouchedByText (readoutBoxFor (width, height));
    return pieces;
}

juce::Rectangle<int> TunerFace::beadBounds (juce::Point<float> centre) noexcept
{
    // The bead is filled without an outline, so the one spare pixel is the whole margin: centred
    // at (210, 135) it gives x from 192 to 228 and y from 117 to 153. To move the bead, both its
    // old and its new bounds need repainting.
    return pixelsTouchedBy (juce::Rectangle<float> (beadSize, beadSize).withCentre (centre), 0.0f);
}
