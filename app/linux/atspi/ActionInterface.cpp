/*
 * Tells a client which actions an object offers and runs the one it picks. The list is asked of
 * actionsOf again on each call, so an index means a place in the list as it stands at that moment.
 * Calls that name an action go through readIndex, which keeps a malformed message apart from an
 * index out of range. actionInterface() ties these handlers, the fallback for other members and
 * the action count into one Interface.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"

#include <optional>

// org.a11y.atspi.Action: what a screen reader can do with an object.
namespace atspi
{
    namespace
    {
        DBusMessage* getActions (const Call& call)
        {
            const auto actions = actionsOf (*call.handler);

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putContainer (iter, DBUS_TYPE_ARRAY, "(sss)", [&] (DBusMessageIter* array) {
                    // An entry's place in this array is the index that GetName and DoAction take,
                    // so the order of actionsOf has to be kept.
                    for (const auto& action : actions)
                        putContainer (array, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* entry) {
                            putString (entry, action.name);
                            // The two strings with nothing to tell are still written, as each
                            // struct must match the declared (sss).
                            putString (entry, {});
                            putString (entry, {});
                        });
                });
            });
        }

        // Every other method names an action by its index, its only argument.
        struct IndexedAction
        {
            // Held together with the index, so that both the range check and the lookup use the
            // same list.
            juce::Array<ActionName> actions;
            int index = -1;

            bool isValid() const { return juce::isPositiveAndBelow (index, actions.size()); }
            // Call only when isValid() holds: with three actions, 0 to 2 can be looked up, but -1
            // and 3 cannot.
            const ActionName& action() const { return actions.getReference (index); }
        };

        // Empty only when no int can be read from the message; an index out of range is still
        // returned, and callers test it with isValid().
        std::optional<IndexedAction> readIndex (const Call& call)
        {
            IndexedAction asked { actionsOf (*call.handler) };

            if (! readInt (call.message, asked.index))
                return std::nullopt;

            return asked;
        }

        DBusMessage* getName (const Call& call)
        {
            const auto asked = readIndex (call);

            if (! asked.has_value())
                return invalidArguments (call.message);

            // An index out of range gets an empty name, not an error.
            return replyString (call.message, asked->isValid() ? asked->action().name : "");
        }

        // Serves both GetDescription and GetKeyBinding. The index is read only to refuse a
        // malformed call, and its range makes no difference to the answer.
        DBusMessage* getEmptyString (const Call& call)
        {
            if (! readIndex (call).has_value())
                return invalidArguments (call.message);

            return replyString (call.message, {});
        }

        // Invoked after the reply: an action may open a modal window or a
        // menu, which must not run inside the bus's dispatch.
        DBusMessage* doAction (const Call& call)
        {
            const auto asked = readIndex (call);

            if (! asked.has_value())
                return invalidArguments (call.message);

            if (! asked->isValid())
                return replyBool (call.message, false);

            const auto type = asked->action().type;
            // The component may be deleted before the queued call runs, which turns this pointer
            // null. The handler is looked up again at that time, since a component can be given a
            // new one.
            juce::Component::SafePointer<juce::Component> target (&call.handler->getComponent());

            juce::MessageManager::callAsync ([target, type] {
                if (target != nullptr)
                    if (auto* current = target->getAccessibilityHandler())
                        current->getActions().invoke (type);
            });

            // True says that the action was queued, not that it has run.
            return replyBool (call.message, true);
        }

        // A member of no name here is still read as naming an action first.
        DBusMessage* unknownMember (const Call& call)
        {
            // A call with no readable index therefore gets the invalid arguments error, even
            // though its member is unknown too.
            if (! readIndex (call).has_value())
                return invalidArguments (call.message);

            return unknownMethod (call.message);
        }

        Properties propertiesOf (const Call& call)
        {
            const auto actionCount = actionsOf (*call.handler).size();
            Properties properties;
            // The count is captured by value, so the property does not depend on this call's
            // handler when it is written.
            properties.push_back (Property { "NActions", "i", [actionCount] (DBusMessageIter* i) { putInt (i, actionCount); } });
            return properties;
        }

        bool hasActions (const juce::AccessibilityHandler* handler)
        {
            return handler != nullptr && ! actionsOf (*handler).isEmpty();
        }
    }

    const Interface& actionInterface()
    {
        static const MethodTable methods { { "GetActions", getActions },
                                           { "GetName", getName },
                                           { "GetLocalizedName", getName },
                                           { "GetDescription", getEmptyString },
                                           { "GetKeyBinding", getEmptyString },
                                           { "DoAction", doAction } };

        static const Interface served { ATSPI_DBUS_INTERFACE_ACTION, everyHandler, hasActions, methods, unknownMember, propertiesOf };
        return served;
    }
}
