#include "app/linux/AtspiBridge.h"

#include <atspi/atspi-constants.h>

#include <cstdlib>
#include <cstring>
#include <limits>

AtspiBridge* AtspiBridge::instance = nullptr;

namespace
{
    constexpr auto accessiblePathPrefix = "/org/a11y/atspi/accessible/";
    constexpr auto rootPath = ATSPI_DBUS_PATH_ROOT;
    constexpr auto nullPath = ATSPI_DBUS_PATH_NULL;
    constexpr auto cachePath = "/org/a11y/atspi/cache";

    constexpr auto launcherName = "org.a11y.Bus";
    constexpr auto launcherPath = "/org/a11y/bus";

    constexpr auto eventObject = "org.a11y.atspi.Event.Object";
    constexpr auto eventWindow = "org.a11y.atspi.Event.Window";

    constexpr auto toolkitName = "JUCE";
    constexpr auto atspiVersion = "2.1";

    // The order of the codes that the framework's Linux hook passes.
    enum InternalEvent
    {
        elementCreated,
        elementDestroyed,
        elementMovedOrResized,
        focusChanged,
        windowOpened,
        windowClosed
    };

    //==============================================================================
    void putString (DBusMessageIter* iter, const juce::String& text)
    {
        const char* utf8 = text.toRawUTF8();
        dbus_message_iter_append_basic (iter, DBUS_TYPE_STRING, &utf8);
    }

