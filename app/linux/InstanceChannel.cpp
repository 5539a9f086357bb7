#include "app/linux/InstanceChannel.h"

#if JUCE_LINUX || JUCE_BSD

    #include <juce_events/juce_events.h>

    #include <algorithm>
    #include <cerrno>
    #include <cstdlib>
    #include <fcntl.h>
    #include <string>
    #include <sys/file.h>
    #include <sys/socket.h>
    #include <sys/stat.h>
    #include <sys/un.h>
    #include <unistd.h>
    #include <utility>

namespace
{
    constexpr auto lockFileName = "lock";
    constexpr auto socketFileName = "socket";
    constexpr auto runtimeFolderChild = "quorvane";
    constexpr auto uniqueSuffixPattern = "-XXXXXX";
    constexpr mode_t privateFolderMode = 0700;
    constexpr mode_t privateFileMode = 0600;
    constexpr int listenBacklog = 4;
    constexpr int sendTimeoutMs = 500;
    constexpr int sweepIntervalMs = 100;
    constexpr int reachRetryMs = 10;
    constexpr char confirmation = '!';

    // The address of the socket file in a folder. A path longer than an
    // address can hold is reached through /proc's link to an open descriptor
    // of the folder, which lives as long as the address.
    class SocketAddress final
    {
    public:
        explicit SocketAddress (const juce::File& folder)
        {
            auto path = folder.getChildFile (socketFileName).getFullPathName().toStdString();

            // The path needs a byte for its ending zero: where sun_path holds 108 bytes, as on
            // Linux, a path of 107 bytes is used as it is and one of 108 takes the short way, say
            // /proc/self/fd/12/socket.
            if (path.size() >= sizeof (address.sun_path))
            {
                folderFd = open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

                if (folderFd < 0)
                    return;

                path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + socketFileName;
            }

            address.sun_family = AF_UNIX;
            // copy writes no ending zero; the zeroed address supplies it.
            path.copy (address.sun_path, path.size());
            valid = true;
        }

        ~SocketAddress()
        {
            if (folderFd >= 0)
                close (folderFd);
        }

        bool isValid() const { return valid; }
        const char* path() const { return address.sun_path; }
        const sockaddr* get() const { return reinterpret_cast<const sockaddr*> (&address); }
        socklen_t size() const { return sizeof (address); }

    private:
        sockaddr_un address {};
        int folderFd = -1;
        bool valid = false;

        JUCE_DECLARE_NON_COPYABLE (SocketAddress)
    };

    // Names folders by the effective user's number, such as quorvane-1000. The wide cast keeps a
    // large unsigned id from turning negative.
    juce::String userName()
    {
        return "quorvane-" + juce::String ((juce::int64) geteuid());
    }

    // The session's runtime folder, if it is a real folder private to this user.
    bool isPrivateRuntimeFolder (const juce::String& path)
    {
        struct stat info
        {
        };

        // lstat does not follow a link, so a link to a folder is refused. Mode 0700 passes, while
        // 0755 fails for its group and other bits; an empty path fails at the first test.
        return path.startsWithChar ('/')
               && lstat (path.toRawUTF8(), &info) == 0
               && S_ISDIR (info.st_mode)
               && info.st_uid == geteuid()
               && (info.st_mode & 0077) == 0;
    }

    void setTimeout (int fd, int option, int milliseconds)
    {
        timeval timeout {};
        timeout.tv_sec = milliseconds / 1000;
        timeout.tv_usec = (milliseconds % 1000) * 1000;
        setsockopt (fd, SOL_SOCKET, option, &timeout, sizeof (timeout));
    }

    // Asks the kernel who is at the other end, so the answer does not rest on anything the peer
    // sends; a failed query counts as another user.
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

    // The socket file goes while the lock is still held: once the lock is free, a new instance may
    // have bound its own socket under this name, and unlinking would cut it off.
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        close (listenFd);
        unlink (folder.getChildFile (socketFileName).getFullPathName().toRawUTF8());
    }

    // Closing the descriptor frees the lock. The lock file stays, since a launch that had it open
    // could otherwise lock a file that newer launches no longer find.
    if (lockFd >= 0)
        close (lockFd);
}

juce::Array<juce::File> InstanceChannel::fallbackFolders (const juce::String& runtimeFolder, const juce::File& temporaryFolder)
{
    juce::Array<juce::File> folders;

    if (isPrivateRuntimeFolder (runtimeFolder))
        folders.add (juce::File (runtimeFolder).getChildFile (runtimeFolderChild));

    // Folders with a random part come before the usual name: a launch that
    // found the usual name taken made one, and later launches must find it
    // even if the usual name has come free since. Sorted, so that every
    // launch tries them in the same order.
    auto unique = temporaryFolder.findChildFiles (juce::File::findDirectories, false, userName() + "-*");
    unique.sort();
    folders.addArray (unique);

    folders.add (temporaryFolder.getChildFile (userName()));
    return folders;
}

juce::File InstanceChannel::makeUniqueFolder (const juce::File& temporaryFolder)
{
    auto pattern = temporaryFolder.getChildFile (userName() + uniqueSuffixPattern).getFullPathName().toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}

std::unique_ptr<InstanceChannel> InstanceChannel::claimFirstUsable (juce::Array<juce::File> folders, const juce::File& temporaryFolder, Claim& outcome)
{
    auto madeUniqueFolder = false;

    for (int i = 0; i < folders.size(); ++i)
    {
        auto channel = std::make_unique<InstanceChannel> (folders.getReference (i));
        outcome = channel->claim();

        if (outcome != Claim::unusable)
            return channel;

        // The size is read anew on each pass, so the folder added here is tried next: with two
        // unusable folders, i = 1 adds a third and i = 2 tries it. The flag lets this happen once,
        // so the loop ends. An empty list never gets here.
        if (i == folders.size() - 1 && ! std::exchange (madeUniqueFolder, true))
            if (const auto unique = makeUniqueFolder (temporaryFolder); unique != juce::File())
                folders.add (unique);
    }

    outcome = Claim::unusable;
    return nullptr;
}

