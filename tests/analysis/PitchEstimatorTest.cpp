/*
 * Checks the pitch estimator by its results, with windows of samples built in memory. A table of
 * tones, silence and edge cases pins the frequency it returns, and two tests pin the lag range
 * worked out from the sample rate. The rest compare one way of computing with another, bit for
 * bit: vector instruction sets with the scalar form, and a search that stops at the first dip with
 * one that computes the whole range. Random signals use fixed seeds, so a failing signal comes
 * back on the next run.
 */
#include "analysis/PitchEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

        // Samples before leadingZeros stay at zero, as in a window taken soon after the audio
        // began.
        for (int n = leadingZeros; n < windowLength; ++n)
        {
            // Time counts from the end of the zeros, so the tone starts at phase zero and rises
            // from silence without a step.
            const auto t = n - leadingZeros;
            x[(size_t) n] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t / sampleRate));
        }

        return x;
    }
}

// One row of the table. A tolerance of zero asks for exactly the expected value; 0 Hz as the
// expected value means that no pitch is found.
struct EstimateCase
{
    const char* name;
    Window window;
    double sampleRate;
    float expected;
    float tolerance;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure, instead of the bytes of the struct.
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

    // Exact comparison suits results that involve no interpolation: the 0 of no pitch, and the
    // plain quotient of rate and lag at the ends of the range.
    if (row.tolerance == 0.0f)
        EXPECT_EQ (result, row.expected);
    else
        EXPECT_NEAR (result, row.expected, row.tolerance);
}

// Expected values are what the estimator returns, which may be slightly off the tone: 1000 Hz
// reads as 1000.25. At 192 kHz a period of 80 Hz is 2400 samples, more than the largest lag of
// 2048, while 100 Hz needs 1920 and is found. The amplitudes 0.001 and 0.0018 lie on either side
// of the level gate. Row names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Table,
    PitchEstimatorTable,
    ::testing::Values (
        EstimateCase { "a440", sine (440.0, 0.5, 44100.0), 44100.0, 440.02f, 0.01f },
        EstimateCase { "below_gate", sine (440.0, 0.001, 44100.0), 44100.0, 0.0f, 0.0f },
        EstimateCase { "just_above_gate", sine (440.0, 0.0018, 44100.0), 44100.0, 440.02f, 0.01f },
        EstimateCase { "low_e", sine (82.41, 0.5, 44100.0), 44100.0, 82.41f, 0.01f },
        EstimateCase { "a1000", sine (1000.0, 0.5, 44100.0), 44100.0, 1000.25f, 0.01f },
        // Beyond the lag range the accepted lag is the range's end, returned
        // unrefined (the tuner's wider search never takes it: FullRangeEstimatorTest).
        EstimateCase { "below_range_ends_at_max_lag", sine (50.0, 0.5, 44100.0), 44100.0, 44100.0f / 801.0f, 0.0f },
        EstimateCase { "above_range_ends_at_min_lag", sine (1400.0, 0.5, 44100.0), 44100.0, 44100.0f / 33.0f, 0.0f },
        EstimateCase { "rate_192k_80hz_out_of_range", sine (80.0, 0.5, 192000.0), 192000.0, 0.0f, 0.0f },
        EstimateCase { "rate_192k_100hz", sine (100.0, 0.5, 192000.0), 192000.0, 100.0f, 0.01f },
        EstimateCase { "silence", Window ((size_t) windowLength, 0.0f), 44100.0, 0.0f, 0.0f },
        EstimateCase { "constant", Window ((size_t) windowLength, 0.5f), 44100.0, 0.0f, 0.0f },
        EstimateCase { "first_window_after_start", sine (440.0, 0.5, 44100.0, 3072), 44100.0, 442.0f, 0.05f },
        EstimateCase { "half_window_of_tone", sine (440.0, 0.5, 44100.0, 2048), 44100.0, 440.46f, 0.01f }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// The rows fit rate / 1300 rounded down but at least 2 for minLag, and rate / 55 rounded down but
// at most 2048 for maxLag. At 44100 that is 33.9 and 801.8, so 33 and 801. At 192000 the upper
// limit applies, since 3490 is over 2048; at 2000 the lower one does, since 1.5 is under 2.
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

    // At 109 Hz the largest lag would be 1, below the smallest allowed lag of 2; at 2663700 Hz the
    // smallest would be 2049, above the limit of 2048. Zero and negative rates must also end in an
    // empty range and a result of 0.
    for (const auto rate : { 100.0, 109.0, 2663700.0, 1.0e12, 0.0, -44100.0 })
    {
        EXPECT_TRUE (PitchEstimator::lagRangeFor (rate).isEmpty()) << rate;
        EXPECT_EQ (PitchEstimator::estimate (tone.data(), rate), 0.0f) << rate;
    }

    // The nearest whole rates inside the limits leave a single lag each: 2 at 110 Hz, and 2048 at
    // 2663699 Hz.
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

    // Signals are made at six rates and later analysed at all six, so many are read at a rate
    // other than their own. That is fine here, as only agreement between the forms counts, not the
    // pitch.
    std::vector<Signal> signals;

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Scaling the frequency with the rate keeps the period at about 100.2 samples whatever the
        // rate.
        signals.push_back ({ "sine", sine (440.0 * rate / 44100.0, 0.5, rate) });

        Window mix ((size_t) windowLength);
        Window square ((size_t) windowLength);

        for (int n = 0; n < windowLength; ++n)
        {
            // The phase of a 196 Hz fundamental; the mix adds its second and third harmonics with
            // phase offsets, and the square takes only its sign.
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
            // Both buffers start as zeros and are compared over their full workLength, so a form
            // that leaves a different value outside lags 1 to maxLag fails too.
            std::vector<float> plain ((size_t) PitchEstimator::workLength, 0.0f);
            PitchEstimator::computeDifference (signal.window.data(), 1, maxLag, windowLength - maxLag, plain.data(), PitchEstimator::InstructionSet::scalar);
            const auto plainResult = PitchEstimator::estimate (signal.window.data(), rate, PitchEstimator::InstructionSet::scalar);

            for (auto set : PitchEstimator::availableInstructionSets())
            {
                std::vector<float> vector ((size_t) PitchEstimator::workLength, 0.0f);
                PitchEstimator::computeDifference (signal.window.data(), 1, maxLag, windowLength - maxLag, vector.data(), set);

                // Comparing bytes is stricter than comparing floats: it tells 0.0 from -0.0, and
                // does not reject two identical NaNs.
                EXPECT_EQ (std::memcmp (plain.data(), vector.data(), plain.size() * sizeof (float)), 0)
                    << signal.name << " at " << rate << " with " << PitchEstimator::nameOf (set);

                const auto result = PitchEstimator::estimate (signal.window.data(), rate, set);
                EXPECT_EQ (std::memcmp (&plainResult, &result, sizeof (float)), 0)
                    << signal.name << " at " << rate << " with " << PitchEstimator::nameOf (set);
            }
        }
    }
}

