#pragma once

#include <atomic>
#include <thread>

// A capture that stalls inside ALSA (a PipeWire stream that is no longer
// driven, say) waits in poll() with no time limit, and alsa-lib repeats that
// poll when a signal interrupts it, unless the PCM has been aborted. JUCE
// closes such a device by waiting six seconds for its thread and then killing
// it, which ends the whole program.
//
// So the program keeps the list of the ALSA PCMs it has open (the link sends
// JUCE's calls of snd_pcm_open and snd_pcm_close through this file), and while
// a release lives, their waits are aborted and the threads of JUCE's ALSA
// devices are interrupted every few milliseconds: a stuck thread comes out of
// the driver with an error, finds that it is asked to end, and ends.
class StuckDriverRelease final
{
public:
    // The threads that are interrupted: JUCE's ALSA device threads.
    static constexpr auto driverThreadName = "JUCE ALSA";
    static constexpr int interruptIntervalMs = 5;

    // Message thread.
    StuckDriverRelease();
    ~StuckDriverRelease();

    // What a release aborts: every PCM the program has open, and anything
    // else added here that waits the way alsa-lib does (a test's device).
    // Message thread.
    using Abort = void (*) (void* waiter);
    static void addWaiter (void* waiter, Abort abort);
    static void removeWaiter (void* waiter);

    // The signal that interrupts; it does nothing but interrupt.
    static int interruptSignal();

private:
    void interruptDriverThreads();

    std::atomic<bool> done { false };
    std::thread interrupter;
};
