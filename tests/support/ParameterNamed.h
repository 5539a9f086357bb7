#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

// A processor's parameter as a host finds it, by its name; null, and the
// test failed, when it has none.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    static constexpr int longestName = 64;

    for (auto* parameter : processor.getParameters())
        if (parameter->getName (longestName) == name)
            return parameter;

    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

// The same, for a parameter of our own, with its range; the test ends when
// there is none.
inline juce::RangedAudioParameter& rangedParameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameterNamed (processor, name));

    if (parameter == nullptr)
        std::abort();

    return *parameter;
}
