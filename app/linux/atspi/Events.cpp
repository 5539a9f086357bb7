#include "app/linux/atspi/Events.h"

#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/Roles.h"

#include <utility>

namespace atspi
{
    namespace
    {
        constexpr auto eventObject = "org.a11y.atspi.Event.Object";
        constexpr auto eventWindow = "org.a11y.atspi.Event.Window";
    }

    // An event's arguments: its detail, two numbers and any value.
    struct Events::EventData
    {
        const char* detail = "";
        int detail1 = 0;
        int detail2 = 0;
        std::function<void (DBusMessageIter*)> putAny = [] (DBusMessageIter* iter) { putInt (iter, 0); };
        const char* anySignature = "i";

        static EventData withText (const juce::String& text)
        {
            EventData data;
            data.anySignature = "s";
            data.putAny = [text] (DBusMessageIter* iter) { putString (iter, text); };
            return data;
        }
    };

    Events::Events (Context& c, Send s)
        : context (c)
        , send (std::move (s))
    {
    }

    void Events::emit (const juce::String& path, const char* interfaceName, const char* member, const EventData& data)
    {
        auto* signal = dbus_message_new_signal (path.toRawUTF8(), interfaceName, member);
        DBusMessageIter iter;
        dbus_message_iter_init_append (signal, &iter);
        putString (&iter, data.detail);
        putInt (&iter, data.detail1);
        putInt (&iter, data.detail2);
        putContainer (&iter, DBUS_TYPE_VARIANT, data.anySignature, data.putAny);
        putEmptyDictionary (&iter, "{sv}");
        send (signal);
    }

    void Events::stateChanged (const juce::String& path, const char* state, bool isOn)
    {
        EventData data;
        data.detail = state;
        data.detail1 = isOn ? 1 : 0;
        emit (path, eventObject, "StateChanged", data);
    }

    void Events::childrenChanged (const juce::String& parentPath, const char* change, int index, const juce::String& childPath)
    {
        EventData child;
        child.detail = change;
        child.detail1 = index;
        child.anySignature = "(so)";
        child.putAny = [busName = context.busName, childPath] (DBusMessageIter* iter) { putReference (iter, busName, childPath); };
        emit (parentPath, eventObject, "ChildrenChanged", child);
    }