//==============================================================================
namespace
{
    // A sine by rotation, with only additions and multiplications: the same
    // samples on every system, so a window found to hold an exact tie keeps it.
    Window rotatingSine (double cosStep, double sinStep, double amplitude)
    {
        Window x ((size_t) windowLength);
        double re = amplitude, im = 0.0;

        for (auto& sample : x)
        {
            sample = (float) im;
            // Held back in a local because the next line still needs the old re.
            const auto nextRe = re * cosStep - im * sinStep;
            im = re * sinStep + im * cosStep;
            re = nextRe;
        }

        return x;
    }

    // The normalised differences of every lag, worked out in full.
    std::vector<float> normalisedDifferences (const Window& x, int maxLag)
    {
        // Entries start at 1 and stay there while the running sum is zero, so a silent start never
        // divides by zero or looks like a dip.
        std::vector<float> difference ((size_t) maxLag + 1, 0.0f), normalised ((size_t) maxLag + 1, 1.0f);
        PitchEstimator::computeDifference (x.data(), 1, maxLag, windowLength - maxLag, difference.data(), PitchEstimator::InstructionSet::scalar);
        double sum = 0.0;

        for (int lag = 1; lag <= maxLag; ++lag)
        {
            // Each value is the difference divided by the mean of the differences up to that lag.
            // With differences 1 and 3, lag 2 gives 2 * 3 / 4 = 1.5. The product is rounded to
            // float before the division in double; another order of rounding could change the last
            // bits, on which the tie below depends.
            sum += (double) difference[(size_t) lag];

            if (sum > 0.0)
                normalised[(size_t) lag] = (float) ((double) ((float) lag * difference[(size_t) lag]) / sum);
        }

        return normalised;
    }

    // Lets EXPECT_EQ compare floats by their bits. Copying with memcpy avoids reading a float
    // through a pointer to another type.
    std::uint32_t bitsOf (float f)
    {
        std::uint32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i;
    }
}

