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

    // The estimator over the instruments' range against the search within
    // 55 to 1300 Hz alone, window after window of a stream, on a note inside
    // that range, a five-string bass's low B, a piano's top C and noise.
    constexpr Tone rangeTones[] = { { "A4", 440.0 }, { "E2", 82.41 }, { "B0", 30.87 }, { "C8", 4186.0 }, { "noise", 0.0 } };
    constexpr const char* withinRange = "within-range";
    constexpr const char* fullRange = "full-range";

    void registerAll();
    std::string rangeNameFor (const std::string& tone, double rate, const char* estimator);
    std::string nameFor (PitchEstimator::InstructionSet set, const std::string& signal, double rate, const char* mode);
}
