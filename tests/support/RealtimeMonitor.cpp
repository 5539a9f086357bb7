/*
 * Replaces the C library's heap, lock, waiting and semaphore-post functions with hooks that tally
 * a call and then hand the work on to the library. Whether a call is tallied is settled by
 * counting(): this thread must be under a check, and the call must come from the watched range of
 * code, if one is set. The flag and the tallies belong to each thread, the watched range to the
 * whole process. Making a check first does the work that would itself allocate, then zeroes the
 * tallies and raises the flag; destroying it lowers the flag.
 */
#include "RealtimeMonitor.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

// glibc's own entry points, which the heap hooks below forward to.
extern "C"
{
    // The heap hooks call these directly instead of going through dlsym, since a lookup made
    // inside malloc could allocate and so come back into malloc.
    void* __libc_malloc (size_t size);
    void* __libc_calloc (size_t count, size_t size);
    void* __libc_realloc (void* pointer, size_t size);
    void* __libc_memalign (size_t alignment, size_t size);
    void __libc_free (void* pointer);
}

namespace
{
    // Per thread, so what other threads allocate or lock in the meantime stays out of the tallies.
    thread_local bool monitoring = false;
    thread_local RealtimeCounts counted;

    // Shared by all threads, unlike the flag and the tallies above; a null begin means that no
    // range is set.
    std::atomic<const char*> watchedBegin { nullptr };
    std::atomic<const char*> watchedEnd { nullptr };

    // Whether the current call comes from the watched code (always, when
    // none is watched). The stack is walked with the counting paused.
    bool fromWatchedCode()
    {
        const auto* begin = watchedBegin.load();
        const auto* end = watchedEnd.load();

        if (begin == nullptr)
            return true;

        // Only the 64 innermost frames are examined, so watched code further out than that does
        // not make a call count.
        constexpr int deepest = 64;
        void* frames[deepest];
        // The walk may itself reach the hooks; with the flag still up, an allocation there would
        // come back here and walk again without end. Setting the flag to true afterwards is right
        // only because counting() calls this with it already up.
        monitoring = false;
        const auto depth = backtrace (frames, deepest);
        monitoring = true;

        // A frame matches when begin <= address < end. One match anywhere in the chain is enough,
        // so an allocation made by a library that the watched code called counts too.
        for (int i = 0; i < depth; ++i)
            if (static_cast<const char*> (frames[i]) >= begin && static_cast<const char*> (frames[i]) < end)
                return true;

        return false;
    }

    // The flag is tested first: a thread without a check is spared the walk of the stack, and
    // fromWatchedCode() never raises the flag on it.
    bool counting()
    {
        return monitoring && fromWatchedCode();
    }

    void countAllocation()
    {
        if (counting())
            ++counted.allocations;
    }

    // The address is stored before the tally goes up, so the tally doubles as the index of the
    // next free slot: the third lock goes into slot 2. From the ninth on the tally still grows,
    // but the address is dropped.
    void countLock (const volatile void* lock)
    {
        if (! counting())
            return;

        if (counted.locks < RealtimeCounts::locksRemembered)
            counted.lockAddresses[counted.locks] = lock;

        ++counted.locks;
    }

    void countBlockingCall()
    {
        if (counting())
            ++counted.blockingCalls;
    }

    void countWake()
    {
        if (counting())
            ++counted.wakes;
    }

    // The real function behind each hook, looked up when first needed and
    // before every check: dlsym itself may allocate, which must not be counted.
    struct Real
    {
        const char* name;
        std::atomic<void*> address { nullptr };

