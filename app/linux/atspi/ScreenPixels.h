#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework places components in logical points, the desktop's scale
// applied (two pixels to a point at a scale of 2); a client of AT-SPI speaks
// in the X screen's pixels, as it does of every other program. Message thread.
namespace atspi
{
    // An area of the framework's screen in the X screen's pixels, rounded
    // as the framework rounds a window's bounds, by the display it lies on
    // most (or the main one when it lies on none).
    juce::Rectangle<int> toScreenPixels (juce::Rectangle<int> area, const juce::Array<juce::Displays::Display>& displays);

    // The point of the framework's screen that a pixel of the X screen lies in.
    juce::Point<int> fromScreenPixels (juce::Point<int> pixel, const juce::Array<juce::Displays::Display>& displays);

    // The same on the desktop's displays.
    juce::Rectangle<int> toScreenPixels (juce::Rectangle<int> area);
    juce::Point<int> fromScreenPixels (juce::Point<int> pixel);
}
