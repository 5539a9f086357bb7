/*
 * Paints the tuner face into images and checks chosen pixels, and checks separately the positions,
 * texts and caption that TunerFace works out without painting. An idle face serves as the
 * baseline: expected colours are computed by laying the bead or the glow over the idle pixel at
 * the same place. The constants below tie the pixel tests to a 440 by 350 face, so a change of
 * layout means choosing the sample points and boxes again. One test writes PNG files for people to
 * look at and compares nothing in them.
 */
#include "ui/TunerFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
    constexpr int width = 440;
    constexpr int height = 350;

    juce::Image paintFace (const TunerReading& reading, float fade, bool showHertz = false)
    {
        // Starts fully transparent, so what a test reads comes from the face's own painting.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        TunerFace::paint (g, width, height, reading, fade, showHertz);
        return image;
    }

    TunerReading pitched (float cents, int note = 69, float frequency = 440.0f)
    {
        // TunerReading takes the frequency first, while this helper takes the cents first and lets
        // the note and frequency default to 69 and 440 Hz.
        return { frequency, cents, note, true };
    }

    juce::Point<int> beadPixel (float cents)
    {
        // Cents become a position from 0 to 1 along the meter, then a point on the arch. toInt
        // drops the fraction, which gives the pixel holding the bead's centre.
        return TunerFace::beadCentre (TunerFace::meterPosition (cents), width).toInt();
    }

    // A point fully covered by the meter's track (a pixel row that the line's
    // width spans whole), and one in its glow just below the track.
    const juce::Point<int> onTrack { 171, 140 };
    // Three rows below onTrack in the same column, so it shows the glow without the line itself.
    const juce::Point<int> inGlow { 171, 143 };
    const juce::Point<int> centre { 220, 135 };

    const juce::Colour markerColour { 0xff0c1012 };
    const juce::Colour greyTrack { 0xff3f484c };
    const juce::Colour green { TunerFace::green };
    const juce::Colour amber { TunerFace::amber };
    const juce::Colour red { TunerFace::red };

    ::testing::AssertionResult isNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
            && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
    }

    // True when the box holds nothing but the screen's vertical gradient,
    // whose colour depends on the row alone: no text, no bead.
    bool isBlank (const juce::Image& image, juce::Rectangle<int> box)
    {
        // Column 40 lies left of both text boxes and of the arch's left end at x = 99, so it shows
        // the bare gradient. The comparison is exact: one pixel of text or bead in the box is
        // enough to fail it.
        constexpr int emptyColumn = 40;

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (emptyColumn, y))
                    return false;

        return true;
    }

    // The boxes do not overlap (the first ends at x = 196, the second begins at 210), so each text
    // can be checked without the other.
    const juce::Rectangle<int> noteBox { 108, 190, 88, 58 };
    const juce::Rectangle<int> readoutBox { 210, 206, 112, 30 };
}

TEST (TunerFace, NoReadingShowsOnlyTheStaticFace)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto face = paintFace ({}, 0.0f);

    EXPECT_EQ (face.getPixelAt (centre.x, centre.y), markerColour) << "no bead";
    EXPECT_TRUE (isNear (face.getPixelAt (onTrack.x, onTrack.y), greyTrack));
    EXPECT_TRUE (isBlank (face, noteBox));
    EXPECT_TRUE (isBlank (face, readoutBox));
    // Compared with the bare gradient in the same row, because the background colour changes from
    // row to row.
    EXPECT_EQ (face.getPixelAt (inGlow.x, inGlow.y), face.getPixelAt (40, inGlow.y)) << "no glow";
}

// One row of the bead table. The bead colour includes the alpha that fading gives it, and
// greenTrack says whether a glow is expected under the track.
struct BeadCase
{
    const char* name;
    float cents;
    float fade;
    juce::Colour bead;
    bool greenTrack;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BeadCase. Without it a failing row would be printed as raw bytes.
static void PrintTo (const BeadCase& row, std::ostream* os)
{
    *os << row.name;
}

class TunerFaceBead : public ::testing::TestWithParam<BeadCase>
{
};

TEST_P (TunerFaceBead, SitsOnTheArchInTheNeedleColour)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& row = GetParam();
    const auto face = paintFace (pitched (row.cents), row.fade);
    const auto idle = paintFace ({}, 0.0f);
    const auto bead = beadPixel (row.cents);

