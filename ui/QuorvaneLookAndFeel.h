#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's dark look, with button captions in 13-pixel Inter Extra
// Bold, and a resizing corner of three short lines in the face's grey.
class QuorvaneLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static constexpr float buttonFontHeight = 13.0f;
    static constexpr juce::uint32 gripColour = 0xff5c666a;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};
