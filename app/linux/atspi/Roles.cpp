/*
 * Translates what the framework says of a handler into AT-SPI's terms: its role, its set of
 * states, its named actions, its numeric value and its text. Everything is computed from the
 * handler at the moment of the call and nothing is kept, so an answer is as fresh as the call. The
 * value and text questions depend on each other: a value interface with a valid range counts as a
 * number, and one without may count as text, depending on the role.
 */
#include "app/linux/atspi/Roles.h"

namespace atspi
{
    namespace
    {
        using Role = juce::AccessibilityRole;

        struct RoleMapping
        {
            Role from;
            RoleName to;
        };

        // Each of the framework's roles but a button's, whose role depends on
        // its state; any other is a panel.
        constexpr RoleMapping roleMappings[] = { { Role::toggleButton, { ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" } },
                                                 { Role::radioButton, { ATSPI_ROLE_RADIO_BUTTON, "radio button" } },
                                                 { Role::comboBox, { ATSPI_ROLE_COMBO_BOX, "combo box" } },
                                                 { Role::image, { ATSPI_ROLE_IMAGE, "image" } },
                                                 { Role::slider, { ATSPI_ROLE_SLIDER, "slider" } },
                                                 { Role::label, { ATSPI_ROLE_LABEL, "label" } },
                                                 { Role::staticText, { ATSPI_ROLE_STATIC, "static" } },
                                                 { Role::editableText, { ATSPI_ROLE_ENTRY, "entry" } },
                                                 { Role::menuItem, { ATSPI_ROLE_MENU_ITEM, "menu item" } },
                                                 { Role::menuBar, { ATSPI_ROLE_MENU_BAR, "menu bar" } },
                                                 { Role::popupMenu, { ATSPI_ROLE_MENU, "menu" } },
                                                 { Role::table, { ATSPI_ROLE_TABLE, "table" } },
                                                 { Role::tableHeader, { ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" } },
                                                 { Role::column, { ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" } },
                                                 { Role::row, { ATSPI_ROLE_TABLE_ROW, "table row" } },
                                                 { Role::cell, { ATSPI_ROLE_TABLE_CELL, "table cell" } },
                                                 { Role::hyperlink, { ATSPI_ROLE_LINK, "link" } },
                                                 { Role::list, { ATSPI_ROLE_LIST, "list" } },
                                                 { Role::listItem, { ATSPI_ROLE_LIST_ITEM, "list item" } },
                                                 { Role::tree, { ATSPI_ROLE_TREE, "tree" } },
                                                 { Role::treeItem, { ATSPI_ROLE_TREE_ITEM, "tree item" } },
                                                 { Role::progressBar, { ATSPI_ROLE_PROGRESS_BAR, "progress bar" } },
                                                 { Role::group, { ATSPI_ROLE_PANEL, "panel" } },
                                                 { Role::dialogWindow, { ATSPI_ROLE_DIALOG, "dialog" } },
                                                 { Role::window, { ATSPI_ROLE_FRAME, "frame" } },
                                                 { Role::scrollBar, { ATSPI_ROLE_SCROLL_BAR, "scroll bar" } },
                                                 { Role::tooltip, { ATSPI_ROLE_TOOL_TIP, "tool tip" } },
                                                 { Role::splashScreen, { ATSPI_ROLE_WINDOW, "window" } } };

        // The answer for roles the table lacks, such as the framework's unspecified and ignored
        // ones.
        constexpr RoleName panel { ATSPI_ROLE_PANEL, "panel" };

        // One state of the set, and whether an object is in it.
        struct StateRule
        {
            // Worked out when the list of rules is built, before add looks at it.
            bool holds;
            // The state's number is also the position of its bit in the set.
            AtspiStateType state;
        };

        // Sets the bit of a state that holds and leaves the set alone otherwise; it does not clear
        // a bit, so the set must start at zero. The state's number is split into a word and a bit
        // within it: number 40 goes to word 40 / 32 = 1, bit 40 % 32 = 8. The set needs enough
        // words for the highest state used.
        void add (StateSet& set, const StateRule& rule)
        {
            static constexpr juce::uint32 bitsPerWord = 32;
            const auto bit = (juce::uint32) rule.state;

            if (rule.holds)
                set[bit / bitsPerWord] |= 1u << (bit % bitsPerWord);
        }

        // A component inside the active window is not active itself: only a TopLevelWindow can be,
        // and for another component the cast gives null.
        bool isActiveWindow (const juce::Component& component)
        {
            auto* window = dynamic_cast<const juce::TopLevelWindow*> (&component);
            return window != nullptr && window->isActiveWindow();
        }

        // What the component shows of itself: whether it is enabled, shown,
        // the active window.
        void addComponentStates (StateSet& set, const juce::Component& component)
        {
            // Visible and showing differ: the first is the component's own flag, the second also
            // needs its parents to be visible. A visible child of a hidden panel is thus VISIBLE
            // but not SHOWING. Being enabled gives two states, since AT-SPI has both ENABLED and
            // SENSITIVE.
            const StateRule rules[] = { { component.isEnabled(), ATSPI_STATE_ENABLED },
                                        { component.isEnabled(), ATSPI_STATE_SENSITIVE },
                                        { component.isVisible(), ATSPI_STATE_VISIBLE },
                                        { component.isShowing(), ATSPI_STATE_SHOWING },
                                        { isActiveWindow (component), ATSPI_STATE_ACTIVE } };

            for (const auto& rule : rules)
                add (set, rule);
        }

        // What the handler tells: focus, checking, expansion, selection, and
        // what its role implies.
        void addHandlerStates (StateSet& set, const juce::AccessibilityHandler& handler)
        {
            // The state is fetched once, so that the rules below describe the same moment.
            const auto state = handler.getCurrentState();
            const auto editable = isEditableText (handler);

            // One fact may set several states: a checked handler is both CHECKED and PRESSED, the
            // latter being how a toggle button shows that it is down. Whether something can be
            // checked, expanded or selected is told apart from whether it is, so an unchecked box
            // still has CHECKABLE.
            const StateRule rules[] = { { state.isFocusable(), ATSPI_STATE_FOCUSABLE },
                                        { state.isFocused(), ATSPI_STATE_FOCUSED },
                                        { state.isCheckable(), ATSPI_STATE_CHECKABLE },
                                        { state.isChecked(), ATSPI_STATE_CHECKED },
                                        { state.isChecked(), ATSPI_STATE_PRESSED },
                                        { state.isExpandable(), ATSPI_STATE_EXPANDABLE },
                                        { state.isExpanded(), ATSPI_STATE_EXPANDED },
                                        { state.isCollapsed(), ATSPI_STATE_COLLAPSED },
                                        { state.isSelectable(), ATSPI_STATE_SELECTABLE },
                                        { state.isSelected(), ATSPI_STATE_SELECTED },
                                        { state.isMultiSelectable(), ATSPI_STATE_MULTISELECTABLE },
                                        { editable, ATSPI_STATE_EDITABLE },
                                        { editable, ATSPI_STATE_SINGLE_LINE },
                                        { handler.getRole() == Role::slider, ATSPI_STATE_HORIZONTAL } };

            for (const auto& rule : rules)
                add (set, rule);
        }

        // The order here is the order in which actionsOf lists them. The framework's focus action
        // has no entry, so a handler that offers nothing else has no actions.
        constexpr ActionName actionNames[] = { { juce::AccessibilityActionType::press, "click" },
                                               { juce::AccessibilityActionType::toggle, "toggle" },
                                               { juce::AccessibilityActionType::showMenu, "showmenu" } };

        // Some components have no text interface and offer their words as the string of a value.
        // That counts as text only for static text and labels, and only without a valid numeric
        // range. The first test is needed because numericValueOf gives null both for no value at
        // all and for one without a range.
        bool isTextShownAsValue (const juce::AccessibilityHandler& handler)
        {
            const auto role = handler.getRole();
            return handler.getValueInterface() != nullptr && numericValueOf (handler) == nullptr
                   && (role == Role::staticText || role == Role::label);
        }
    }

    // The framework's buttons that toggle stay buttons that can be checked:
    // toolkits call them toggle buttons.
    RoleName roleOf (const juce::AccessibilityHandler& handler)
    {
        const auto role = handler.getRole();

        // Decided before the table is searched, because the table has no entry for a button and
        // the search would end in a panel.
        if (role == Role::button)
            return handler.getCurrentState().isCheckable() ? RoleName { ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" }
                                                           : RoleName { ATSPI_ROLE_PUSH_BUTTON, "push button" };

        for (const auto& mapping : roleMappings)
            if (mapping.from == role)
                return mapping.to;

        return panel;
    }

    StateSet statesOf (const juce::AccessibilityHandler& handler)
    {
        // Zeroed, as add relies on it; the two calls then set separate states, so their order does
        // not matter.
        StateSet set {};
        addComponentStates (set, handler.getComponent());
        addHandlerStates (set, handler);
        return set;
    }

    juce::Array<ActionName> actionsOf (const juce::AccessibilityHandler& handler)
    {
        juce::Array<ActionName> result;

        // Going through our own list rather than the handler's fixes the order: a handler with a
        // menu and a press gives "click" at 0 and "showmenu" at 1, whichever it added first.
        // Indexes close up over missing actions, so "showmenu" is at 0 when it is alone.
        for (const auto& action : actionNames)
            if (handler.getActions().contains (action.type))
                result.add (action);

        return result;
    }

    juce::AccessibilityValueInterface* numericValueOf (const juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        // A value without a valid range has no minimum or maximum to tell a client, so it is not
        // offered as a number. The interface belongs to the handler, and the pointer must not
        // outlive it.
        return value != nullptr && value->getRange().isValid() ? value : nullptr;
    }

    bool hasText (const juce::AccessibilityHandler& handler)
    {
        // Must accept the same handlers as textOf, which gives an empty string both for an empty
        // text and for no text; this is what tells the two apart.
        return handler.getTextInterface() != nullptr || isTextShownAsValue (handler);
    }

    juce::String textOf (const juce::AccessibilityHandler& handler)
    {
        // A text interface comes before a value. Protected text, as in a password field, is
        // replaced by one asterisk for each character, so "abcd" is told as "****": the words stay
        // hidden while lengths and offsets still fit.
        if (auto* text = handler.getTextInterface())
            return text->isDisplayingProtectedText() ? juce::String::repeatedString ("*", text->getTotalNumCharacters())
                                                     : text->getText ({ 0, text->getTotalNumCharacters() });

        if (isTextShownAsValue (handler))
            return handler.getValueInterface()->getCurrentValueAsString();

        return {};
    }

    bool isEditableText (const juce::AccessibilityHandler& handler)
    {
        auto* text = handler.getTextInterface();
        // Text shown as a value has no text interface, so it is never editable by this test even
        // though hasText is true for it.
        return text != nullptr && ! text->isReadOnly();
    }
}
