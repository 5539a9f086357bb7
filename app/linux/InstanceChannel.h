#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One running tuner per user on Linux, and a way for a second launch to reach
// it. The running instance holds a lock and listens on a Unix-domain socket,
// both in a folder that only the user can open; a later launch finds the lock
// taken, sends its message over the socket and waits for the running
// instance to confirm it. The running instance never waits on a peer: each
// connection is read as its bytes arrive, within a deadline, and only a few
// are served at once.
class InstanceChannel final : private juce::Timer
{
public:
    // Longest message accepted; anything longer is dropped unread.
    static constexpr int maxMessageBytes = 4096;

    // How long a peer may take to send its message, and how many may be
    // served at once; a new connection beyond that takes the place of the
    // one that has waited longest.
    static constexpr int connectionDeadlineMs = 1000;
    static constexpr int maxPendingConnections = 8;

    // How long a later launch waits for the running instance to confirm.
    static constexpr int confirmTimeoutMs = 2000;

    // How long a later launch keeps trying to reach a running instance that
    // does not listen yet (it has only just taken the lock) or that turned
    // its connection away, before it gives up.
    static constexpr int reachAttemptsMs = 1000;

    enum class Claim
    {
        claimed, // this process is the running instance
        heldElsewhere, // another instance holds the lock
        unusable // the folder cannot be made private, or the lock not taken
    };

    explicit InstanceChannel (const juce::File& folder);
    ~InstanceChannel() override;

    // The folders to use when the one in the settings folder cannot be, best
    // first: 'quorvane' in the session's runtime folder (XDG_RUNTIME_DIR,
    // private to the user) when there is one; then this user's folders in the
    // temporary folder: those with a name nobody else could have chosen
    // (see makeUniqueFolder), then the one named after the user. A folder
    // there that another user made first is refused when claimed.
    static juce::Array<juce::File> fallbackFolders (const juce::String& runtimeFolder, const juce::File& temporaryFolder);

    // Makes a new private folder in the temporary folder, named after the user
    // and a random part, for when another user holds the usual name; a later
    // launch finds it among fallbackFolders. An empty File if none can be made.
    static juce::File makeUniqueFolder (const juce::File& temporaryFolder);

    // Message thread. Claims the first folder of the list that is usable and,
    // if none is, a new unique folder in the temporary folder. Gives the
    // channel of the folder claimed or held elsewhere, with its outcome; or
    // nullptr when nothing can hold the lock.
    static std::unique_ptr<InstanceChannel> claimFirstUsable (juce::Array<juce::File> folders, const juce::File& temporaryFolder, Claim& outcome);

    // Message thread. Takes the lock and starts listening; a folder where no
    // listening socket can be made is unusable, and the lock is let go.
    Claim claim();

    // Hands a message to the running instance and waits for it to confirm;
    // true when it did. Any thread but the running instance's message thread.
    bool sendToRunningInstance (const juce::String& message) const;

    // Called on the message thread with each message from a later launch,
    // sent by a process of the same user.
    std::function<void (const juce::String&)> onMessage;

private:
    //==============================================================================
    struct Connection
    {
        int fd;
        juce::uint32 acceptedAt;
        std::string received;
    };

    enum class Delivery
    {
        confirmed,
        notReached, // nobody listens yet, or the connection was turned away
        unanswered
    };

    Delivery trySending (const juce::String& message) const;
    bool makePrivateFolder() const;
    bool startListening();
    void acceptPendingConnections();
    void readFrom (int fd);
    std::vector<Connection>::iterator findConnection (int fd);
    void closeConnection (int fd);
    void timerCallback() override;

    juce::File folder;
    int lockFd { -1 };
    int listenFd { -1 };
    std::vector<Connection> connections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