    void putInt (DBusMessageIter* iter, int value)
    {
        const dbus_int32_t number = value;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_INT32, &number);
    }

    void putUnsigned (DBusMessageIter* iter, juce::uint32 value)
    {
        const dbus_uint32_t number = value;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_UINT32, &number);
    }

    void putBool (DBusMessageIter* iter, bool value)
    {
        const dbus_bool_t flag = value ? TRUE : FALSE;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_BOOLEAN, &flag);
    }

    void putDouble (DBusMessageIter* iter, double value)
    {
        dbus_message_iter_append_basic (iter, DBUS_TYPE_DOUBLE, &value);
    }

    template <typename Fill>
    void putContainer (DBusMessageIter* iter, int type, const char* signature, Fill&& fill)
    {
        DBusMessageIter inner;
        dbus_message_iter_open_container (iter, type, signature, &inner);
        fill (&inner);
        dbus_message_iter_close_container (iter, &inner);
    }

    void putReference (DBusMessageIter* iter, const juce::String& busName, const juce::String& path)
    {
        putContainer (iter, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* inner) {
            putString (inner, busName);
            const char* utf8 = path.toRawUTF8();
            dbus_message_iter_append_basic (inner, DBUS_TYPE_OBJECT_PATH, &utf8);
        });
    }

    void putEmptyDictionary (DBusMessageIter* iter, const char* entrySignature)
    {
        putContainer (iter, DBUS_TYPE_ARRAY, entrySignature, [] (DBusMessageIter*) {});
    }

    void putExtents (DBusMessageIter* iter, juce::Rectangle<int> area)
    {
        putContainer (iter, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* inner) {
            putInt (inner, area.getX());
            putInt (inner, area.getY());
            putInt (inner, area.getWidth());
            putInt (inner, area.getHeight());
        });
    }

    DBusMessage* errorReply (DBusMessage* call, const char* name, const char* text)
    {
        return dbus_message_new_error (call, name, text);
    }

    DBusMessage* unknownMethod (DBusMessage* call)
    {
        return errorReply (call, DBUS_ERROR_UNKNOWN_METHOD, "No such method here");
    }

    DBusMessage* invalidArguments (DBusMessage* call)
    {
        return errorReply (call, DBUS_ERROR_INVALID_ARGS, "Invalid arguments");
    }

    template <typename Fill>
    DBusMessage* replyWith (DBusMessage* call, Fill&& fill)
    {
        auto* reply = dbus_message_new_method_return (call);
        DBusMessageIter iter;
        dbus_message_iter_init_append (reply, &iter);
        fill (&iter);
        return reply;
    }

    DBusMessage* replyBool (DBusMessage* call, bool value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putBool (iter, value); });
    }

    DBusMessage* replyInt (DBusMessage* call, int value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putInt (iter, value); });
    }

    DBusMessage* replyString (DBusMessage* call, const juce::String& value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putString (iter, value); });
    }

    bool readInts (DBusMessage* call, int& first, int& second)
    {
        dbus_int32_t a = 0, b = 0;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &a, DBUS_TYPE_INT32, &b, DBUS_TYPE_INVALID))
            return false;

        first = a;
        second = b;
        return true;
    }

    // No screen is a million pixels across: a point from the bus beyond that
    // is outside everything, and the arithmetic on the others cannot overflow.
    constexpr dbus_int32_t farthestCoordinate = 1 << 20;

    bool isOnAnyScreen (dbus_int32_t x, dbus_int32_t y)
    {
        return std::abs ((juce::int64) x) <= farthestCoordinate && std::abs ((juce::int64) y) <= farthestCoordinate;
    }

    bool readInt (DBusMessage* call, int& value)
    {
        DBusMessageIter iter;

        if (! dbus_message_iter_init (call, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_INT32)
            return false;

        dbus_int32_t number = 0;
        dbus_message_iter_get_basic (&iter, &number);
        value = number;
        return true;
    }

    juce::String readString (DBusMessageIter* iter)
    {
        const char* utf8 = nullptr;
        dbus_message_iter_get_basic (iter, &utf8);
        return juce::String (juce::CharPointer_UTF8 (utf8 != nullptr ? utf8 : ""));
    }

    //==============================================================================
    struct RoleName
    {
        AtspiRole role;
        const char* name;
    };

    RoleName roleOf (const juce::AccessibilityHandler& handler)
    {
        using R = juce::AccessibilityRole;

        switch (handler.getRole())
        {
            // The framework's buttons that toggle stay buttons that can be
            // checked: toolkits call them toggle buttons.
            case R::button:
                return handler.getCurrentState().isCheckable() ? RoleName { ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" }
                                                               : RoleName { ATSPI_ROLE_PUSH_BUTTON, "push button" };
            case R::toggleButton:
                return { ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" };
            case R::radioButton:
                return { ATSPI_ROLE_RADIO_BUTTON, "radio button" };
            case R::comboBox:
                return { ATSPI_ROLE_COMBO_BOX, "combo box" };
            case R::image:
                return { ATSPI_ROLE_IMAGE, "image" };
            case R::slider:
                return { ATSPI_ROLE_SLIDER, "slider" };
            case R::label:
                return { ATSPI_ROLE_LABEL, "label" };
            case R::staticText:
                return { ATSPI_ROLE_STATIC, "static" };
            case R::editableText:
                return { ATSPI_ROLE_ENTRY, "entry" };
            case R::menuItem:
                return { ATSPI_ROLE_MENU_ITEM, "menu item" };
            case R::menuBar:
                return { ATSPI_ROLE_MENU_BAR, "menu bar" };
            case R::popupMenu:
                return { ATSPI_ROLE_MENU, "menu" };
            case R::table:
                return { ATSPI_ROLE_TABLE, "table" };
            case R::tableHeader:
                return { ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" };
            case R::column:
                return { ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" };
            case R::row:
                return { ATSPI_ROLE_TABLE_ROW, "table row" };
            case R::cell:
                return { ATSPI_ROLE_TABLE_CELL, "table cell" };
            case R::hyperlink:
                return { ATSPI_ROLE_LINK, "link" };
            case R::list:
                return { ATSPI_ROLE_LIST, "list" };
            case R::listItem:
                return { ATSPI_ROLE_LIST_ITEM, "list item" };
            case R::tree:
                return { ATSPI_ROLE_TREE, "tree" };
            case R::treeItem:
                return { ATSPI_ROLE_TREE_ITEM, "tree item" };
            case R::progressBar:
                return { ATSPI_ROLE_PROGRESS_BAR, "progress bar" };
            case R::group:
                return { ATSPI_ROLE_PANEL, "panel" };
            case R::dialogWindow:
                return { ATSPI_ROLE_DIALOG, "dialog" };
            case R::window:
                return { ATSPI_ROLE_FRAME, "frame" };
            case R::scrollBar:
                return { ATSPI_ROLE_SCROLL_BAR, "scroll bar" };
            case R::tooltip:
                return { ATSPI_ROLE_TOOL_TIP, "tool tip" };
            case R::splashScreen:
                return { ATSPI_ROLE_WINDOW, "window" };
            case R::ignored:
            case R::unspecified:
            default:
                return { ATSPI_ROLE_PANEL, "panel" };
        }
    }

    // The actions a screen reader can invoke, under the names toolkits use.
    struct ActionName
    {
        juce::AccessibilityActionType type;
        const char* name;
    };

    constexpr ActionName actionNames[] = { { juce::AccessibilityActionType::press, "click" },
                                           { juce::AccessibilityActionType::toggle, "toggle" },
                                           { juce::AccessibilityActionType::showMenu, "showmenu" } };

    juce::Array<ActionName> actionsOf (const juce::AccessibilityHandler& handler)
    {
        juce::Array<ActionName> result;

        for (const auto& action : actionNames)
            if (handler.getActions().contains (action.type))
                result.add (action);

        return result;
    }

    // A value with a range is a number. Text shown as a value (a label's or
    // a reading's words) is served through the text interface, as a screen
    // reader reads a label; a button's "On" or "Off" is its checked state.
    juce::AccessibilityValueInterface* numericValueOf (const juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        return value != nullptr && value->getRange().isValid() ? value : nullptr;
    }

    bool isTextShownAsValue (const juce::AccessibilityHandler& handler)
    {
        const auto role = handler.getRole();
        return handler.getValueInterface() != nullptr && numericValueOf (handler) == nullptr
               && (role == juce::AccessibilityRole::staticText || role == juce::AccessibilityRole::label);
    }

    bool hasText (const juce::AccessibilityHandler& handler)
    {
        return handler.getTextInterface() != nullptr || isTextShownAsValue (handler);
    }

    juce::String textOf (const juce::AccessibilityHandler& handler)
    {
        if (auto* text = handler.getTextInterface())
            return text->isDisplayingProtectedText() ? juce::String::repeatedString ("*", text->getTotalNumCharacters())
                                                     : text->getText ({ 0, text->getTotalNumCharacters() });

        if (isTextShownAsValue (handler))
            return handler.getValueInterface()->getCurrentValueAsString();

        return {};
    }

    bool isEditableText (const juce::AccessibilityHandler& handler)
    {
        auto* text = handler.getTextInterface();
        return text != nullptr && ! text->isReadOnly();
    }

    juce::Range<int> wordAround (const juce::String& text, int offset)
    {
        const auto length = text.length();
        auto start = juce::jlimit (0, length, offset);
        auto end = start;

        while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
            --start;

        while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;

        return { start, end };
    }

    juce::Range<int> boundaryAround (const juce::String& text, int offset, bool character, bool word)
    {
        const auto length = text.length();

        if (character)
        {
            const auto at = juce::jlimit (0, length, offset);
            return { at, juce::jmin (length, at + 1) };
        }

        if (word)
            return wordAround (text, offset);

        return { 0, length };
    }
}

//==============================================================================
struct AtspiBridge::EventData
{
    const char* detail = "";
    int detail1 = 0;
    int detail2 = 0;
    std::function<void (DBusMessageIter*)> putAny = [] (DBusMessageIter* iter) { putInt (iter, 0); };
    const char* anySignature = "i";
};

AtspiBridge::AtspiBridge()
{
    instance = this;

    auto& hooks = juce::linuxAccessibilityHooks;
    hooks.event = onHandlerEvent;
    hooks.internalEvent = onInternalEvent;
    hooks.announcement = onAnnouncement;

    watchForAccessibilityBus();
}

AtspiBridge::~AtspiBridge()
{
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
    const auto* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");

    if (address == nullptr || *address == 0)
        return;

    session = DbusConnection::open (address);

    if (session == nullptr)
        return;

    session->onMessage = [this] (DBusMessage* message) { return handleSessionMessage (message); };
    session->onDisconnected = [this] {
        disconnect();
        session = nullptr;
    };
    session->addMatch ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'");

    auto* hasOwner = dbus_message_new_method_call (DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
    const char* name = launcherName;
    dbus_message_append_args (hasOwner, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);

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

    disconnect();

    if (*newOwner != 0)
        askForBusAddress();

    return true;
}

void AtspiBridge::connectTo (const juce::String& address)
{
    disconnect();
    connection = DbusConnection::open (address);

    if (connection == nullptr)
        return;

    connection->onMessage = [this] (DBusMessage* message) { return handleMessage (message); };
    connection->onDisconnected = [this] { disconnect(); };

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
    auto* call = dbus_message_new_method_call (ATSPI_DBUS_NAME_REGISTRY, rootPath, ATSPI_DBUS_INTERFACE_SOCKET, "Embed");
    DBusMessageIter iter;
    dbus_message_iter_init_append (call, &iter);
    putReference (&iter, connection->getUniqueName(), rootPath);

    connection->call (call, [this] (DBusMessage* reply) {
        DBusMessageIter replyIter, inner;

        if (reply == nullptr || dbus_message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN
            || ! dbus_message_iter_init (reply, &replyIter) || dbus_message_iter_get_arg_type (&replyIter) != DBUS_TYPE_STRUCT)
            return;

        dbus_message_iter_recurse (&replyIter, &inner);
        desktopName = readString (&inner);
        dbus_message_iter_next (&inner);
        desktopPath = readString (&inner);
        embedded = true;
    });
}

void AtspiBridge::readRegisteredEvents (DBusMessage* reply)
{
    DBusMessageIter iter, array;

    if (reply == nullptr || dbus_message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN
        || ! dbus_message_iter_init (reply, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_ARRAY)
        return;

    if (const auto* sender = dbus_message_get_sender (reply))
        registryName = juce::CharPointer_UTF8 (sender);

    registeredEvents = 0;
    dbus_message_iter_recurse (&iter, &array);

    while (dbus_message_iter_get_arg_type (&array) == DBUS_TYPE_STRUCT)
    {
        ++registeredEvents;
        dbus_message_iter_next (&array);
    }
}

void AtspiBridge::disconnect()
{
    connection = nullptr;
    embedded = false;
    registeredEvents = 0;
    registryName = {};
    ids.clear();
    known.clear();
    lastText.clear();
    focusedPath = {};
    activeWindowPath = {};
}

//==============================================================================
juce::String AtspiBridge::pathFor (const juce::AccessibilityHandler* handler)
{
    if (handler == nullptr)
        return rootPath;

    const auto found = ids.find (handler);

    if (found != ids.end())
        return accessiblePathPrefix + juce::String (found->second);

    const auto id = nextId++;
    ids[handler] = id;
    auto* parent = parentOf (*handler);
    known[id] = { const_cast<juce::AccessibilityHandler*> (handler), parent != nullptr ? pathFor (parent) : juce::String (rootPath), handler->getTitle() };
    return accessiblePathPrefix + juce::String (id);
}

juce::AccessibilityHandler* AtspiBridge::handlerAt (const juce::String& path) const
{
    if (! path.startsWith (accessiblePathPrefix))
        return nullptr;

    const auto tail = path.fromFirstOccurrenceOf (accessiblePathPrefix, false, false);

    if (! tail.containsOnly ("0123456789") || tail.isEmpty())
        return nullptr;

    const auto found = known.find (tail.getIntValue());
    return found != known.end() ? found->second.handler : nullptr;
}

juce::AccessibilityHandler* AtspiBridge::parentOf (const juce::AccessibilityHandler& handler) const
{
    return handler.getParent();
}

juce::Array<juce::AccessibilityHandler*> AtspiBridge::childrenOf (const juce::AccessibilityHandler* handler) const
{
    if (handler == nullptr)
        return topLevelHandlers();

    juce::Array<juce::AccessibilityHandler*> children;

    for (auto* child : handler->getChildren())
        if (child != nullptr)
            children.add (child);

    return children;
}

juce::Array<juce::AccessibilityHandler*> AtspiBridge::topLevelHandlers()
{
    juce::Array<juce::AccessibilityHandler*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* component = desktop.getComponent (i))
            if (component->isVisible())
                if (auto* handler = component->getAccessibilityHandler())
                    windows.add (handler);

    return windows;
}

juce::AccessibilityHandler* AtspiBridge::activeTopLevel() const
{
    for (auto* handler : topLevelHandlers())
        if (auto* window = dynamic_cast<juce::TopLevelWindow*> (&handler->getComponent()))
            if (window->isActiveWindow())
                return handler;

    return nullptr;
}

//==============================================================================
bool AtspiBridge::handleMessage (DBusMessage* message)
{
    const auto type = dbus_message_get_type (message);

    if (type == DBUS_MESSAGE_TYPE_SIGNAL)
    {
        if (! dbus_message_is_signal (message, ATSPI_DBUS_INTERFACE_REGISTRY, "EventListenerRegistered")
            && ! dbus_message_is_signal (message, ATSPI_DBUS_INTERFACE_REGISTRY, "EventListenerDeregistered"))
            return false;

        // Anyone on the bus can send a signal of these names, even to us
        // alone: only the registry's counts, and then the registry is asked
        // for its whole list again rather than counted up or down.
        const auto* sender = dbus_message_get_sender (message);

        if (sender != nullptr && registryName.isNotEmpty() && registryName == juce::String (juce::CharPointer_UTF8 (sender)))
            askForRegisteredEvents();

        return true;
    }

    if (type != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return false;

    const juce::String path (juce::CharPointer_UTF8 (dbus_message_get_path (message)));

    // Clients ask each new application for a cache of its whole tree first;
    // the tree is small and changes as the framework makes its handlers, so
    // none is offered, and clients ask for each object as they go.
    if (path == cachePath && dbus_message_is_method_call (message, ATSPI_DBUS_INTERFACE_CACHE, "GetItems"))
    {
        connection->send (replyWith (message, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "((so)(so)(so)iiassusau)"); }));
        return true;
    }

    if (! path.startsWith (accessiblePathPrefix))
        return false;

    DBusMessage* reply = nullptr;

    {
        const juce::ScopedValueSetter<bool> inCall (answering, true);

        if (path == rootPath)
            reply = answer (message, nullptr);
        else if (auto* handler = handlerAt (path))
            reply = answer (message, handler);
        else
            reply = errorReply (message, DBUS_ERROR_UNKNOWN_OBJECT, "This object is gone");
    }

    if (reply != nullptr && ! dbus_message_get_no_reply (message))
        connection->send (reply);
    else if (reply != nullptr)
        dbus_message_unref (reply);

    return true;
}

DBusMessage* AtspiBridge::answer (DBusMessage* call, juce::AccessibilityHandler* handler)
{
    const auto* interfaceName = dbus_message_get_interface (call);
    const auto* member = dbus_message_get_member (call);

    if (interfaceName == nullptr || member == nullptr)
        return unknownMethod (call);

    const juce::String iface (interfaceName);

    if (iface == DBUS_INTERFACE_PROPERTIES)
        return answerProperty (call, handler);

    if (iface == ATSPI_DBUS_INTERFACE_ACCESSIBLE)
        return answerAccessible (call, member, handler);

    if (handler == nullptr)
    {
        if (iface == ATSPI_DBUS_INTERFACE_APPLICATION && std::strcmp (member, "GetLocale") == 0)
            return replyString (call, juce::SystemStats::getUserLanguage());

        return unknownMethod (call);
    }

    if (iface == ATSPI_DBUS_INTERFACE_COMPONENT)
        return answerComponent (call, member, *handler);

    if (iface == ATSPI_DBUS_INTERFACE_ACTION)
        return answerAction (call, member, *handler);

    if (iface == ATSPI_DBUS_INTERFACE_TEXT && hasText (*handler))
        return answerText (call, member, *handler);

    if (iface == ATSPI_DBUS_INTERFACE_EDITABLE_TEXT && isEditableText (*handler))
        return answerEditableText (call, member, *handler);

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerAccessible (DBusMessage* call, const char* member, juce::AccessibilityHandler* handler)
{
    const juce::String name (member);
    const auto application = connection->getUniqueName();

    if (name == "GetChildren")
    {
        const auto children = childrenOf (handler);

        return replyWith (call, [&] (DBusMessageIter* iter) {
            putContainer (iter, DBUS_TYPE_ARRAY, "(so)", [&] (DBusMessageIter* array) {
                for (auto* child : children)
                    putReference (array, application, pathFor (child));
            });
        });
    }

    if (name == "GetChildAtIndex")
    {
        int index = -1;

        if (! readInt (call, index))
            return invalidArguments (call);

        const auto children = childrenOf (handler);
        const auto path = juce::isPositiveAndBelow (index, children.size()) ? pathFor (children[index]) : juce::String (nullPath);
        return replyWith (call, [&] (DBusMessageIter* iter) { putReference (iter, application, path); });
    }

    if (name == "GetIndexInParent")
    {
        if (handler == nullptr)
            return replyInt (call, -1);

        return replyInt (call, childrenOf (parentOf (*handler)).indexOf (handler));
    }

    if (name == "GetRelationSet")
        return replyWith (call, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "(ua(so))"); });

    if (name == "GetRole")
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putUnsigned (iter, handler == nullptr ? (juce::uint32) ATSPI_ROLE_APPLICATION : (juce::uint32) roleOf (*handler).role);
        });

    if (name == "GetRoleName" || name == "GetLocalizedRoleName")
        return replyString (call, handler == nullptr ? "application" : roleOf (*handler).name);

    if (name == "GetState")
    {
        juce::uint32 words[2] = {};
        const auto set = [&words] (AtspiStateType state) { words[state / 32] |= 1u << (state % 32); };

        if (handler != nullptr)
        {
            const auto& component = handler->getComponent();
            const auto state = handler->getCurrentState();

            if (component.isEnabled())
            {
                set (ATSPI_STATE_ENABLED);
                set (ATSPI_STATE_SENSITIVE);
            }

            if (component.isVisible())
                set (ATSPI_STATE_VISIBLE);

            if (component.isShowing())
                set (ATSPI_STATE_SHOWING);

            if (state.isFocusable())
                set (ATSPI_STATE_FOCUSABLE);

            if (state.isFocused())
                set (ATSPI_STATE_FOCUSED);

            if (state.isCheckable())
                set (ATSPI_STATE_CHECKABLE);

            if (state.isChecked())
            {
                set (ATSPI_STATE_CHECKED);
                set (ATSPI_STATE_PRESSED);
            }

            if (state.isExpandable())
                set (ATSPI_STATE_EXPANDABLE);

            if (state.isExpanded())
                set (ATSPI_STATE_EXPANDED);

            if (state.isCollapsed())
                set (ATSPI_STATE_COLLAPSED);

            if (state.isSelectable())
                set (ATSPI_STATE_SELECTABLE);

            if (state.isSelected())
                set (ATSPI_STATE_SELECTED);

            if (state.isMultiSelectable())
                set (ATSPI_STATE_MULTISELECTABLE);

            if (isEditableText (*handler))
            {
                set (ATSPI_STATE_EDITABLE);
                set (ATSPI_STATE_SINGLE_LINE);
            }

            if (auto* window = dynamic_cast<const juce::TopLevelWindow*> (&component))
                if (window->isActiveWindow())
                    set (ATSPI_STATE_ACTIVE);

            if (handler->getRole() == juce::AccessibilityRole::slider)
                set (ATSPI_STATE_HORIZONTAL);
        }

        return replyWith (call, [&] (DBusMessageIter* iter) {
            putContainer (iter, DBUS_TYPE_ARRAY, "u", [&] (DBusMessageIter* array) {
                putUnsigned (array, words[0]);
                putUnsigned (array, words[1]);
            });
        });
    }

    if (name == "GetAttributes")
        return replyWith (call, [] (DBusMessageIter* iter) {
            putContainer (iter, DBUS_TYPE_ARRAY, "{ss}", [] (DBusMessageIter* array) {
                putContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [] (DBusMessageIter* entry) {
                    putString (entry, "toolkit");
                    putString (entry, toolkitName);
                });
            });
        });

    if (name == "GetApplication")
        return replyWith (call, [&] (DBusMessageIter* iter) { putReference (iter, application, rootPath); });

    if (name == "GetInterfaces")
    {
        juce::StringArray interfaces { ATSPI_DBUS_INTERFACE_ACCESSIBLE };

        if (handler == nullptr)
        {
            interfaces.add (ATSPI_DBUS_INTERFACE_APPLICATION);
        }
        else
        {
            interfaces.add (ATSPI_DBUS_INTERFACE_COMPONENT);

            if (! actionsOf (*handler).isEmpty())
                interfaces.add (ATSPI_DBUS_INTERFACE_ACTION);

            if (numericValueOf (*handler) != nullptr)
                interfaces.add (ATSPI_DBUS_INTERFACE_VALUE);

            if (hasText (*handler))
                interfaces.add (ATSPI_DBUS_INTERFACE_TEXT);

            if (isEditableText (*handler))
                interfaces.add (ATSPI_DBUS_INTERFACE_EDITABLE_TEXT);
        }

        return replyWith (call, [&] (DBusMessageIter* iter) {
            putContainer (iter, DBUS_TYPE_ARRAY, "s", [&] (DBusMessageIter* array) {
                for (const auto& each : interfaces)
                    putString (array, each);
            });
        });
    }

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerProperty (DBusMessage* call, juce::AccessibilityHandler* handler)
{
    const juce::String member (dbus_message_get_member (call));
    const auto application = connection->getUniqueName();
    auto* value = handler != nullptr ? numericValueOf (*handler) : nullptr;

    // Each property: its interface, name, signature and how to write it.
    struct Property
    {
        const char* interfaceName;
        const char* name;
        const char* signature;
        std::function<void (DBusMessageIter*)> put;
    };

    std::vector<Property> properties;

    const auto title = handler == nullptr ? juce::JUCEApplicationBase::getInstance() != nullptr ? juce::JUCEApplicationBase::getInstance()->getApplicationName() : juce::String()
                                          : handler->getTitle();
    const auto parentPath = handler == nullptr ? desktopPath : pathFor (parentOf (*handler));
    const auto parentName = handler == nullptr ? desktopName : application;
    const auto childCount = childrenOf (handler).size();

    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Name", "s", [title] (DBusMessageIter* i) { putString (i, title); } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Description", "s", [handler] (DBusMessageIter* i) {
                               putString (i, handler != nullptr ? handler->getDescription() : juce::String());
                           } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Parent", "(so)", [parentName, parentPath] (DBusMessageIter* i) {
                               putReference (i, parentName.isEmpty() ? juce::String (ATSPI_DBUS_NAME_REGISTRY) : parentName, parentPath.isEmpty() ? juce::String (nullPath) : parentPath);
                           } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "ChildCount", "i", [childCount] (DBusMessageIter* i) { putInt (i, childCount); } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Locale", "s", [] (DBusMessageIter* i) { putString (i, juce::SystemStats::getUserLanguage()); } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "AccessibleId", "s", [handler] (DBusMessageIter* i) {
                               putString (i, handler != nullptr ? handler->getComponent().getComponentID() : juce::String());
                           } });
    properties.push_back ({ ATSPI_DBUS_INTERFACE_ACCESSIBLE, "HelpText", "s", [handler] (DBusMessageIter* i) {
                               putString (i, handler != nullptr ? handler->getHelp() : juce::String());
                           } });

    if (handler == nullptr)
    {
        properties.push_back ({ ATSPI_DBUS_INTERFACE_APPLICATION, "ToolkitName", "s", [] (DBusMessageIter* i) { putString (i, toolkitName); } });
        properties.push_back ({ ATSPI_DBUS_INTERFACE_APPLICATION, "Version", "s", [] (DBusMessageIter* i) { putString (i, juce::SystemStats::getJUCEVersion()); } });
        properties.push_back ({ ATSPI_DBUS_INTERFACE_APPLICATION, "AtspiVersion", "s", [] (DBusMessageIter* i) { putString (i, atspiVersion); } });
        properties.push_back ({ ATSPI_DBUS_INTERFACE_APPLICATION, "Id", "i", [this] (DBusMessageIter* i) { putInt (i, applicationId); } });
    }
    else
    {
        const auto actionCount = actionsOf (*handler).size();
        properties.push_back ({ ATSPI_DBUS_INTERFACE_ACTION, "NActions", "i", [actionCount] (DBusMessageIter* i) { putInt (i, actionCount); } });

        if (value != nullptr)
        {
            const auto range = value->getRange();
            const auto current = value->getCurrentValue();
            const auto text = value->getCurrentValueAsString();
            properties.push_back ({ ATSPI_DBUS_INTERFACE_VALUE, "MinimumValue", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getMinimumValue()); } });
            properties.push_back ({ ATSPI_DBUS_INTERFACE_VALUE, "MaximumValue", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getMaximumValue()); } });
            properties.push_back ({ ATSPI_DBUS_INTERFACE_VALUE, "MinimumIncrement", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getInterval()); } });
            properties.push_back ({ ATSPI_DBUS_INTERFACE_VALUE, "CurrentValue", "d", [current] (DBusMessageIter* i) { putDouble (i, current); } });
            properties.push_back ({ ATSPI_DBUS_INTERFACE_VALUE, "Text", "s", [text] (DBusMessageIter* i) { putString (i, text); } });
        }

        if (hasText (*handler))
        {
            const auto length = textOf (*handler).length();
            auto* textInterface = handler->getTextInterface();
            const auto caret = textInterface != nullptr ? textInterface->getTextInsertionOffset() : 0;
            properties.push_back ({ ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount", "i", [length] (DBusMessageIter* i) { putInt (i, length); } });
            properties.push_back ({ ATSPI_DBUS_INTERFACE_TEXT, "CaretOffset", "i", [caret] (DBusMessageIter* i) { putInt (i, caret); } });
        }
    }

    DBusMessageIter iter;
    dbus_message_iter_init (call, &iter);

    if (dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_STRING)
        return invalidArguments (call);

    const auto interfaceName = readString (&iter);
    dbus_message_iter_next (&iter);

    if (member == "GetAll")
    {
        return replyWith (call, [&] (DBusMessageIter* out) {
            putContainer (out, DBUS_TYPE_ARRAY, "{sv}", [&] (DBusMessageIter* array) {
                for (const auto& property : properties)
                {
                    if (interfaceName != property.interfaceName)
                        continue;

                    putContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageIter* entry) {
                        putString (entry, property.name);
                        putContainer (entry, DBUS_TYPE_VARIANT, property.signature, property.put);
                    });
                }
            });
        });
    }

    if (dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_STRING)
        return invalidArguments (call);

    const auto propertyName = readString (&iter);
    dbus_message_iter_next (&iter);

    if (member == "Get")
    {
        for (const auto& property : properties)
            if (interfaceName == property.interfaceName && propertyName == property.name)
                return replyWith (call, [&] (DBusMessageIter* out) { putContainer (out, DBUS_TYPE_VARIANT, property.signature, property.put); });

        return errorReply (call, DBUS_ERROR_UNKNOWN_PROPERTY, "No such property here");
    }

    if (member == "Set")
    {
        DBusMessageIter variant;

        if (dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_VARIANT)
            return invalidArguments (call);

        dbus_message_iter_recurse (&iter, &variant);
        const auto type = dbus_message_iter_get_arg_type (&variant);

        if (handler == nullptr && interfaceName == ATSPI_DBUS_INTERFACE_APPLICATION && propertyName == "Id" && type == DBUS_TYPE_INT32)
        {
            dbus_int32_t id = 0;
            dbus_message_iter_get_basic (&variant, &id);
            applicationId = id;
            return dbus_message_new_method_return (call);
        }

        if (value != nullptr && interfaceName == ATSPI_DBUS_INTERFACE_VALUE && propertyName == "CurrentValue" && type == DBUS_TYPE_DOUBLE)
        {
            if (value->isReadOnly())
                return errorReply (call, DBUS_ERROR_PROPERTY_READ_ONLY, "This value is read-only");

            double newValue = 0.0;
            dbus_message_iter_get_basic (&variant, &newValue);
            value->setValue (newValue);
            return dbus_message_new_method_return (call);
        }

        return errorReply (call, DBUS_ERROR_PROPERTY_READ_ONLY, "This property cannot be set");
    }

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerComponent (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler)
{
    const juce::String name (member);
    const auto& component = handler.getComponent();

    // Extents on the screen, in the window or in the parent, as asked.
    const auto extents = [&] (juce::uint32 coordinates) {
        auto area = component.getScreenBounds();

        if (coordinates == ATSPI_COORD_TYPE_WINDOW)
        {
            if (auto* top = component.getTopLevelComponent())
                area -= top->getScreenPosition();
        }
        else if (coordinates == ATSPI_COORD_TYPE_PARENT)
        {
            if (auto* parent = parentOf (handler))
                area -= parent->getComponent().getScreenPosition();
        }

        return area;
    };

    dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;

    if (name == "GetExtents")
    {
        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        const auto area = extents (coordinates);
        return replyWith (call, [&] (DBusMessageIter* iter) { putExtents (iter, area); });
    }

    if (name == "GetPosition")
    {
        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        const auto area = extents (coordinates);
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putInt (iter, area.getX());
            putInt (iter, area.getY());
        });
    }

    if (name == "GetSize")
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putInt (iter, component.getWidth());
            putInt (iter, component.getHeight());
        });

    if (name == "Contains" || name == "GetAccessibleAtPoint")
    {
        dbus_int32_t x = 0, y = 0;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        const auto area = extents (coordinates);
        const juce::Point<int> point (x, y);

        if (name == "Contains")
            return replyBool (call, isOnAnyScreen (x, y) && area.contains (point));

        auto* child = isOnAnyScreen (x, y) ? handler.getChildAt (point - area.getPosition() + component.getScreenPosition()) : nullptr;
        const auto path = child != nullptr ? pathFor (child) : juce::String (nullPath);
        return replyWith (call, [&] (DBusMessageIter* iter) { putReference (iter, connection->getUniqueName(), path); });
    }

    if (name == "GetLayer")
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putUnsigned (iter, component.isOnDesktop() ? (juce::uint32) ATSPI_LAYER_WINDOW : (juce::uint32) ATSPI_LAYER_WIDGET);
        });

    if (name == "GetMDIZOrder")
        return replyWith (call, [] (DBusMessageIter* iter) {
            const dbus_int16_t order = 0;
            dbus_message_iter_append_basic (iter, DBUS_TYPE_INT16, &order);
        });

    if (name == "GrabFocus")
    {
        handler.grabFocus();
        return replyBool (call, handler.hasFocus (false));
    }

    if (name == "GetAlpha")
        return replyWith (call, [&] (DBusMessageIter* iter) { putDouble (iter, (double) component.getAlpha()); });

    if (name == "SetExtents" || name == "SetPosition" || name == "SetSize" || name == "ScrollTo" || name == "ScrollToPoint")
        return replyBool (call, false);

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerAction (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler)
{
    const juce::String name (member);
    const auto actions = actionsOf (handler);

    if (name == "GetActions")
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putContainer (iter, DBUS_TYPE_ARRAY, "(sss)", [&] (DBusMessageIter* array) {
                for (const auto& action : actions)
                    putContainer (array, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* entry) {
                        putString (entry, action.name);
                        putString (entry, {});
                        putString (entry, {});
                    });
            });
        });

    int index = -1;

    if (! readInt (call, index))
        return invalidArguments (call);

    const auto valid = juce::isPositiveAndBelow (index, actions.size());

    if (name == "GetName" || name == "GetLocalizedName")
        return replyString (call, valid ? actions.getReference (index).name : "");

    if (name == "GetDescription" || name == "GetKeyBinding")
        return replyString (call, {});

    if (name == "DoAction")
    {
        if (! valid)
            return replyBool (call, false);

        // Invoked after the reply: an action may open a modal window or a
        // menu, which must not run inside the bus's dispatch.
        const auto type = actions.getReference (index).type;
        juce::Component::SafePointer<juce::Component> target (&handler.getComponent());

        juce::MessageManager::callAsync ([target, type] {
            if (target != nullptr)
                if (auto* current = target->getAccessibilityHandler())
                    current->getActions().invoke (type);
        });

        return replyBool (call, true);
    }

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerText (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler)
{
    const juce::String name (member);
    const auto text = textOf (handler);
    const auto length = text.length();
    auto* textInterface = handler.getTextInterface();

    const auto replyRange = [&] (juce::Range<int> range) {
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putString (iter, text.substring (range.getStart(), range.getEnd()));
            putInt (iter, range.getStart());
            putInt (iter, range.getEnd());
        });
    };

    if (name == "GetText")
    {
        int start = 0, end = 0;

        if (! readInts (call, start, end))
            return invalidArguments (call);

        if (end < 0 || end > length)
            end = length;

        start = juce::jlimit (0, end, start);
        return replyString (call, text.substring (start, end));
    }

    if (name == "GetCharacterAtOffset")
    {
        int offset = 0;

        if (! readInt (call, offset))
            return invalidArguments (call);

        return replyInt (call, juce::isPositiveAndBelow (offset, length) ? (int) text[offset] : 0);
    }

    if (name == "GetStringAtOffset" || name == "GetTextAtOffset" || name == "GetTextBeforeOffset" || name == "GetTextAfterOffset")
    {
        dbus_int32_t offset = 0;
        dbus_uint32_t kind = 0;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &kind, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        const auto granular = name == "GetStringAtOffset";
        const auto character = granular ? kind == ATSPI_TEXT_GRANULARITY_CHAR : kind == ATSPI_TEXT_BOUNDARY_CHAR;
        const auto word = granular ? kind == ATSPI_TEXT_GRANULARITY_WORD
                                   : (kind == ATSPI_TEXT_BOUNDARY_WORD_START || kind == ATSPI_TEXT_BOUNDARY_WORD_END);
        auto range = boundaryAround (text, offset, character, word);

        if (name == "GetTextBeforeOffset")
            range = range.getStart() > 0 ? boundaryAround (text, range.getStart() - 1, character, word) : juce::Range<int> (0, 0);
        else if (name == "GetTextAfterOffset")
            range = range.getEnd() < length ? boundaryAround (text, range.getEnd(), character, word) : juce::Range<int> (length, length);

        return replyRange (range);
    }

    if (name == "GetNSelections")
        return replyInt (call, textInterface != nullptr && ! textInterface->getSelection().isEmpty() ? 1 : 0);

    if (name == "GetSelection")
    {
        const auto selection = textInterface != nullptr ? textInterface->getSelection() : juce::Range<int>();
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putInt (iter, selection.getStart());
            putInt (iter, selection.getEnd());
        });
    }

    if (name == "SetCaretOffset")
    {
        int offset = 0;

        if (textInterface == nullptr || ! readInt (call, offset))
            return replyBool (call, false);

        offset = juce::jlimit (0, length, offset);
        textInterface->setSelection ({ offset, offset });
        return replyBool (call, true);
    }

    if (name == "SetSelection" || name == "AddSelection")
    {
        dbus_int32_t index = 0, start = 0, end = 0;
        const auto read = name == "SetSelection"
                              ? dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID)
                              : dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);

        if (textInterface == nullptr || ! read || index != 0)
            return replyBool (call, false);

        textInterface->setSelection ({ juce::jlimit (0, length, (int) start), juce::jlimit (0, length, (int) end) });
        return replyBool (call, true);
    }

    if (name == "RemoveSelection")
    {
        if (textInterface == nullptr)
            return replyBool (call, false);

        const auto caret = textInterface->getTextInsertionOffset();
        textInterface->setSelection ({ caret, caret });
        return replyBool (call, true);
    }

    if (name == "GetAttributes" || name == "GetAttributeRun")
        return replyWith (call, [&] (DBusMessageIter* iter) {
            putEmptyDictionary (iter, "{ss}");
            putInt (iter, 0);
            putInt (iter, length);
        });

    if (name == "GetDefaultAttributes" || name == "GetDefaultAttributeSet")
        return replyWith (call, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "{ss}"); });

    if (name == "GetAttributeValue")
        return replyString (call, {});

    if (name == "GetCharacterExtents" || name == "GetRangeExtents")
    {
        int start = 0, end = 0;
        const auto single = name == "GetCharacterExtents";

        if (single ? ! readInt (call, start) : ! readInts (call, start, end))
            return invalidArguments (call);

        start = juce::jlimit (0, length, start);
        end = single ? juce::jmin (length, start + 1) : juce::jlimit (start, length, end);

        auto area = handler.getComponent().getScreenBounds();

        if (textInterface != nullptr)
            area = textInterface->getTextBounds ({ start, end }).getBounds();

        return replyWith (call, [&] (DBusMessageIter* iter) {
            putInt (iter, area.getX());
            putInt (iter, area.getY());
            putInt (iter, area.getWidth());
            putInt (iter, area.getHeight());
        });
    }

    if (name == "GetOffsetAtPoint")
    {
        dbus_int32_t x = 0, y = 0;
        dbus_uint32_t coordinates = 0;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        return replyInt (call, textInterface != nullptr && isOnAnyScreen (x, y) ? textInterface->getOffsetAtPoint ({ (int) x, (int) y }) : -1);
    }

    if (name == "GetBoundedRanges")
        return replyWith (call, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "(iisv)"); });

    if (name == "ScrollSubstringTo" || name == "ScrollSubstringToPoint")
        return replyBool (call, false);

    return unknownMethod (call);
}

