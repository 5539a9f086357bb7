/*
 * Records the PCMs that JUCE opens and closes and, while a StuckDriverRelease exists, forces
 * threads stuck in them out of their waits. The wrapped open and close keep the waiters table; the
 * constructor installs a signal handler, aborts each PCM in the table and starts a thread that
 * signals the driver threads until the destructor stops it. The table has no lock and belongs to
 * the message thread; the signalling thread never touches it.
 */
#include "app/linux/StuckDriverRelease.h"

#include <alsa/asoundlib.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace
{
    // JUCE opens two PCMs at most for a device, and one at a time while it
    // scans.
    constexpr size_t maxWaiters = 16;

    struct Waiter
    {
        void* handle = nullptr;
        StuckDriverRelease::Abort abort = nullptr;
    };

    // Message thread only.
    std::array<Waiter, maxWaiters> waiters;

    void abortPcm (void* pcm)
    {
        snd_pcm_abort (static_cast<snd_pcm_t*> (pcm));
    }

    // An empty handler rather than SIG_IGN: an ignored signal would not interrupt a wait, and the
    // default action would end the process.
    void doNothing (int) {}

    void installInterruptHandler()
    {
        static std::once_flag installed;

        std::call_once (installed, [] {
            struct sigaction action
            {};
            action.sa_handler = doNothing;
            sigemptyset (&action.sa_mask);
            action.sa_flags = 0; // no SA_RESTART: an interrupted wait returns
            sigaction (StuckDriverRelease::interruptSignal(), &action, nullptr);
        });
    }
}

//==============================================================================
// JUCE's calls, routed here by the link (--wrap).
extern "C"
{
    int __real_snd_pcm_open (snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
    int __real_snd_pcm_close (snd_pcm_t* pcm);

    int __wrap_snd_pcm_open (snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
    {
        const auto result = __real_snd_pcm_open (pcm, name, stream, mode);

        if (result >= 0)
            StuckDriverRelease::addWaiter (*pcm, abortPcm);

        return result;
    }

    int __wrap_snd_pcm_close (snd_pcm_t* pcm)
    {
        // Taken off first, so that the table does not hold a handle that the close has freed.
        StuckDriverRelease::removeWaiter (pcm);
        return __real_snd_pcm_close (pcm);
    }
}

//==============================================================================
int StuckDriverRelease::interruptSignal()
{
    return SIGRTMIN + 3;
}

void StuckDriverRelease::addWaiter (void* waiter, Abort abort)
{
    for (auto& slot : waiters)
    {
        if (slot.handle == nullptr)
        {
            slot = { waiter, abort };
            return;
        }
    }
}

void StuckDriverRelease::removeWaiter (void* waiter)
{
    for (auto& slot : waiters)
        if (slot.handle == waiter)
            slot = {};
}

StuckDriverRelease::StuckDriverRelease()
{
    installInterruptHandler();

    for (const auto& slot : waiters)
        if (slot.handle != nullptr)
            slot.abort (slot.handle);

    interrupter = std::thread ([this] {
        // Repeats, because a signal that lands just before a thread enters its wait interrupts
        // nothing.
        while (! done.load())
        {
            interruptDriverThreads();
            std::this_thread::sleep_for (std::chrono::milliseconds (interruptIntervalMs));
        }
    });
}

StuckDriverRelease::~StuckDriverRelease()
{
    done = true;
    interrupter.join();
}

// The interrupter's thread.
void StuckDriverRelease::interruptDriverThreads()
{
    auto* tasks = opendir ("/proc/self/task");

    if (tasks == nullptr)
        return;

    const auto process = getpid();

    while (auto* entry = readdir (tasks))
    {
        const auto thread = std::atoi (entry->d_name);

        // The entries . and .. give 0.
        if (thread <= 0)
            continue;

        std::ifstream comm ("/proc/self/task/" + std::string (entry->d_name) + "/comm");
        std::string name;

        // A thread may have ended since it was listed; then getline fails and it is passed over.
        // tgkill aims at this one thread, where kill would let any thread of the process take the
        // signal.
        if (std::getline (comm, name) && name == driverThreadName)
            tgkill (process, thread, interruptSignal());
    }

    closedir (tasks);
}
