#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Turns the quit requests that Linux sends as signals (SIGTERM, SIGINT,
// SIGHUP) into a call on the message thread. The handler itself only writes
// a byte into a pipe that the message loop watches.
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

private:
    //==============================================================================
    void drainPipe();

    std::function<void()> onQuit;
    int readFd { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
