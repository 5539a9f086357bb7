#include "app/linux/InstanceChannel.h"

#if JUCE_LINUX || JUCE_BSD

    #include <juce_events/juce_events.h>

    #include <algorithm>
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/file.h>
    #include <sys/socket.h>
    #include <sys/stat.h>
    #include <sys/un.h>
    #include <unistd.h>

namespace
{
    constexpr auto lockFileName = "lock";
    constexpr auto socketFileName = "socket";
    constexpr auto temporaryFolder = "/tmp";
    constexpr mode_t privateFolderMode = 0700;
    constexpr mode_t privateFileMode = 0600;
    constexpr int listenBacklog = 4;
    constexpr int sendTimeoutMs = 500;
    constexpr int sweepIntervalMs = 100;
    constexpr char confirmation = '!';

    bool makeSocketAddress (const juce::File& file, sockaddr_un& address)
    {
        const auto path = file.getFullPathName().toStdString();
        address = {};
        address.sun_family = AF_UNIX;

        if (path.size() >= sizeof (address.sun_path))
            return false;

        path.copy (address.sun_path, path.size());
        return true;
    }

    void setTimeout (int fd, int option, int milliseconds)
    {
        timeval timeout {};
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_usec = (milliseconds % 1000) * 1000;
        setsockopt (fd, SOL_SOCKET, option, &timeout, sizeof (timeout));
    }

    bool peerIsSameUser (int fd)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);

        return getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
               && credentials.uid == geteuid();
    }
}

//==============================================================================
InstanceChannel::InstanceChannel (const juce::File& folderToUse)
    : folder (folderToUse)
{
}

InstanceChannel::~InstanceChannel()
{
    stopTimer();

    while (! connections.empty())
        closeConnection (connections.back().fd);

    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        close (listenFd);
        unlink (folder.getChildFile (socketFileName).getFullPathName().toRawUTF8());
    }

    if (lockFd >= 0)
        close (lockFd);
}

juce::File InstanceChannel::fallbackFolder()
{
    return juce::File (temporaryFolder).getChildFile ("quorvane-" + juce::String ((juce::int64) geteuid()));
}

bool InstanceChannel::makePrivateFolder() const
{
    for (auto dir : { folder.getParentDirectory(), folder })
    {
        const auto path = dir.getFullPathName();

        if (mkdir (path.toRawUTF8(), privateFolderMode) != 0 && errno != EEXIST)
            return false;
    }

    struct stat info
    {
    };
    const auto path = folder.getFullPathName();

    if (lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != geteuid())
        return false;

    if ((info.st_mode & 0777) != privateFolderMode)
        return chmod (path.toRawUTF8(), privateFolderMode) == 0;

    return true;
}

InstanceChannel::Claim InstanceChannel::claim()
{
    if (! makePrivateFolder())
        return Claim::unusable;

    const auto lockPath = folder.getChildFile (lockFileName).getFullPathName();
    lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, privateFileMode);

    if (lockFd < 0)
        return Claim::unusable;

    if (flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const auto heldElsewhere = errno == EWOULDBLOCK;
        close (lockFd);
        lockFd = -1;
        return heldElsewhere ? Claim::heldElsewhere : Claim::unusable;
    }

    startListening();
    return Claim::claimed;
}

void InstanceChannel::startListening()
{
    const auto socketFile = folder.getChildFile (socketFileName);
    sockaddr_un address;

    if (! makeSocketAddress (socketFile, address))
        return;

    // We hold the lock, so a socket file left here belongs to a crashed run.
    unlink (address.sun_path);

    listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd < 0)
        return;

    if (bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || listen (listenFd, listenBacklog) != 0)
    {
        close (listenFd);
        listenFd = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPendingConnections(); });
}

// Message thread, when the listening socket is readable. Nothing here waits:
// the sockets are non-blocking and each connection is read as its bytes arrive.
void InstanceChannel::acceptPendingConnections()
{
    for (;;)
    {
        const auto fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (fd < 0)
            return;

        if (! peerIsSameUser (fd) || (int) connections.size() >= maxPendingConnections)
        {
            close (fd);
            continue;
        }

        connections.push_back ({ fd, juce::Time::getMillisecondCounter(), {} });
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readFrom (readyFd); });

        if (! isTimerRunning())
            startTimer (sweepIntervalMs);
    }
}

// Message thread, when a connection is readable: takes what has arrived; the
// peer's end of the stream completes its message.
void InstanceChannel::readFrom (int fd)
{
    const auto found = findConnection (fd);

    if (found == connections.end())
        return;

    char buffer[maxMessageBytes + 1];

    for (;;)
    {
        const auto count = recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (count < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;

            closeConnection (fd);
            return;
        }

        if (count == 0)
            break;

        found->received.append (buffer, (size_t) count);

        if (found->received.size() > (size_t) maxMessageBytes)
        {
            closeConnection (fd);
            return;
        }
    }

    const auto message = juce::String::fromUTF8 (found->received.data(), (int) found->received.size());
    [[maybe_unused]] const auto sent = send (fd, &confirmation, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    closeConnection (fd);

    if (onMessage != nullptr)
        onMessage (message);
}

std::vector<InstanceChannel::Connection>::iterator InstanceChannel::findConnection (int fd)
{
    return std::find_if (connections.begin(), connections.end(), [fd] (const auto& c) { return c.fd == fd; });
}

void InstanceChannel::closeConnection (int fd)
{
    const auto found = findConnection (fd);

    if (found == connections.end())
        return;

    juce::LinuxEventLoop::unregisterFdCallback (fd);
    close (fd);
    connections.erase (found);

    if (connections.empty())
        stopTimer();
}

// Message thread: drops the peers that did not finish their message in time.
void InstanceChannel::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<int> late;

    for (const auto& connection : connections)
        if (now - connection.acceptedAt >= (juce::uint32) connectionDeadlineMs)
            late.push_back (connection.fd);

    for (auto fd : late)
        closeConnection (fd);
}

bool InstanceChannel::sendToRunningInstance (const juce::String& message) const
{
    sockaddr_un address;

    if (! makeSocketAddress (folder.getChildFile (socketFileName), address))
        return false;

    const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    setTimeout (fd, SO_SNDTIMEO, sendTimeoutMs);
    setTimeout (fd, SO_RCVTIMEO, confirmTimeoutMs);

    auto delivered = connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                     && peerIsSameUser (fd);

    if (delivered)
    {
        const auto* bytes = message.toRawUTF8();
        const auto length = juce::jmin ((size_t) maxMessageBytes, message.getNumBytesAsUTF8());
        char reply = 0;

        delivered = send (fd, bytes, length, MSG_NOSIGNAL) == (ssize_t) length
                    && shutdown (fd, SHUT_WR) == 0
                    && recv (fd, &reply, 1, 0) == 1
                    && reply == confirmation;
    }

    close (fd);
    return delivered;
}

#else

InstanceChannel::InstanceChannel (const juce::File& folderToUse)
    : folder (folderToUse)
{
}
InstanceChannel::~InstanceChannel() = default;
juce::File InstanceChannel::fallbackFolder() { return {}; }
InstanceChannel::Claim InstanceChannel::claim() { return Claim::unusable; }
void InstanceChannel::timerCallback() {}
bool InstanceChannel::sendToRunningInstance (const juce::String&) const { return false; }

#endif
