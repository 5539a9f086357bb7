#include "app/linux/InstanceChannel.h"

#if JUCE_LINUX || JUCE_BSD

    #include <juce_events/juce_events.h>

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
    constexpr mode_t privateFolderMode = 0700;
    constexpr mode_t privateFileMode = 0600;
    constexpr int listenBacklog = 4;
    constexpr int receiveTimeoutMs = 200;
    constexpr int sendTimeoutMs = 500;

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
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        close (listenFd);
        unlink (folder.getChildFile (socketFileName).getFullPathName().toRawUTF8());
    }

    if (lockFd >= 0)
        close (lockFd);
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

bool InstanceChannel::claim()
{
    if (! makePrivateFolder())
        return true;

    const auto lockPath = folder.getChildFile (lockFileName).getFullPathName();
    lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, privateFileMode);

    if (lockFd < 0)
        return true;

    if (flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const auto heldElsewhere = errno == EWOULDBLOCK;
        close (lockFd);
        lockFd = -1;
        return ! heldElsewhere;
    }

    startListening();
    return true;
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

// Message thread, when the listening socket is readable.
void InstanceChannel::acceptPendingConnections()
{
    for (;;)
    {
        const auto connection = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            return;

        if (peerIsSameUser (connection))
            receiveFrom (connection);

        close (connection);
    }
}

void InstanceChannel::receiveFrom (int connection)
{
    setTimeout (connection, SO_RCVTIMEO, receiveTimeoutMs);

    char buffer[maxMessageBytes + 1];
    size_t received = 0;

    while (received < sizeof (buffer))
    {
        const auto count = recv (connection, buffer + received, sizeof (buffer) - received, 0);

        if (count == 0)
            break;

        if (count < 0)
            return;

        received += (size_t) count;
    }

    if (received > (size_t) maxMessageBytes)
        return;

    if (onMessage != nullptr)
        onMessage (juce::String::fromUTF8 (buffer, (int) received));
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

    auto delivered = connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                     && peerIsSameUser (fd);

    if (delivered)
    {
        const auto* bytes = message.toRawUTF8();
        const auto length = juce::jmin ((size_t) maxMessageBytes, message.getNumBytesAsUTF8());
        delivered = send (fd, bytes, length, MSG_NOSIGNAL) == (ssize_t) length;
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
bool InstanceChannel::claim() { return true; }
bool InstanceChannel::sendToRunningInstance (const juce::String&) const { return false; }

#endif
