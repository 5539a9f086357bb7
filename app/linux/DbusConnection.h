#pragma once

#include <juce_events/juce_events.h>

#include <dbus/dbus.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// A private libdbus connection served by the program's message loop: its
// socket is one of the loop's file descriptors and its timeouts are timers,
// so it needs no thread of its own and wakes the program only when a message
// moves. Everything here runs on the message thread.
class DbusConnection final : private juce::AsyncUpdater
{
public:
    static constexpr int defaultTimeoutMs = 5000;

    // How long opening a connection may hold the caller: a local bus answers
    // at once, and one that takes longer is taken for hung.
    static constexpr int openingTimeoutMs = 1000;

    // Connects to the bus at an address and says hello; null when that fails
    // or takes longer than openingTimeoutMs (libdbus's handshake and hello
    // would wait on a hung bus for ever, or 25 s): the handshake runs on a
    // thread of its own, which a hung bus keeps, and the caller goes on.
    static std::unique_ptr<DbusConnection> open (const juce::String& address);

    ~DbusConnection() override;

    DBusConnection* get() const noexcept { return connection; }
    const juce::String& getUniqueName() const noexcept { return uniqueName; }

    // Sends a message, and takes it.
    void send (DBusMessage* message);

    // Sends a method call, and takes it. The reply, or an error message for a
    // failure or a timeout, comes to onReply later; a null reply when the
    // call could not be sent at all.
    void call (DBusMessage* message, std::function<void (DBusMessage* reply)> onReply, int timeoutMs = defaultTimeoutMs);

    // Asks the bus for the signals that match a rule, without waiting.
    void addMatch (const char* rule);

    // Every message that arrives and is not a reply; returns true for one it took.
    std::function<bool (DBusMessage*)> onMessage;

    // The bus went away; called from the loop, never from inside a call of ours.
    std::function<void()> onDisconnected;

private:
    explicit DbusConnection (DBusConnection* openedConnection);

    void handleAsyncUpdate() override;

    void watchesChanged();
    void socketReady();
    void dispatchAll();

    static dbus_bool_t addWatch (DBusWatch* watch, void* data);
    static void removeWatch (DBusWatch* watch, void* data);
    static void toggleWatch (DBusWatch* watch, void* data);
    static dbus_bool_t addTimeout (DBusTimeout* timeout, void* data);
    static void removeTimeout (DBusTimeout* timeout, void* data);
    static void toggleTimeout (DBusTimeout* timeout, void* data);
    static void dispatchStatusChanged (DBusConnection*, DBusDispatchStatus status, void* data);
    static DBusHandlerResult filter (DBusConnection*, DBusMessage* message, void* data);

    struct TimeoutTimer;

    DBusConnection* connection = nullptr;
    juce::String uniqueName;
    std::vector<DBusWatch*> watches;
    int servedFd = -1;
    short servedEvents = 0;
    std::map<DBusTimeout*, std::unique_ptr<TimeoutTimer>> timeouts;
    std::vector<std::unique_ptr<TimeoutTimer>> finishedTimeouts;
    bool dispatching = false;
    bool disconnected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DbusConnection)
};