        void* get() noexcept
        {
            // Relaxed order is enough: two threads that race here find and store the same address,
            // and nothing else depends on it.
            auto found = address.load (std::memory_order_relaxed);

            if (found == nullptr)
            {
                // RTLD_NEXT searches past the object that holds this code; an ordinary lookup
                // could find the hook itself, which would then call itself for ever.
                found = dlsym (RTLD_NEXT, name);
                address.store (found, std::memory_order_relaxed);
            }

            return found;
        }
    };

// QUORVANE_HOOKED (poll) becomes Real real_poll { "poll" }. Name and null address are both
// constants, so the objects are ready even for a hook called while other globals are still being
// constructed.
#define QUORVANE_HOOKED(name) \
    Real real_##name { #name }
    QUORVANE_HOOKED (pthread_mutex_lock);
    QUORVANE_HOOKED (pthread_mutex_trylock);
    QUORVANE_HOOKED (pthread_mutex_timedlock);
    QUORVANE_HOOKED (pthread_rwlock_rdlock);
    QUORVANE_HOOKED (pthread_rwlock_wrlock);
    QUORVANE_HOOKED (pthread_spin_lock);
    QUORVANE_HOOKED (pthread_cond_wait);
    QUORVANE_HOOKED (pthread_cond_timedwait);
    QUORVANE_HOOKED (pthread_cond_clockwait);
    QUORVANE_HOOKED (sem_clockwait);
    QUORVANE_HOOKED (pthread_mutex_clocklock);
    QUORVANE_HOOKED (sem_wait);
    QUORVANE_HOOKED (sem_timedwait);
    QUORVANE_HOOKED (sem_post);
    QUORVANE_HOOKED (pthread_join);
    QUORVANE_HOOKED (nanosleep);
    QUORVANE_HOOKED (clock_nanosleep);
    QUORVANE_HOOKED (usleep);
    QUORVANE_HOOKED (poll);
    QUORVANE_HOOKED (select);
    QUORVANE_HOOKED (read);
    QUORVANE_HOOKED (write);
#undef QUORVANE_HOOKED

    // Has to name every function listed above: one left out would be looked up at its first use
    // inside a check, where whatever dlsym does could be counted.
    void lookUpEverything() noexcept
    {
        real_pthread_mutex_lock.get();
        real_pthread_mutex_trylock.get();
        real_pthread_mutex_timedlock.get();
        real_pthread_rwlock_rdlock.get();
        real_pthread_rwlock_wrlock.get();
        real_pthread_spin_lock.get();
        real_pthread_cond_wait.get();
        real_pthread_cond_timedwait.get();
        real_pthread_cond_clockwait.get();
        real_sem_clockwait.get();
        real_pthread_mutex_clocklock.get();
        real_sem_wait.get();
        real_sem_timedwait.get();
        real_sem_post.get();
        real_pthread_join.get();
        real_nanosleep.get();
        real_clock_nanosleep.get();
        real_usleep.get();
        real_poll.get();
        real_select.get();
        real_read.get();
        real_write.get();
    }
}

//==============================================================================
int RealtimeCounts::distinctLocks() const
{
    // An address adds one only at its first appearance, so A, B, A gives 1 + 1 + 0 = 2. Only
    // remembered addresses are compared, so the result never exceeds 8, however large locks is.
    auto distinct = 0;

    for (int i = 0; i < locks && i < locksRemembered; ++i)
    {
        auto seenBefore = false;

        for (int j = 0; j < i; ++j)
            seenBefore = seenBefore || lockAddresses[j] == lockAddresses[i];

        distinct += seenBefore ? 0 : 1;
    }

    return distinct;
}

// Checks on one thread must not overlap: a second one zeroes the tallies of the first, and
// whichever ends first stops the counting for both.
ScopedRealtimeCheck::ScopedRealtimeCheck()
{
    lookUpEverything();

    // The first walk of the stack loads the unwinder, which allocates.
    void* frame[1];
    backtrace (frame, 1);

    // Zeroed after the preparations above, and the flag raised last, so that neither shows up in
    // the tallies.
    counted = {};
    monitoring = true;
}

// The watched range stays in force for later checks until countOnlyWithin() changes it.
ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    monitoring = false;
}

// Gives a copy of the calling thread's tallies, so it has to be asked on the thread that made the
// check; later calls do not alter a copy already taken.
RealtimeCounts ScopedRealtimeCheck::counts() const
{
    return counted;
}

// The end is the first address past the code. Set the range before the code to be measured runs,
// since the two ends are stored one after the other.
void ScopedRealtimeCheck::countOnlyWithin (const void* begin, const void* end)
{
    watchedBegin = static_cast<const char*> (begin);
    watchedEnd = static_cast<const char*> (end);
}

