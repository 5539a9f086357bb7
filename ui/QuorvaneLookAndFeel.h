#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's dark look, with button captions in 13-pixel Inter Extra Bold.
class QuorvaneLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static constexpr float buttonFontHeight = 13.0f;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
};
