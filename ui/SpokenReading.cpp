/*
 * Turns the tuner's reading into words and passes them to a screen reader. update() stores the
 * values and sets pending; the timer or a key press then calls speak(), which rebuilds the text
 * when what it says has changed. From there announce speaks a new note wherever the focus is,
 * while tell reports the value to a reader that has the focus. tellPending holds a wanted tell
 * across polls until the gap since the last one has passed.
 */
#include "ui/SpokenReading.h"

#include <cmath>

namespace
{
    class ReadingValue final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ReadingValue (const SpokenReading& readingToUse)
            : reading (readingToUse)
        {
        }

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return reading.getText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        const SpokenReading& reading;
    };
}

// A fade of zero gives "no pitch", so the text is valid before the first update().
SpokenReading::SpokenReading()
    : text (describe ({}, 0.0f, false))
{
    setTitle ("Reading");
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);

    announce = [] (const juce::String& words) {
        juce::AccessibilityHandler::postAnnouncement (words, juce::AccessibilityHandler::AnnouncementPriority::medium);
    };

    tell = [this] {
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    };

    startTimer (speakIntervalMs);
}

SpokenReading::~SpokenReading()
{
    announce = nullptr;
    tell = nullptr;
}

std::unique_ptr<juce::AccessibilityHandler> SpokenReading::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this,
                                                         juce::AccessibilityRole::staticText,
                                                         juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ReadingValue> (*this) });
}

void SpokenReading::update (const TunerReading& reading, float readingFade, bool showHertz) noexcept
{
    latest = reading;
    latestFade = readingFade;
    latestHertz = showHertz;
    pending = true;
}

void SpokenReading::focusGained (FocusChangeType)
{
    if (onFocusGained != nullptr)
        onFocusGained();
}

bool SpokenReading::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::spaceKey && key != juce::KeyPress::returnKey)
        return false;

    // The words are brought up to date first: a key may come between polls.
    speak();
    // The tell below stands in for one still waiting and restarts the gap, so the timer does not
    // repeat it at once.
    tellPending = false;
    lastToldMs = juce::Time::getMillisecondCounter();
    toldYet = true;

    if (tell != nullptr)
        tell();

    return true;
}

void SpokenReading::timerCallback()
{
    speak();
}

void SpokenReading::speak()
{
    speak (juce::Time::getMillisecondCounter(), hasKeyboardFocus (false));
}

void SpokenReading::speak (juce::uint32 nowMs, bool focused)
{
    if (pending)
    {
        pending = false;

        constexpr double tenthsPerHertz = 10.0;
        const auto shown = TunerFace::isReadingShown (latest, latestFade) && latest.noteNumber >= 0;

        Said now;
        now.note = shown ? latest.noteNumber : noNote;
        now.hertz = latestHertz;
        // Rounded as the words are: 440.04 Hz gives 4400 and 3.4 cents gives 3, so smaller wobbles
        // leave the text alone.
        now.amount = ! shown ? 0 : latestHertz ? juce::roundToInt ((double) latest.detectedFrequency * tenthsPerHertz)
                                               : juce::roundToInt (latest.centsOffset);

        if (! (now == said))
        {
            said = now;
            text = describe (latest, latestFade, latestHertz);
        }

        // In tune as the words say it: within half a cent.
        const auto wasInTune = inTune;
        inTune = shown && juce::roundToInt (std::abs (latest.centsOffset)) == 0;

        // Losing the pitch also lands here and resets announcedNote, so an A, silence and an A
        // again are announced twice.
        if (now.note != announcedNote)
        {
            announcedNote = now.note;

            if (now.note != noNote && announce != nullptr)
                announce (text);

            tellPending = now.note != noNote;
        }
        else if (inTune && ! wasInTune)
        {
            tellPending = true;
        }
    }

    if (! tellPending)
        return;

    // Only a screen reader at the reading is told, and only of a note.
    if (! focused || said.note == noNote)
    {
        // Dropped, not kept: a focus that arrives later is not met by an old tell.
        tellPending = false;
        return;
    }

    // Returning with tellPending still set makes a later poll tell the reading of that moment. The
    // unsigned difference survives the counter's wrap, and toldYet lets the first tell through
    // while the counter is below 1000.
    if (toldYet && nowMs - lastToldMs < tellGapMs)
        return;

    tellPending = false;
    lastToldMs = nowMs;
    toldYet = true;

    if (tell != nullptr)
        tell();
}

juce::String SpokenReading::describe (const TunerReading& reading, float readingFade, bool showHertz)
{
    // The replacement below is case-sensitive, so the name "B" stays whole while "Bb" becomes "B
    // flat".
    const auto note = TunerFace::noteText (reading, readingFade);

    if (note.isEmpty())
        return "no pitch";

    // Spoken as a musician says it; the face's own text has "#" and "b".
    const auto name = note.replace ("#", " sharp").replace ("b", " flat");

    if (showHertz)
        return name + ", " + TunerFace::readoutText (reading, readingFade, true);

    // An offset of -2.6 gives 3 and "flat"; -0.4 gives 0 and "in tune", so the sign matters for
    // whole cents alone.
    const auto cents = juce::roundToInt (std::abs (reading.centsOffset));

    if (cents == 0)
        return name + ", in tune";

    return name + ", " + juce::String (cents) + (cents == 1 ? " cent " : " cents ") + (reading.centsOffset > 0.0f ? "sharp" : "flat");
}