DBusMessage* AtspiBridge::answerEditableText (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler)
{
    const juce::String name (member);
    auto* textInterface = handler.getTextInterface();
    const auto text = textOf (handler);

    if (name == "SetTextContents")
    {
        const char* utf8 = nullptr;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_STRING, &utf8, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        textInterface->setText (juce::CharPointer_UTF8 (utf8));
        return replyBool (call, true);
    }

    if (name == "InsertText")
    {
        dbus_int32_t position = 0, count = 0;
        const char* utf8 = nullptr;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &position, DBUS_TYPE_STRING, &utf8, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID))
            return invalidArguments (call);

        const auto at = juce::jlimit (0, text.length(), (int) position);
        const auto inserted = juce::String (juce::CharPointer_UTF8 (utf8)).substring (0, count < 0 ? std::numeric_limits<int>::max() : (int) count);
        textInterface->setText (text.substring (0, at) + inserted + text.substring (at));
        return replyBool (call, true);
    }

    if (name == "DeleteText" || name == "CutText")
    {
        int start = 0, end = 0;

        if (! readInts (call, start, end))
            return invalidArguments (call);

        start = juce::jlimit (0, text.length(), start);
        end = juce::jlimit (start, text.length(), end);

        if (name == "CutText")
            juce::SystemClipboard::copyTextToClipboard (text.substring (start, end));

        textInterface->setText (text.substring (0, start) + text.substring (end));
        return replyBool (call, true);
    }

    if (name == "CopyText")
    {
        int start = 0, end = 0;

        if (! readInts (call, start, end))
            return invalidArguments (call);

        juce::SystemClipboard::copyTextToClipboard (text.substring (juce::jlimit (0, text.length(), start), juce::jlimit (0, text.length(), end)));
        return dbus_message_new_method_return (call);
    }

    if (name == "PasteText")
    {
        int position = 0;

        if (! readInt (call, position))
            return invalidArguments (call);

        const auto at = juce::jlimit (0, text.length(), position);
        textInterface->setText (text.substring (0, at) + juce::SystemClipboard::getTextFromClipboard() + text.substring (at));
        return replyBool (call, true);
    }

    return unknownMethod (call);
}

