#pragma once

#include "ui/TunerFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The face's reading as text, for a screen reader: an element over the screen
// that draws nothing and takes no clicks, whose value is what the face shows
// ("A, 3 cents sharp", "A, in tune", "no pitch"), and which announces a new
// note once, not every poll. It is a stop of the keyboard too: while it has
// the focus, a screen reader is told the reading when a new note starts and
// when the note comes into tune, at most once a second, and Space or Enter
// tells it again on demand. The editor's poll only hands it the reading; the
// words are made on a slower timer of its own, so the poll stays free of
// allocation.
class SpokenReading final : public juce::Component
    , private juce::Timer
{
public:
    static constexpr int speakIntervalMs = 100;
    static constexpr juce::uint32 tellGapMs = 1000;

    SpokenReading();
    ~SpokenReading() override;

    //==============================================================================
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;

    //==============================================================================
    // Message thread, on every poll: takes what the face now shows. Cheap.
    void update (const TunerReading& reading, float readingFade, bool showHertz) noexcept;

    // Message thread, on the timer: makes the words for the latest reading,
    // announces a new note, and tells a screen reader that has the focus
    // here of a new note or one come into tune. The time is the
    // millisecond counter's; focused says whether the keyboard is here.
    void speak();
    void speak (juce::uint32 nowMs, bool focused);

    const juce::String& getText() const noexcept { return text; }

    // Called on the message thread as the keyboard's focus arrives here.
    std::function<void()> onFocusGained;

    // How a new note is told; a screen reader's announcement unless replaced.
    std::function<void (const juce::String&)> announce;

    // How a screen reader with the focus here is told the reading: the
    // value's change unless replaced.
    std::function<void()> tell;

    // The words for what the face shows.
    static juce::String describe (const TunerReading& reading, float readingFade, bool showHertz);

private:
    //==============================================================================
    void timerCallback() override;

    static constexpr int noNote = -1;

    TunerReading latest;
    float latestFade { 0.0f };
    bool latestHertz { false };
    bool pending { false };

    // What the words were made from: the note shown, and the whole cents or
    // the tenths of a hertz that they say.
    struct Said
    {
        int note = noNote;
        int amount = 0;
        bool hertz = false;

        bool operator== (const Said& other) const noexcept { return note == other.note && amount == other.amount && hertz == other.hertz; }
    };

    Said said;
    juce::String text;
    int announcedNote { noNote };
    bool inTune { false };
    bool tellPending { false };
    juce::uint32 lastToldMs { 0 };
    bool toldYet { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpokenReading)
};
