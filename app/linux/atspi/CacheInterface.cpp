#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"

// org.a11y.atspi.Cache: clients ask each new application for a cache of its
// whole tree first; the tree is small and changes as the framework makes its
// handlers, so none is offered, and clients ask for each object as they go.
namespace atspi
{
    namespace
    {
        DBusMessage* getItems (const Call& call)
        {
            return replyWith (call.message, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "((so)(so)(so)iiassusau)"); });
        }
    }

    const Interface& cacheInterface()
    {
        static const MethodTable methods { { "GetItems", getItems } };
        static const Interface served { ATSPI_DBUS_INTERFACE_CACHE, everyObject, everyObject, methods };
        return served;
    }
}
