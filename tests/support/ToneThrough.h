#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// A sine played through a processor block by block, as a host does, its
// phase running on from block to block whatever the rate.
struct ToneThrough
{
    float amplitude = 0.5f;
    double frequency = 440.0;
    double phase = 0.0;

    // Plays the next 'samples' of the tone, the same on each of the first
    // 'channels' of a buffer of 'bufferChannels', and says whether every one
    // of them came out as it went in.
    bool play (juce::AudioProcessor& processor, double rate, int samples, int channels, int bufferChannels)
    {
        juce::AudioBuffer<float> block (bufferChannels, samples);
        block.clear();
        fill (block, rate, channels);

        const juce::AudioBuffer<float> sent (block);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < samples; ++n)
                if (block.getSample (ch, n) != sent.getSample (ch, n))
                    return false;

        return true;
    }

    // Writes the next samples of the tone, as many as the block holds, the
    // same on each of its first 'channels'.
    void fill (juce::AudioBuffer<float>& block, double rate, int channels)
    {
        for (int n = 0; n < block.getNumSamples(); ++n)
        {
            const auto value = (float) (amplitude * std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * frequency / rate;

            for (int ch = 0; ch < channels; ++ch)
                block.setSample (ch, n, value);
        }
    }
};
