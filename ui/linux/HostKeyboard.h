#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A plug-in's window on X11 borrows the keyboard from its host only while
// the person types into it. Taking the framework's keyboard focus sets the
// X input focus to the plug-in's own window, and giving the framework's
// focus away leaves it there: the host's keys (Space, its shortcuts) would
// still go to the plug-in. So the window that held the X input focus before
// is remembered when the keyboard is borrowed, and gets it back when the
// keyboard is given back. In the program, whose own window held it, giving
// back changes nothing.
//
// Message thread.
class HostKeyboard final
{
public:
    HostKeyboard() = default;

    // Before the keyboard is taken: which window of the display holds it.
    void remember();

    // The keyboard goes back to the window remembered, if the component's
    // window holds it now.
    void giveBack (juce::Component& borrower);

private:
    unsigned long holder { 0 };
    int holderRevert { 0 };
    bool remembered { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostKeyboard)
};
