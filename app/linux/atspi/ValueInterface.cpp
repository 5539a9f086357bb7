/*
 * Serves an object's number, its range and its text as D-Bus properties; the method table is
 * empty. hasNumericValue decides which objects have the interface, and propertiesOf relies on that
 * answer. Reading uses values copied when the list is made, while writing CurrentValue goes
 * through setCurrentValue to the handler's value interface.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"

// org.a11y.atspi.Value: a number in a range, which has properties only.
namespace atspi
{
    namespace
    {
        DBusMessage* setCurrentValue (juce::AccessibilityValueInterface& value, DBusMessage* call, DBusMessageIter* newValue)
        {
            if (value.isReadOnly())
                return errorReply (call, DBUS_ERROR_PROPERTY_READ_ONLY, "This value is read-only");

            double number = 0.0;
            // The iterator must stand at a double, as the property's signature "d" says: this call
            // copies the raw value and converts nothing.
            dbus_message_iter_get_basic (newValue, &number);
            value.setValue (number);
            return dbus_message_new_method_return (call);
        }

        Properties propertiesOf (const Call& call)
        {
            auto* value = numericValueOf (*call.handler);
            // There is no null test here: the handler must be one for which hasNumericValue is
            // true.
            const auto range = value->getRange();
            const auto current = value->getCurrentValue();
            const auto text = value->getCurrentValueAsString();

            Properties properties;
            properties.push_back (Property { "MinimumValue", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getMinimumValue()); } });
            properties.push_back (Property { "MaximumValue", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getMaximumValue()); } });
            properties.push_back (Property { "MinimumIncrement", "d", [range] (DBusMessageIter* i) { putDouble (i, range.getInterval()); } });
            // The setter keeps the bare pointer, so the list must not outlive the handler. The
            // getter keeps a copy and still gives the old number after a set.
            properties.push_back (Property { "CurrentValue", "d", [current] (DBusMessageIter* i) { putDouble (i, current); }, [value] (DBusMessage* c, DBusMessageIter* v) { return setCurrentValue (*value, c, v); } });
            properties.push_back (Property { "Text", "s", [text] (DBusMessageIter* i) { putString (i, text); } });
            return properties;
        }

        bool hasNumericValue (const juce::AccessibilityHandler* handler)
        {
            return handler != nullptr && numericValueOf (*handler) != nullptr;
        }
    }

    const Interface& valueInterface()
    {
        static const MethodTable methods {};
        static const Interface served { ATSPI_DBUS_INTERFACE_VALUE, hasNumericValue, hasNumericValue, methods, nullptr, propertiesOf };
        return served;
    }
}
