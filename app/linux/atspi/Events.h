#pragma once

#include "app/linux/atspi/Interface.h"

#include <functional>
#include <map>

namespace atspi
{
    // The order of the codes that the framework's Linux hook passes.
    enum InternalEvent
    {
        elementCreated,
        elementDestroyed,
        elementMovedOrResized,
        focusChanged,
        windowOpened,
        windowClosed
    };

    // The signals that tell a screen reader what changed: the focus and the
    // active window, values, names, descriptions and texts, windows and
    // children that come and go. The bridge tells them only while some
    // client listens. Message thread only.
    class Events final
    {
    public:
        // Sends a signal, and takes it.
        using Send = std::function<void (DBusMessage* signal)>;

        Events (Context& context, Send send);

        void handlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event);
        void internalEvent (const juce::AccessibilityHandler& handler, InternalEvent event);
        void announcement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);

        // A handler that the tree forgot is no longer focused, active or
        // remembered; a listener is told that it is gone.
        void forget (const ObjectTree::Forgotten& forgotten);
        void tellGone (const ObjectTree::Forgotten& forgotten);

        // Forgets the focus, the active window and every text.
        void clear();

    private:
        struct EventData;
        void emit (const juce::String& path, const char* interfaceName, const char* member, const EventData& data);

        void valueChanged (const juce::AccessibilityHandler& handler, const juce::String& path);
        void titleChanged (const juce::AccessibilityHandler& handler, const juce::String& path);
        void selectionChanged (const juce::AccessibilityHandler& handler, const juce::String& path);
        void textChanged (const juce::AccessibilityHandler& handler);
        void describeAs (const juce::String& path, const juce::String& words);

        void focusMoved (const juce::AccessibilityHandler& handler);
        void activate (juce::AccessibilityHandler* active);
        void windowOpenedOrClosed (const juce::AccessibilityHandler& handler, bool opened);
        void elementShown (const juce::AccessibilityHandler& handler);
        void childrenChanged (const juce::String& parentPath, const char* change, int index, const juce::String& childPath);
        void stateChanged (const juce::String& path, const char* state, bool isOn);

        Context& context;
        Send send;
        std::map<juce::String, juce::String> lastText;
        juce::String focusedPath, activeWindowPath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Events)
    };
}
