/*
 * Catches three quit signals and passes them to the message thread through a non-blocking pipe:
 * the handler writes one byte, the message loop finds the pipe readable, and drainPipe empties it
 * and calls onQuit. The write end is a global because a signal handler is given no object to work
 * on.
 */
#include "app/linux/QuitSignals.h"

#if JUCE_LINUX || JUCE_BSD

    #include <juce_events/juce_events.h>

    #include <atomic>
    #include <cerrno>
    #include <csignal>
    #include <fcntl.h>
    #include <unistd.h>

namespace
{
    constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

    std::atomic<int> signalWriteFd { -1 };

    // Async-signal context: only write(2), and errno kept as it was.
    void handleQuitSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = write (signalWriteFd.load(), &byte, 1);
        errno = savedErrno;
    }

    void setHandler (void (*handler) (int))
    {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (auto sig : quitSignals)
            sigaction (sig, &action, nullptr);
    }
}

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
    : onQuit (std::move (onQuitRequested))
{
    int fds[2];

    // Without a pipe no handler is set, so the signals keep the effect they had.
    if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readFd = fds[0];
    signalWriteFd = fds[1];

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { drainPipe(); });
    // Set last, since a signal may come at once and the handler needs signalWriteFd.
    setHandler (handleQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;

    // The handlers stay installed: a late signal during shut-down then writes
    // to a closed pipe and is ignored, instead of killing a half-written save.
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    close (signalWriteFd.exchange (-1));
    close (readFd);
}

// Message thread.
void QuitSignals::drainPipe()
{
    char bytes[16];
    auto received = false;

    // Several signals before the loop gets here give one onQuit; the non-blocking read ends this
    // once the pipe is empty.
    while (read (readFd, bytes, sizeof (bytes)) > 0)
        received = true;

    if (received && onQuit != nullptr)
        onQuit();
}

#else

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
    : onQuit (std::move (onQuitRequested))
{
}
QuitSignals::~QuitSignals() = default;

#endif