    //==============================================================================
    void Events::handlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event)
    {
        const auto path = context.tree.pathFor (&handler);

        switch (event)
        {
            case juce::AccessibilityEvent::valueChanged:
                valueChanged (handler, path);
                break;

            case juce::AccessibilityEvent::titleChanged:
                titleChanged (handler, path);
                break;

            // A field's text and caret matter once it has the focus: before
            // it, a field being set up would be heard instead of being entered.
            case juce::AccessibilityEvent::textChanged:
                if (handler.hasFocus (false))
                    textChanged (handler);

                break;

            case juce::AccessibilityEvent::textSelectionChanged:
                selectionChanged (handler, path);
                break;

            case juce::AccessibilityEvent::structureChanged:
            case juce::AccessibilityEvent::rowSelectionChanged:
            default:
                break;
        }
    }

    void Events::valueChanged (const juce::AccessibilityHandler& handler, const juce::String& path)
    {
        if (auto* value = numericValueOf (handler))
        {
            const auto current = value->getCurrentValue();
            EventData data;
            data.detail = "accessible-value";
            data.anySignature = "d";
            data.putAny = [current] (DBusMessageIter* iter) { putDouble (iter, current); };
            emit (path, eventObject, "PropertyChange", data);
        }
        else if (hasText (handler))
        {
            textChanged (handler);

            // Orca 43 speaks no text that changes without a key's cause, but
            // speaks a new description of the focused element: the words are
            // told that way too.
            if (path == focusedPath)
                describeAs (path, textOf (handler));
        }

        if (handler.getCurrentState().isCheckable())
            stateChanged (path, "checked", handler.getCurrentState().isChecked());
    }

    // The framework tells of a new title only; what an element says of
    // itself, its description, may have changed with it.
    void Events::titleChanged (const juce::AccessibilityHandler& handler, const juce::String& path)
    {
        const auto title = handler.getTitle();

        if (context.tree.retitle (handler, title))
        {
            auto data = EventData::withText (title);
            data.detail = "accessible-name";
            emit (path, eventObject, "PropertyChange", data);
        }

        describeAs (path, handler.getDescription());
    }

    void Events::selectionChanged (const juce::AccessibilityHandler& handler, const juce::String& path)
    {
        if (auto* text = handler.getTextInterface(); text != nullptr && handler.hasFocus (false))
        {
            EventData caret;
            caret.detail1 = text->getTextInsertionOffset();
            emit (path, eventObject, "TextCaretMoved", caret);
            emit (path, eventObject, "TextSelectionChanged", {});
        }
    }

    // A description is told as cleared and then set, so that a screen reader
    // that speaks only a description different from the last one it heard
    // speaks the same words told again.
    void Events::describeAs (const juce::String& path, const juce::String& words)
    {
        for (const auto& text : { juce::String(), words })
        {
            auto data = EventData::withText (text);
            data.detail = "accessible-description";
            emit (path, eventObject, "PropertyChange", data);

            if (words.isEmpty())
                break;
        }
    }

    // A screen reader is told a text's change as text deleted and text
    // inserted: in a field, the part that changed, so that typing is heard as
    // typing; a label's or a reading's words, whole, even when they are told
    // again unchanged.
    void Events::textChanged (const juce::AccessibilityHandler& handler)
    {
        const auto path = context.tree.pathFor (&handler);
        const auto newText = textOf (handler);
        const auto oldText = std::exchange (lastText[path], newText);

        int start = 0, oldEnd = oldText.length(), newEnd = newText.length();

        if (isEditableText (handler))
        {
            while (start < oldEnd && start < newEnd && oldText[start] == newText[start])
                ++start;

            while (oldEnd > start && newEnd > start && oldText[oldEnd - 1] == newText[newEnd - 1])
            {
                --oldEnd;
                --newEnd;
            }
        }

        const auto tell = [&] (const char* kind, const juce::String& part) {
            if (part.isEmpty())
                return;

            auto data = EventData::withText (part);
            data.detail = kind;
            data.detail1 = start;
            data.detail2 = part.length();
            emit (path, eventObject, "TextChanged", data);
        };

        tell ("delete", oldText.substring (start, oldEnd));
        tell ("insert", newText.substring (start, newEnd));
    }

    //==============================================================================
    void Events::internalEvent (const juce::AccessibilityHandler& handler, InternalEvent event)
    {
        switch (event)
        {
            case focusChanged:
                focusMoved (handler);
                break;

            case windowOpened:
            case windowClosed:
                windowOpenedOrClosed (handler, event == windowOpened);
                break;

            case elementCreated:
                elementShown (handler);
                break;

            case elementDestroyed:
            case elementMovedOrResized:
            default:
                break;
        }
    }

    void Events::windowOpenedOrClosed (const juce::AccessibilityHandler& handler, bool opened)
    {
        const auto path = context.tree.pathFor (&handler);
        emit (path, eventWindow, opened ? "Create" : "Destroy", EventData::withText (handler.getTitle()));

        const auto index = ObjectTree::topLevelHandlers().indexOf (const_cast<juce::AccessibilityHandler*> (&handler));
        childrenChanged (rootPath, opened ? "add" : "remove", index, path);
    }

    void Events::elementShown (const juce::AccessibilityHandler& handler)
    {
        if (! handler.getComponent().isShowing())
            return;

        auto* parent = ObjectTree::parentOf (handler);

        if (parent == nullptr)
            return;

        const auto path = context.tree.pathFor (&handler);
        const auto index = ObjectTree::childrenOf (parent).indexOf (const_cast<juce::AccessibilityHandler*> (&handler));
        childrenChanged (context.tree.pathFor (parent), "add", index, path);
    }

    // The focus moved to a handler, or left it. The window it lies in becomes
    // the active one, as a screen reader expects before any focus inside it.
    void Events::focusMoved (const juce::AccessibilityHandler& handler)
    {
        const auto path = context.tree.pathFor (&handler);
        const auto gained = handler.hasFocus (false);

        activate (ObjectTree::activeTopLevel());

        if (gained)
        {
            if (focusedPath.isNotEmpty() && focusedPath != path && context.tree.handlerAt (focusedPath) != nullptr)
                stateChanged (focusedPath, "focused", false);

            focusedPath = path;
            stateChanged (path, "focused", true);

            if (hasText (handler))
                lastText[path] = textOf (handler);
        }
        else if (path == focusedPath)
        {
            focusedPath = {};
            stateChanged (path, "focused", false);
        }
    }

    // The window that is active now, if another than before: the one before
    // is told deactivated, if it is still there, and this one activated.
    void Events::activate (juce::AccessibilityHandler* active)
    {
        const auto activePath = active != nullptr ? context.tree.pathFor (active) : juce::String();

        if (activePath == activeWindowPath)
            return;

        if (activeWindowPath.isNotEmpty() && context.tree.handlerAt (activeWindowPath) != nullptr)
        {
            emit (activeWindowPath, eventWindow, "Deactivate", EventData::withText ({}));
            stateChanged (activeWindowPath, "active", false);
        }

        activeWindowPath = activePath;

        if (active != nullptr)
        {
            emit (activePath, eventWindow, "Activate", EventData::withText (active->getTitle()));
            stateChanged (activePath, "active", true);
        }
    }

    void Events::announcement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
    {
        // Polite for low and medium, assertive for high, as AT-SPI numbers them.
        static constexpr int polite = 1, assertive = 2;

        auto data = EventData::withText (text);
        data.detail1 = priority == juce::AccessibilityHandler::AnnouncementPriority::high ? assertive : polite;

        const auto path = activeWindowPath.isNotEmpty() ? activeWindowPath : juce::String (rootPath);
        emit (path, eventObject, "Announcement", data);
    }

    //==============================================================================
    void Events::forget (const ObjectTree::Forgotten& forgotten)
    {
        lastText.erase (forgotten.path);

        if (focusedPath == forgotten.path)
            focusedPath = {};

        if (activeWindowPath == forgotten.path)
            activeWindowPath = {};
    }

    void Events::tellGone (const ObjectTree::Forgotten& forgotten)
    {
        stateChanged (forgotten.path, "defunct", true);
        childrenChanged (forgotten.parentPath, "remove", -1, forgotten.path);
    }

    void Events::clear()
    {
        lastText.clear();
        focusedPath = {};
        activeWindowPath = {};
    }
}
