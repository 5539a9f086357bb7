/*
 * Times the pitch estimator on a fixed window for each available instruction set, rate and signal,
 * in two modes: stopping at the first dip and computing every lag. registerAll makes the windows
 * before anything is timed and gives each benchmark its own copy, on which estimate runs the timed
 * loop. The names built by nameFor are also the keys by which the reporter finds the times, so
 * they have to stay unique.
 */
#include "bench/EstimatorBench.h"

#include "analysis/PitchEstimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    using Window = std::vector<float>;

    // A sine at half scale, x[n] = (float) (0.5 sin (2π f n / fs)).
    Window toneWindow (double frequency, double sampleRate)
    {
        Window window ((size_t) PitchEstimator::windowLength);

        for (size_t n = 0; n < window.size(); ++n)
            window[n] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / sampleRate));

        return window;
    }

    // White noise: no dip below the threshold, so every lag is needed.
    Window noiseWindow()
    {
        // The fixed seed gives the same noise each time, so modes and instruction sets are timed
        // on equal input.
        std::mt19937 random (20261216);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        Window window ((size_t) PitchEstimator::windowLength);

        for (auto& s : window)
            s = noise (random);

        return window;
    }

    void estimate (benchmark::State& state, const Window& window, double sampleRate, PitchEstimator::InstructionSet set, int lagsPerBlock)
    {
        int lags = 0;

        for (auto _ : state)
        {
            const auto analysis = PitchEstimator::analyse (window.data(), sampleRate, set, lagsPerBlock);
            // Without this the compiler could drop an analysis whose result is not used.
            benchmark::DoNotOptimize (analysis.frequency);
            lags = analysis.lagsComputed;
        }

        state.counters["lags"] = lags;
    }
}

void EstimatorBench::registerAll()
{
    for (auto set : PitchEstimator::availableInstructionSets())
    {
        for (const auto rate : rates)
        {
            std::vector<Tone> signals { { a4, 440.0 }, { noise, 0.0 } }; // no frequency: noise

            if (rate == rates[0] || rate == rates[1])
                signals.insert (signals.end(), std::begin (guitar), std::end (guitar));

            for (const auto& signal : signals)
            {
                const auto window = signal.frequency > 0.0 ? toneWindow (signal.frequency, rate) : noiseWindow();

                // One block as long as workLength leaves no earlier point to stop at. block =
                // block makes a copy because a C++17 lambda cannot capture a structured binding by
                // its bare name.
                for (const auto& [mode, block] : { std::pair { dip, PitchEstimator::defaultLagsPerBlock }, std::pair { allLags, PitchEstimator::workLength } })
                    benchmark::RegisterBenchmark (nameFor (set, signal.name, rate, mode).c_str(),
                                                  [window, rate, set, block = block] (benchmark::State& state) { estimate (state, window, rate, set, block); })
                        ->Unit (benchmark::kMicrosecond);
            }
        }
    }
}

std::string EstimatorBench::nameFor (PitchEstimator::InstructionSet set, const std::string& signal, double rate, const char* mode)
{
    // The rate loses its decimals: A4 at 44100.0 Hz in dip mode ends in /A4/44100/dip.
    return std::string ("estimate/") + PitchEstimator::nameOf (set) + "/" + signal + "/" + std::to_string ((int) rate) + "/" + mode;
}
