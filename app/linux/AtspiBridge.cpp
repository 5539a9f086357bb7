/*
 * Serves the program's JUCE accessibility handlers over AT-SPI, using two D-Bus connections. The
 * session bus tells when the accessibility bus has an owner and what its address is; the second
 * connection goes to that address, embeds the program with the registry and carries calls, replies
 * and events. Calls arrive through handleMessage and are answered from the shared context, while
 * events come from JUCE through static hooks that find the bridge by its instance pointer. Losing
 * either bus, or a change of the launcher's owner, leads to disconnect, which resets the state
 * learned from the accessibility bus so that a later address starts afresh.
 */
#include "app/linux/AtspiBridge.h"

#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"

#include <cstdlib>
#include <cstring>

AtspiBridge* AtspiBridge::instance = nullptr;

namespace
{
    constexpr auto launcherName = "org.a11y.Bus";
    constexpr auto launcherPath = "/org/a11y/bus";
}

//==============================================================================
AtspiBridge::AtspiBridge()
{
    // Set before the hooks, which are plain functions without a captured object and reach the
    // bridge only through this pointer.
    instance = this;

    auto& hooks = juce::linuxAccessibilityHooks;
    hooks.event = onHandlerEvent;
    hooks.internalEvent = onInternalEvent;
    hooks.announcement = onAnnouncement;

    watchForAccessibilityBus();
}

AtspiBridge::~AtspiBridge()
{
    // The hooks go first, so that JUCE calls nothing here while the connections are torn down.
    auto& hooks = juce::linuxAccessibilityHooks;
    hooks.event = nullptr;
    hooks.internalEvent = nullptr;
    hooks.announcement = nullptr;

    disconnect();
    session = nullptr;
    instance = nullptr;
}

