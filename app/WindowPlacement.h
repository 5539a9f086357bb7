#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the main window opens: at its saved position, pulled back into the
// user area of the display it lies on most, or else in the middle of the
// primary display's user area.
struct WindowPlacement final
{
    // The value that "windowX" and "windowY" read as when nothing was saved.
    static constexpr int noSavedPosition = -100;

    static juce::Point<int> choosePosition (juce::Point<int> savedPosition,
                                            juce::Point<int> windowSize,
                                            const juce::Array<juce::Displays::Display>& displays);
};
