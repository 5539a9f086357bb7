#pragma once

// Counts what the current thread does that a real-time audio thread must not:
// calls into the heap (malloc and friends, which every operator new and every
// juce::HeapBlock ends in) and mutex locks. Only the thread that holds a
// ScopedRealtimeCheck is counted.
struct RealtimeCounts
{
    int allocations = 0;
    int frees = 0;
    int locks = 0;
};

class ScopedRealtimeCheck final
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    RealtimeCounts counts() const;

    ScopedRealtimeCheck (const ScopedRealtimeCheck&) = delete;
    ScopedRealtimeCheck& operator= (const ScopedRealtimeCheck&) = delete;
};
