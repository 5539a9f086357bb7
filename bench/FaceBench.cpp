#include "ui/CachedFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int width = 440;
    constexpr int height = 350;

    // One second of polls of a 440 Hz tone with ±20 cents of vibrato at 1 Hz:
    // every poll changes the face.
    std::vector<TunerReading> vibrato()
    {
        constexpr int pollsPerSecond = 30;
        std::vector<TunerReading> readings;

        for (int i = 0; i < pollsPerSecond; ++i)
        {
            const auto cents = 20.0f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / (float) pollsPerSecond);
            readings.push_back ({ 440.0f * std::pow (2.0f, cents / 1200.0f), cents, 69, true });
        }

        return readings;
    }

    // One full paint of the face into a software image, with a reading shown.
    void paintFace (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        const TunerReading reading { 442.3f, 6.4f, 69, true };

        for (auto _ : state)
        {
            juce::Graphics g (image);
            TunerFace::paint (g, image.getWidth(), image.getHeight(), reading, 1.0f, false);
            benchmark::ClobberMemory();
        }
    }

    // The window's image as JUCE keeps it on X with shared memory: with an
    // alpha channel, and the area to paint cleared first.
    juce::Image makeWindowImage()
    {
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    // One poll of a moving reading, painted into the window the plain way:
    // the whole face, every time.
    void tickFullRepaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        auto window = makeWindowImage();
        const auto readings = vibrato();
        size_t poll = 0;

        for (auto _ : state)
        {
            window.clear (window.getBounds());
            juce::Graphics g (window);
            TunerFace::paint (g, width, height, readings[poll++ % readings.size()], 1.0f, false);
            benchmark::ClobberMemory();
        }
    }

    // The same poll through the kept face: only the pieces that changed
    // drawn again, and the window sent the rectangle that holds them, as the
    // editor sends it.
    void tickChangedAreas (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        auto window = makeWindowImage();
        CachedFace face;
        face.setSize (width, height);
        const auto readings = vibrato();
        size_t poll = 0;
        double pixelsSent = 0.0;

        for (auto _ : state)
        {
            const auto sent = face.update (readings[poll++ % readings.size()], 1.0f, false).getBounds();
            pixelsSent += sent.getWidth() * sent.getHeight();

            window.clear (sent);
            juce::Graphics g (window);
            g.reduceClipRegion (sent);
            g.drawImageAt (face.getImage(), 0, 0);
            benchmark::ClobberMemory();
        }

        state.counters["sentShare"] = pixelsSent / (double) poll / (width * height);
    }
}

BENCHMARK (paintFace)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickFullRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickChangedAreas)->Unit (benchmark::kMicrosecond);
