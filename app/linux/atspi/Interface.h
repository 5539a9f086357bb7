#pragma once

#include "app/linux/atspi/ObjectTree.h"

#include <dbus/dbus.h>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// How the bridge answers a method call: each AT-SPI interface it serves is
// a table from member names to functions that answer them, and the
// properties it shows. Message thread only.
namespace atspi
{
    constexpr auto toolkitName = "JUCE";

    // What answers need of the program's place on the accessibility bus.
    struct Context
    {
        ObjectTree tree;

        // The program's own unique name on the bus.
        juce::String busName;

        // The registry's desktop that the program is embedded in, and the
        // number the registry gave the program.
        juce::String desktopName, desktopPath;
        int applicationId = 0;
    };

    // One method call, and the object it was sent to: null for the
    // application at the root.
    struct Call
    {
        DBusMessage* message;
        juce::AccessibilityHandler* handler;
        Context& context;
    };

    // The reply to a call, which the caller sends.
    using Answer = DBusMessage* (*) (const Call& call);

    class MethodTable final
    {
    public:
        MethodTable (std::initializer_list<std::pair<const std::string_view, Answer>> methods);

        // The method of that member name, or null.
        Answer find (const char* member) const;

    private:
        std::unordered_map<std::string_view, Answer> methods;
    };

    // A property of an interface: its name, its D-Bus signature, how to
    // write its current value and, for the few that a client may set, how
    // to take a new one (of its own basic type) and reply.
    struct Property
    {
        const char* name;
        const char* signature;
        std::function<void (DBusMessageIter*)> put;
        std::function<DBusMessage*(DBusMessage* call, DBusMessageIter* newValue)> set = nullptr;
    };

    // Built by pushing each property, which moves it in: a list in braces
    // would copy every one, and a writer that holds strings is allocated
    // anew for each copy, on every call that reads properties.
    using Properties = std::vector<Property>;

    // One AT-SPI interface as the program serves it.
    struct Interface
    {
        const char* name;

        // Whether an object (null: the application) answers its methods and
        // shows its properties.
        bool (*answersFor) (const juce::AccessibilityHandler* handler);

        // Whether an object names it among its interfaces.
        bool (*isListedFor) (const juce::AccessibilityHandler* handler);

        const MethodTable& methods;

        // The answer to a member that the table lacks; "no such method" when
        // null.
        Answer unknownMember = nullptr;

        // Its properties, at their values now, for an object it answers for.
        Properties (*propertiesOf) (const Call& call) = nullptr;

        DBusMessage* answer (const Call& call, const char* member) const;
    };

    // Which objects an interface is for: all, the application only, or
    // every handler (all but the application).
    bool everyObject (const juce::AccessibilityHandler* handler);
    bool theApplication (const juce::AccessibilityHandler* handler);
    bool everyHandler (const juce::AccessibilityHandler* handler);
    bool noObject (const juce::AccessibilityHandler* handler);

    // The answer to a request the program declines (to move, resize or
    // scroll what it shows): false.
    DBusMessage* refuse (const Call& call);
}
