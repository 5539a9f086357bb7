#include "analysis/FullRangeEstimator.h"
#include "analysis/AnalysisWorker.h"
#include "support/InstrumentTones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    using Kind = InstrumentTones::Kind;
    using Set = PitchEstimator::InstructionSet;

    constexpr int windowLength = PitchEstimator::windowLength;
    constexpr int hop = AnalysisWorker::hopLength;

    std::uint32_t bitsOf (float f)
    {
        std::uint32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i;
    }

    std::vector<float> sine (double frequency, double rate, double seconds, double amplitude = 0.5)
    {
        std::vector<float> x ((size_t) (rate * seconds));

        for (size_t n = 0; n < x.size(); ++n)
            x[n] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / rate));

        return x;
    }

    // The windows the analysis is given, as a stream delivers them: the last
    // windowLength samples at every hop, zeros before the stream began.
    struct Windows
    {
        const std::vector<float>& stream;

        int count() const { return (int) (stream.size() / hop); }

        std::vector<float> at (int index) const
        {
            std::vector<float> window ((size_t) windowLength, 0.0f);
            const auto end = (index + 1) * hop;

            for (int i = 0; i < windowLength; ++i)
                if (const auto n = end - windowLength + i; n >= 0)
                    window[(size_t) i] = stream[(size_t) n];

            return window;
        }
    };

    // Every window's estimate, the first of the stream starting it anew.
    std::vector<FullRangeEstimator::Estimate> estimates (const std::vector<float>& stream, double rate, Set set = PitchEstimator::widestInstructionSet())
    {
        FullRangeEstimator estimator;
        const Windows windows { stream };
        std::vector<FullRangeEstimator::Estimate> all;

        for (int w = 0; w < windows.count(); ++w)
            all.push_back (estimator.analyse (windows.at (w).data(), rate, w == 0 ? 0 : hop, set));

        return all;
    }

    double centsBetween (double a, double b)
    {
        return 1200.0 * std::log2 (a / b);
    }
}

//==============================================================================
// Where the search within the range reads a sound from inside it, the wider
// search changes nothing, to the bit, at every instruction set.
TEST (FullRangeEstimator, WithinTheRangeItIsTheRangesEstimateToTheBit)
{
    std::mt19937 random (20270103);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        std::vector<std::pair<juce::String, std::vector<float>>> sounds;

        for (const auto frequency : { 70.0, 98.0, 196.0, 440.0, 659.3, 1046.5 })
        {
            // Inside the range at this rate, well clear of its ends.
            const auto range = PitchEstimator::lagRangeFor (rate);

            if (rate / frequency < range.minLag + 2 || rate / frequency > 0.9 * range.maxLag)
                continue;

            sounds.push_back ({ "sine " + juce::String (frequency), sine (frequency, rate, 0.3) });

            for (const auto kind : { Kind::sawtooth, Kind::pluckedString, Kind::bassString })
                sounds.push_back ({ juce::String (InstrumentTones::nameOf (kind)) + " " + juce::String (frequency), InstrumentTones::make (kind, frequency, rate, 0.3) });

            auto noisy = sine (frequency, rate, 0.3);

            for (auto& s : noisy)
                s += 0.05f * gaussian (random);

            sounds.push_back ({ "noisy sine " + juce::String (frequency), noisy });
        }

        for (const auto& [name, sound] : sounds)
        {
            const auto range = PitchEstimator::lagRangeFor (rate);
            const Windows windows { sound };
            const auto full = estimates (sound, rate);
            auto compared = 0;

            for (int w = 0; w < windows.count(); ++w)
            {
                const auto window = windows.at (w);
                const auto within = PitchEstimator::analyse (window.data(), rate, PitchEstimator::widestInstructionSet());

                // Only the windows the range reads from an inner lag.
                if (within.acceptedLag <= range.minLag || within.acceptedLag >= range.maxLag)
                    continue;

                ++compared;
                EXPECT_EQ (bitsOf (full[(size_t) w].frequency), bitsOf (within.frequency)) << name << " at " << rate << ", window " << w;
            }

            EXPECT_GT (compared, windows.count() / 2) << name << " at " << rate;

            for (auto set : PitchEstimator::availableInstructionSets())
            {
                const auto other = estimates (sound, rate, set);

                for (size_t w = 0; w < full.size(); ++w)
                    EXPECT_EQ (bitsOf (other[w].frequency), bitsOf (full[w].frequency)) << name << " at " << rate << " with " << PitchEstimator::nameOf (set);
            }
        }
    }
}

