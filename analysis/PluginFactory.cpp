#include "analysis/VelkaroAudioProcessor.h"

// The framework's plug-in factory: the holder calls it for every new processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkaroAudioProcessor();
}
