#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The content of the "Audio/MIDI Settings" dialog: the device selector and,
// when the processor could feed its output back into its input, the switch
// that mutes the audio input.
class SettingsComponent final : public juce::Component
{
public:
    static constexpr int initialWidth = 500;
    static constexpr int initialHeight = 550;

    // The selector offers up to the given channels of the devices; the toggle
    // refers to the input mute, and shows only when asked to.
    SettingsComponent (juce::AudioDeviceManager& deviceManager,
                       int maxInputChannels,
                       int maxOutputChannels,
                       juce::Value& muteInput,
                       bool showMuteInputToggle);
    ~SettingsComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept { return deviceSelector; }
    juce::ToggleButton& getMuteInputToggle() noexcept { return muteInputToggle; }

private:
    //==============================================================================
    int getTopBandHeight() const;
    void fitToDeviceSelector();

    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Label feedbackLabel { {}, "Feedback Loop:" };
    juce::ToggleButton muteInputToggle { "Mute audio input" };
    bool showsMuteInputToggle;
    bool isResizing { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