    // The bead is drawn over the centre marker at 0 cents and over the screen elsewhere.
    const auto behind = idle.getPixelAt (bead.x, bead.y);
    // Blending over the idle pixel makes one formula serve every row: an opaque bead simply
    // replaces what is behind it, while the fading one lets part of it through.
    EXPECT_TRUE (isNear (face.getPixelAt (bead.x, bead.y), behind.overlaidWith (row.bead)));

    // The fade scales the tint, so the green leaves the track together with the bead. With a tint
    // of 0 the expected colour is plain grey.
    const auto tint = TunerFace::inTuneAmount (pitched (row.cents), row.fade) * row.fade;
    EXPECT_TRUE (isNear (face.getPixelAt (onTrack.x, onTrack.y), greyTrack.interpolatedWith (green, tint)));

    if (row.greenTrack)
    {
        // The glow is at most 12 percent opaque: a tint of 1 gives 255 * 0.12 = 30.6, rounded to
        // an alpha of 31.
        const auto glowAlpha = (juce::uint8) juce::roundToInt (255.0f * tint * 0.12f);
        EXPECT_TRUE (isNear (face.getPixelAt (inGlow.x, inGlow.y), idle.getPixelAt (inGlow.x, inGlow.y).overlaidWith (green.withAlpha (glowAlpha))));
    }
    else
    {
        EXPECT_EQ (face.getPixelAt (inGlow.x, inGlow.y), idle.getPixelAt (inGlow.x, inGlow.y)) << "no glow beyond 10 cents";
    }

    EXPECT_FALSE (isBlank (face, noteBox));
}

