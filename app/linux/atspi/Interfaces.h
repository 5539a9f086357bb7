#pragma once

#include "app/linux/atspi/Interface.h"

// The AT-SPI interfaces the program serves, each in a file of its own.
namespace atspi
{
    const Interface& accessibleInterface();
    const Interface& applicationInterface();
    const Interface& componentInterface();
    const Interface& actionInterface();
    const Interface& valueInterface();
    const Interface& textInterface();
    const Interface& editableTextInterface();

    // D-Bus's properties of each of those.
    const Interface& propertiesInterface();

    // The interfaces of the objects, in the order an object lists them.
    const std::vector<const Interface*>& objectInterfaces();

    // The interface of that name that answers method calls to objects, or null.
    const Interface* interfaceNamed (const char* name);

    // The answer to a call to an object, by the interface the call names if
    // the object has it; "no such method" otherwise.
    DBusMessage* answer (const Call& call);

    // The application's cache of its tree, at a path of its own.
    constexpr auto cachePath = "/org/a11y/atspi/cache";
    const Interface& cacheInterface();
}