//==============================================================================
void AtspiBridge::onHandlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event)
{
    if (instance != nullptr)
        instance->handlerEvent (handler, event);
}

void AtspiBridge::onInternalEvent (const juce::AccessibilityHandler& handler, int event)
{
    if (instance != nullptr)
        instance->internalEvent (handler, event);
}

void AtspiBridge::onAnnouncement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (instance != nullptr)
        instance->announcement (text, priority);
}

void AtspiBridge::emit (const juce::String& path, const char* interfaceName, const char* member, const EventData& data)
{
    auto* signal = dbus_message_new_signal (path.toRawUTF8(), interfaceName, member);
    DBusMessageIter iter;
    dbus_message_iter_init_append (signal, &iter);
    putString (&iter, data.detail);
    putInt (&iter, data.detail1);
    putInt (&iter, data.detail2);
    putContainer (&iter, DBUS_TYPE_VARIANT, data.anySignature, data.putAny);
    putEmptyDictionary (&iter, "{sv}");
    connection->send (signal);
}

void AtspiBridge::handlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event)
{
    if (! someoneListens())
        return;

    const auto path = pathFor (&handler);

    switch (event)
    {
        case juce::AccessibilityEvent::valueChanged:
        {
            if (auto* value = numericValueOf (handler))
            {
                const auto current = value->getCurrentValue();
                EventData data;
                data.detail = "accessible-value";
                data.anySignature = "d";
                data.putAny = [current] (DBusMessageIter* iter) { putDouble (iter, current); };
                emit (path, eventObject, "PropertyChange", data);
            }
            else if (hasText (handler))
            {
                textChanged (handler);

                // Orca 43 speaks no text that changes without a key's cause,
                // but speaks a new description of the focused element: the
                // words are told that way too.
                if (path == focusedPath)
                    describeAs (path, textOf (handler));
            }

            if (handler.getCurrentState().isCheckable())
            {
                EventData data;
                data.detail = "checked";
                data.detail1 = handler.getCurrentState().isChecked() ? 1 : 0;
                emit (path, eventObject, "StateChanged", data);
            }

            break;
        }

        // The framework tells of a new title only; what an element says of
        // itself, its description, may have changed with it.
        case juce::AccessibilityEvent::titleChanged:
        {
            const auto id = ids[&handler];
            const auto title = handler.getTitle();

            if (title != known[id].title)
            {
                known[id].title = title;
                EventData data;
                data.detail = "accessible-name";
                data.anySignature = "s";
                data.putAny = [title] (DBusMessageIter* iter) { putString (iter, title); };
                emit (path, eventObject, "PropertyChange", data);
            }

            describeAs (path, handler.getDescription());
            break;
        }

        // A field's text and caret matter once it has the focus: before it,
        // a field being set up would be heard instead of being entered.
        case juce::AccessibilityEvent::textChanged:
            if (handler.hasFocus (false))
                textChanged (handler);

            break;

        case juce::AccessibilityEvent::textSelectionChanged:
        {
            if (auto* text = handler.getTextInterface(); text != nullptr && handler.hasFocus (false))
            {
                EventData caret;
                caret.detail1 = text->getTextInsertionOffset();
                emit (path, eventObject, "TextCaretMoved", caret);
                emit (path, eventObject, "TextSelectionChanged", {});
            }

            break;
        }

        case juce::AccessibilityEvent::structureChanged:
        case juce::AccessibilityEvent::rowSelectionChanged:
        default:
            break;
    }
}

