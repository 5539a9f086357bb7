#include "ui/SpokenReading.h"

#include <gtest/gtest.h>

namespace
{
    TunerReading pitched (int note, float cents, float frequency = 440.0f)
    {
        return { frequency, cents, note, true };
    }
}

TEST (SpokenReading, SaysWhatTheFaceShows)
{
    struct Row
    {
        TunerReading reading;
        float fade;
        bool hertz;
        const char* words;
    };

    const Row rows[] = {
        { pitched (69, 3.2f), 1.0f, false, "A, 3 cents sharp" },
        { pitched (69, -0.4f), 1.0f, false, "A, in tune" },
        { pitched (69, 0.5f), 1.0f, false, "A, in tune" },
        { pitched (69, -0.6f), 1.0f, false, "A, 1 cent flat" },
        { pitched (70, -12.5f), 1.0f, false, "B flat, 12 cents flat" },
        { pitched (61, 49.6f), 1.0f, false, "C sharp, 50 cents sharp" },
        { pitched (64, -7.0f), 1.0f, false, "E, 7 cents flat" },
        { pitched (69, 3.2f, 440.84f), 1.0f, true, "A, 440.8 Hz" },
        { pitched (69, 3.2f), 0.4f, false, "A, 3 cents sharp" }, // held while it fades
        { pitched (69, 3.2f), 0.0f, false, "no pitch" },
        { {}, 0.0f, false, "no pitch" },
        { {}, 0.0f, true, "no pitch" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (SpokenReading::describe (row.reading, row.fade, row.hertz), row.words) << row.words;
}

// A screen reader hears each new note once: not every poll while it is
// played, not the fade, and the same note again after a silence.
TEST (SpokenReading, AnnouncesEachNewNoteOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SpokenReading spoken;
    juce::StringArray heard;
    spoken.announce = [&] (const juce::String& words) { heard.add (words); };

    EXPECT_EQ (spoken.getText(), "no pitch");

    const std::pair<TunerReading, float> polls[] = {
        { {}, 0.0f },
        { pitched (69, 3.2f), 1.0f },
        { pitched (69, 2.1f), 1.0f },
        { pitched (69, -0.2f), 1.0f },
        { pitched (70, -40.0f), 1.0f },
        { pitched (70, -40.0f), 0.88f },
        { pitched (70, -40.0f), 0.04f },
        { {}, 0.0f },
        { {}, 0.0f },
        { pitched (70, -10.0f), 1.0f },
        { pitched (57, 0.0f), 1.0f },
    };

    for (const auto& [reading, fade] : polls)
    {
        spoken.update (reading, fade, false);
        spoken.speak();
    }

    EXPECT_EQ (heard.joinIntoString (" | "), "A, 3 cents sharp | B flat, 40 cents flat | B flat, 10 cents flat | A, in tune");
    EXPECT_EQ (spoken.getText(), "A, in tune");

    const auto handler = spoken.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (handler->getTitle(), "Reading");
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "A, in tune");
    bool takesClicks = true, childrenTakeClicks = true;
    spoken.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks) << "clicks go through to the face";
}

// A screen reader whose focus is at the reading is told of a new note and of
// the note coming into tune, at most once a second and never while the
// focus is elsewhere; Space or Enter tells it again at once.
TEST (SpokenReading, TellsAReaderAtTheReadingOfNewNotesAndOfTuning)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SpokenReading spoken;
    spoken.announce = [] (const juce::String&) {};
    juce::StringArray told;
    spoken.tell = [&] { told.add (spoken.getText()); };

    struct Poll
    {
        juce::uint32 ms;
        TunerReading reading;
        float fade;
        bool focused;
    };

    const Poll polls[] = {
        { 10000, pitched (69, 3.2f), 1.0f, true }, // a new note: told
        { 10100, pitched (69, 2.1f), 1.0f, true }, // the same note: not told
        { 10200, pitched (69, -0.2f), 1.0f, true }, // in tune, within a second: kept
        { 10300, pitched (69, -0.3f), 1.0f, true },
        { 11000, pitched (69, 0.1f), 1.0f, true }, // a second on: told
        { 11100, pitched (69, 0.2f), 1.0f, true }, // steady: not told again
        { 11200, pitched (69, 4.0f), 1.0f, true }, // out of tune: not told
        { 11300, pitched (70, -40.0f), 1.0f, true }, // a new note, within a second: kept
        { 12300, pitched (70, -40.0f), 1.0f, true }, // told
        { 12400, {}, 0.0f, true }, // no pitch: nothing
        { 12500, pitched (60, 0.0f), 1.0f, false }, // the focus is elsewhere: nothing
        { 13600, pitched (60, 0.1f), 1.0f, true }, // nothing new since
    };

    for (const auto& poll : polls)
    {
        spoken.update (poll.reading, poll.fade, false);
        spoken.speak (poll.ms, poll.focused);
    }

    EXPECT_EQ (told.joinIntoString (" | "), "A, 3 cents sharp | A, in tune | B flat, 40 cents flat");

    for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
        EXPECT_TRUE (spoken.keyPressed (juce::KeyPress (key)));

    EXPECT_FALSE (spoken.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (told.joinIntoString (" | "), "A, 3 cents sharp | A, in tune | B flat, 40 cents flat | C, in tune | C, in tune");
}
