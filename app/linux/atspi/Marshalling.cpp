/*
 * Wraps libdbus's iterators so that the rest of the bridge can write and read values without
 * handling D-Bus's types. The put functions append at an iterator and nest through putContainer;
 * the reply functions make a message, fill it with them and hand it to the caller, who then owns
 * it. The read functions check argument types and report a mismatch as false, except readString,
 * whose iterator must already stand on a string.
 */
#include "app/linux/atspi/Marshalling.h"

#include <cstdlib>

namespace atspi
{
    void putString (DBusMessageIter* iter, const juce::String& text)
    {
        // libdbus wants the address of the pointer, not the pointer itself, and copies the
        // characters while appending, so they need to last only for this call.
        const char* utf8 = text.toRawUTF8();
        dbus_message_iter_append_basic (iter, DBUS_TYPE_STRING, &utf8);
    }

    void putInt (DBusMessageIter* iter, int value)
    {
        const dbus_int32_t number = value;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_INT32, &number);
    }

    void putUnsigned (DBusMessageIter* iter, juce::uint32 value)
    {
        const dbus_uint32_t number = value;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_UINT32, &number);
    }

    void putBool (DBusMessageIter* iter, bool value)
    {
        // D-Bus's boolean is 32 bits wide and libdbus reads that many from the address, so a
        // one-byte bool cannot be passed directly.
        const dbus_bool_t flag = value ? TRUE : FALSE;
        dbus_message_iter_append_basic (iter, DBUS_TYPE_BOOLEAN, &flag);
    }

    void putDouble (DBusMessageIter* iter, double value)
    {
        dbus_message_iter_append_basic (iter, DBUS_TYPE_DOUBLE, &value);
    }

    void putReference (DBusMessageIter* iter, const juce::String& busName, const juce::String& path)
    {
        // A struct takes no signature when it is opened; libdbus works it out from what is
        // appended.
        putContainer (iter, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* inner) {
            putString (inner, busName);
            const char* utf8 = path.toRawUTF8();
            dbus_message_iter_append_basic (inner, DBUS_TYPE_OBJECT_PATH, &utf8);
        });
    }

    void putEmptyDictionary (DBusMessageIter* iter, const char* entrySignature)
    {
        // The signature is needed even with no entries, since the element type is part of the
        // message.
        putContainer (iter, DBUS_TYPE_ARRAY, entrySignature, [] (DBusMessageIter*) {});
    }

    void putExtents (DBusMessageIter* iter, juce::Rectangle<int> area)
    {
        putContainer (iter, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter* inner) {
            putInt (inner, area.getX());
            putInt (inner, area.getY());
            putInt (inner, area.getWidth());
            putInt (inner, area.getHeight());
        });
    }

    //==============================================================================
    DBusMessage* errorReply (DBusMessage* call, const char* name, const char* text)
    {
        return dbus_message_new_error (call, name, text);
    }

    DBusMessage* unknownMethod (DBusMessage* call)
    {
        return errorReply (call, DBUS_ERROR_UNKNOWN_METHOD, "No such method here");
    }

    DBusMessage* invalidArguments (DBusMessage* call)
    {
        return errorReply (call, DBUS_ERROR_INVALID_ARGS, "Invalid arguments");
    }

    DBusMessage* replyBool (DBusMessage* call, bool value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putBool (iter, value); });
    }

    DBusMessage* replyInt (DBusMessage* call, int value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putInt (iter, value); });
    }

    DBusMessage* replyString (DBusMessage* call, const juce::String& value)
    {
        return replyWith (call, [&] (DBusMessageIter* iter) { putString (iter, value); });
    }

    //==============================================================================
    bool readInt (DBusMessage* call, int& value)
    {
        DBusMessageIter iter;

        if (! dbus_message_iter_init (call, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_INT32)
            return false;

        dbus_int32_t number = 0;
        dbus_message_iter_get_basic (&iter, &number);
        value = number;
        return true;
    }

    bool readInts (DBusMessage* call, int& first, int& second)
    {
        // Read into locals first, so that the caller's values stay as they were when the arguments
        // do not fit.
        dbus_int32_t a = 0, b = 0;

        if (! dbus_message_get_args (call, nullptr, DBUS_TYPE_INT32, &a, DBUS_TYPE_INT32, &b, DBUS_TYPE_INVALID))
            return false;

        first = a;
        second = b;
        return true;
    }

    bool readRange (DBusMessage* call, int length, int& start, int& end)
    {
        if (! readInts (call, start, end))
            return false;

        // The start is limited first because it is the lower bound for the end. In a text of 10,
        // -2 and 50 become 0 and 10, while 7 and 3 become 7 and 7, an empty range.
        start = juce::jlimit (0, length, start);
        end = juce::jlimit (start, length, end);
        return true;
    }

    juce::String readString (DBusMessageIter* iter)
    {
        const char* utf8 = nullptr;
        dbus_message_iter_get_basic (iter, &utf8);
        // The explicit UTF-8 pointer matters: JUCE's constructor from a plain char pointer expects
        // ASCII.
        return juce::String (juce::CharPointer_UTF8 (utf8 != nullptr ? utf8 : ""));
    }

    bool isOnAnyScreen (dbus_int32_t x, dbus_int32_t y)
    {
        static constexpr dbus_int32_t farthestCoordinate = 1 << 20;
        // Widened before abs, since the lowest 32-bit integer has no positive counterpart in 32
        // bits. The limit is 1048576 either way, and a point exactly on it still passes.
        return std::abs ((juce::int64) x) <= farthestCoordinate && std::abs ((juce::int64) y) <= farthestCoordinate;
    }
}
