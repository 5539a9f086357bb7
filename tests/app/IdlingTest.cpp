// Xlib's macros (None, Bool, ...) clash with names in GoogleTest's headers,
// so those come first.
#include <gtest/gtest.h>

// The X display and JUCE's bindings of Xlib are declared only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/linux/Idling.h"
#include "e2e/Harness.h"
#include "support/DispatchUntil.h"

#include <thread>

namespace juce
{
    // The framework's own step of its message loop: it sleeps until there is work.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr int windowSize = 200;
    constexpr int clickAt = 50;
    constexpr int settleMs = 300;
    constexpr int measuredMs = 1000;

    class Target final : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (colour);
        }

        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        void mouseUp (const juce::MouseEvent&) override { ++ups; }

        juce::Colour colour { juce::Colours::darkgrey };
        int paints { 0 };
        int downs { 0 };
        int ups { 0 };
    };

    class CountingTimer final : public juce::Timer
    {
    public:
        ~CountingTimer() override { stopTimer(); }

        void timerCallback() override
        {
            ++calls;
            onTheMessageThread = onTheMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        int calls { 0 };
        bool onTheMessageThread { true };
    };

    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // The framework's loop for a while, as the program runs it: sleeping
    // until there is work. (runDispatchLoopUntil looks every millisecond.)
    void runMessageLoopAsTheProgram (int milliseconds)
    {
        bool done = false;
        juce::Timer::callAfterDelay (milliseconds, [&] { done = true; });

        while (! done)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    // How often this process's threads have slept and been woken so far (the
    // voluntary context switches of them all), and whether one has that name.
    juce::int64 wakeupsSoFar()
    {
        juce::int64 wakeups = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    wakeups += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return wakeups;
    }

    bool hasThreadNamed (const juce::String& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                return true;

        return false;
    }

    struct ShownWindow
    {
        ShownWindow()
        {
            idling = idleOnTheMessageLoop();
            target.setBounds (0, 0, windowSize, windowSize);
            target.addToDesktop (0);
            target.setVisible (true);
            runMessageLoop (settleMs);
        }

        std::string windowId() const
        {
            return std::to_string ((juce::pointer_sized_uint) target.getPeer()->getNativeHandle());
        }

        e2e::TestBench bench { e2e::TestBench::Audio::none };
        juce::ScopedJuceInitialiser_GUI gui;
        bool idling { false };
        Target target;
    };
}

// The timers are called on the message thread when they are due, never
// early, with no thread of their own; one started on another thread and one
// stopped on the way are kept as well. The whole process then wakes about
// once for each time a timer is due, and a window that nothing changes does
// not wake it at all (its vertical blanks, 100 a second on a display that
// names no refresh rate, rest).
TEST (Idling, TimersAreKeptByTheMessageLoopAndNothingElseWakes)
{
    static constexpr int fastMs = 20, slowMs = 50, fromAnotherThreadMs = 100;

    ShownWindow shown;
    ASSERT_TRUE (shown.idling);
    ASSERT_NE (shown.target.getPeer(), nullptr);

    const auto restingFrom = wakeupsSoFar();
    runMessageLoopAsTheProgram (measuredMs);
    EXPECT_LT (wakeupsSoFar() - restingFrom, 20) << "a resting window wakes nobody";

    CountingTimer fast, slow, fromAnotherThread, stopped;
    fast.startTimer (fastMs);
    slow.startTimer (slowMs);
    stopped.startTimer (fastMs);
    std::thread ([&] { fromAnotherThread.startTimer (fromAnotherThreadMs); }).join();

    runMessageLoop (fastMs * 3);
    stopped.stopTimer();
    const auto callsBeforeStopping = stopped.calls;

    const auto from = wakeupsSoFar();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    runMessageLoopAsTheProgram (measuredMs);
    const auto wakeups = wakeupsSoFar() - from;
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started + fastMs * 3;

    EXPECT_FALSE (hasThreadNamed ("JUCE Timer"));

    // Never more calls than the time allows; on a loaded machine perhaps fewer.
    for (const auto& [timer, periodMs] : { std::pair { &fast, fastMs }, { &slow, slowMs }, { &fromAnotherThread, fromAnotherThreadMs } })
    {
        SCOPED_TRACE (periodMs);
        EXPECT_LE (timer->calls, (int) (elapsedMs / periodMs) + 1);
        EXPECT_GE (timer->calls, (int) (elapsedMs / periodMs) / 2);
        EXPECT_TRUE (timer->onTheMessageThread);
    }

    EXPECT_EQ (stopped.calls, callsBeforeStopping);

    // 50 + 20 + 10 times due, some at once; the framework's timer thread woke
    // about four times as often, and the message thread once more each time.
    const auto timesDue = measuredMs / fastMs + measuredMs / slowMs + measuredMs / fromAnotherThreadMs;
    EXPECT_LT (wakeups, timesDue + timesDue / 2);
}

// A frame painted just before the window rests reaches the screen: the
// request that sends its image waits in Xlib's buffer until something
// flushes it, which the window's next vertical blank used to do.
TEST (Idling, TheLastFrameBeforeTheWindowRestsIsOnTheScreen)
{
    ShownWindow shown;
    ASSERT_NE (shown.target.getPeer(), nullptr);

    const auto paints = shown.target.paints;
    shown.target.colour = juce::Colours::red;
    shown.target.repaint();
    ASSERT_TRUE (dispatchUntil ([&] { return shown.target.paints > paints; }));
    runMessageLoop (settleMs);

    // Read by another client of the display, while this one does nothing.
    const auto pixel = e2e::runCommand ({ "import", "-window", shown.windowId(), "-crop", "1x1+" + std::to_string (clickAt) + "+" + std::to_string (clickAt), "-depth", "8", "txt:-" });
    EXPECT_NE (pixel.find ("#FF0000"), std::string::npos) << pixel;
}

// A click arrives while the message thread is busy, and a round trip to the
// X server then reads it into Xlib's queue before the framework's handler
// looks at the socket (as its repaint does while a frame waits for its
// completion). Nothing else arrives afterwards, and the window's blanks rest:
// the click must still be handled, before the message loop sleeps.
TEST (Idling, AClickReadButNotHandledIsHandledBeforeTheLoopSleeps)
{
    ShownWindow shown;
    ASSERT_NE (shown.target.getPeer(), nullptr);
    const auto window = shown.windowId();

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
