// Xlib's macros (None, Bool, ...) clash with names in GoogleTest's headers,
// so those come first.
#include <gtest/gtest.h>

// The X display and JUCE's bindings of Xlib are declared only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/linux/IdleWindows.h"
#include "e2e/Harness.h"
#include "support/DispatchUntil.h"

namespace
{
    constexpr int windowSize = 200;
    constexpr int clickAt = 50;
    constexpr int settleMs = 300;

    class ClickTarget final : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
        }

        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        void mouseUp (const juce::MouseEvent&) override { ++ups; }

        int paints { 0 };
        int downs { 0 };
        int ups { 0 };
    };

    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // The context switches of this process's thread of that name so far.
    juce::int64 switchesOf (const juce::String& threadName)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != threadName)
                continue;

            juce::int64 switches = 0;

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.contains ("ctxt_switches:"))
                    switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            return switches;
        }

        return -1;
    }

    struct ShownWindow
    {
        ShownWindow()
        {
            letWindowsRestWhenIdle();
            target.setBounds (0, 0, windowSize, windowSize);
            target.addToDesktop (0);
            target.setVisible (true);
            runMessageLoop (settleMs);
        }

        e2e::TestBench bench;
        juce::ScopedJuceInitialiser_GUI gui;
        ClickTarget target;
    };
}

// A shown window that nothing changes lets the framework's timer thread
// sleep: its vertical blanks (100 a second on a display that names no
// refresh rate) stop. A repaint asked for then is still painted.
TEST (IdleWindows, RestWhileNothingChangesAndPaintWhenAsked)
{
    static constexpr int measuredMs = 1000;
    static constexpr int mostTimerWakeups = 40;

    ShownWindow shown;
    ASSERT_NE (shown.target.getPeer(), nullptr);

    const auto before = switchesOf ("JUCE Timer");
    ASSERT_GE (before, 0) << "the framework's timer thread runs";
    runMessageLoop (measuredMs);
    EXPECT_LT (switchesOf ("JUCE Timer") - before, mostTimerWakeups);

    const auto paints = shown.target.paints;
    shown.target.repaint();
    EXPECT_TRUE (dispatchUntil ([&] { return shown.target.paints > paints; }));
}

// A click arrives while the message thread is busy, and a round trip to the
// X server then reads it into Xlib's queue before the framework's handler
// looks at the socket (as its repaint does while a frame waits for its
// completion). Nothing else arrives afterwards, and the window's blanks rest:
// the click must still be handled, before the message loop sleeps.
TEST (IdleWindows, AClickReadButNotHandledIsHandledBeforeTheLoopSleeps)
{
    ShownWindow shown;
    auto* peer = shown.target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto window = std::to_string ((juce::pointer_sized_uint) peer->getNativeHandle());

    e2e::runCommand ({ "xdotool", "mousemove", "--window", window, std::to_string (clickAt), std::to_string (clickAt) });
    e2e::runCommand ({ "xdotool", "click", "1" });

    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
        ASSERT_GT (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready), 0);
    }

    EXPECT_TRUE (dispatchUntil ([&] { return shown.target.downs > 0 && shown.target.ups > 0; }));
    EXPECT_EQ (shown.target.downs, 1);
    EXPECT_EQ (shown.target.ups, 1);
}
