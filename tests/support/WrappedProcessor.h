#pragma once

#include "analysis/VelkaroAudioProcessor.h"

#include <memory>

// The processor as a wrapper makes it: a plug-in format's, or the program's.
inline std::unique_ptr<VelkaroAudioProcessor> processorMadeBy (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<VelkaroAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
