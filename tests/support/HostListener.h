#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a plug-in host hears of its parameters: each change as "Name Text",
// and each gesture's "begin Name" and "end Name", in order.
struct HostListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
    {
        const auto* parameter = processor->getParameters()[index];
        heard.add (parameter->getName (32) + " " + parameter->getText (value, 32));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override { heard.add ("begin " + processor->getParameters()[index]->getName (32)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override { heard.add ("end " + processor->getParameters()[index]->getName (32)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::StringArray heard;
};