// A description is told as cleared and then set, so that a screen reader
// that speaks only a description different from the last one it heard
// speaks the same words told again.
void AtspiBridge::describeAs (const juce::String& path, const juce::String& words)
{
    for (const auto& text : { juce::String(), words })
    {
        EventData data;
        data.detail = "accessible-description";
        data.anySignature = "s";
        data.putAny = [text] (DBusMessageIter* iter) { putString (iter, text); };
        emit (path, eventObject, "PropertyChange", data);

        if (words.isEmpty())
            break;
    }
}

// A screen reader is told a text's change as text deleted and text
// inserted: in a field, the part that changed, so that typing is heard as
// typing; a label's or a reading's words, whole, even when they are told
// again unchanged.
void AtspiBridge::textChanged (const juce::AccessibilityHandler& handler)
{
    const auto path = pathFor (&handler);
    const auto id = ids[&handler];
    const auto newText = textOf (handler);
    const auto oldText = lastText[id];
    lastText[id] = newText;

    int start = 0, oldEnd = oldText.length(), newEnd = newText.length();

    if (isEditableText (handler))
    {
        while (start < oldEnd && start < newEnd && oldText[start] == newText[start])
            ++start;

        while (oldEnd > start && newEnd > start && oldText[oldEnd - 1] == newText[newEnd - 1])
        {
            --oldEnd;
            --newEnd;
        }
    }

    const auto send = [&] (const char* kind, const juce::String& part) {
        if (part.isEmpty())
            return;

        EventData data;
        data.detail = kind;
        data.detail1 = start;
        data.detail2 = part.length();
        data.anySignature = "s";
        data.putAny = [part] (DBusMessageIter* iter) { putString (iter, part); };
        emit (path, eventObject, "TextChanged", data);
    };

    send ("delete", oldText.substring (start, oldEnd));
    send ("insert", newText.substring (start, newEnd));
}

