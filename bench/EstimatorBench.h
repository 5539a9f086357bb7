#pragma once

#include "analysis/PitchEstimator.h"

#include <string>

// The estimator on tones and on noise, at each instruction set, computing
// lags only as far as the first dip ("dip") and, as before, every lag ("all").
namespace EstimatorBench
{
    constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr const char* a4 = "A4";
    constexpr const char* noise = "noise";

    struct Tone
    {
        const char* name;
        double frequency;
    };

    // The open strings of a guitar, at the first two rates.
    constexpr Tone guitar[] = { { "E2", 82.41 }, { "A2", 110.0 }, { "D3", 146.83 }, { "G3", 196.0 }, { "B3", 246.94 }, { "E4", 329.63 } };
    constexpr const char* dip = "dip";
    constexpr const char* allLags = "all";

    void registerAll();
    std::string nameFor (PitchEstimator::InstructionSet set, const std::string& signal, double rate, const char* mode);
}
