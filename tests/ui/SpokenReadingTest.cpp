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
