/*
 * Wraps the platform's counting semaphore: a kernel object held by handle on Windows, a sem_t
 * stored in the object itself elsewhere. Both start with a count of zero, so the first wait sleeps
 * unless a post came before it.
 */
#include "analysis/AnalysisWake.h"

#if defined(_WIN32)
    #include <windows.h>

    #include <climits>

AnalysisWake::AnalysisWake()
    : semaphore (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr))
{
}

AnalysisWake::~AnalysisWake()
{
    CloseHandle (semaphore);
}

void AnalysisWake::post() noexcept
{
    // The null pointer declines the previous count.
    ReleaseSemaphore (semaphore, 1, nullptr);
}

void AnalysisWake::wait() noexcept
{
    WaitForSingleObject (semaphore, INFINITE);
}

#else
    #include <cerrno>

AnalysisWake::AnalysisWake()
{
    constexpr int notShared = 0;
    sem_init (&semaphore, notShared, 0);
}

AnalysisWake::~AnalysisWake()
{
    sem_destroy (&semaphore);
}

void AnalysisWake::post() noexcept
{
    sem_post (&semaphore);
}

void AnalysisWake::wait() noexcept
{
    // A signal handled on this thread ends the wait early: wait on.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

#endif
