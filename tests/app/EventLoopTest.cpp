// The framework's Linux event loop, as the program, the plug-ins and the
// hosts that load them rely on it.

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/DispatchUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    struct Pipe
    {
        Pipe() { created = pipe (ends) == 0; }

        ~Pipe()
        {
            if (created)
            {
                close (ends[0]);
                close (ends[1]);
            }
        }

        int readEnd() const { return ends[0]; }

        void makeReadable() const
        {
            const char byte = 1;
            ASSERT_EQ (write (ends[1], &byte, 1), 1);
        }

        void drain() const
        {
            char byte = 0;
            [[maybe_unused]] const auto got = read (ends[0], &byte, 1);
        }

        bool created = false;
        int ends[2] { -1, -1 };
    };
}

// Two descriptors ready in the same round, the first one's callback
// unregistering the second (as a host does that closes a plug-in, and the run
// loop it lent it, from a message): the second callback is not called, for
// what it works on may be gone.
TEST (LinuxEventLoop, ACallbackUnregisteredEarlierInTheSameRoundIsNotCalled)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const Pipe lower, higher;
    ASSERT_TRUE (lower.created && higher.created);
    ASSERT_LT (lower.readEnd(), higher.readEnd()) << "the loop calls them in the order of their descriptors";

    auto firstCalled = false, secondCalled = false;
    juce::LinuxEventLoop::registerFdCallback (higher.readEnd(), [&] (int) {
        secondCalled = true;
        higher.drain();
    });
    juce::LinuxEventLoop::registerFdCallback (lower.readEnd(), [&] (int) {
        firstCalled = true;
        lower.drain();
        juce::LinuxEventLoop::unregisterFdCallback (higher.readEnd());
    });

    higher.makeReadable();
    lower.makeReadable();
    EXPECT_TRUE (dispatchUntil ([&] { return firstCalled; }));
    EXPECT_FALSE (secondCalled);

    juce::LinuxEventLoop::unregisterFdCallback (lower.readEnd());
}
