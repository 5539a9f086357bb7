/*
 * Gives handlers their paths on the bus and finds them again, while the questions about parents,
 * children and windows go to the framework afresh each time. Two maps are kept in step: one from
 * handler to number, one from number to what is remembered of it. pathFor adds to both, and forget
 * and clear take from both, so a handler must be forgotten before it is destroyed or handlerAt
 * would return a dangling pointer.
 */
#include "app/linux/atspi/ObjectTree.h"

namespace atspi
{
    juce::String ObjectTree::pathOf (int id)
    {
        return accessiblePathPrefix + juce::String (id);
    }

    juce::String ObjectTree::pathFor (const juce::AccessibilityHandler* handler)
    {
        if (handler == nullptr)
            return rootPath;

        const auto found = ids.find (handler);

        if (found != ids.end())
            return pathOf (found->second);

        // The number is taken before the parent is asked for, because pathFor calls itself for a
        // parent that has no path yet. With nextId at 1, a new child of a new window gets 1 and
        // the window gets 2.
        const auto id = nextId++;
        ids[handler] = id;
        auto* parent = parentOf (*handler);
        // The parent's path is stored now so that forget can report it without asking a handler
        // that is being destroyed. The cast is there because handlerAt hands out handlers that can
        // be acted on.
        known[id] = { const_cast<juce::AccessibilityHandler*> (handler), parent != nullptr ? pathFor (parent) : juce::String (rootPath), handler->getTitle() };
        return pathOf (id);
    }

    juce::AccessibilityHandler* ObjectTree::handlerAt (const juce::String& path) const
    {
        if (! path.startsWith (accessiblePathPrefix))
            return nullptr;

        const auto tail = path.fromFirstOccurrenceOf (accessiblePathPrefix, false, false);

        // The root's path shares the prefix but ends in a word, so it fails here, as do an empty
        // tail and one like "12/3".
        if (! tail.containsOnly ("0123456789") || tail.isEmpty())
            return nullptr;

        const auto found = known.find (tail.getIntValue());
        return found != known.end() ? found->second.handler : nullptr;
    }

    juce::AccessibilityHandler* ObjectTree::parentOf (const juce::AccessibilityHandler& handler)
    {
        return handler.getParent();
    }

    juce::Array<juce::AccessibilityHandler*> ObjectTree::childrenOf (const juce::AccessibilityHandler* handler)
    {
        if (handler == nullptr)
            return topLevelHandlers();

        juce::Array<juce::AccessibilityHandler*> children;

        for (auto* child : handler->getChildren())
            if (child != nullptr)
                children.add (child);

        return children;
    }

    juce::Array<juce::AccessibilityHandler*> ObjectTree::topLevelHandlers()
    {
        juce::Array<juce::AccessibilityHandler*> windows;
        auto& desktop = juce::Desktop::getInstance();

        // A hidden window, or one without a handler, is left out, so a position in this list
        // changes as windows are shown and hidden.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* component = desktop.getComponent (i))
                if (component->isVisible())
                    if (auto* handler = component->getAccessibilityHandler())
                        windows.add (handler);

        return windows;
    }

    juce::AccessibilityHandler* ObjectTree::activeTopLevel()
    {
        // Something on the desktop that is not a TopLevelWindow is passed over and cannot be the
        // active one.
        for (auto* handler : topLevelHandlers())
            if (auto* window = dynamic_cast<juce::TopLevelWindow*> (&handler->getComponent()))
                if (window->isActiveWindow())
                    return handler;

        return nullptr;
    }

    bool ObjectTree::retitle (const juce::AccessibilityHandler& handler, const juce::String& title)
    {
        // The handler must already have a path: for an unknown one, these lookups would add
        // entries under number 0.
        auto& entry = known[ids[&handler]];

        if (title == entry.title)
            return false;

        entry.title = title;
        return true;
    }

    std::optional<ObjectTree::Forgotten> ObjectTree::forget (const juce::AccessibilityHandler& handler)
    {
        const auto found = ids.find (&handler);

        if (found == ids.end())
            return std::nullopt;

        const auto id = found->second;
        // Both paths are copied out before the entries that hold them are erased.
        Forgotten forgotten { pathOf (id), known[id].parentPath };
        ids.erase (found);
        known.erase (id);
        return forgotten;
    }

    void ObjectTree::clear()
    {
        // nextId keeps counting, so a path that a client still holds from before cannot come to
        // name a different handler.
        ids.clear();
        known.clear();
    }
}
