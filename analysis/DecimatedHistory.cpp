#include "analysis/DecimatedHistory.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The half-band filter's odd coefficients, h[m] = sin (πm/2) / (πm), shaped
    // by a Kaiser window; the centre is 1/2 and the even ones are zero. Worked
    // out with additions, multiplications, divisions and square roots only, so
    // that every system finds the same bits.
    constexpr int oddCoefficients = 12;
    constexpr double kaiserBeta = 8.0;
    constexpr int besselTerms = 40;

    // The modified Bessel function of the first kind and order zero, by its series.
    double besselI0 (double x) noexcept
    {
        const auto quarterSquare = x * x * 0.25;
        double term = 1.0, sum = 1.0;

        for (int k = 1; k < besselTerms; ++k)
        {
            term *= quarterSquare / ((double) k * (double) k);
            sum += term;
        }

        return sum;
    }

    struct Coefficients
    {
        std::array<float, oddCoefficients> odd {}; // for offsets 1, 3, 5 …
    };

    const Coefficients& coefficients() noexcept
    {
        static const auto made = [] {
            Coefficients c;
            constexpr auto halfLength = (double) (2 * oddCoefficients - 1);
            const auto normaliser = besselI0 (kaiserBeta);

            for (int i = 0; i < oddCoefficients; ++i)
            {
                const auto m = 2 * i + 1;
                const auto r = (double) m / halfLength;
                const auto window = besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / normaliser;
                const auto sign = (i % 2 == 0) ? 1.0 : -1.0;
                c.odd[(size_t) i] = (float) (sign / (juce::MathConstants<double>::pi * m) * window);
            }

            return c;
        }();

        return made;
    }

    constexpr float centreCoefficient = 0.5f;
}

DecimatedHistory::DecimatedHistory() noexcept
{
    coefficients();
}

void DecimatedHistory::reset (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    stages = 0;

    while (stages < mostStages && sampleRate / (1 << stages) > highestRate)
        ++stages;

    received = 0;
    available = 0;
    filtered = 0;

    for (auto& band : halfBands)
        band = {};

    writePosition = 0;
    kept = 0;
}

void DecimatedHistory::add (const float* window, int windowLength, juce::int64 samplesSincePrevious) noexcept
{
    auto fresh = windowLength;

    if (samplesSincePrevious > 0 && samplesSincePrevious <= windowLength)
        fresh = (int) samplesSincePrevious;
    else
        reset (sampleRate);

    for (int i = windowLength - fresh; i < windowLength; ++i)
        stream[(size_t) (received++ % streamLength)] = window[i];

    available = juce::jmin ((juce::int64) streamLength, available + fresh);
}

bool DecimatedHistory::latest (float* destination) noexcept
{
    // The slow history needs this much of the stream, and the filters as
    // much again before it to settle, unless it reaches back to the start.
    const auto needed = (juce::int64) length << stages;
    const auto oldest = received - available;

    if (received < needed)
        return false;

    // Filters that have fallen behind what is kept start again, a whole
    // factor's worth of samples from the stream's start, so that the same
    // samples are the ones kept, and early enough to have settled.
    if (filtered < oldest)
    {
        if (available < needed + settling)
            return false;

        filterFrom ((received - needed - settling) / factor() * factor());
    }

    for (; filtered < received; ++filtered)
    {
        auto sample = streamAt (filtered);
        auto stage = 0;

        // Stage s gives a sample at every 2^(s+1)th of the stream.
        while (stage < stages)
        {
            halfBands[(size_t) stage].push (sample);

            if (((filtered + 1) & ((juce::int64 { 2 } << stage) - 1)) != 0)
                break;

            sample = halfBands[(size_t) stage].output();
            ++stage;
        }

        if (stage == stages)
            keep (sample);
    }

    if (kept < length)
        return false;

    const auto from = slow.begin() + writePosition;
    const auto copied = std::copy (from, slow.end(), destination);
    std::copy (slow.begin(), from, copied);
    return true;
}

void DecimatedHistory::filterFrom (juce::int64 first) noexcept
{
    for (auto& band : halfBands)
        band = {};

    filtered = first;
    writePosition = 0;
    kept = 0;
}

void DecimatedHistory::keep (float sample) noexcept
{
    slow[(size_t) writePosition] = sample;
    writePosition = (writePosition + 1) % length;
    kept = std::min (kept + 1, length);
}

void DecimatedHistory::HalfBand::push (float sample) noexcept
{
    line[(size_t) position] = sample;
    line[(size_t) (position + taps)] = sample;
    position = (position + 1) % taps;
}

float DecimatedHistory::HalfBand::output() const noexcept
{
    // The last 'taps' samples, oldest first, and the filter's symmetric pairs.
    const auto* x = line.data() + position;
    const auto& odd = coefficients().odd;
    double sum = (double) (centreCoefficient * x[centre]);

    for (int i = 0; i < oddCoefficients; ++i)
    {
        const auto m = 2 * i + 1;
        const float pair = x[centre - m] + x[centre + m];
        sum += (double) (odd[(size_t) i] * pair);
    }

    return (float) sum;
}