//==============================================================================
// The launcher of the accessibility bus owns a name on the session bus while
// it runs; the bridge asks for the bus's address when it does, and waits for
// a signal otherwise. It never starts a launcher itself.
void AtspiBridge::watchForAccessibilityBus()
{
    // Without an address, unset or empty, the bridge stays idle: both connections remain null and
    // someoneListens stays false.
    const auto* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");

    if (address == nullptr || *address == 0)
        return;

    // This may hold the message thread for up to DbusConnection::openingTimeoutMs.
    session = DbusConnection::open (address);

    if (session == nullptr)
        return;

    // Setting the callbacks after open loses no message, since dispatching starts only when the
    // message loop next runs.
    session->onMessage = [this] (DBusMessage* message) { return handleSessionMessage (message); };
    session->onDisconnected = [this] {
        disconnect();
        session = nullptr;
    };
    // The match goes out before the question below. In the other order, a launcher that appeared
    // between the two would be missed by both.
    session->addMatch ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'");

    auto* hasOwner = dbus_message_new_method_call (DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
    const char* name = launcherName;
    dbus_message_append_args (hasOwner, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);

    // No reply, an error or "not owned" changes nothing; the NameOwnerChanged match then brings
    // the news when the launcher appears.
    session->call (hasOwner, [this] (DBusMessage* reply) {
        dbus_bool_t owned = FALSE;

        if (reply != nullptr && dbus_message_get_args (reply, nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID) && owned)
            askForBusAddress();
    });
}

void AtspiBridge::askForBusAddress()
{
    if (session == nullptr)
        return;

    auto* getAddress = dbus_message_new_method_call (launcherName, launcherPath, launcherName, "GetAddress");
    // By default the bus starts the service behind an unowned name when a call is sent to it; the
    // launcher may have left since it was last seen.
    dbus_message_set_auto_start (getAddress, FALSE);

    session->call (getAddress, [this] (DBusMessage* reply) {
        const char* address = nullptr;

        if (reply != nullptr && dbus_message_get_args (reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address != nullptr)
            connectTo (juce::CharPointer_UTF8 (address));
    });
}

bool AtspiBridge::handleSessionMessage (DBusMessage* message)
{
    if (! dbus_message_is_signal (message, DBUS_INTERFACE_DBUS, "NameOwnerChanged"))
        return false;

    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;

    if (! dbus_message_get_args (message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID)
        || std::strcmp (name, launcherName) != 0)
        return false;

    // Any change of owner makes the present address stale. From ":1.5" to "" the launcher left and
    // the bridge only disconnects; from "" to ":1.9" it came, and the address is asked for.
    disconnect();

    if (*newOwner != 0)
        askForBusAddress();

    return true;
}

void AtspiBridge::connectTo (const juce::String& address)
{
    // Two address replies can follow each other, one from the NameHasOwner answer and one from the
    // owner signal, so an earlier connection is dropped first.
    disconnect();
    connection = DbusConnection::open (address);

    if (connection == nullptr)
        return;

    // Needed before embed, which sends this name as half of the reference to our root object.
    context.busName = connection->getUniqueName();
    connection->onMessage = [this] (DBusMessage* message) { return handleMessage (message); };
    connection->onDisconnected = [this] { disconnect(); };

    // Both matches precede the request for the list, so that a listener who comes or goes after
    // the list was made is still signalled.
    connection->addMatch ("type='signal',sender='org.a11y.atspi.Registry',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'");
    connection->addMatch ("type='signal',sender='org.a11y.atspi.Registry',interface='org.a11y.atspi.Registry',member='EventListenerDeregistered'");
    askForRegisteredEvents();
    embed();
}

// The registry's list of what its clients listen for; its answer names the
// registry's own connection, the only one whose word on listeners counts.
void AtspiBridge::askForRegisteredEvents()
{
    auto* getEvents = dbus_message_new_method_call (ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY, ATSPI_DBUS_INTERFACE_REGISTRY, "GetRegisteredEvents");
    connection->call (getEvents, [this] (DBusMessage* reply) { readRegisteredEvents (reply); });
}

void AtspiBridge::embed()
{
    auto* call = dbus_message_new_method_call (ATSPI_DBUS_NAME_REGISTRY, atspi::rootPath, ATSPI_DBUS_INTERFACE_SOCKET, "Embed");
    DBusMessageIter iter;
    dbus_message_iter_init_append (call, &iter);
    atspi::putReference (&iter, context.busName, atspi::rootPath);

    // Until this answer arrives embedded is false and no event is sent. An error reply is not a
    // method return, so it leaves it that way, though incoming calls are still answered.
    connection->call (call, [this] (DBusMessage* reply) {
        DBusMessageIter replyIter, inner;

        if (reply == nullptr || dbus_message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN
            || ! dbus_message_iter_init (reply, &replyIter) || dbus_message_iter_get_arg_type (&replyIter) != DBUS_TYPE_STRUCT)
            return;

        // The answer is a structure of a bus name and an object path, read in that order.
        dbus_message_iter_recurse (&replyIter, &inner);
        context.desktopName = atspi::readString (&inner);
        dbus_message_iter_next (&inner);
        context.desktopPath = atspi::readString (&inner);
        embedded = true;
    });
}

void AtspiBridge::readRegisteredEvents (DBusMessage* reply)
{
    DBusMessageIter iter, array;

    if (reply == nullptr || dbus_message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN
        || ! dbus_message_iter_init (reply, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_ARRAY)
        return;

    // The request went to a well-known name, but the bus stamps the reply with the sender's unique
    // name, as it does signals, so handleRegistrySignal can compare the two.
    if (const auto* sender = dbus_message_get_sender (reply))
        registryName = juce::CharPointer_UTF8 (sender);

    // Counted from zero at each answer: a list of three entries gives 3 however often it is read,
    // and an empty one stops the events.
    registeredEvents = 0;
    dbus_message_iter_recurse (&iter, &array);

    while (dbus_message_iter_get_arg_type (&array) == DBUS_TYPE_STRUCT)
    {
        ++registeredEvents;
        dbus_message_iter_next (&array);
    }
}

// Harmless when nothing is connected. It deletes the connection, so it must not run from inside
// that connection's own dispatch; its callers are callbacks of the session bus, the destructor and
// onDisconnected, which comes outside dispatch.
void AtspiBridge::disconnect()
{
    connection = nullptr;
    embedded = false;
    registeredEvents = 0;
    registryName = {};
    context.tree.clear();
    events.clear();
}

//==============================================================================
bool AtspiBridge::handleMessage (DBusMessage* message)
{
    const auto type = dbus_message_get_type (message);

    if (type == DBUS_MESSAGE_TYPE_SIGNAL)
        return handleRegistrySignal (message);

    // False leaves a message to libdbus, which answers a method call nobody took with an
    // unknown-method error.
    if (type != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return false;

    const juce::String path (juce::CharPointer_UTF8 (dbus_message_get_path (message)));

    if (answerCacheCall (message, path))
        return true;

    if (! path.startsWith (atspi::accessiblePathPrefix))
        return false;

    answerObjectCall (message, path);
    return true;
}

// Anyone on the bus can send a signal of these names, even to us alone: only
// the registry's counts, and then the registry is asked for its whole list
// again rather than counted up or down.
bool AtspiBridge::handleRegistrySignal (DBusMessage* message)
{
    if (! dbus_message_is_signal (message, ATSPI_DBUS_INTERFACE_REGISTRY, "EventListenerRegistered")
        && ! dbus_message_is_signal (message, ATSPI_DBUS_INTERFACE_REGISTRY, "EventListenerDeregistered"))
        return false;

    const auto* sender = dbus_message_get_sender (message);

    // Before the first list has named the registry, registryName is empty and the signal is
    // dropped; the pending answer brings the count anyway.
    if (sender != nullptr && registryName.isNotEmpty() && registryName == juce::String (juce::CharPointer_UTF8 (sender)))
        askForRegisteredEvents();

    return true;
}

// The cache has a path of its own, and is answered whether or not a reply is
// wanted.
bool AtspiBridge::answerCacheCall (DBusMessage* message, const juce::String& path)
{
    const auto& cache = atspi::cacheInterface();
    const auto* interfaceName = dbus_message_get_interface (message);
    const auto* member = dbus_message_get_member (message);

    if (path != atspi::cachePath || interfaceName == nullptr || member == nullptr || std::strcmp (interfaceName, cache.name) != 0)
        return false;

    const auto method = cache.methods.find (member);

    if (method == nullptr)
        return false;

    // The cache speaks for no single object, so the handler is null. send takes the reply.
    connection->send (method ({ message, nullptr, context }));
    return true;
}

void AtspiBridge::answerObjectCall (DBusMessage* message, const juce::String& path)
{
    DBusMessage* reply = nullptr;

    {
        // While this is set, internalEvent drops what the handlers report as they are queried. It
        // falls back to its former value before the reply is sent.
        const juce::ScopedValueSetter<bool> inCall (answering, true);

        // The root stands for the application itself and has no handler behind it.
        if (path == atspi::rootPath)
            reply = atspi::answer ({ message, nullptr, context });
        else if (auto* handler = context.tree.handlerAt (path))
            reply = atspi::answer ({ message, handler, context });
        else
            reply = atspi::errorReply (message, DBUS_ERROR_UNKNOWN_OBJECT, "This object is gone");
    }

    // The call is carried out even when the caller wants no reply, as it may have an effect. Then
    // nobody takes the reply, so it is released here.
    if (reply != nullptr && ! dbus_message_get_no_reply (message))
        connection->send (reply);
    else if (reply != nullptr)
        dbus_message_unref (reply);
}

//==============================================================================
void AtspiBridge::onHandlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event)
{
    if (instance != nullptr && instance->someoneListens())
        instance->events.handlerEvent (handler, event);
}

void AtspiBridge::onInternalEvent (const juce::AccessibilityHandler& handler, int event)
{
    // No check for listeners here, unlike the other two hooks: a destroyed element must reach the
    // bridge regardless.
    if (instance != nullptr)
        instance->internalEvent (handler, event);
}

void AtspiBridge::onAnnouncement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (instance != nullptr && instance->someoneListens())
        instance->events.announcement (text, priority);
}

// A destroyed handler is forgotten whoever listens; no other event is told
// while a call is being answered.
void AtspiBridge::internalEvent (const juce::AccessibilityHandler& handler, int event)
{
    if (event == atspi::elementDestroyed)
    {
        forget (handler);
        return;
    }

    if (! someoneListens() || answering)
        return;

    events.internalEvent (handler, (atspi::InternalEvent) event);
}

void AtspiBridge::forget (const juce::AccessibilityHandler& handler)
{
    // Empty when the tree did not know the handler; no client is then told of its end.
    const auto forgotten = context.tree.forget (handler);

    if (! forgotten.has_value())
        return;

    events.forget (*forgotten);

    if (someoneListens())
        events.tellGone (*forgotten);
}
