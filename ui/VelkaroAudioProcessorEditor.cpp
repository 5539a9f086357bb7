#include "ui/VelkaroAudioProcessorEditor.h"

#include "analysis/VelkaroAudioProcessor.h"

namespace
{
    constexpr juce::uint32 panelColour = 0xff20262a;
}

VelkaroAudioProcessorEditor::VelkaroAudioProcessorEditor (VelkaroAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , tunerProcessor (processorToUse)
{
    setResizable (false, false);
    setSize (faceWidth, faceHeight);
}

VelkaroAudioProcessorEditor::~VelkaroAudioProcessorEditor() = default;

void VelkaroAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (panelColour));
}