void AtspiBridge::internalEvent (const juce::AccessibilityHandler& handler, int event)
{
    if (event == elementDestroyed)
    {
        forget (handler);
        return;
    }

    if (! someoneListens() || answering)
        return;

    switch (event)
    {
        case focusChanged:
            focusMoved (handler);
            break;

        case windowOpened:
        case windowClosed:
        {
            const auto path = pathFor (&handler);
            const auto title = handler.getTitle();
            EventData data;
            data.anySignature = "s";
            data.putAny = [title] (DBusMessageIter* iter) { putString (iter, title); };
            emit (path, eventWindow, event == windowOpened ? "Create" : "Destroy", data);

            EventData child;
            child.detail = event == windowOpened ? "add" : "remove";
            child.detail1 = topLevelHandlers().indexOf (const_cast<juce::AccessibilityHandler*> (&handler));
            child.anySignature = "(so)";
            child.putAny = [this, path] (DBusMessageIter* iter) { putReference (iter, connection->getUniqueName(), path); };
            emit (rootPath, eventObject, "ChildrenChanged", child);
            break;
        }

        case elementCreated:
        {
            if (! handler.getComponent().isShowing())
                break;

            auto* parent = parentOf (handler);

            if (parent == nullptr)
                break;

            const auto path = pathFor (&handler);
            EventData child;
            child.detail = "add";
            child.detail1 = childrenOf (parent).indexOf (const_cast<juce::AccessibilityHandler*> (&handler));
            child.anySignature = "(so)";
            child.putAny = [this, path] (DBusMessageIter* iter) { putReference (iter, connection->getUniqueName(), path); };
            emit (pathFor (parent), eventObject, "ChildrenChanged", child);
            break;
        }

        case elementMovedOrResized:
        default:
            break;
    }
}

