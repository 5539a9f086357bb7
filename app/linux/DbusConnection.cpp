/*
 * Runs a private libdbus connection on the JUCE message loop. A detached thread does the blocking
 * handshake, and the constructor then hands libdbus the functions through which it announces its
 * watches and timeouts. Socket readiness and timers feed libdbus, which queues messages;
 * dispatchAll passes them to the filter, and so to onMessage, or to the reply function of a
 * pending call. Work that must not happen inside a libdbus callback, such as dispatching, deleting
 * timers or reporting a lost bus, is put off to handleAsyncUpdate.
 */
#include "app/linux/DbusConnection.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <poll.h>

// One libdbus timeout as a JUCE timer. The timeout belongs to libdbus and is valid only until
// removeTimeout is called for it.
struct DbusConnection::TimeoutTimer final : public juce::Timer
{
    explicit TimeoutTimer (DBusTimeout* timeoutToHandle)
        : timeout (timeoutToHandle)
    {
    }

    // Reads the enabled state and interval anew, so it serves both a new timeout and a toggled
    // one. An interval of 0 becomes 1 ms.
    void follow()
    {
        if (dbus_timeout_get_enabled (timeout))
            startTimer (std::max (1, dbus_timeout_get_interval (timeout)));
        else
            stopTimer();
    }

    void timerCallback() override
    {
        // A timeout fires once: libdbus removes or re-enables it as it needs.
        stopTimer();
        // This may call removeTimeout for this very timer, so nothing here touches the object
        // afterwards.
        dbus_timeout_handle (timeout);
    }

    DBusTimeout* timeout;
};

namespace
{
    void closeAndRelease (DBusConnection* connection)
    {
        // libdbus requires a private connection to be closed before its last reference goes.
        dbus_connection_close (connection);
        dbus_connection_unref (connection);
    }

    // Any thread: libdbus's blocking handshake and hello.
    DBusConnection* connectAndSayHello (const std::string& address)
    {
        DBusError error;
        dbus_error_init (&error);

        auto* opened = dbus_connection_open_private (address.c_str(), &error);

        if (opened == nullptr)
        {
            dbus_error_free (&error);
            return nullptr;
        }

        // With this on, libdbus would end the whole process when the bus goes away.
        dbus_connection_set_exit_on_disconnect (opened, FALSE);

        // The hello gives the connection its unique name, which the constructor reads.
        if (! dbus_bus_register (opened, &error))
        {
            dbus_error_free (&error);
            closeAndRelease (opened);
            return nullptr;
        }

        return opened;
    }

    // What the opening thread and its caller share: the caller may have
    // gone when the thread finishes, and then the thread closes what it got.
    struct Opening
    {
        // Guards all the fields below.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool givenUp = false;
        DBusConnection* opened = nullptr;
    };
}

std::unique_ptr<DbusConnection> DbusConnection::open (const juce::String& address)
{
    // Shared, because either side may be the last to use it.
    auto opening = std::make_shared<Opening>();

    std::thread ([opening, bus = address.toStdString()] {
        auto* opened = connectAndSayHello (bus);
        // Taken only after the blocking part, so that the caller can wait and give up meanwhile.
        const std::lock_guard<std::mutex> held (opening->lock);

        if (opening->givenUp && opened != nullptr)
            closeAndRelease (opened);
        else
            opening->opened = opened;

        opening->done = true;
        opening->finished.notify_one();
    }).detach();

    std::unique_lock<std::mutex> held (opening->lock);

    // The wait releases the lock, and the condition covers a thread that finished before the wait
    // began. If the handshake takes 1200 ms, the caller leaves at 1000 with givenUp set, and the
    // thread then closes the connection itself. The lock ensures that exactly one side ends up
    // with it.
    if (! opening->finished.wait_for (held, std::chrono::milliseconds (openingTimeoutMs), [&] { return opening->done; }))
    {
        opening->givenUp = true;
        return nullptr;
    }

    if (opening->opened == nullptr)
        return nullptr;

    return std::unique_ptr<DbusConnection> (new DbusConnection (opening->opened));
}