// The colour runs from green at 0 cents to amber at 12, then to red at 50, the same on both sides.
// Five flat is 5/12 of the way to amber, and 31 is (31 - 12) / (50 - 12) = 0.5 of the way to red.
// At -80 the bead is held at the end and stays red. A fade of 0.52 gives 255 * 0.52 = 132.6, so an
// alpha of 133.
INSTANTIATE_TEST_SUITE_P (
    Table,
    TunerFaceBead,
    ::testing::Values (
        BeadCase { "in_tune", 0.0f, 1.0f, green, true },
        BeadCase { "five_flat", -5.0f, 1.0f, green.interpolatedWith (amber, 5.0f / 12.0f), true },
        BeadCase { "amber_at_12", 12.0f, 1.0f, amber, false },
        BeadCase { "halfway_to_red_at_31", 31.0f, 1.0f, amber.interpolatedWith (red, 0.5f), false },
        BeadCase { "red_at_50", 50.0f, 1.0f, red, false },
        BeadCase { "pinned_beyond_50", -80.0f, 1.0f, red, false },
        BeadCase { "fading", 0.0f, 0.52f, green.withAlpha ((juce::uint8) 133), true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (TunerFace, BeadRidesTheArchFromEndToEnd)
{
    // The 100 cents from -50 to 50 map to 0 to 1, and anything beyond is held at the end, as 80 is
    // here.
    EXPECT_EQ (TunerFace::meterPosition (0.0f), 0.5f);
    EXPECT_EQ (TunerFace::meterPosition (-50.0f), 0.0f);
    EXPECT_EQ (TunerFace::meterPosition (80.0f), 1.0f);
    EXPECT_EQ (TunerFace::beadCentre (0.5f, width), juce::Point<float> (220.0f, 135.0f)) << "over the centre marker";
    // The ends mirror each other about x = 220, each 121 pixels away and 34 pixels lower than the
    // top of the arch.
    EXPECT_EQ (TunerFace::beadCentre (0.0f, width), juce::Point<float> (99.0f, 169.0f));
    EXPECT_EQ (TunerFace::beadCentre (1.0f, width), juce::Point<float> (341.0f, 169.0f));
}

TEST (TunerFace, ReadingWithoutANoteDrawsTheBeadButNoText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // A note of -1 stands for a reading that has an offset but no note to name, so the bead can be
    // placed while both texts stay empty.
    const auto face = paintFace (pitched (0.0f, -1), 1.0f);

    EXPECT_EQ (face.getPixelAt (centre.x, centre.y), green);
    EXPECT_TRUE (isBlank (face, noteBox));
    EXPECT_TRUE (isBlank (face, readoutBox));
}

TEST (TunerFace, TextsNameThePitchClassAndPrintOneDecimal)
{
    // The octave is dropped by taking the note modulo 12: 69 leaves 9, which is A, and 127 leaves
    // 7, which is G. The spellings mix sharps and flats, so 61 is C# but 63 is Eb.
    for (const auto& [note, name] : { std::pair { 69, "A" }, { 61, "C#" }, { 63, "Eb" }, { 70, "Bb" }, { 60, "C" }, { 66, "F#" }, { 68, "Ab" }, { 71, "B" }, { 0, "C" }, { 127, "G" } })
        EXPECT_EQ (TunerFace::noteText (pitched (0.0f, note), 1.0f), name) << note;

    struct Row
    {
        float cents;
        bool hertz;
        const char* text;
    };

    // The sign follows the value before rounding, so -0.04 keeps its minus and reads "-0.0". The
    // text is not limited as the bead is: 80 cents is printed in full.
    for (const auto& row : { Row { 0.0f, false, "+0.0 ct" },
                             Row { 3.24f, false, "+3.2 ct" },
                             Row { -12.46f, false, "-12.5 ct" },
                             Row { -0.04f, false, "-0.0 ct" },
                             Row { 80.0f, false, "+80.0 ct" },
                             Row { 0.0f, true, "440.0 Hz" } })
        EXPECT_EQ (TunerFace::readoutText (pitched (row.cents), 1.0f, row.hertz), row.text);

    EXPECT_EQ (TunerFace::readoutText (pitched (1.0f, 69, 440.04f), 1.0f, true), "440.0 Hz");
    EXPECT_TRUE (TunerFace::noteText (pitched (0.0f), 0.0f).isEmpty()) << "a faded-out reading shows no text";
    // A default reading gives no text even at full fade, so the reading itself is checked as well
    // as the fade.
    EXPECT_TRUE (TunerFace::readoutText ({}, 1.0f, false).isEmpty());
}

// The read-out writes its number as JUCE's own one-decimal formatting does,
// character for character: exact ties of a tenth (which go to the even
// tenth), values that round to zero from below, the largest cents and
// frequencies, and plenty in between.
TEST (TunerFace, ReadoutWritesNumbersAsJuceDoes)
{
    // 0.25, 0.75 and 2.25 are exact in binary and so are true ties, giving 0.2, 0.8 and 2.2. The
    // huge and tiny values go far beyond any real pitch, to cover the whole width of the
    // formatting.
    std::vector<float> values { 0.0f, -0.0f, 0.05f, -0.05f, 0.04f, -0.04f, 0.25f, -0.25f, 0.75f, 2.25f, -12.75f, 49.95f, -49.95f, 50.0f, -50.0f, 439.95f, 440.25f, 1336.3636f, 9.99e14f, 1.0e15f, 3.0e38f, -3.0e38f, 1.0e-30f };

    // Quarter steps of a tenth from -500 to just over 500. The half step falls midway between two
    // tenths, as (2 + 0.5) / 10 = 0.25 does.
    for (int tenth = -5000; tenth <= 5000; ++tenth)
        for (const auto quarter : { 0.0f, 0.25f, 0.5f, 0.75f })
            values.push_back (((float) tenth + quarter) / 10.0f);

    // The fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random (16122026);

    // Even turns spread over about -60 to 60, the size of cents; odd ones over about -2000 to
    // 2000, the size of frequencies.
    for (int i = 0; i < 20000; ++i)
        values.push_back ((random.nextFloat() - 0.5f) * (i % 2 == 0 ? 120.0f : 4000.0f));

    for (const auto value : values)
    {
        const auto expectedCents = (value >= 0.0f ? "+" : "") + juce::String (value, 1) + " ct";
        // ASSERT stops at the first mismatch, so one formatting error does not print thousands of
        // failures.
        ASSERT_EQ (TunerFace::readoutText (pitched (value), 1.0f, false), expectedCents) << value;
        ASSERT_EQ (TunerFace::readoutText (pitched (0.0f, 69, value), 1.0f, true), juce::String (value, 1) + " Hz") << value;
    }
}

TEST (TunerFace, SaveReferencePicturesForPeople)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File (QUORVANE_SCREENSHOT_DIR);
    folder.createDirectory();

    juce::PNGImageFormat png;

    for (const auto& [name, reading, fade] : { std::tuple { "face-idle", TunerReading {}, 0.0f },
                                               std::tuple { "face-in-tune", pitched (0.0f), 1.0f },
                                               std::tuple { "face-20-cents-sharp", pitched (20.0f, 61), 1.0f },
                                               std::tuple { "face-fading", pitched (-4.0f, 70), 0.52f } })
    {
        const auto file = folder.getChildFile (juce::String (name) + ".png");
        // FileOutputStream continues at the end of an existing file, so without the deletion a
        // second run would add its picture after the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (png.writeImageToStream (paintFace (reading, fade), out));
    }
}

// The face covers every pixel of its area with opaque paint, whatever it
// shows, so the editor can tell the framework that nothing behind it needs
// painting: two different backgrounds give the same picture.
TEST (TunerFace, CoversEveryPixelWhateverItShows)
{
    const auto paintOver = [] (juce::Colour background, const TunerReading& reading, float fade, bool showHertz) {
        juce::Image image (juce::Image::ARGB, width, height, false);
        juce::Graphics g (image);
        g.fillAll (background);
        TunerFace::paint (g, width, height, reading, fade, showHertz);
        return image;
    };

    struct Look
    {
        TunerReading reading;
        float fade;
        bool showHertz;
    };

    for (const auto& look : { Look { {}, 0.0f, false }, Look { pitched (0.0f), 1.0f, false }, Look { pitched (-37.0f), 0.4f, true } })
    {
        const auto overMagenta = paintOver (juce::Colours::magenta, look.reading, look.fade, look.showHertz);
        const auto overTransparent = paintOver (juce::Colours::transparentBlack, look.reading, look.fade, look.showHertz);
        // Differences are counted and checked once, so a failure gives one number instead of a
        // message for each of up to 154,000 pixels.
        auto differing = 0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (overMagenta.getPixelAt (x, y) != overTransparent.getPixelAt (x, y) || overMagenta.getPixelAt (x, y).getAlpha() != 255)
                    ++differing;

        EXPECT_EQ (differing, 0) << look.reading.centsOffset;
    }
}

TEST (TunerFace, TheCaptionSaysWhatIsNotTheDefault)
{
    struct Case
    {
        int key;
        bool equal;
        const char* temperament;
        int tonic;
        const char* instrumentText;
        const char* temperamentText;
    };

    // The key and the tonic count semitones above C, so 10 is Bb and 3 is Eb. A key of 0 leaves
    // the instrument text empty, and equal temperament leaves the other empty whatever the tonic,
    // as the row with tonic 7 shows.
    const Case cases[] = {
        { 0, true, "Equal temperament", 0, "", "" },
        { 0, true, "Equal temperament", 7, "", "" },
        { 10, true, "Equal temperament", 0, "Bb instrument", "" },
        { 1, true, "Equal temperament", 0, "Db instrument", "" },
        { 0, false, "Werckmeister III", 0, "", "Werckmeister III on C" },
        { 3, false, "Just intonation", 10, "Eb instrument", "Just intonation on Bb" },
    };

    for (const auto& row : cases)
    {
        const auto caption = TunerFace::captionFor (row.key, row.equal, row.temperament, row.tonic);
        EXPECT_EQ (caption.instrument, row.instrumentText) << row.key << " " << row.temperament;
        EXPECT_EQ (caption.temperament, row.temperamentText) << row.key << " " << row.temperament;
    }

    // The band lies above the scale's "0" and within the screen.
    const auto band = TunerFace::captionBand (440, 350);
    const auto screen = TunerFace::screenArea (440, 350);
    EXPECT_TRUE (screen.contains (band));
    // Edges that only touch do not count as intersecting, so the band may lie directly against
    // these areas.
    EXPECT_FALSE (band.intersects (TunerFace::liveArea (440, 350)));
    EXPECT_FALSE (band.intersects (TunerFace::piecesFor (440, 350).labels[2]));
}
