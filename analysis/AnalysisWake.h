#pragma once

#if defined(_WIN32)
using AnalysisWakeHandle = void*;
#else
    #include <semaphore.h>
using AnalysisWakeHandle = sem_t;
#endif

// How the audio thread wakes the analysis thread: a counting semaphore of the
// system. Posting neither locks, allocates nor waits, so no thread of lower
// priority can hold the audio thread up; each post lets one wait return.
class AnalysisWake final
{
public:
    AnalysisWake();
    ~AnalysisWake();

    // Any thread, the audio thread among them.
    void post() noexcept;

    // The analysis thread: sleeps until the next post, or returns at once for
    // a post that came first.
    void wait() noexcept;

private:
    AnalysisWakeHandle semaphore;

    AnalysisWake (const AnalysisWake&) = delete;
    AnalysisWake& operator= (const AnalysisWake&) = delete;
};