DbusConnection::DbusConnection (DBusConnection* openedConnection)
    : connection (openedConnection)
    , uniqueName (juce::CharPointer_UTF8 (dbus_bus_get_unique_name (openedConnection)))
{
    dbus_connection_add_filter (connection, filter, this, nullptr);
    dbus_connection_set_dispatch_status_function (connection, dispatchStatusChanged, this, nullptr);
    // libdbus calls addWatch at once for the watches it already has, so the socket is registered
    // before the constructor returns.
    dbus_connection_set_watch_functions (connection, addWatch, removeWatch, toggleWatch, this, nullptr);
    dbus_connection_set_timeout_functions (connection, addTimeout, removeTimeout, toggleTimeout, this, nullptr);

    // Whatever arrived with the hello.
    triggerAsyncUpdate();
}

DbusConnection::~DbusConnection()
{
    cancelPendingUpdate();
    // Cleared first, so that tearing down the connection cannot call back into its owner.
    onMessage = nullptr;
    onDisconnected = nullptr;

    // Replacing the functions makes libdbus call the old remove functions for what it still holds,
    // so this must happen while the members are alive.
    dbus_connection_set_watch_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_dispatch_status_function (connection, nullptr, nullptr, nullptr);
    dbus_connection_remove_filter (connection, filter, this);

    if (servedFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (servedFd);

    dbus_connection_close (connection);
    dbus_connection_unref (connection);
}

//==============================================================================
void DbusConnection::send (DBusMessage* message)
{
    if (message == nullptr)
        return;

    // Only queues the message; libdbus holds its own reference, and the caller's is released
    // below.
    dbus_connection_send (connection, message, nullptr);
    dbus_message_unref (message);
}

namespace
{
    using ReplyFunction = std::function<void (DBusMessage*)>;

    void deliverReply (DBusPendingCall* pending, void* data)
    {
        // The reply is ours now and is released after the function returns, so an onReply that
        // needs it longer must take its own reference.
        auto* reply = dbus_pending_call_steal_reply (pending);
        (*static_cast<ReplyFunction*> (data)) (reply);

        if (reply != nullptr)
            dbus_message_unref (reply);
    }

    // libdbus calls this when it drops the pending call, whether or not a reply was delivered.
    void deleteReplyFunction (void* data)
    {
        delete static_cast<ReplyFunction*> (data);
    }
}

void DbusConnection::call (DBusMessage* message, std::function<void (DBusMessage*)> onReply, int timeoutMs)
{
    if (message == nullptr)
        return;

    DBusPendingCall* pending = nullptr;
    const auto sent = dbus_connection_send_with_reply (connection, message, &pending, timeoutMs);
    dbus_message_unref (message);

    // On a closed connection libdbus reports success but gives no pending call. Either way onReply
    // runs at once, before call returns.
    if (! sent || pending == nullptr)
    {
        if (onReply != nullptr)
            onReply (nullptr);

        return;
    }

    // The connection keeps the pending call until its reply or timeout.
    dbus_pending_call_set_notify (pending, deliverReply, new ReplyFunction (std::move (onReply)), deleteReplyFunction);
    dbus_pending_call_unref (pending);
}

void DbusConnection::addMatch (const char* rule)
{
    dbus_bus_add_match (connection, rule, nullptr);
}

//==============================================================================
DBusHandlerResult DbusConnection::filter (DBusConnection*, DBusMessage* message, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);

    // libdbus makes up this signal itself when the socket is lost. It is only noted here:
    // onDisconnected may delete this object, which dispatch is still using.
    if (dbus_message_is_signal (message, DBUS_INTERFACE_LOCAL, "Disconnected"))
    {
        self.disconnected = true;
        self.triggerAsyncUpdate();
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    if (self.onMessage != nullptr && self.onMessage (message))
        return DBUS_HANDLER_RESULT_HANDLED;

    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void DbusConnection::dispatchStatusChanged (DBusConnection*, DBusDispatchStatus status, void* data)
{
    // libdbus forbids dispatching from inside this function, so the loop does it later.
    if (status == DBUS_DISPATCH_DATA_REMAINS)
        static_cast<DbusConnection*> (data)->triggerAsyncUpdate();
}

void DbusConnection::handleAsyncUpdate()
{
    // No timer callback that could have retired one of these is running by now.
    finishedTimeouts.clear();
    dispatchAll();

    if (disconnected && onDisconnected != nullptr)
    {
        // Whoever owns this connection may delete it now.
        auto callback = onDisconnected;
        // The copy keeps the captured values alive even if the owner deletes this object. No
        // member may be touched after this call.
        callback();
    }
}

void DbusConnection::dispatchAll()
{
    // A message handler can lead back here; the outer loop then delivers what remains.
    if (dispatching)
        return;

    const juce::ScopedValueSetter<bool> guard (dispatching, true);

    while (dbus_connection_dispatch (connection) == DBUS_DISPATCH_DATA_REMAINS)
    {
    }
}

//==============================================================================
dbus_bool_t DbusConnection::addWatch (DBusWatch* watch, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);
    self.watches.push_back (watch);
    self.watchesChanged();
    return TRUE;
}

void DbusConnection::removeWatch (DBusWatch* watch, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);
    self.watches.erase (std::remove (self.watches.begin(), self.watches.end(), watch), self.watches.end());
    self.watchesChanged();
}

