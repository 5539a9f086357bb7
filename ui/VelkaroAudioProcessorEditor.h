#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelkaroAudioProcessor;

// The tuner's face. For now a plain panel of the face's fixed size.
class VelkaroAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int faceWidth = 440;
    static constexpr int faceHeight = 350;

    explicit VelkaroAudioProcessorEditor (VelkaroAudioProcessor& processor);
    ~VelkaroAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    //==============================================================================
    VelkaroAudioProcessor& tunerProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkaroAudioProcessorEditor)
};
