/*
 * Lets a client change a field's text and move it through the system clipboard. Apart from
 * SetTextContents, each edit takes the field's current text, works out a start and an end in it,
 * and has replace write the whole new text back. Typing and pasting are replacements of an empty
 * range, while deleting and cutting put nothing in a range's place. CopyText leaves the field as
 * it is.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"

#include <limits>

// org.a11y.atspi.EditableText: a field's text, set, typed into, cut, copied
// and pasted by a client.
namespace atspi
{
    namespace
    {
        // Replaces a field's text, as it was when the call came, from a start
        // to an end.
        DBusMessage* replace (const Call& call, const juce::String& text, int start, int end, const juce::String& replacement)
        {
            // Needs a handler with a text interface, and 0 <= start <= end <= length. With
            // "abcdef", 2, 4 and "X", this sets "ab" + "X" + "ef", or "abXef".
            call.handler->getTextInterface()->setText (text.substring (0, start) + replacement + text.substring (end));
            return replyBool (call.message, true);
        }

        DBusMessage* setTextContents (const Call& call)
        {
            // libdbus points this into the message, which keeps ownership: it must not be freed,
            // nor used once the message is gone.
            const char* utf8 = nullptr;

            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_STRING, &utf8, DBUS_TYPE_INVALID))
                return invalidArguments (call.message);

            call.handler->getTextInterface()->setText (juce::CharPointer_UTF8 (utf8));
            return replyBool (call.message, true);
        }

        DBusMessage* insertText (const Call& call)
        {
            dbus_int32_t position = 0, count = 0;
            const char* utf8 = nullptr;

            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &position, DBUS_TYPE_STRING, &utf8, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID))
                return invalidArguments (call.message);

            const auto text = textOf (*call.handler);
            // A position outside the text is moved to its nearest end: in a text of 5, -1 inserts
            // at 0 and 99 at 5.
            const auto at = juce::jlimit (0, text.length(), (int) position);
            // A negative count takes the whole string. With "hello", 2 inserts "he", 0 nothing,
            // and -1 or 9 all of it.
            const auto inserted = juce::String (juce::CharPointer_UTF8 (utf8)).substring (0, count < 0 ? std::numeric_limits<int>::max() : (int) count);
            return replace (call, text, at, at, inserted);
        }

        DBusMessage* deleteText (const Call& call)
        {
            const auto text = textOf (*call.handler);
            int start = 0, end = 0;

            // The text is fetched first because the range is read against its length.
            if (! readRange (call.message, text.length(), start, end))
                return invalidArguments (call.message);

            return replace (call, text, start, end, {});
        }

        DBusMessage* cutText (const Call& call)
        {
            const auto text = textOf (*call.handler);
            int start = 0, end = 0;

            if (! readRange (call.message, text.length(), start, end))
                return invalidArguments (call.message);

            // Copied from the text taken above, before the field loses it.
            juce::SystemClipboard::copyTextToClipboard (text.substring (start, end));
            return replace (call, text, start, end, {});
        }

        DBusMessage* copyText (const Call& call)
        {
            int start = 0, end = 0;

            if (! readInts (call.message, start, end))
                return invalidArguments (call.message);

            const auto text = textOf (*call.handler);
            // Both ends are limited here: in a text of 5, 2 to 50 copies 2 to 5. A start at or
            // after the end yields an empty string, and that is what is copied.
            juce::SystemClipboard::copyTextToClipboard (text.substring (juce::jlimit (0, text.length(), start), juce::jlimit (0, text.length(), end)));
            // An empty reply, where the editing methods here answer with a bool.
            return dbus_message_new_method_return (call.message);
        }

        DBusMessage* pasteText (const Call& call)
        {
            int position = 0;

            if (! readInt (call.message, position))
                return invalidArguments (call.message);

            const auto text = textOf (*call.handler);
            const auto at = juce::jlimit (0, text.length(), position);
            // With no text on the clipboard the field is set to the same text again, and the
            // answer is still true.
            return replace (call, text, at, at, juce::SystemClipboard::getTextFromClipboard());
        }

        bool isAField (const juce::AccessibilityHandler* handler)
        {
            // The null test must come first, as the handler is dereferenced after it.
            return handler != nullptr && isEditableText (*handler);
        }
    }

    const Interface& editableTextInterface()
    {
        static const MethodTable methods { { "SetTextContents", setTextContents },
                                           { "InsertText", insertText },
                                           { "DeleteText", deleteText },
                                           { "CutText", cutText },
                                           { "CopyText", copyText },
                                           { "PasteText", pasteText } };

        static const Interface served { ATSPI_DBUS_INTERFACE_EDITABLE_TEXT, isAField, isAField, methods };
        return served;
    }
}
