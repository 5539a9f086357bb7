#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's plain copy of one reading that the analysis published; the
// note is the one the instrument writes.
struct TunerReading
{
    float detectedFrequency = 0.0f;
    float centsOffset = 0.0f;
    int noteNumber = -1;
    bool pitchDetected = false;
};

// Paints the tuner face: frame, panel, heading, the screen with the arched
// cents meter, its bead, the note name and the read-out. It keeps no state;
// everything comes from the size, the reading, the fade and the read-out mode.
struct TunerFace final
{
    static constexpr juce::uint32 green = 0xff56e56a;
    static constexpr juce::uint32 amber = 0xffffb13b;
    static constexpr juce::uint32 red = 0xffff5548;
    static constexpr juce::uint32 teal = 0xff58d8d0;

    // Behind the frame, and around a face in a window of other proportions.
    static constexpr juce::uint32 background = 0xff090b0c;

    // What the face says of the tuning when it is not the default, at the
    // top of the screen: the instrument's key on the left ("Bb instrument"),
    // the temperament and its tonic on the right ("Werckmeister III on C").
    // At the defaults both are empty, and the face is what it always was.
    struct Caption
    {
        juce::String instrument, temperament;

        bool isEmpty() const noexcept { return instrument.isEmpty() && temperament.isEmpty(); }
        bool operator== (const Caption& other) const noexcept { return instrument == other.instrument && temperament == other.temperament; }
        bool operator!= (const Caption& other) const noexcept { return ! operator== (other); }
    };

    // Equal temperament is the same on every tonic, which it leaves unsaid.
    static Caption captionFor (int instrumentKey, bool equalTemperament, const juce::String& temperamentName, int tonic);

    // The band at the top of the screen that the caption is written in.
    static juce::Rectangle<int> captionBand (int width, int height) noexcept;

    // The whole face, back to front.
    static void paint (juce::Graphics& g, int width, int height, const TunerReading& reading, float readingFade, bool showHertz, const Caption& caption = {});

    // The same in two steps: what never changes for a size and a caption
    // (background, frame, panel, heading, the empty screen and the caption),
    // then everything drawn on the screen, clipped to screenArea().
    static void paintBase (juce::Graphics& g, int width, int height, const Caption& caption = {});
    static void paintScreen (juce::Graphics& g, int width, int height, const TunerReading& reading, float readingFade, bool showHertz);

    // paintScreen() in its two steps, drawn within the clip the caller sets:
    // the meter (arch, scale labels and centre marker), which changes only
    // with how in tune the reading is, then what the reading shows. The
    // meter's shapes depend on the width and the pixel scale alone.
    struct Meter
    {
        juce::Path glow, track;
        std::array<juce::Rectangle<float>, 3> labels;
        juce::Rectangle<float> marker;
    };

    // What a reading shows: the bead, its colour, and the two texts.
    struct ReadingLook
    {
        bool beadShown = false;
        juce::Point<float> bead;
        juce::Colour colour;
        juce::String note, readout;
    };

    static Meter meterFor (int width, float pixelScale);
    static void paintMeter (juce::Graphics& g, const Meter& meter, float inTune, float readingFade);
    static ReadingLook lookOf (const TunerReading& reading, float readingFade, bool showHertz, int width);
    static void paintReading (juce::Graphics& g, int width, int height, const ReadingLook& look);
    static juce::Rectangle<int> screenArea (int width, int height) noexcept;

    // The band of the screen, full width, outside which paintScreen() draws
    // the same pixels whatever the reading.
    static juce::Rectangle<int> liveArea (int width, int height) noexcept;

    // Where the screen's pieces lie. Each rectangle holds every pixel its
    // piece may touch, so a clip that holds it whole draws the piece exactly
    // as a full paint does.
    struct Pieces
    {
        juce::Rectangle<int> tinted; // arch, glow and marker: tinted as the reading nears the note
        std::array<juce::Rectangle<int>, 3> labels; // the scale's "-50", "+50" and "0"
        juce::Rectangle<int> note, readout; // the reading's texts
    };

    static Pieces piecesFor (int width, int height);
    static juce::Rectangle<int> beadBounds (juce::Point<float> beadCentre) noexcept;

    //==============================================================================
    // The pieces of the face that are worth knowing on their own.
    // The face is drawn from these values alone: equal bits draw equal pixels.
    static bool drawsAlike (const TunerReading& a, float fadeA, const TunerReading& b, float fadeB) noexcept;

    static bool isReadingShown (const TunerReading& reading, float readingFade) noexcept;
    static float inTuneAmount (const TunerReading& reading, float readingFade) noexcept;
    static juce::Colour needleColour (float absCents) noexcept;
    static juce::Colour readingColour (const TunerReading& reading, float readingFade) noexcept;
    static float meterPosition (float centsOffset) noexcept;
    static juce::Point<float> beadCentre (float meterPosition, int width) noexcept;

    static juce::String noteName (int noteNumber);
    static juce::String noteText (const TunerReading& reading, float readingFade);
    static juce::String readoutText (const TunerReading& reading, float readingFade, bool showHertz);
};
