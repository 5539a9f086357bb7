#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atspi/atspi-constants.h>

#include <array>

// What an object is to AT-SPI: its role, its states, the actions it offers
// and whether it has a value or a text, as the framework's handler tells
// them. Message thread only.
namespace atspi
{
    struct RoleName
    {
        AtspiRole role;
        const char* name;
    };

    RoleName roleOf (const juce::AccessibilityHandler& handler);

    // The two 32-bit words of AT-SPI's state set: bit n of the set is bit
    // n % 32 of word n / 32.
    using StateSet = std::array<juce::uint32, 2>;

    StateSet statesOf (const juce::AccessibilityHandler& handler);

    //==============================================================================
    // The actions a screen reader can invoke, under the names toolkits use.
    struct ActionName
    {
        juce::AccessibilityActionType type;
        const char* name;
    };

    juce::Array<ActionName> actionsOf (const juce::AccessibilityHandler& handler);

    // A value with a range is a number. Text shown as a value (a label's or
    // a reading's words) is served through the text interface, as a screen
    // reader reads a label; a button's "On" or "Off" is its checked state.
    juce::AccessibilityValueInterface* numericValueOf (const juce::AccessibilityHandler& handler);

    bool hasText (const juce::AccessibilityHandler& handler);
    juce::String textOf (const juce::AccessibilityHandler& handler);
    bool isEditableText (const juce::AccessibilityHandler& handler);
}
