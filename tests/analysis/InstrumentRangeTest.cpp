#include "analysis/AnalysisWorker.h"
#include "analysis/PitchEstimator.h"
#include "analysis/VelkaroAudioProcessor.h"
#include "support/InstrumentTones.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using InstrumentTones::Kind;

    // From a five-string bass's low B and below, to a piano's top C, and
    // just outside the range the search within 55 to 1300 Hz covers.
    constexpr double frequencies[] = { 27.5, 30.87, 41.2, 46.25, 48.5, 51.9, 55.0, 110.0, 440.0, 1300.0, 1320.0, 1397.0, 1568.0, 2093.0, 3520.0, 4186.0 };
    constexpr double detunings[] = { -10.0, 0.0, 10.0 };
    constexpr double toneSeconds = 0.5;
    constexpr double settledSeconds = 0.25;
    constexpr int blockSize = 512;
    constexpr int hop = AnalysisWorker::hopLength;

    // Once settled: the note, and the cents within 1 and the hertz within
    // 0.1 %. Two kinds of tone are held to what the analysis gives them
    // within the range, where its estimate stands as it always was:
    // - a tone rich in harmonics with a period of 34 samples or so, at the
    //   range's top, where the refinement of so short a lag errs by up to
    //   2 cents;
    // - the plucked string, whose period lies above its nominal frequency by
    //   a cent or so, its partials being sharp: the periodicity of such a
    //   tone is what the analysis follows (its first partial is not).
    struct Tolerance
    {
        float cents;
        double hertz;
    };

    constexpr Tolerance settled { 1.0f, 0.001 };
    constexpr Tolerance shortLagsInRange { 2.5f, 0.0015 };
    constexpr Tolerance pluckedString { 1.25f, 0.001 };
    constexpr double shortLags = 3.0;

    struct Played
    {
        int readings = 0, unread = 0, wrongNote = 0;
        float worstCents = 0.0f;
        double worstHertz = 0.0;
        int lastWrongNote = -1;
    };

    // The tone through the processor as the analyser plays a file: a block
    // at a time, each hop's reading once it is published.
    Played play (const std::vector<float>& tone, double rate, int note, double cents, double frequency)
    {
        VelkaroAudioProcessor processor;
        processor.prepareToPlay (rate, blockSize);

        Played played;
        juce::AudioBuffer<float> block (1, blockSize);
        juce::MidiBuffer midi;

        for (size_t position = 0; position + blockSize <= tone.size();)
        {
            block.copyFrom (0, 0, tone.data() + position, blockSize);
            processor.processBlock (block, midi);
            position += blockSize;

            if (position % hop != 0)
                continue;

            processor.waitUntilAnalysed();

            if ((double) position < settledSeconds * rate)
                continue;

            const auto reading = processor.getReading();
            ++played.readings;

            if (! reading.pitchDetected)
            {
                ++played.unread;
                continue;
            }

            if (reading.noteNumber != note)
            {
                ++played.wrongNote;
                played.lastWrongNote = reading.noteNumber;
                continue;
            }

            played.worstCents = juce::jmax (played.worstCents, std::abs (reading.centsOffset - (float) cents));
            played.worstHertz = juce::jmax (played.worstHertz, std::abs (reading.detectedFrequency / frequency - 1.0));
        }

        processor.releaseResources();
        return played;
    }

    struct Case
    {
        double rate;
        Kind kind;
    };

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << InstrumentTones::nameOf (c.kind) << " at " << c.rate;
    }
}

class InstrumentRange : public ::testing::TestWithParam<Case>
{
};

TEST_P (InstrumentRange, EveryToneReadsItsNote)
{
    const auto [rate, kind] = GetParam();

    for (const auto nominal : frequencies)
    {
        for (const auto detuning : detunings)
        {
            // Not every frequency of the table is a note: the cents are the tone's from its nearest.
            const auto frequency = nominal * std::pow (2.0, detuning / 1200.0);
            const auto fractionalNote = 12.0 * std::log2 (frequency / 440.0) + 69.0;
            const auto note = (int) std::lround (fractionalNote);
            const auto cents = (fractionalNote - note) * 100.0;
            const auto played = play (InstrumentTones::make (kind, frequency, rate, toneSeconds), rate, note, cents, frequency);
            const auto where = juce::String (nominal) + " Hz " + juce::String (detuning) + " ct";

            const auto period = rate / frequency;
            const auto range = PitchEstimator::lagRangeFor (rate);
            const auto shortLagInRange = period > range.minLag + 0.5 && period < range.minLag + shortLags;
            auto tolerance = kind == Kind::pluckedString ? pluckedString : settled;

            if (shortLagInRange && kind != Kind::sine)
                tolerance = shortLagsInRange;

            EXPECT_GT (played.readings, 0) << where;
            EXPECT_EQ (played.unread, 0) << where;
            EXPECT_EQ (played.wrongNote, 0) << where << " read note " << played.lastWrongNote;
            EXPECT_LE (played.worstCents, tolerance.cents) << where;
            EXPECT_LE (played.worstHertz, tolerance.hertz) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Tones,
    InstrumentRange,
    ::testing::Values (Case { 44100.0, Kind::sine }, Case { 44100.0, Kind::sawtooth }, Case { 44100.0, Kind::pluckedString }, Case { 44100.0, Kind::bassString }, Case { 48000.0, Kind::sine }, Case { 48000.0, Kind::sawtooth }, Case { 48000.0, Kind::pluckedString }, Case { 48000.0, Kind::bassString }, Case { 96000.0, Kind::sine }, Case { 96000.0, Kind::sawtooth }, Case { 96000.0, Kind::pluckedString }, Case { 96000.0, Kind::bassString }, Case { 192000.0, Kind::sine }, Case { 192000.0, Kind::sawtooth }, Case { 192000.0, Kind::pluckedString }, Case { 192000.0, Kind::bassString }),
    [] (const auto& row) { return juce::String (InstrumentTones::nameOf (row.param.kind)).replaceCharacter (' ', '_').toStdString() + "_" + std::to_string ((int) row.param.rate); });
