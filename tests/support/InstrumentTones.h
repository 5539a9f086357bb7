#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Tones of known pitch with an instrument's kinds of spectrum, sample by
// sample in double precision and stored as float.
namespace InstrumentTones
{
    enum class Kind
    {
        sine,
        // Every harmonic below 20 kHz and the rate's Nyquist, at 1/n.
        sawtooth,
        // A plucked string: 8 partials at n·f·√(1 + B·n²), B = 1e-4, at 1/n²
        // but the first at half the second's level, the higher ones dying
        // away the faster.
        pluckedString,
        // A bass string: 16 harmonics at 1/n, the fundamental dying away
        // five times as fast as the others.
        bassString
    };

    inline const char* nameOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::sine:
                return "sine";
            case Kind::sawtooth:
                return "sawtooth";
            case Kind::pluckedString:
                return "plucked string";
            case Kind::bassString:
                return "bass string";
        }

        return "?";
    }

    inline std::vector<float> make (Kind kind, double frequency, double sampleRate, double seconds)
    {
        static constexpr double peak = 0.5;
        static constexpr double highestPartial = 20000.0;
        static constexpr double nyquistShare = 0.98;
        static constexpr int stringPartials = 16;
        static constexpr int pluckedPartials = 8;
        static constexpr double inharmonicity = 1.0e-4;
        static constexpr double ringSeconds = 1.5;
        static constexpr double bassRingSeconds = 1.2;
        static constexpr double fundamentalSeconds = 0.25;
        static constexpr double phaseStep = 0.7;

        struct Partial
        {
            double amplitude, frequency, decaySeconds;
        };

        std::vector<Partial> partials;
        const auto limit = juce::jmin (highestPartial, sampleRate * 0.5 * nyquistShare);

        switch (kind)
        {
            case Kind::sine:
                partials.push_back ({ 1.0, frequency, 0.0 });
                break;
            case Kind::sawtooth:
                for (int n = 1; n * frequency < limit; ++n)
                    partials.push_back ({ 1.0 / n, n * frequency, 0.0 });
                break;
            case Kind::pluckedString:
                for (int n = 1; n <= pluckedPartials; ++n)
                    partials.push_back ({ (n == 1 ? 0.125 : 1.0 / (n * n)), n * frequency * std::sqrt (1.0 + inharmonicity * n * n), ringSeconds / n });
                break;
            case Kind::bassString:
                for (int n = 1; n <= stringPartials; ++n)
                    partials.push_back ({ 1.0 / n, n * frequency, n == 1 ? fundamentalSeconds : bassRingSeconds });
                break;
        }

        const auto length = (size_t) (sampleRate * seconds);
        std::vector<double> sum (length, 0.0);
        auto index = 0;

        for (const auto& partial : partials)
        {
            const auto phase = phaseStep * index++;

            if (partial.frequency >= limit)
                continue;

            // A rotation per sample, renormalised now and then, for speed.
            const auto step = juce::MathConstants<double>::twoPi * partial.frequency / sampleRate;
            const auto decay = partial.decaySeconds > 0.0 ? std::exp (-1.0 / (partial.decaySeconds * sampleRate)) : 1.0;
            const auto cosStep = std::cos (step) * decay, sinStep = std::sin (step) * decay;
            auto re = std::cos (phase) * partial.amplitude, im = std::sin (phase) * partial.amplitude;

            for (size_t i = 0; i < length; ++i)
            {
                sum[i] += im;
                const auto nextRe = re * cosStep - im * sinStep;
                im = re * sinStep + im * cosStep;
                re = nextRe;
            }
        }

        auto largest = 0.0;

        for (auto s : sum)
            largest = juce::jmax (largest, std::abs (s));

        std::vector<float> samples (length);

        for (size_t i = 0; i < length; ++i)
            samples[i] = (float) (sum[i] * peak / largest);

        return samples;
    }
}
