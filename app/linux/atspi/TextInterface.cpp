/*
 * Answers a screen reader's calls about an object's text. textInterface() ties each D-Bus method
 * name to a function that reads its arguments from the message, looks up what it needs on the
 * handler and builds the reply. The words come from textOf, while caret, selection and character
 * areas need the handler's text interface, which may be null and is tested wherever it is used.
 * Nothing is kept between calls, so offsets are limited against the text as it is at that moment.
 * Areas and points pass through ScreenPixels on their way out and in.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"
#include "app/linux/atspi/ScreenPixels.h"

// org.a11y.atspi.Text: the words of a field, a label or a reading, read by
// character, by word or whole, and a field's caret and selection.
namespace atspi
{
    namespace
    {
        // Grows outwards from the offset until whitespace or an end of the text on both sides. In
        // "one two", offset 5 gives 4 to 7. Offset 3, the space, gives 0 to 3, because the
        // character before it belongs to a word. A space with another space or the start of the
        // text before it gives an empty range.
        juce::Range<int> wordAround (const juce::String& text, int offset)
        {
            const auto length = text.length();
            auto start = juce::jlimit (0, length, offset);
            auto end = start;

            while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
                --start;

            while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
                ++end;

            return { start, end };
        }

        // The parts a text is read in: a character, a word, or all of it
        // (for a line, a sentence or a paragraph of a one-line text).
        struct Boundary
        {
            bool character = false;
            bool word = false;

            juce::Range<int> around (const juce::String& text, int offset) const
            {
                const auto length = text.length();

                // character is tested before word; with neither set, the whole text is the part.
                if (character)
                {
                    // An offset at the length gives an empty range there, not the last character.
                    const auto at = juce::jlimit (0, length, offset);
                    return { at, juce::jmin (length, at + 1) };
                }

                if (word)
                    return wordAround (text, offset);

                return { 0, length };
            }
        };

        // The part at an offset, the one before it or the one after it.
        enum class Side
        {
            at,
            before,
            after
        };

        // Side::before looks up the part at the character just in front of the current one: in
        // "one two", offset 5 lies in 4 to 7, and offset 3 then gives 0 to 3. A part that already
        // starts at 0 has an empty range at 0 before it, and one that ends at the length has an
        // empty range at the length after it. So the whole text has nothing on either side.
        juce::Range<int> partOf (const juce::String& text, int offset, Boundary boundary, Side side)
        {
            const auto length = text.length();
            const auto range = boundary.around (text, offset);

            if (side == Side::before)
                return range.getStart() > 0 ? boundary.around (text, range.getStart() - 1) : juce::Range<int> (0, 0);

            if (side == Side::after)
                return range.getEnd() < length ? boundary.around (text, range.getEnd()) : juce::Range<int> (length, length);

            return range;
        }

        // The part asked for, (sii): its text, its start and its end. The
        // newer call names the part by a granularity, the older ones by a
        // boundary type.
        DBusMessage* replyPart (const Call& call, bool byGranularity, Side side)
        {
            dbus_int32_t offset = 0;
            dbus_uint32_t kind = 0;

            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &kind, DBUS_TYPE_INVALID))
                return invalidArguments (call.message);

            // The two enumerations number their kinds separately, so byGranularity decides which
            // one the kind is compared with. Both word boundaries are read as a plain word. A kind
            // that is neither character nor word leaves both flags false, which means the whole
            // text.
            const Boundary boundary { byGranularity ? kind == ATSPI_TEXT_GRANULARITY_CHAR : kind == ATSPI_TEXT_BOUNDARY_CHAR,
                                      byGranularity ? kind == ATSPI_TEXT_GRANULARITY_WORD
                                                    : (kind == ATSPI_TEXT_BOUNDARY_WORD_START || kind == ATSPI_TEXT_BOUNDARY_WORD_END) };
            const auto text = textOf (*call.handler);
            const auto range = partOf (text, offset, boundary, side);

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putString (iter, text.substring (range.getStart(), range.getEnd()));
                putInt (iter, range.getStart());
                putInt (iter, range.getEnd());
            });
        }

        DBusMessage* getStringAtOffset (const Call& call) { return replyPart (call, true, Side::at); }
        DBusMessage* getTextAtOffset (const Call& call) { return replyPart (call, false, Side::at); }
        DBusMessage* getTextBeforeOffset (const Call& call) { return replyPart (call, false, Side::before); }
        DBusMessage* getTextAfterOffset (const Call& call) { return replyPart (call, false, Side::after); }

        DBusMessage* getText (const Call& call)
        {
            int start = 0, end = 0;

            if (! readInts (call.message, start, end))
                return invalidArguments (call.message);

            const auto text = textOf (*call.handler);

            // A negative end, by convention -1, means up to the end of the text. start is then
            // limited against the corrected end, so start 3 with end 2 gives an empty text and not
            // a reversed range.
            if (end < 0 || end > text.length())
                end = text.length();

            start = juce::jlimit (0, end, start);
            return replyString (call.message, text.substring (start, end));
        }

        DBusMessage* getCharacterAtOffset (const Call& call)
        {
            int offset = 0;

            if (! readInt (call.message, offset))
                return invalidArguments (call.message);

            const auto text = textOf (*call.handler);
            // The character is sent as its code point; an offset outside the text gives 0 instead
            // of an error.
            return replyInt (call.message, juce::isPositiveAndBelow (offset, text.length()) ? (int) text[offset] : 0);
        }

        //==============================================================================
        DBusMessage* getNSelections (const Call& call)
        {
            auto* text = call.handler->getTextInterface();
            // The count is 0 or 1, as there is one selection at most. A bare caret is an empty
            // selection and counts as none.
            return replyInt (call.message, text != nullptr && ! text->getSelection().isEmpty() ? 1 : 0);
        }

        DBusMessage* getSelection (const Call& call)
        {
            auto* text = call.handler->getTextInterface();
            const auto selection = text != nullptr ? text->getSelection() : juce::Range<int>();

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putInt (iter, selection.getStart());
                putInt (iter, selection.getEnd());
            });
        }

        DBusMessage* setCaretOffset (const Call& call)
        {
            auto* text = call.handler->getTextInterface();
            int offset = 0;

            // Unlike the reading calls, a malformed message gets false here, the same answer as an
            // object that has no caret to move.
            if (text == nullptr || ! readInt (call.message, offset))
                return replyBool (call.message, false);

            // The caret is a selection without length, so moving it also drops what was selected.
            // The length itself is a valid place, after the last character.
            offset = juce::jlimit (0, textOf (*call.handler).length(), offset);
            text->setSelection ({ offset, offset });
            return replyBool (call.message, true);
        }

        // The only selection there is, the first, from a start to an end.
        DBusMessage* select (const Call& call, bool read, dbus_int32_t index, dbus_int32_t start, dbus_int32_t end)
        {
            auto* text = call.handler->getTextInterface();

            // read tells whether the caller could unpack its arguments; the numbers count only
            // when it is true.
            if (text == nullptr || ! read || index != 0)
                return replyBool (call.message, false);

            const auto length = textOf (*call.handler).length();
            // Each end is limited on its own. juce::Range doesn't run backwards: start 5 with end
            // 2 becomes an empty range at 5, which only places the caret.
            text->setSelection ({ juce::jlimit (0, length, (int) start), juce::jlimit (0, length, (int) end) });
            return replyBool (call.message, true);
        }

        DBusMessage* setSelection (const Call& call)
        {
            dbus_int32_t index = 0, start = 0, end = 0;
            const auto read = dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
            return select (call, read, index, start, end);
        }

        DBusMessage* addSelection (const Call& call)
        {
            dbus_int32_t start = 0, end = 0;
            const auto read = dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
            // With one selection to work on, adding means index 0, and the new range replaces what
            // was selected.
            return select (call, read, 0, start, end);
        }

        DBusMessage* removeSelection (const Call& call)
        {
            auto* text = call.handler->getTextInterface();

            if (text == nullptr)
                return replyBool (call.message, false);

            // Collapsing the selection to the caret clears it and leaves the insertion point where
            // it is.
            const auto caret = text->getTextInsertionOffset();
            text->setSelection ({ caret, caret });
            return replyBool (call.message, true);
        }

        //==============================================================================
        // The text has no attributes: one run of none over all of it.
        DBusMessage* getAttributeRun (const Call& call)
        {
            // Serves two method names and reads no arguments, so the run from 0 to the length is
            // the answer for every offset.
            const auto length = textOf (*call.handler).length();

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putEmptyDictionary (iter, "{ss}");
                putInt (iter, 0);
                putInt (iter, length);
            });
        }

        DBusMessage* getDefaultAttributes (const Call& call)
        {
            return replyWith (call.message, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "{ss}"); });
        }

        DBusMessage* getAttributeValue (const Call& call)
        {
            return replyString (call.message, {});
        }

        // The area of the characters from a start to an end, as four integers.
        DBusMessage* replyArea (const Call& call, int start, int end)
        {
            // The component's own bounds stand in when there is no text interface to measure
            // characters. Characters spread over several lines give several rectangles, and
            // getBounds takes the one around them all.
            auto area = call.handler->getComponent().getScreenBounds();

            if (auto* text = call.handler->getTextInterface())
                area = text->getTextBounds ({ start, end }).getBounds();

            area = toScreenPixels (area);

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putInt (iter, area.getX());
                putInt (iter, area.getY());
                putInt (iter, area.getWidth());
                putInt (iter, area.getHeight());
            });
        }

        DBusMessage* getCharacterExtents (const Call& call)
        {
            int start = 0;

            if (! readInt (call.message, start))
                return invalidArguments (call.message);

            const auto length = textOf (*call.handler).length();
            // Limiting start before adding 1 keeps the sum in range. At the length the range is
            // empty: in a text of 3 characters, offset 3 asks for the area of 3 to 3.
            start = juce::jlimit (0, length, start);
            return replyArea (call, start, juce::jmin (length, start + 1));
        }

        DBusMessage* getRangeExtents (const Call& call)
        {
            int start = 0, end = 0;

            if (! readRange (call.message, textOf (*call.handler).length(), start, end))
                return invalidArguments (call.message);

            return replyArea (call, start, end);
        }

        DBusMessage* getOffsetAtPoint (const Call& call)
        {
            dbus_int32_t x = 0, y = 0;
            dbus_uint32_t coordinates = 0;

            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
                return invalidArguments (call.message);

            auto* text = call.handler->getTextInterface();
            // -1 means no character. isOnAnyScreen has to come first: fromScreenPixels would
            // convert a pixel that lies on no display by the main display, and so return a point
            // for it all the same.
            return replyInt (call.message, text != nullptr && isOnAnyScreen (x, y) ? text->getOffsetAtPoint (fromScreenPixels ({ (int) x, (int) y })) : -1);
        }

        DBusMessage* getBoundedRanges (const Call& call)
        {
            return replyWith (call.message, [] (DBusMessageIter* iter) { putEmptyDictionary (iter, "(iisv)"); });
        }

        Properties propertiesOf (const Call& call)
        {
            const auto length = textOf (*call.handler).length();
            auto* text = call.handler->getTextInterface();
            const auto caret = text != nullptr ? text->getTextInsertionOffset() : 0;

            // The numbers are copied into the closures, so a list of properties describes the
            // moment it was made and doesn't follow later edits. Without a text interface the
            // caret is given as 0.
            Properties properties;
            properties.push_back (Property { "CharacterCount", "i", [length] (DBusMessageIter* i) { putInt (i, length); } });
            properties.push_back (Property { "CaretOffset", "i", [caret] (DBusMessageIter* i) { putInt (i, caret); } });
            return properties;
        }

        bool hasAnyText (const juce::AccessibilityHandler* handler)
        {
            return handler != nullptr && hasText (*handler);
        }
    }

    const Interface& textInterface()
    {
        // Both statics are built on first use and kept until the program ends, so the returned
        // reference stays valid. methods has to come before served, which is built from it.
        static const MethodTable methods { { "GetText", getText },
                                           { "GetCharacterAtOffset", getCharacterAtOffset },
                                           { "GetStringAtOffset", getStringAtOffset },
                                           { "GetTextAtOffset", getTextAtOffset },
                                           { "GetTextBeforeOffset", getTextBeforeOffset },
                                           { "GetTextAfterOffset", getTextAfterOffset },
                                           { "GetNSelections", getNSelections },
                                           { "GetSelection", getSelection },
                                           { "SetCaretOffset", setCaretOffset },
                                           { "SetSelection", setSelection },
                                           { "AddSelection", addSelection },
                                           { "RemoveSelection", removeSelection },
                                           { "GetAttributes", getAttributeRun },
                                           { "GetAttributeRun", getAttributeRun },
                                           { "GetDefaultAttributes", getDefaultAttributes },
                                           { "GetDefaultAttributeSet", getDefaultAttributes },
                                           { "GetAttributeValue", getAttributeValue },
                                           { "GetCharacterExtents", getCharacterExtents },
                                           { "GetRangeExtents", getRangeExtents },
                                           { "GetOffsetAtPoint", getOffsetAtPoint },
                                           { "GetBoundedRanges", getBoundedRanges },
                                           { "ScrollSubstringTo", refuse },
                                           { "ScrollSubstringToPoint", refuse } };

        static const Interface served { ATSPI_DBUS_INTERFACE_TEXT, hasAnyText, hasAnyText, methods, nullptr, propertiesOf };
        return served;
    }
}