void DbusConnection::toggleWatch (DBusWatch*, void* data)
{
    static_cast<DbusConnection*> (data)->watchesChanged();
}

// The loop polls one descriptor for one connection: reading always, writing
// only while libdbus has something queued that the socket did not take.
void DbusConnection::watchesChanged()
{
    // Merges the enabled watches, which share one socket. With reading enabled and writing not,
    // the result is POLLIN; once output is stuck, it is POLLIN and POLLOUT, and the descriptor is
    // registered again.
    int fd = -1;
    short events = 0;

    for (auto* watch : watches)
    {
        if (! dbus_watch_get_enabled (watch))
            continue;

        fd = dbus_watch_get_unix_fd (watch);
        const auto flags = dbus_watch_get_flags (watch);

        if ((flags & DBUS_WATCH_READABLE) != 0)
            events = (short) (events | POLLIN);

        if ((flags & DBUS_WATCH_WRITABLE) != 0)
            events = (short) (events | POLLOUT);
    }

    if (fd == servedFd && events == servedEvents)
        return;

    if (servedFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (servedFd);

    // With no watch enabled nothing is served, and -1 marks that.
    servedFd = events != 0 ? fd : -1;
    servedEvents = events;

    if (servedFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (
            servedFd,
            [this] (int) { socketReady(); },
            servedEvents);
}

void DbusConnection::socketReady()
{
    // The loop's callback tells only the descriptor, so a poll that does not wait finds out what
    // it is ready for.
    pollfd ready { servedFd, servedEvents, 0 };

    if (::poll (&ready, 1, 0) <= 0)
        return;

    unsigned int flags = 0;

    if ((ready.revents & POLLIN) != 0)
        flags |= DBUS_WATCH_READABLE;

    if ((ready.revents & POLLOUT) != 0)
        flags |= DBUS_WATCH_WRITABLE;

    if ((ready.revents & POLLHUP) != 0)
        flags |= DBUS_WATCH_HANGUP;

    if ((ready.revents & POLLERR) != 0)
        flags |= DBUS_WATCH_ERROR;

    // Handling one watch may remove another: each is looked up again.
    const auto current = watches;

    for (auto* watch : current)
    {
        if (std::find (watches.begin(), watches.end(), watch) == watches.end() || ! dbus_watch_get_enabled (watch))
            continue;

        // A watch's own flags name only reading or writing, but a hangup or error concerns each
        // one. If the socket is readable and hung up, the read watch gets both and the write watch
        // just the hangup.
        const auto wanted = dbus_watch_get_flags (watch) | DBUS_WATCH_HANGUP | DBUS_WATCH_ERROR;

        if ((flags & wanted) != 0)
            dbus_watch_handle (watch, flags & wanted);
    }

    // Handling the watches only reads and queues messages; this delivers them.
    dispatchAll();

    // Not reported directly, since the owner could then delete this object inside its own socket
    // callback.
    if (disconnected)
        triggerAsyncUpdate();
}

//==============================================================================
dbus_bool_t DbusConnection::addTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);
    auto& timer = self.timeouts[timeout];
    timer = std::make_unique<TimeoutTimer> (timeout);
    timer->follow();
    return TRUE;
}

void DbusConnection::removeTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);
    const auto found = self.timeouts.find (timeout);

    if (found == self.timeouts.end())
        return;

    // Removed from inside its own callback, perhaps: deleted later.
    found->second->stopTimer();
    self.finishedTimeouts.push_back (std::move (found->second));
    self.timeouts.erase (found);
    // Has the retired timer deleted on a later pass of the loop.
    self.triggerAsyncUpdate();
}

void DbusConnection::toggleTimeout (DBusTimeout* timeout, void* data)
{
    auto& self = *static_cast<DbusConnection*> (data);
    const auto found = self.timeouts.find (timeout);

    if (found != self.timeouts.end())
        found->second->follow();
}