// The focus moved to a handler, or left it. The window it lies in becomes
// the active one, as a screen reader expects before any focus inside it.
void AtspiBridge::focusMoved (const juce::AccessibilityHandler& handler)
{
    const auto path = pathFor (&handler);
    const auto gained = handler.hasFocus (false);

    auto* active = activeTopLevel();
    const auto activePath = active != nullptr ? pathFor (active) : juce::String();

    if (activePath != activeWindowPath)
    {
        if (activeWindowPath.isNotEmpty() && handlerAt (activeWindowPath) != nullptr)
        {
            EventData deactivated;
            deactivated.anySignature = "s";
            deactivated.putAny = [] (DBusMessageIter* iter) { putString (iter, {}); };
            emit (activeWindowPath, eventWindow, "Deactivate", deactivated);

            EventData inactive;
            inactive.detail = "active";
            emit (activeWindowPath, eventObject, "StateChanged", inactive);
        }

        activeWindowPath = activePath;

        if (active != nullptr)
        {
            const auto title = active->getTitle();
            EventData activated;
            activated.anySignature = "s";
            activated.putAny = [title] (DBusMessageIter* iter) { putString (iter, title); };
            emit (activePath, eventWindow, "Activate", activated);

            EventData isActive;
            isActive.detail = "active";
            isActive.detail1 = 1;
            emit (activePath, eventObject, "StateChanged", isActive);
        }
    }

    if (gained)
    {
        if (focusedPath.isNotEmpty() && focusedPath != path && handlerAt (focusedPath) != nullptr)
        {
            EventData lost;
            lost.detail = "focused";
            emit (focusedPath, eventObject, "StateChanged", lost);
        }

        focusedPath = path;

        EventData focused;
        focused.detail = "focused";
        focused.detail1 = 1;
        emit (path, eventObject, "StateChanged", focused);

        if (hasText (handler))
            lastText[ids[&handler]] = textOf (handler);
    }
    else if (path == focusedPath)
    {
        focusedPath = {};
        EventData lost;
        lost.detail = "focused";
        emit (path, eventObject, "StateChanged", lost);
    }
}

