#include "ui/QuorvaneLookAndFeel.h"

#include "ui/InterFonts.h"

juce::Font QuorvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeInterFont (buttonFontHeight, true);
}

// Three diagonals across the corner, the longest nearest its middle; a
// little brighter while the mouse is on it.
void QuorvaneLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    constexpr int lines = 3;
    constexpr float thickness = 1.5f;
    constexpr float inset = 3.0f;
    constexpr float brighter = 0.4f;

    const auto size = (float) juce::jmin (w, h) - inset;
    const auto colour = juce::Colour (gripColour);
    g.setColour (isMouseOver || isMouseDragging ? colour.brighter (brighter) : colour);

    for (int i = 0; i < lines; ++i)
    {
        const auto start = size * (float) i / (float) lines;
        g.drawLine ((float) w - inset, start + inset, start + inset, (float) h - inset, thickness);
    }
}
