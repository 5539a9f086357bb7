#include "ui/TunerFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
    // One full paint of the 440 × 350 face into a software image, with a
    // reading shown: what the editor asks for thirty times a second.
    void paintFace (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::Image image (juce::Image::ARGB, 440, 350, true, juce::SoftwareImageType());
        const TunerReading reading { 442.3f, 6.4f, 69, true };

        for (auto _ : state)
        {
            juce::Graphics g (image);
            TunerFace::paint (g, image.getWidth(), image.getHeight(), reading, 1.0f, false);
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (paintFace)->Unit (benchmark::kMicrosecond);
