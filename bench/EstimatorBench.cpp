/*
 * Times pitch estimation on synthetic signals, registering its benchmarks at run time instead of
 * through static macros, so registerAll has to be called before the benchmarks are run. It makes
 * the samples up front and gives each benchmark a lambda holding its own copy, which keeps signal
 * generation out of the timed loops. One family steps through a stream of overlapping windows to
 * compare two estimators; the other analyses a single window over and over for an instruction set,
 * signal, rate and lag mode.
 */
#include "bench/EstimatorBench.h"

#include "analysis/AnalysisWorker.h"
#include "analysis/FullRangeEstimator.h"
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
        // The fixed seed repeats the same noise on each call, so instruction sets and lag modes
        // are compared on identical samples.
        std::mt19937 random (20261216);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        Window window ((size_t) PitchEstimator::windowLength);

        for (auto& s : window)
            s = noise (random);

        return window;
    }

    void estimate (benchmark::State& state, const Window& window, double sampleRate, PitchEstimator::InstructionSet set, int lagsPerBlock)
    {
        // Holds the last iteration's count. The window never changes during a run, so that one
        // count is reported for the whole run.
        int lags = 0;

        for (auto _ : state)
        {
            const auto analysis = PitchEstimator::analyse (window.data(), sampleRate, set, lagsPerBlock);
            benchmark::DoNotOptimize (analysis.frequency);
            lags = analysis.lagsComputed;
        }

        state.counters["lags"] = lags;
    }
}

namespace
{
    constexpr int hop = AnalysisWorker::hopLength;

    // A stream's windows, a hop apart: the last windowLength samples at each.
    std::vector<Window> streamWindows (double frequency, double sampleRate, int count)
    {
        // Window w starts at w * hop, so with 48 windows the last ends at 47 * hop + windowLength,
        // one hop inside the stream.
        const auto length = (size_t) (PitchEstimator::windowLength + hop * count);
        std::vector<float> stream (length);
        std::mt19937 random (20270103);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (size_t n = 0; n < length; ++n)
            stream[n] = frequency > 0.0 ? (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / sampleRate)) : noise (random);

        std::vector<Window> windows;

        for (int w = 0; w < count; ++w)
            windows.emplace_back (stream.begin() + w * hop, stream.begin() + w * hop + PitchEstimator::windowLength);

        return windows;
    }

    void estimateInRange (benchmark::State& state, const std::vector<Window>& windows, double sampleRate, bool full)
    {
        // Built anew on each call: Google Benchmark may call this several times while it settles
        // the iteration count, and no run should inherit another's history.
        FullRangeEstimator estimator;
        size_t next = 0;
        // Zero for the first window, which has no predecessor, and one hop from then on.
        juce::int64 sincePrevious = 0;

        // The stream goes round: its history stays full, as a held note's does.
        for (auto _ : state)
        {
            const auto& window = windows[next];
            const auto frequency = full ? estimator.analyse (window.data(), sampleRate, sincePrevious, PitchEstimator::widestInstructionSet()).frequency
                                        : PitchEstimator::analyse (window.data(), sampleRate, PitchEstimator::widestInstructionSet()).frequency;
            benchmark::DoNotOptimize (frequency);
            next = (next + 1) % windows.size();
            sincePrevious = hop;
        }
    }
}

void EstimatorBench::registerAll()
{
    constexpr int streamLength = 48;

    for (const auto rate : rates)
    {
        for (const auto& tone : rangeTones)
        {
            const auto windows = streamWindows (tone.frequency, rate, streamLength);

            // The flag in the lambda compares pointers, not text; this works because the list
            // copies the very constants it is compared with.
            for (const auto* estimator : { withinRange, fullRange })
                benchmark::RegisterBenchmark (rangeNameFor (tone.name, rate, estimator).c_str(),
                                              [windows, rate, full = estimator == fullRange] (benchmark::State& state) { estimateInRange (state, windows, rate, full); })
                    ->Unit (benchmark::kMicrosecond);
        }
    }

    for (auto set : PitchEstimator::availableInstructionSets())
    {
        for (const auto rate : rates)
        {
            std::vector<Tone> signals { { a4, 440.0 }, { noise, 0.0 } }; // no frequency: noise

            // Exact comparison of doubles holds here because rate is copied from the same array.
            // Six strings join the two signals at 44100 and 48000, which makes 2 * 8 + 2 * 2 = 20
            // signals, or 40 benchmarks, per instruction set.
            if (rate == rates[0] || rate == rates[1])
                signals.insert (signals.end(), std::begin (guitar), std::end (guitar));

            for (const auto& signal : signals)
            {
                const auto window = signal.frequency > 0.0 ? toneWindow (signal.frequency, rate) : noiseWindow();

                // Only the block size separates the two modes. The init capture copies block
                // because a structured binding can't be captured by name before C++20.
                for (const auto& [mode, block] : { std::pair { dip, PitchEstimator::defaultLagsPerBlock }, std::pair { allLags, PitchEstimator::workLength } })
                    benchmark::RegisterBenchmark (nameFor (set, signal.name, rate, mode).c_str(),
                                                  [window, rate, set, block = block] (benchmark::State& state) { estimate (state, window, rate, set, block); })
                        ->Unit (benchmark::kMicrosecond);
            }
        }
    }
}

// Gives, for example, "range/B0/44100/full-range"; the cast to int keeps to_string from adding
// decimals.
std::string EstimatorBench::rangeNameFor (const std::string& tone, double rate, const char* estimator)
{
    return std::string ("range/") + tone + "/" + std::to_string ((int) rate) + "/" + estimator;
}

std::string EstimatorBench::nameFor (PitchEstimator::InstructionSet set, const std::string& signal, double rate, const char* mode)
{
    return std::string ("estimate/") + PitchEstimator::nameOf (set) + "/" + signal + "/" + std::to_string ((int) rate) + "/" + mode;
}
