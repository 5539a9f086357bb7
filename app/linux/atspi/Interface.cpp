/*
 * Finds the function that answers a member name in an interface's table, falling back to the
 * interface's own answer or to an error when the table has none. The predicates are what an
 * interface plugs in to say which objects it serves, a null handler being the application.
 */
#include "app/linux/atspi/Interface.h"

#include "app/linux/atspi/Marshalling.h"

namespace atspi
{
    MethodTable::MethodTable (std::initializer_list<std::pair<const std::string_view, Answer>> table)
        : methods (table)
    {
    }

    Answer MethodTable::find (const char* member) const
    {
        // The keys are views, so the names must outlive the table, as literals do, and a null
        // member must not get here.
        const auto found = methods.find (member);
        return found != methods.end() ? found->second : nullptr;
    }

    DBusMessage* Interface::answer (const Call& call, const char* member) const
    {
        if (auto method = methods.find (member))
            return method (call);

        return unknownMember != nullptr ? unknownMember (call) : unknownMethod (call.message);
    }

    bool everyObject (const juce::AccessibilityHandler*)
    {
        return true;
    }

    bool theApplication (const juce::AccessibilityHandler* handler)
    {
        return handler == nullptr;
    }

    bool everyHandler (const juce::AccessibilityHandler* handler)
    {
        return handler != nullptr;
    }

    bool noObject (const juce::AccessibilityHandler*)
    {
        return false;
    }

    DBusMessage* refuse (const Call& call)
    {
        return replyBool (call.message, false);
    }
}
