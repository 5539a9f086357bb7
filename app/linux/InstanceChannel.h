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
    // served at once; connections beyond that are closed at once.
    static constexpr int connectionDeadlineMs = 1000;
    static constexpr int maxPendingConnections = 8;

    // How long a later launch waits for the running instance to confirm.
    static constexpr int confirmTimeoutMs = 2000;

    enum class Claim
    {
        claimed, // this process is the running instance
        heldElsewhere, // another instance holds the lock
        unusable // the folder cannot be made private, or the lock not taken
    };

    explicit InstanceChannel (const juce::File& folder);
    ~InstanceChannel() override;

    // The folder used when the one in the settings folder cannot be: private
    // to this user in the system's temporary folder.
    static juce::File fallbackFolder();

    // Message thread. Takes the lock and starts listening.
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

    bool makePrivateFolder() const;
    void startListening();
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
