/*
 * Answers the questions that assistive programs ask over D-Bus about one object: its parent and
 * children, its role and states, its name and other texts. Each method gets a Call, looks up what
 * it needs through call.handler and the object tree, and returns a reply written by callbacks that
 * fill in the message piece by piece. A null handler stands for the application itself, the root
 * above the windows' objects. Objects are given out as references, a bus name with a path, and the
 * context's tree supplies the paths. The table at the end joins the methods and the property list
 * into the one Interface that is served.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"

// org.a11y.atspi.Accessible: what every object is, and where it stands in
// the tree.
namespace atspi
{
    namespace
    {
        DBusMessage* getChildren (const Call& call)
        {
            const auto children = ObjectTree::childrenOf (call.handler);

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putContainer (iter, DBUS_TYPE_ARRAY, "(so)", [&] (DBusMessageIter* array) {
                    for (auto* child : children)
                        putReference (array, call.context.busName, call.context.tree.pathFor (child));
                });
            });
        }

        DBusMessage* getChildAtIndex (const Call& call)
        {
            // Stays -1 unless the message supplies a number; a message without a readable integer
            // gets an error reply instead of an answer.
            int index = -1;

            if (! readInt (call.message, index))
                return invalidArguments (call.message);

            const auto children = ObjectTree::childrenOf (call.handler);
            // An index outside the list is not an error: with three children, 2 gives the last
            // one, while 3 and -1 both give the null path.
            const auto path = juce::isPositiveAndBelow (index, children.size()) ? call.context.tree.pathFor (children[index]) : juce::String (nullPath);
            return replyWith (call.message, [&] (DBusMessageIter* iter) { putReference (iter, call.context.busName, path); });
        }

        DBusMessage* getIndexInParent (const Call& call)
        {
            // Must come before the handler is dereferenced below; the application has no place in
            // a parent's list here, hence -1.
            if (call.handler == nullptr)
                return replyInt (call.message, -1);

            // Searches the same list that getChildren and getChildAtIndex serve, so the index
            // given here leads back to this object. indexOf gives -1 if the object is not in its
            // parent's list.
            return replyInt (call.message, ObjectTree::childrenOf (ObjectTree::parentOf (*call.handler)).indexOf (call.handler));
        }

        DBusMessage* getRelationSet (const Call& call)
        {
            // No relations are reported. The entry type, a number with an array of references, is
            // still needed, as D-Bus arrays carry their element type even when empty.
            return replyWith (call.message, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "(ua(so))"); });
        }

        DBusMessage* getRole (const Call& call)
        {
            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putUnsigned (iter, call.handler == nullptr ? (juce::uint32) ATSPI_ROLE_APPLICATION : (juce::uint32) roleOf (*call.handler).role);
            });
        }

        DBusMessage* getRoleName (const Call& call)
        {
            return replyString (call.message, call.handler == nullptr ? "application" : roleOf (*call.handler).name);
        }

        DBusMessage* getState (const Call& call)
        {
            // The application has no handler to ask, so it answers with a default StateSet. The
            // set goes out as an array of unsigned words.
            const auto states = call.handler != nullptr ? statesOf (*call.handler) : StateSet {};

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putContainer (iter, DBUS_TYPE_ARRAY, "u", [&] (DBusMessageIter* array) {
                    for (const auto word : states)
                        putUnsigned (array, word);
                });
            });
        }

        DBusMessage* getAttributes (const Call& call)
        {
            return replyWith (call.message, [] (DBusMessageIter* iter) {
                putContainer (iter, DBUS_TYPE_ARRAY, "{ss}", [] (DBusMessageIter* array) {
                    // libdbus takes no content signature for a dictionary entry, hence the null;
                    // the array around it has already declared "{ss}".
                    putContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [] (DBusMessageIter* entry) {
                        putString (entry, "toolkit");
                        putString (entry, toolkitName);
                    });
                });
            });
        }

        DBusMessage* getApplication (const Call& call)
        {
            // Whatever object is asked, the answer is the root, since all of them belong to this
            // one application.
            return replyWith (call.message, [&] (DBusMessageIter* iter) { putReference (iter, call.context.busName, rootPath); });
        }

        DBusMessage* getInterfaces (const Call& call)
        {
            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putContainer (iter, DBUS_TYPE_ARRAY, "s", [&] (DBusMessageIter* array) {
                    // The list depends on the object: each interface decides for itself whether it
                    // is listed for this handler, null included.
                    for (auto* each : objectInterfaces())
                        if (each->isListedFor (call.handler))
                            putString (array, each->name);
                });
            });
        }

        //==============================================================================
        juce::String nameOf (const juce::AccessibilityHandler* handler)
        {
            if (handler != nullptr)
                return handler->getTitle();

            // There may be no application object, in which case the name is empty.
            auto* application = juce::JUCEApplicationBase::getInstance();
            return application != nullptr ? application->getApplicationName() : juce::String();
        }

        // The application's parent is the registry's desktop, once it has
        // been embedded there.
        Property parentProperty (const Call& call)
        {
            auto& context = call.context;
            // An object's parent lies in this program, so its path goes with our own bus name; the
            // application's parent lies in another process and needs the desktop's name and path.
            const auto path = call.handler == nullptr ? context.desktopPath : context.tree.pathFor (ObjectTree::parentOf (*call.handler));
            const auto name = call.handler == nullptr ? context.desktopName : context.busName;

            // Name and path are captured by value because the writer runs after this function has
            // returned. Until the desktop is known, the registry's name and the null path stand
            // in, each checked on its own.
            return { "Parent", "(so)", [name, path] (DBusMessageIter* i) {
                        putReference (i, name.isEmpty() ? juce::String (ATSPI_DBUS_NAME_REGISTRY) : name, path.isEmpty() ? juce::String (nullPath) : path);
                    } };
        }

        Properties propertiesOf (const Call& call)
        {
            // Title, parent and child count are worked out now and copied into their writers.
            // Description, identifier and help text are read only when their writers run, through
            // the captured pointer, so those must run while the handler still exists.
            auto* handler = call.handler;
            const auto title = nameOf (handler);
            auto parent = parentProperty (call);
            const auto childCount = ObjectTree::childrenOf (handler).size();

            Properties properties;
            properties.push_back (Property { "Name", "s", [title] (DBusMessageIter* i) { putString (i, title); } });
            properties.push_back (Property { "Description", "s", [handler] (DBusMessageIter* i) { putString (i, handler != nullptr ? handler->getDescription() : juce::String()); } });
            properties.push_back (std::move (parent));
            properties.push_back (Property { "ChildCount", "i", [childCount] (DBusMessageIter* i) { putInt (i, childCount); } });
            properties.push_back (Property { "Locale", "s", [] (DBusMessageIter* i) { putString (i, juce::SystemStats::getUserLanguage()); } });
            properties.push_back (Property { "AccessibleId", "s", [handler] (DBusMessageIter* i) { putString (i, handler != nullptr ? handler->getComponent().getComponentID() : juce::String()); } });
            properties.push_back (Property { "HelpText", "s", [handler] (DBusMessageIter* i) { putString (i, handler != nullptr ? handler->getHelp() : juce::String()); } });
            return properties;
        }
    }

    const Interface& accessibleInterface()
    {
        // Built once, on the first call, and kept for the life of the program, so the returned
        // reference stays valid. Both role name methods share one function and give the same text.
        static const MethodTable methods { { "GetChildren", getChildren },
                                           { "GetChildAtIndex", getChildAtIndex },
                                           { "GetIndexInParent", getIndexInParent },
                                           { "GetRelationSet", getRelationSet },
                                           { "GetRole", getRole },
                                           { "GetRoleName", getRoleName },
                                           { "GetLocalizedRoleName", getRoleName },
                                           { "GetState", getState },
                                           { "GetAttributes", getAttributes },
                                           { "GetApplication", getApplication },
                                           { "GetInterfaces", getInterfaces } };

        static const Interface served { ATSPI_DBUS_INTERFACE_ACCESSIBLE, everyObject, everyObject, methods, nullptr, propertiesOf };
        return served;
    }
}
