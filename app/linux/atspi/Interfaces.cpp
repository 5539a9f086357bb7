/*
 * Routes a method call to the table that answers it: the call's interface name picks the
 * interface, that interface says whether it serves the object, and its table then picks the
 * member. Failing either of the first two steps, the caller gets the same "no such method" error.
 */
#include "app/linux/atspi/Interfaces.h"

#include "app/linux/atspi/Marshalling.h"

namespace atspi
{
    const std::vector<const Interface*>& objectInterfaces()
    {
        static const std::vector<const Interface*> interfaces { &accessibleInterface(),
                                                                &applicationInterface(),
                                                                &componentInterface(),
                                                                &actionInterface(),
                                                                &valueInterface(),
                                                                &textInterface(),
                                                                &editableTextInterface() };
        return interfaces;
    }

    const Interface* interfaceNamed (const char* name)
    {
        static const auto byName = [] {
            // The properties interface is added by hand because objectInterfaces() leaves it out.
            std::unordered_map<std::string_view, const Interface*> table { { propertiesInterface().name, &propertiesInterface() } };

            for (auto* each : objectInterfaces())
                table.emplace (each->name, each);

            return table;
        }();

        const auto found = byName.find (name);
        return found != byName.end() ? found->second : nullptr;
    }

    DBusMessage* answer (const Call& call)
    {
        const auto* interfaceName = dbus_message_get_interface (call.message);
        const auto* member = dbus_message_get_member (call.message);

        // D-Bus lets a call leave out its interface, which then reads as null; the lookup would
        // build a view from it.
        if (interfaceName == nullptr || member == nullptr)
            return unknownMethod (call.message);

        const auto* answerer = interfaceNamed (interfaceName);

        if (answerer == nullptr || ! answerer->answersFor (call.handler))
            return unknownMethod (call.message);

        return answerer->answer (call, member);
    }
}