//==============================================================================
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

    // Counts as one allocation whether the block grows, shrinks or moves, and never as a free.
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

    // Failure is reported through the returned error number, zero meaning success, where the other
    // allocators return a null pointer.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;
    }

    void free (void* pointer)
    {
        // Freeing null does nothing to the heap, so it is not counted.
        if (pointer != nullptr && counting())
            ++counted.frees;

        __libc_free (pointer);
    }

    //==============================================================================
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        countLock (mutex);
        // dlsym returns a bare void*; the cast gives it back its signature, taken from the system
        // header's own declaration so that the two cannot drift apart. The other looked-up hooks
        // do the same.
        return reinterpret_cast<decltype (&::pthread_mutex_lock)> (real_pthread_mutex_lock.get()) (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // An attempt counts whether or not it gets the lock.
        countLock (mutex);
        return reinterpret_cast<decltype (&::pthread_mutex_trylock)> (real_pthread_mutex_trylock.get()) (mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
    {
        countLock (mutex);
        return reinterpret_cast<decltype (&::pthread_mutex_timedlock)> (real_pthread_mutex_timedlock.get()) (mutex, until);
    }

    int pthread_mutex_clocklock (pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
    {
        countLock (mutex);
        return reinterpret_cast<decltype (&::pthread_mutex_clocklock)> (real_pthread_mutex_clocklock.get()) (mutex, clock, until);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        countLock (lock);
        return reinterpret_cast<decltype (&::pthread_rwlock_rdlock)> (real_pthread_rwlock_rdlock.get()) (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        countLock (lock);
        return reinterpret_cast<decltype (&::pthread_rwlock_wrlock)> (real_pthread_rwlock_wrlock.get()) (lock);
    }

    int pthread_spin_lock (pthread_spinlock_t* lock)
    {
        countLock (lock);
        return reinterpret_cast<decltype (&::pthread_spin_lock)> (real_pthread_spin_lock.get()) (lock);
    }

    //==============================================================================
    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        // Tallied as a blocking call only, though the wait also gives up the mutex and takes it
        // back.
        countBlockingCall();
        return reinterpret_cast<decltype (&::pthread_cond_wait)> (real_pthread_cond_wait.get()) (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::pthread_cond_timedwait)> (real_pthread_cond_timedwait.get()) (condition, mutex, until);
    }

    int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::pthread_cond_clockwait)> (real_pthread_cond_clockwait.get()) (condition, mutex, clock, until);
    }

    int sem_clockwait (sem_t* semaphore, clockid_t clock, const struct timespec* until)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::sem_clockwait)> (real_sem_clockwait.get()) (semaphore, clock, until);
    }

    int sem_wait (sem_t* semaphore)
    {
        // Counted before the outcome is known, so a semaphore that can be taken at once counts as
        // well.
        countBlockingCall();
        return reinterpret_cast<decltype (&::sem_wait)> (real_sem_wait.get()) (semaphore);
    }

    int sem_timedwait (sem_t* semaphore, const struct timespec* until)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::sem_timedwait)> (real_sem_timedwait.get()) (semaphore, until);
    }

    int sem_post (sem_t* semaphore)
    {
        countWake();
        return reinterpret_cast<decltype (&::sem_post)> (real_sem_post.get()) (semaphore);
    }

    int pthread_join (pthread_t thread, void** result)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::pthread_join)> (real_pthread_join.get()) (thread, result);
    }

    int nanosleep (const struct timespec* duration, struct timespec* remaining)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::nanosleep)> (real_nanosleep.get()) (duration, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::clock_nanosleep)> (real_clock_nanosleep.get()) (clock, flags, duration, remaining);
    }

    int usleep (useconds_t microseconds)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::usleep)> (real_usleep.get()) (microseconds);
    }

    int poll (struct pollfd* fds, nfds_t count, int timeoutMs)
    {
        // A timeout of zero, which only looks and does not wait, is counted like any other.
        countBlockingCall();
        return reinterpret_cast<decltype (&::poll)> (real_poll.get()) (fds, count, timeoutMs);
    }

    int select (int count, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::select)> (real_select.get()) (count, readable, writable, failed, timeout);
    }

    ssize_t read (int fd, void* buffer, size_t size)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::read)> (real_read.get()) (fd, buffer, size);
    }

    ssize_t write (int fd, const void* buffer, size_t size)
    {
        countBlockingCall();
        return reinterpret_cast<decltype (&::write)> (real_write.get()) (fd, buffer, size);
    }
}
