#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dbus/dbus.h>

// Reading a call's arguments and writing its reply, in D-Bus's types, for
// every part of the accessibility bridge. Message thread only.
namespace atspi
{
    void putString (DBusMessageIter* iter, const juce::String& text);
    void putInt (DBusMessageIter* iter, int value);
    void putUnsigned (DBusMessageIter* iter, juce::uint32 value);
    void putBool (DBusMessageIter* iter, bool value);
    void putDouble (DBusMessageIter* iter, double value);

    // A struct, an array, a dictionary entry or a variant, filled by a
    // function given the container's own iterator.
    template <typename Fill>
    void putContainer (DBusMessageIter* iter, int type, const char* signature, Fill&& fill)
    {
        DBusMessageIter inner;
        dbus_message_iter_open_container (iter, type, signature, &inner);
        fill (&inner);
        dbus_message_iter_close_container (iter, &inner);
    }

    // An object on the bus, (so): its bus name and its path.
    void putReference (DBusMessageIter* iter, const juce::String& busName, const juce::String& path);
    void putEmptyDictionary (DBusMessageIter* iter, const char* entrySignature);

    // A rectangle as AT-SPI's extents, (iiii).
    void putExtents (DBusMessageIter* iter, juce::Rectangle<int> area);

    //==============================================================================
    DBusMessage* errorReply (DBusMessage* call, const char* name, const char* text);
    DBusMessage* unknownMethod (DBusMessage* call);
    DBusMessage* invalidArguments (DBusMessage* call);

    // A reply to a call, filled by a function given the reply's iterator.
    template <typename Fill>
    DBusMessage* replyWith (DBusMessage* call, Fill&& fill)
    {
        auto* reply = dbus_message_new_method_return (call);
        DBusMessageIter iter;
        dbus_message_iter_init_append (reply, &iter);
        fill (&iter);
        return reply;
    }

    DBusMessage* replyBool (DBusMessage* call, bool value);
    DBusMessage* replyInt (DBusMessage* call, int value);
    DBusMessage* replyString (DBusMessage* call, const juce::String& value);

    //==============================================================================
    // A call's first argument, or its first two, as 32-bit integers; false
    // when it has no such arguments.
    bool readInt (DBusMessage* call, int& value);
    bool readInts (DBusMessage* call, int& first, int& second);

    // A call's first two arguments as the range from a start to an end in a
    // text of that length: the start within 0..length, the end within
    // start..length; false when it has no such arguments.
    bool readRange (DBusMessage* call, int length, int& start, int& end);

    // The string at an iterator that stands on one.
    juce::String readString (DBusMessageIter* iter);

    // Whether a point from the bus can be on a screen at all: no screen is a
    // million pixels across, so one beyond that is outside everything, and
    // the arithmetic on the others cannot overflow.
    bool isOnAnyScreen (dbus_int32_t x, dbus_int32_t y);
}