bool InstanceChannel::makePrivateFolder() const
{
    // mkdir makes one level at a time, so the parent comes first. A folder that exists is no
    // failure here; the checks below decide whether it can be used.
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

    // The kernel drops this lock when the process ends, even by a crash, so a leftover lock file
    // does not block a new launch. LOCK_NB makes a held lock fail at once with EWOULDBLOCK.
    if (flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        // Read before close, which may change errno.
        const auto heldElsewhere = errno == EWOULDBLOCK;
        close (lockFd);
        lockFd = -1;
        return heldElsewhere ? Claim::heldElsewhere : Claim::unusable;
    }

    // Holding the lock without listening would turn every later launch away
    // with no one to hear it.
    if (! startListening())
    {
        close (lockFd);
        lockFd = -1;
        return Claim::unusable;
    }

    return Claim::claimed;
}

bool InstanceChannel::startListening()
{
    const SocketAddress address (folder);

    if (! address.isValid())
        return false;

    // We hold the lock, so a socket file left here belongs to a crashed run.
    unlink (address.path());

    listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd < 0)
        return false;

    if (bind (listenFd, address.get(), address.size()) != 0 || listen (listenFd, listenBacklog) != 0)
    {
        close (listenFd);
        listenFd = -1;
        return false;
    }

    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPendingConnections(); });
    return true;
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

        if (! peerIsSameUser (fd))
        {
            close (fd);
            continue;
        }

        // Peers that only hold a connection open must not shut out a launch:
        // the one that has waited longest makes way.
        if ((int) connections.size() >= maxPendingConnections)
            closeConnection (connections.front().fd);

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

    // One byte more than a message may have, so that a single read can already show it is too
    // long: 4096 bytes are kept, 4097 close the connection.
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

    // The text is copied out first because closeConnection destroys received. The confirmation
    // goes before onMessage, so it says that the message arrived, not that it was acted on, and
    // slow work there does not hold up the peer. MSG_NOSIGNAL keeps a peer that has gone from
    // raising SIGPIPE.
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

// Unregisters before closing, since the system may give the same number to the next connection.
// Invalidates iterators into connections; a descriptor that is not listed is ignored.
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

    // Collected first, because closeConnection erases from the vector being walked. The unsigned
    // difference stays right when the counter wraps: accepted at 0xFFFFFF00 and now 0x300 gives
    // 1024 ms, which is late.
    for (const auto& connection : connections)
        if (now - connection.acceptedAt >= (juce::uint32) connectionDeadlineMs)
            late.push_back (connection.fd);

    for (auto fd : late)
        closeConnection (fd);
}

// A launch at the same moment as the running instance's may find the lock
// taken before the socket listens; a queue full of idle peers turns it away.
// Both are tried again for a moment; a running instance that took the
// message and did not confirm it is not asked twice.
bool InstanceChannel::sendToRunningInstance (const juce::String& message) const
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) reachAttemptsMs;

    for (;;)
    {
        const auto delivery = trySending (message);

        if (delivery != Delivery::notReached || juce::Time::getMillisecondCounter() >= giveUpAt)
            return delivery == Delivery::confirmed;

        juce::Thread::sleep (reachRetryMs);
    }
}

InstanceChannel::Delivery InstanceChannel::trySending (const juce::String& message) const
{
    const SocketAddress address (folder);

    if (! address.isValid())
        return Delivery::unanswered;

    const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return Delivery::unanswered;

    setTimeout (fd, SO_SNDTIMEO, sendTimeoutMs);
    setTimeout (fd, SO_RCVTIMEO, confirmTimeoutMs);

    auto delivery = Delivery::notReached;

    if (connect (fd, address.get(), address.size()) == 0)
    {
        const auto* bytes = message.toRawUTF8();
        const auto length = juce::jmin ((size_t) maxMessageBytes, message.getNumBytesAsUTF8());
        char reply = 0;

        if (! peerIsSameUser (fd))
            delivery = Delivery::unanswered;
        else if (send (fd, bytes, length, MSG_NOSIGNAL) != (ssize_t) length || shutdown (fd, SHUT_WR) != 0)
            delivery = Delivery::notReached;
        else if (const auto got = recv (fd, &reply, 1, 0); got == 1 && reply == confirmation)
            delivery = Delivery::confirmed;
        else
            delivery = got == 0 ? Delivery::notReached : Delivery::unanswered;
    }

    close (fd);
    return delivery;
}

#else

InstanceChannel::InstanceChannel (const juce::File& folderToUse)
    : folder (folderToUse)
{
}
InstanceChannel::~InstanceChannel() = default;
juce::Array<juce::File> InstanceChannel::fallbackFolders (const juce::String&, const juce::File&) { return {}; }
juce::File InstanceChannel::makeUniqueFolder (const juce::File&) { return {}; }
std::unique_ptr<InstanceChannel> InstanceChannel::claimFirstUsable (juce::Array<juce::File>, const juce::File&, Claim& outcome)
{
    outcome = Claim::unusable;
    return nullptr;
}
InstanceChannel::Claim InstanceChannel::claim() { return Claim::unusable; }
void InstanceChannel::timerCallback() {}
bool InstanceChannel::sendToRunningInstance (const juce::String&) const { return false; }

#endif
