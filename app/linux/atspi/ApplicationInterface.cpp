/*
 * Describes the running program to the accessibility bus: its locale, toolkit and versions, and
 * the number it was given. That number is the one piece of state here; it lives in the Context,
 * where setId stores it and the Id property reads it back.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"

// org.a11y.atspi.Application: the program itself, at the root.
namespace atspi
{
    namespace
    {
        constexpr auto atspiVersion = "2.1";

        DBusMessage* getLocale (const Call& call)
        {
            return replyString (call.message, juce::SystemStats::getUserLanguage());
        }

        // The registry numbers each application it embeds.
        DBusMessage* setId (Context& context, DBusMessage* call, DBusMessageIter* newValue)
        {
            dbus_int32_t id = 0;
            // Copies the raw value without converting it, so the iterator must already stand on an
            // int32.
            dbus_message_iter_get_basic (newValue, &id);
            context.applicationId = id;
            return dbus_message_new_method_return (call);
        }

        Properties propertiesOf (const Call& call)
        {
            auto& context = call.context;

            Properties properties;
            properties.push_back (Property { "ToolkitName", "s", [] (DBusMessageIter* i) { putString (i, toolkitName); } });
            properties.push_back (Property { "Version", "s", [] (DBusMessageIter* i) { putString (i, juce::SystemStats::getJUCEVersion()); } });
            properties.push_back (Property { "AtspiVersion", "s", [] (DBusMessageIter* i) { putString (i, atspiVersion); } });
            // Id is the only property here with a setter. Both lambdas hold the context by
            // reference, so it must outlive them.
            properties.push_back (Property { "Id", "i", [&context] (DBusMessageIter* i) { putInt (i, context.applicationId); }, [&context] (DBusMessage* c, DBusMessageIter* v) { return setId (context, c, v); } });
            return properties;
        }
    }

    const Interface& applicationInterface()
    {
        static const MethodTable methods { { "GetLocale", getLocale } };
        // The null fills the place where an interface may give its own handler for unknown
        // members.
        static const Interface served { ATSPI_DBUS_INTERFACE_APPLICATION, theApplication, theApplication, methods, nullptr, propertiesOf };
        return served;
    }
}