void AtspiBridge::announcement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (! someoneListens())
        return;

    // Polite for low and medium, assertive for high, as AT-SPI numbers them.
    constexpr int polite = 1, assertive = 2;

    EventData data;
    data.detail1 = priority == juce::AccessibilityHandler::AnnouncementPriority::high ? assertive : polite;
    data.anySignature = "s";
    data.putAny = [text] (DBusMessageIter* iter) { putString (iter, text); };

    const auto path = activeWindowPath.isNotEmpty() ? activeWindowPath : juce::String (rootPath);
    emit (path, eventObject, "Announcement", data);
}

void AtspiBridge::forget (const juce::AccessibilityHandler& handler)
{
    const auto found = ids.find (&handler);

    if (found == ids.end())
        return;

    const auto id = found->second;
    const auto path = accessiblePathPrefix + juce::String (id);
    const auto parentPath = known[id].parentPath;

    ids.erase (found);
    known.erase (id);
    lastText.erase (id);

    if (focusedPath == path)
        focusedPath = {};

    if (activeWindowPath == path)
        activeWindowPath = {};

    if (! someoneListens())
        return;

    EventData defunct;
    defunct.detail = "defunct";
    defunct.detail1 = 1;
    emit (path, eventObject, "StateChanged", defunct);

    EventData child;
    child.detail = "remove";
    child.detail1 = -1;
    child.anySignature = "(so)";
    child.putAny = [this, path] (DBusMessageIter* iter) { putReference (iter, connection->getUniqueName(), path); };
    emit (parentPath, eventObject, "ChildrenChanged", child);
}