// The search computes lags only as far as the first dip below the threshold,
// its bottom and the lag after it; the result is the one of all lags at once.
TEST (PitchEstimator, StoppingAtTheDipGivesTheBitsOfTheWholeComputation)
{
    using Set = PitchEstimator::InstructionSet;
    // As a block size this covers the largest lag at once, which makes the reference result that
    // the stopping search is held to.
    constexpr auto everyLag = PitchEstimator::workLength;

    std::mt19937 random (20261216);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);

    struct Signal
    {
        juce::String name;
        double rate;
        Window window;
    };

    std::vector<Signal> signals;

    for (const auto rate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        // Takes both arguments by value, so it can extend the name and move the window into the
        // list without touching the caller's own.
        const auto add = [&] (juce::String name, Window window) { signals.push_back ({ name << " at " << rate, rate, std::move (window) }); };

        // Across the range, and beyond either end (accepted at minLag and at maxLag).
        for (double frequency = 50.0; frequency < 1500.0; frequency *= 1.41)
            add ("sine " + juce::String (frequency), sine (frequency, 0.5, rate));

        Window harmonics ((size_t) windowLength), detuned ((size_t) windowLength);

        for (int n = 0; n < windowLength; ++n)
        {
            // The phase of 1 Hz, multiplied below by each partial's frequency. The harmonics share
            // a fundamental of 98 Hz; the detuned partials at 220, 221.7 and 330.9 Hz have no
            // short common period.
            const auto phase = 2.0 * juce::MathConstants<double>::pi * n / rate;
            harmonics[(size_t) n] = (float) (0.3 * std::sin (98.0 * phase) + 0.3 * std::sin (196.0 * phase + 0.4) + 0.2 * std::sin (294.0 * phase + 1.3) + 0.1 * std::sin (392.0 * phase));
            detuned[(size_t) n] = (float) (0.3 * std::sin (220.0 * phase) + 0.3 * std::sin (221.7 * phase) + 0.2 * std::sin (330.9 * phase));
        }

        add ("harmonics", harmonics);
        add ("detuned sum", detuned);

        // Dips that reach just below the threshold, or just miss it.
        for (const auto noiseLevel : { 0.05f, 0.1f, 0.15f, 0.2f, 0.3f, 0.5f })
        {
            auto noisy = sine (330.0, 0.5, rate);

            for (auto& s : noisy)
                s += noiseLevel * gaussian (random);

            add ("noise " + juce::String (noiseLevel) + " over a sine", noisy);
        }

        Window noise ((size_t) windowLength);

        for (auto& s : noise)
            s = 0.3f * gaussian (random);

        add ("noise", noise);
        add ("first snapshot after a start", sine (440.0, 0.5, rate, 3072));
        add ("second snapshot after a start", sine (82.41, 0.5, rate, 2048));
    }

    // The walk down this dip meets two equal values, at lags 17 and 18.
    const auto tie = rotatingSine (0x1.df60d1221651cp-1, 0x1.67ab68ef0168bp-2, 0.5);
    // The step angle is about 0.359 radians, a period of about 17.5 samples, so lags 17 and 18 lie
    // almost equally far from it on either side.
    const auto tieValues = normalisedDifferences (tie, PitchEstimator::lagRangeFor (8000.0).maxLag);
    // These assertions guard the premise: the values fall from lag 16 to 17 and are then exactly
    // equal. Without the tie, the signal would no longer test what happens when two neighbours
    // match.
    ASSERT_LT (tieValues[16], 0.14f);
    ASSERT_LT (tieValues[17], tieValues[16]);
    ASSERT_EQ (tieValues[17], tieValues[18]);
    signals.push_back ({ "tie in the walk at 8000", 8000.0, tie });

    auto stoppedEarly = 0;

    for (const auto& signal : signals)
    {
        const auto maxLag = PitchEstimator::lagRangeFor (signal.rate).maxLag;
        const auto whole = PitchEstimator::analyse (signal.window.data(), signal.rate, PitchEstimator::widestInstructionSet(), everyLag);
        ASSERT_TRUE (whole.lagsComputed == maxLag || whole.lagsComputed == 0) << signal.name;

        // Blocks of one lag show exactly where the search stops, blocks of three let a dip begin
        // or end inside a block or across two, and the last pair uses the default size.
        for (const auto& [set, block] : { std::pair { PitchEstimator::widestInstructionSet(), 1 },
                                          std::pair { Set::scalar, 3 },
                                          std::pair { PitchEstimator::widestInstructionSet(), PitchEstimator::defaultLagsPerBlock } })
        {
            const auto lazy = PitchEstimator::analyse (signal.window.data(), signal.rate, set, block);
            const auto where = signal.name + ", blocks of " + juce::String (block) + " lags, " + PitchEstimator::nameOf (set);

            EXPECT_EQ (bitsOf (lazy.frequency), bitsOf (whole.frequency)) << where;
            EXPECT_EQ (lazy.acceptedLag, whole.acceptedLag) << where;

            // One lag at a time, it stops right after the dip's bottom, or
            // needs every lag (no dip below the threshold, or none in time).
            if (block == 1)
            {
                EXPECT_TRUE (lazy.lagsComputed == whole.acceptedLag + 1 || lazy.lagsComputed == maxLag) << where << ": " << lazy.lagsComputed;
                // Counted only for blocks of one lag, so a signal adds at most one.
                stoppedEarly += lazy.lagsComputed < maxLag ? 1 : 0;
            }
        }
    }

    // A search that computed every lag would pass all the comparisons above. Of the 190 signals,
    // more than 95 must therefore finish with fewer than maxLag lags.
    EXPECT_GT (stoppedEarly, (int) signals.size() / 2);
}