//==============================================================================
struct BeyondCase
{
    const char* name;
    double frequency, rate;
    float expected; // 0 for no pitch
    FullRangeEstimator::Decision decision;
};

static void PrintTo (const BeyondCase& row, std::ostream* os)
{
    *os << row.name;
}

class FullRangeEstimatorBeyond : public ::testing::TestWithParam<BeyondCase>
{
};

// Just past either end of the range the sound's own frequency, never the
// end's; past the searched range, no pitch rather than a wrong one.
TEST_P (FullRangeEstimatorBeyond, ReadsTheSoundOrNothing)
{
    const auto& row = GetParam();
    const auto sound = sine (row.frequency, row.rate, 0.5);
    const auto all = estimates (sound, row.rate);
    const auto& last = all.back();

    EXPECT_EQ (last.decision, row.decision);

    if (row.expected == 0.0f)
        EXPECT_EQ (last.frequency, 0.0f);
    else
        EXPECT_NEAR (centsBetween (last.frequency, row.expected), 0.0, 0.1) << last.frequency;
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    FullRangeEstimatorBeyond,
    ::testing::Values (
        // The range's ends, where it reads 55.06 and 1336.36 Hz.
        BeyondCase { "below_the_range_at_44k", 50.0, 44100.0, 50.0f, FullRangeEstimator::Decision::below },
        BeyondCase { "just_past_its_last_lag_at_44k", 54.9, 44100.0, 54.9f, FullRangeEstimator::Decision::below },
        BeyondCase { "above_the_range_at_44k", 1400.0, 44100.0, 1400.0f, FullRangeEstimator::Decision::above },
        BeyondCase { "just_past_its_first_lag_at_44k", 1325.0, 44100.0, 1325.0f, FullRangeEstimator::Decision::above },
        BeyondCase { "a0_at_48k", 27.5, 48000.0, 27.5f, FullRangeEstimator::Decision::below },
        BeyondCase { "c8_at_48k", 4186.0, 48000.0, 4186.0f, FullRangeEstimator::Decision::above },
        // At 192 kHz the range ends at 93.75 Hz: the slower history reads below it.
        BeyondCase { "below_the_range_at_192k", 80.0, 192000.0, 80.0f, FullRangeEstimator::Decision::below },
        BeyondCase { "a0_at_192k", 27.5, 192000.0, 27.5f, FullRangeEstimator::Decision::below },
        BeyondCase { "c8_at_192k", 4186.0, 192000.0, 4186.0f, FullRangeEstimator::Decision::above },
        // Past the searched range: nothing.
        BeyondCase { "below_what_is_searched", 22.0, 44100.0, 0.0f, FullRangeEstimator::Decision::none },
        BeyondCase { "above_what_is_searched", 5500.0, 44100.0, 0.0f, FullRangeEstimator::Decision::none },
        // At 8 kHz a period above the range spans too few samples for its octave.
        BeyondCase { "above_the_range_at_8k", 1500.0, 8000.0, 0.0f, FullRangeEstimator::Decision::none }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// At 192 kHz a low note needs a history longer than a window, which a gap in
// the stream, or a new one, starts again; hops a busy analysis lost do not.
TEST (FullRangeEstimator, TheHistoryFollowsTheStream)
{
    using Decision = FullRangeEstimator::Decision;
    constexpr double rate = 192000.0;
    const auto sound = sine (41.2, rate, 0.5);
    const Windows windows { sound };

    // The window that completes the history, the stream's first included.
    const auto windowsToFill = (DecimatedHistory::length * 8 - windowLength) / hop;

    // The first window read, or -1; the last is read right.
    const auto firstRead = [&] (int step) {
        FullRangeEstimator estimator;
        auto first = -1;
        FullRangeEstimator::Estimate estimate;

        for (int w = 0; w < windows.count(); w += step)
        {
            estimate = estimator.analyse (windows.at (w).data(), rate, w == 0 ? 0 : step * hop, PitchEstimator::widestInstructionSet());

            if (estimate.decision == Decision::below && first < 0)
                first = w;
        }

        if (first >= 0)
        {
            EXPECT_NEAR (centsBetween (estimate.frequency, 41.2), 0.0, 0.5);
        }

        return first;
    };

    // Hop by hop: read once the history holds its length.
    const auto hopByHop = firstRead (1);
    EXPECT_GE (hopByHop, windowsToFill);
    EXPECT_LE (hopByHop, windowsToFill + 4);

    // Three hops lost between windows: the history is still whole.
    EXPECT_EQ (firstRead (4), (hopByHop + 3) / 4 * 4);

    // Windows that do not meet: each starts the history again, and it never fills.
    EXPECT_EQ (firstRead (5), -1);
}

//==============================================================================
TEST (DecimatedHistory, HalvesTheRateDownToAtMost24k)
{
    DecimatedHistory history;

    for (const auto& [rate, factor] : { std::pair { 8000.0, 1 }, { 22050.0, 1 }, { 32000.0, 2 }, { 44100.0, 2 }, { 48000.0, 2 }, { 88200.0, 4 }, { 96000.0, 4 }, { 176400.0, 8 }, { 192000.0, 8 } })
    {
        history.reset (rate);
        EXPECT_EQ (history.factor(), factor) << rate;
        EXPECT_EQ (history.rate(), rate / factor) << rate;
    }
}

// What the slow rate can hold passes whole; what it cannot is held back, by
// 60 dB or more, instead of coming back as a false low tone.
TEST (DecimatedHistory, KeepsTheLowsAndStopsWhatWouldFoldBack)
{
    constexpr double rate = 192000.0;
    constexpr double slowRate = rate / 8;

    const auto keptLevel = [&] (double frequency) {
        DecimatedHistory history;
        history.reset (rate);
        const auto sound = sine (frequency, rate, 0.2, 1.0);
        const Windows windows { sound };

        for (int w = 0; w < windows.count(); ++w)
            history.add (windows.at (w).data(), windowLength, w == 0 ? 0 : hop);

        std::vector<float> kept (DecimatedHistory::length);
        EXPECT_TRUE (history.latest (kept.data()));
        auto peak = 0.0f;

        for (const auto s : kept)
            peak = juce::jmax (peak, std::abs (s));

        return peak;
    };

    for (const auto frequency : { 27.5, 110.0, 1000.0, 0.35 * slowRate })
        EXPECT_NEAR (keptLevel (frequency), 1.0f, 0.01f) << frequency;

    for (const auto frequency : { 0.65 * slowRate, 1.5 * slowRate, 3.3 * slowRate })
        EXPECT_LT (keptLevel (frequency), 0.001f) << frequency;
}

// The latest samples in time order, whatever the ring's position.
TEST (DecimatedHistory, GivesTheLatestOldestFirst)
{
    DecimatedHistory history;
    history.reset (8000.0);

    std::vector<float> window ((size_t) windowLength);

    for (int i = 0; i < windowLength; ++i)
        window[(size_t) i] = (float) i;

    std::vector<float> kept (DecimatedHistory::length);
    history.add (window.data(), windowLength, 0);
    EXPECT_TRUE (history.latest (kept.data()));

    for (auto& s : window)
        s += (float) hop;

    history.add (window.data(), windowLength, hop);
    EXPECT_TRUE (history.latest (kept.data()));

    for (int i = 0; i < DecimatedHistory::length; ++i)
        ASSERT_EQ (kept[(size_t) i], (float) (windowLength + hop - DecimatedHistory::length + i)) << i;
}
