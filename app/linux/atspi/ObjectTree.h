#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atspi/atspi-constants.h>

#include <map>
#include <optional>

namespace atspi
{
    constexpr auto accessiblePathPrefix = "/org/a11y/atspi/accessible/";
    constexpr auto rootPath = ATSPI_DBUS_PATH_ROOT;
    constexpr auto nullPath = ATSPI_DBUS_PATH_NULL;

    // The program's objects on the bus: the application at the root, its
    // visible windows as the root's children, and below them the framework's
    // handlers, each at a path of its own from the first time a client or an
    // event names it until the framework destroys it. Message thread only.
    class ObjectTree final
    {
    public:
        ObjectTree() = default;

        // The path of a handler, given one now if it has none; the root's
        // for null.
        juce::String pathFor (const juce::AccessibilityHandler* handler);

        // The handler at a path, or null for the root and for a path that
        // names no handler (any more).
        juce::AccessibilityHandler* handlerAt (const juce::String& path) const;

        static juce::AccessibilityHandler* parentOf (const juce::AccessibilityHandler& handler);

        // A handler's children; the visible windows for null, the root.
        static juce::Array<juce::AccessibilityHandler*> childrenOf (const juce::AccessibilityHandler* handler);

        static juce::Array<juce::AccessibilityHandler*> topLevelHandlers();
        static juce::AccessibilityHandler* activeTopLevel();

        // Keeps the title last told of a handler that has a path; true when
        // it differs from the one before.
        bool retitle (const juce::AccessibilityHandler& handler, const juce::String& title);

        // Where a forgotten handler was.
        struct Forgotten
        {
            juce::String path;
            juce::String parentPath;
        };

        // Forgets a handler that the framework destroys; nothing when it had
        // no path.
        std::optional<Forgotten> forget (const juce::AccessibilityHandler& handler);

        // Forgets every handler; paths given later are new ones.
        void clear();

    private:
        static juce::String pathOf (int id);

        struct Known
        {
            juce::AccessibilityHandler* handler = nullptr;
            juce::String parentPath;
            juce::String title;
        };

        std::map<const juce::AccessibilityHandler*, int> ids;
        std::map<int, Known> known;
        int nextId = 1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectTree)
    };
}
