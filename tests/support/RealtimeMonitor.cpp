#include "RealtimeMonitor.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// glibc's own entry points, which the hooks below forward to.
extern "C"
{
    void* __libc_malloc (size_t size);
    void* __libc_calloc (size_t count, size_t size);
    void* __libc_realloc (void* pointer, size_t size);
    void* __libc_memalign (size_t alignment, size_t size);
    void __libc_free (void* pointer);
}

namespace
{
    thread_local bool monitoring = false;
    thread_local RealtimeCounts counted;

    void countAllocation()
    {
        if (monitoring)
            ++counted.allocations;
    }

    using MutexLock = int (*) (pthread_mutex_t*);

    MutexLock realMutexLock()
    {
        static const auto real = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        return real;
    }
}

ScopedRealtimeCheck::ScopedRealtimeCheck()
{
    realMutexLock();
    counted = {};
    monitoring = true;
}

ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    monitoring = false;
}

RealtimeCounts ScopedRealtimeCheck::counts() const
{
    return counted;
}

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;
    }

    void free (void* pointer)
    {
        if (monitoring && pointer != nullptr)
            ++counted.frees;

        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (monitoring)
            ++counted.locks;

        return realMutexLock() (mutex);
    }
}
