#include "analysis/PitchEstimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    // A 440 Hz sine at half scale, x[n] = (float) (0.5 sin (2π 440 n / fs)).
    std::vector<float> toneWindow (double sampleRate)
    {
        std::vector<float> window ((size_t) PitchEstimator::windowLength);

        for (size_t n = 0; n < window.size(); ++n)
            window[n] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / sampleRate));

        return window;
    }

    void estimate (benchmark::State& state, PitchEstimator::InstructionSet set)
    {
        const auto sampleRate = (double) state.range (0);
        const auto window = toneWindow (sampleRate);

        for (auto _ : state)
            benchmark::DoNotOptimize (PitchEstimator::estimate (window.data(), sampleRate, set));

        state.SetLabel (PitchEstimator::nameOf (set));
    }

    void estimateScalar (benchmark::State& state)
    {
        estimate (state, PitchEstimator::InstructionSet::scalar);
    }

    void estimateDispatched (benchmark::State& state)
    {
        estimate (state, PitchEstimator::widestInstructionSet());
    }

    void estimateAvx2 (benchmark::State& state)
    {
        if ((int) PitchEstimator::widestInstructionSet() < (int) PitchEstimator::InstructionSet::avx2)
            state.SkipWithError ("no AVX2 here");

        estimate (state, PitchEstimator::InstructionSet::avx2);
    }

    void estimateSse2 (benchmark::State& state)
    {
        if ((int) PitchEstimator::widestInstructionSet() < (int) PitchEstimator::InstructionSet::sse2)
            state.SkipWithError ("no SSE2 here");

        estimate (state, PitchEstimator::InstructionSet::sse2);
    }
}

#define QUORVANE_RATES ->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond)

BENCHMARK (estimateScalar)
QUORVANE_RATES;
BENCHMARK (estimateSse2)
QUORVANE_RATES;
BENCHMARK (estimateAvx2)
QUORVANE_RATES;
BENCHMARK (estimateDispatched)
QUORVANE_RATES;
