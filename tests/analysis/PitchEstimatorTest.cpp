#include "analysis/PitchEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    using Window = std::vector<float>;
    constexpr int windowLength = PitchEstimator::windowLength;

    // x[n] = (float) (A * sin (2π f n / fs)), computed in double precision.
    Window sine (double frequency, double amplitude, double sampleRate, int leadingZeros = 0)
    {
        Window x ((size_t) windowLength, 0.0f);

        for (int n = leadingZeros; n < windowLength; ++n)
        {
            const auto t = n - leadingZeros;
            x[(size_t) n] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t / sampleRate));
        }

        return x;
    }
}

struct EstimateCase
{
    const char* name;
    Window window;
    double sampleRate;
    float expected;
    float tolerance;
};

static void PrintTo (const EstimateCase& row, std::ostream* os)
{
    *os << row.name;
}

class PitchEstimatorTable : public ::testing::TestWithParam<EstimateCase>
{
};

TEST_P (PitchEstimatorTable, FindsTheFundamental)
{
    const auto& row = GetParam();
    const auto result = PitchEstimator::estimate (row.window.data(), row.sampleRate);

    if (row.tolerance == 0.0f)
        EXPECT_EQ (result, row.expected);
    else
        EXPECT_NEAR (result, row.expected, row.tolerance);
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    PitchEstimatorTable,
    ::testing::Values (
        EstimateCase { "a440", sine (440.0, 0.5, 44100.0), 44100.0, 440.02f, 0.01f },
        EstimateCase { "below_gate", sine (440.0, 0.001, 44100.0), 44100.0, 0.0f, 0.0f },
        EstimateCase { "just_above_gate", sine (440.0, 0.0018, 44100.0), 44100.0, 440.02f, 0.01f },
        EstimateCase { "low_e", sine (82.41, 0.5, 44100.0), 44100.0, 82.41f, 0.01f },
        EstimateCase { "a1000", sine (1000.0, 0.5, 44100.0), 44100.0, 1000.25f, 0.01f },
        // Beyond the lag range the accepted lag is the range's end, returned unrefined.
        EstimateCase { "below_range_ends_at_max_lag", sine (50.0, 0.5, 44100.0), 44100.0, 44100.0f / 801.0f, 0.0f },
        EstimateCase { "above_range_ends_at_min_lag", sine (1400.0, 0.5, 44100.0), 44100.0, 44100.0f / 33.0f, 0.0f },
        EstimateCase { "rate_192k_80hz_out_of_range", sine (80.0, 0.5, 192000.0), 192000.0, 0.0f, 0.0f },
        EstimateCase { "rate_192k_100hz", sine (100.0, 0.5, 192000.0), 192000.0, 100.0f, 0.01f },
        EstimateCase { "silence", Window ((size_t) windowLength, 0.0f), 44100.0, 0.0f, 0.0f },
        EstimateCase { "constant", Window ((size_t) windowLength, 0.5f), 44100.0, 0.0f, 0.0f },
        EstimateCase { "first_window_after_start", sine (440.0, 0.5, 44100.0, 3072), 44100.0, 442.0f, 0.05f },
        EstimateCase { "half_window_of_tone", sine (440.0, 0.5, 44100.0, 2048), 44100.0, 440.46f, 0.01f }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (PitchEstimator, LagRangesFollowTheRate)
{
    struct Row
    {
        double rate;
        int minLag, maxLag;
    };

    for (const auto& row : { Row { 8000.0, 6, 145 },
                             Row { 22050.0, 16, 400 },
                             Row { 44100.0, 33, 801 },
                             Row { 48000.0, 36, 872 },
                             Row { 96000.0, 73, 1745 },
                             Row { 192000.0, 147, 2048 },
                             Row { 2000.0, 2, 36 } })
    {
        const auto range = PitchEstimator::lagRangeFor (row.rate);
        EXPECT_EQ (range.minLag, row.minLag) << row.rate;
        EXPECT_EQ (range.maxLag, row.maxLag) << row.rate;
    }
}

TEST (PitchEstimator, RatesWithoutAnyLagGiveNoPitch)
{
    const auto tone = sine (440.0, 0.5, 44100.0);

    for (const auto rate : { 100.0, 109.0, 2663700.0, 1.0e12, 0.0, -44100.0 })
    {
        EXPECT_TRUE (PitchEstimator::lagRangeFor (rate).isEmpty()) << rate;
        EXPECT_EQ (PitchEstimator::estimate (tone.data(), rate), 0.0f) << rate;
    }

    EXPECT_FALSE (PitchEstimator::lagRangeFor (110.0).isEmpty());
    EXPECT_FALSE (PitchEstimator::lagRangeFor (2663699.0).isEmpty());
}

//==============================================================================
// Every vector form must give the plain form's bits, for every lag and every result.
TEST (PitchEstimator, VectorFormsMatchThePlainFormToTheBit)
{
    std::mt19937 random (20261215);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    struct Signal
    {
        const char* name;
        Window window;
    };

    std::vector<Signal> signals;

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        signals.push_back ({ "sine", sine (440.0 * rate / 44100.0, 0.5, rate) });

        Window mix ((size_t) windowLength);
        Window square ((size_t) windowLength);

        for (int n = 0; n < windowLength; ++n)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * 196.0 * n / rate;
            mix[(size_t) n] = (float) (0.4 * std::sin (phase) + 0.25 * std::sin (2.0 * phase + 0.3) + 0.1 * std::sin (3.0 * phase + 1.1));
            square[(size_t) n] = std::sin (phase) >= 0.0 ? 0.3f : -0.3f;
        }

        signals.push_back ({ "harmonics", mix });
        signals.push_back ({ "square", square });
        signals.push_back ({ "near_gate", sine (330.0, 0.0017, rate) });
    }

    Window white ((size_t) windowLength);

    for (auto& s : white)
        s = noise (random);

    signals.push_back ({ "noise", white });

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto maxLag = PitchEstimator::lagRangeFor (rate).maxLag;

        for (const auto& signal : signals)
        {
            std::vector<float> plain ((size_t) PitchEstimator::workLength, 0.0f);
            PitchEstimator::computeDifference (signal.window.data(), maxLag, plain.data(), PitchEstimator::InstructionSet::scalar);
            const auto plainResult = PitchEstimator::estimate (signal.window.data(), rate, PitchEstimator::InstructionSet::scalar);

            for (auto set : PitchEstimator::availableInstructionSets())
            {
                std::vector<float> vector ((size_t) PitchEstimator::workLength, 0.0f);
                PitchEstimator::computeDifference (signal.window.data(), maxLag, vector.data(), set);

                EXPECT_EQ (std::memcmp (plain.data(), vector.data(), plain.size() * sizeof (float)), 0)
                    << signal.name << " at " << rate << " with " << PitchEstimator::nameOf (set);

                const auto result = PitchEstimator::estimate (signal.window.data(), rate, set);
                EXPECT_EQ (std::memcmp (&plainResult, &result, sizeof (float)), 0)
                    << signal.name << " at " << rate << " with " << PitchEstimator::nameOf (set);
            }
        }
    }
}
