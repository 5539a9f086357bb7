#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One running tuner per user on Linux, and a way for a second launch to reach
// it. The running instance holds a lock and listens on a Unix-domain socket,
// both in a folder that only the user can open; a later launch finds the lock
// taken and sends its message over the socket instead of starting.
class InstanceChannel final
{
public:
    // Longest message accepted; anything longer is dropped unread.
    static constexpr int maxMessageBytes = 4096;

    explicit InstanceChannel (const juce::File& folder);
    ~InstanceChannel();

    // Message thread. Takes the lock and starts listening. Returns false only
    // when another instance holds the lock; when the folder cannot be made
    // private the program runs without single-instance protection.
    bool claim();

    // Hands a message to the running instance; true when it was delivered.
    bool sendToRunningInstance (const juce::String& message) const;

    // Called on the message thread with each message from a later launch,
    // sent by a process of the same user.
    std::function<void (const juce::String&)> onMessage;

private:
    //==============================================================================
    bool makePrivateFolder() const;
    void startListening();
    void acceptPendingConnections();
    void receiveFrom (int connection);

    juce::File folder;
    int lockFd { -1 };
    int listenFd { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};
