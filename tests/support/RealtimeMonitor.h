#pragma once

// Counts what the current thread does that a real-time audio thread must not:
// calls into the heap (malloc and friends, which every operator new and every
// juce::HeapBlock ends in), locks (mutexes, read-write locks, spin locks, tried
// or taken), and calls that may wait (condition variables, semaphore waits,
// sleeps, joins, polls, reads and writes); and, as no fault, semaphore posts. Only the thread that holds a
// ScopedRealtimeCheck is counted, from the moment it is made.
struct RealtimeCounts
{
    int allocations = 0;
    int frees = 0;
    int locks = 0;
    int blockingCalls = 0;

    // Posts of a semaphore: no fault, but the wake of the analysis, which a
    // check of real code counts to show that it sees what that code calls.
    int wakes = 0;

    // The addresses of the first locks taken, to tell one lock from another.
    static constexpr int locksRemembered = 8;
    const volatile void* lockAddresses[locksRemembered] {};

    int distinctLocks() const;
};

class ScopedRealtimeCheck final
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    RealtimeCounts counts() const;

    // From now on, counts only what the code between begin and end does,
    // itself or through whatever it calls (a function of a loaded plug-in,
    // say); null pointers count everything again.
    static void countOnlyWithin (const void* begin, const void* end);

    ScopedRealtimeCheck (const ScopedRealtimeCheck&) = delete;
    ScopedRealtimeCheck& operator= (const ScopedRealtimeCheck&) = delete;
};
