#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"

#include <optional>

// org.freedesktop.DBus.Properties: the properties of each interface an
// object answers for, read and, for the few that can be, set.
namespace atspi
{
    namespace
    {
        struct Listed
        {
            const char* interfaceName;
            Property property;
        };

        // All of an object's properties, at their values when the call came.
        std::vector<Listed> listedFor (const Call& call)
        {
            // More than any object has, so that the list is made once.
            static constexpr size_t mostProperties = 32;
            std::vector<Listed> listed;
            listed.reserve (mostProperties);

            for (auto* each : objectInterfaces())
                if (each->propertiesOf != nullptr && each->answersFor (call.handler))
                    for (auto& property : each->propertiesOf (call))
                        listed.push_back ({ each->name, std::move (property) });

            return listed;
        }

        // What a call asks: an interface, then (but for GetAll) a property.
        struct Asked
        {
            std::vector<Listed> listed;
            DBusMessageIter arguments;
            juce::String interfaceName, propertyName;

            const Listed* find() const
            {
                for (const auto& each : listed)
                    if (interfaceName == each.interfaceName && propertyName == each.property.name)
                        return &each;

                return nullptr;
            }
        };

        bool readName (DBusMessageIter& arguments, juce::String& name)
        {
            if (dbus_message_iter_get_arg_type (&arguments) != DBUS_TYPE_STRING)
                return false;

            name = readString (&arguments);
            dbus_message_iter_next (&arguments);
            return true;
        }

        // The object's properties are listed before the call is read: a
        // parent's path is given as they are.
        std::optional<Asked> read (const Call& call, bool namesAProperty)
        {
            Asked asked { listedFor (call), {}, {}, {} };
            dbus_message_iter_init (call.message, &asked.arguments);

            if (! readName (asked.arguments, asked.interfaceName) || (namesAProperty && ! readName (asked.arguments, asked.propertyName)))
                return std::nullopt;

            return asked;
        }

        DBusMessage* getAll (const Call& call)
        {
            const auto asked = read (call, false);

            if (! asked.has_value())
                return invalidArguments (call.message);

            return replyWith (call.message, [&] (DBusMessageIter* out) {
                putContainer (out, DBUS_TYPE_ARRAY, "{sv}", [&] (DBusMessageIter* array) {
                    for (const auto& each : asked->listed)
                    {
                        if (asked->interfaceName != each.interfaceName)
                            continue;

                        putContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageIter* entry) {
                            putString (entry, each.property.name);
                            putContainer (entry, DBUS_TYPE_VARIANT, each.property.signature, each.property.put);
                        });
                    }
                });
            });
        }

        DBusMessage* get (const Call& call)
        {
            const auto asked = read (call, true);

            if (! asked.has_value())
                return invalidArguments (call.message);

            if (const auto* found = asked->find())
                return replyWith (call.message, [&] (DBusMessageIter* out) { putContainer (out, DBUS_TYPE_VARIANT, found->property.signature, found->property.put); });

            return errorReply (call.message, DBUS_ERROR_UNKNOWN_PROPERTY, "No such property here");
        }

        // A property is set only from a value of its own type; all that can
        // be set are of basic types.
        DBusMessage* set (const Call& call)
        {
            auto asked = read (call, true);

            if (! asked.has_value())
                return invalidArguments (call.message);

            if (dbus_message_iter_get_arg_type (&asked->arguments) != DBUS_TYPE_VARIANT)
                return invalidArguments (call.message);

            DBusMessageIter variant;
            dbus_message_iter_recurse (&asked->arguments, &variant);
            const auto* found = asked->find();

            if (found != nullptr && found->property.set != nullptr && dbus_message_iter_get_arg_type (&variant) == found->property.signature[0])
                return found->property.set (call.message, &variant);

            return errorReply (call.message, DBUS_ERROR_PROPERTY_READ_ONLY, "This property cannot be set");
        }

        // A member of no name here is still read as naming a property first.
        DBusMessage* unknownMember (const Call& call)
        {
            if (! read (call, true).has_value())
                return invalidArguments (call.message);

            return unknownMethod (call.message);
        }
    }

    const Interface& propertiesInterface()
    {
        static const MethodTable methods { { "GetAll", getAll }, { "Get", get }, { "Set", set } };
        static const Interface served { DBUS_INTERFACE_PROPERTIES, everyObject, noObject, methods, unknownMember };
        return served;
    }
}
