#include "analysis/Tuning.h"
#include "analysis/ScalaFile.h"
#include "analysis/VelkaroAudioProcessor.h"
#include "support/ToneThrough.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

// The temperaments against their definitions, and tones through the whole
// analysis against the temperament, the tonic and the instrument's key. The
// expected cents come from the C library's long-double log2, not from the
// tuner's own arithmetic.
namespace
{
    long double cents (long double ratio)
    {
        return 1200.0L * std::log2 (ratio);
    }

    const long double pureFifth = cents (3.0L / 2.0L);
    const long double pythagoreanComma = cents (531441.0L / 524288.0L); // 3^12 / 2^19
    const long double syntonicComma = cents (81.0L / 80.0L);
    const long double schisma = pythagoreanComma - syntonicComma;

    constexpr double tolerance = 1.0e-3; // cents: the offsets are floats

    // The fifth rising from the note `from` semitones above the tonic, as the temperament tunes it.
    long double fifthFrom (const Tuning::Temperament& temperament, int from)
    {
        const auto to = (from + 7) % 12;
        return 700.0L + temperament.offsets[(size_t) to] - temperament.offsets[(size_t) from];
    }

    struct CircleCase
    {
        Tuning::Choice choice;
        const char* name;
        std::array<long double, 12> narrowing; // of the fifths from C, C#, D, ... B, in cents
    };

    constexpr int c = 0, cSharp = 1, d = 2, eFlat = 3, e = 4, f = 5, fSharp = 6, g = 7, gSharp = 8, a = 9, bFlat = 10, b = 11;

    std::array<long double, 12> narrowed (std::initializer_list<int> fifthsFrom, long double by)
    {
        std::array<long double, 12> narrowing {};

        for (const auto from : fifthsFrom)
            narrowing[(size_t) from] = by;

        return narrowing;
    }
}

TEST (Temperaments, EachCircleOfFifthsIsItsDefinition)
{
    auto meantone = narrowed ({ c, cSharp, d, eFlat, e, f, fSharp, g, a, bFlat, b }, syntonicComma / 4.0L);
    meantone[gSharp] = pythagoreanComma - 11.0L * syntonicComma / 4.0L;
    auto kirnberger = narrowed ({ c, g, d, a }, syntonicComma / 4.0L);
    kirnberger[fSharp] = schisma;

    const CircleCase cases[] = {
        { Tuning::equal, "Equal temperament", narrowed ({ c, cSharp, d, eFlat, e, f, fSharp, g, gSharp, a, bFlat, b }, pythagoreanComma / 12.0L) },
        { Tuning::pythagorean, "Pythagorean", narrowed ({ gSharp }, pythagoreanComma) },
        { Tuning::quarterCommaMeantone, "Quarter-comma meantone", meantone },
        { Tuning::werckmeisterIII, "Werckmeister III", narrowed ({ c, g, d, b }, pythagoreanComma / 4.0L) },
        { Tuning::kirnbergerIII, "Kirnberger III", kirnberger },
        { Tuning::vallotti, "Vallotti", narrowed ({ f, c, g, d, a, e }, pythagoreanComma / 6.0L) },
    };

    for (const auto& row : cases)
    {
        const auto& temperament = Tuning::builtIn (row.choice);
        SCOPED_TRACE (row.name);
        EXPECT_EQ (temperament.name, row.name);
        EXPECT_EQ (temperament.offsets[0], 0.0f) << "the tonic keeps its equal-tempered pitch";

        for (int from = 0; from < 12; ++from)
            EXPECT_NEAR ((double) fifthFrom (temperament, from), (double) (pureFifth - row.narrowing[(size_t) from]), tolerance) << "the fifth from " << Tuning::pitchClassName (from);
    }
}

// What the definitions promise, seen from the notes: pure intervals where
// each temperament makes them, and the offsets of just intonation its ratios.
TEST (Temperaments, PureIntervalsWhereEachPromisesThem)
{
    struct Interval
    {
        Tuning::Choice choice;
        int from, to;
        long double ratio;
    };

    const Interval intervals[] = {
        { Tuning::pythagorean, c, e, 81.0L / 64.0L },
        { Tuning::pythagorean, eFlat, gSharp, 177147.0L / 131072.0L }, // eleven fifths (3^11), less six octaves (2^17)
        // Meantone's eight pure major thirds, Eb-G to E-G#.
        { Tuning::quarterCommaMeantone, c, e, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, d, fSharp, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, e, gSharp, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, eFlat, g, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, f, a, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, g, b, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, a, cSharp + 12, 5.0L / 4.0L },
        { Tuning::quarterCommaMeantone, bFlat, d + 12, 5.0L / 4.0L },
        { Tuning::kirnbergerIII, c, e, 5.0L / 4.0L },
        { Tuning::kirnbergerIII, e, b, 3.0L / 2.0L },
        { Tuning::vallotti, b, fSharp + 12, 3.0L / 2.0L },
        { Tuning::werckmeisterIII, a, e + 12, 3.0L / 2.0L },
    };

    const auto offset = [] (const Tuning::Temperament& temperament, int note) { return temperament.offsets[(size_t) (note % 12)]; };

    for (const auto& interval : intervals)
    {
        const auto& temperament = Tuning::builtIn (interval.choice);
        const auto tuned = 100.0L * (interval.to - interval.from) + offset (temperament, interval.to) - offset (temperament, interval.from);
        EXPECT_NEAR ((double) tuned, (double) cents (interval.ratio), tolerance) << temperament.name << ", " << Tuning::pitchClassName (interval.from) << " to " << Tuning::pitchClassName (interval.to);
    }

    const long double justRatios[] = { 1.0L, 16.0L / 15.0L, 9.0L / 8.0L, 6.0L / 5.0L, 5.0L / 4.0L, 4.0L / 3.0L, 45.0L / 32.0L, 3.0L / 2.0L, 8.0L / 5.0L, 5.0L / 3.0L, 9.0L / 5.0L, 15.0L / 8.0L };
    const auto& just = Tuning::builtIn (Tuning::justIntonation);

    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR (just.offsets[(size_t) k], (double) (cents (justRatios[k]) - 100.0L * k), tolerance) << "just intonation, " << k << " semitones up";

    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (Tuning::builtIn (Tuning::equal).offsets[(size_t) k], 0.0f);
}

TEST (Temperaments, NearestNoteMeasuresFromTheTemperedNote)
{
    const auto& meantone = Tuning::builtIn (Tuning::quarterCommaMeantone);
    const auto& equal = Tuning::builtIn (Tuning::equal);

    // Equal temperament changes no bit of what the note and cents were before there was a choice.
    for (const auto pitch : { 69.0f, 69.3f, 68.71f, 69.5f, 70.5f, 0.49f, 127.2f })
    {
        const auto nearest = Tuning::nearestNote (pitch, equal, 5);
        EXPECT_EQ (nearest.note, juce::roundToInt (pitch)) << pitch;
        EXPECT_EQ (nearest.cents, (pitch - (float) juce::roundToInt (pitch)) * 100.0f) << pitch;
    }

    // Meantone on C puts G# 27 cents low and A 10: a pitch 55 cents below A
    // (68.45), which equal temperament names G#, lies nearer meantone's A.
    const auto gSharpOffset = meantone.offsets[8];
    const auto aOffset = meantone.offsets[9];
    ASSERT_LT (gSharpOffset, -27.0f);
    ASSERT_LT (aOffset, -10.0f);
    EXPECT_EQ (Tuning::nearestNote (68.45f, equal, 0).note, 68);
    const auto nearest = Tuning::nearestNote (68.45f, meantone, 0);
    EXPECT_EQ (nearest.note, 69);
    EXPECT_NEAR (nearest.cents, -55.0f - aOffset, 1.0e-3f) << "the cents from meantone's A";

    // The same temperament laid on A: the note 8 semitones above A is F.
    EXPECT_EQ (Tuning::nearestNote (65.0f + gSharpOffset / 100.0f, meantone, 9).note, 65);
    EXPECT_NEAR (Tuning::nearestNote (65.0f + gSharpOffset / 100.0f, meantone, 9).cents, 0.0f, 1.0e-3f);
}

TEST (Temperaments, TransposingInstrumentsWriteTheirNotes)
{
    struct Case
    {
        int key, sounding;
        const char* written;
    };

    // Bb trumpet and clarinet: a sounding Bb is a C; Eb alto saxophone: an
    // Eb is a C, an A a F#; F horn: an F is a C; A clarinet: an A is a C.
    const Case cases[] = { { 0, 70, "Bb" }, { 10, 70, "C" }, { 10, 69, "B" }, { 3, 63, "C" }, { 3, 69, "F#" }, { 5, 65, "C" }, { 9, 69, "C" }, { 2, 60, "Bb" } };

    for (const auto& row : cases)
        EXPECT_EQ (Tuning::pitchClassName (Tuning::writtenNote (row.sounding, row.key)), row.written) << "key " << row.key << ", sounding " << row.sounding;

    EXPECT_EQ (Tuning::instrumentKeyName (1), "Db");
    EXPECT_EQ (Tuning::instrumentKeyName (10), "Bb");
}

//==============================================================================
namespace
{
    constexpr double rate = 48000.0;

    // The reading of a steady tone, once the smoothing has settled.
    struct Shown
    {
        juce::String written;
        float cents;
    };

    Shown readingOf (VelkaroAudioProcessor& processor, double hz)
    {
        constexpr int hops = 40;
        ToneThrough tone;
        tone.frequency = hz;
        processor.prepareToPlay (rate, AnalysisWorker::hopLength);

        for (int i = 0; i < hops; ++i)
        {
            tone.play (processor, rate, AnalysisWorker::hopLength, 1, 1);
            processor.waitUntilAnalysed();
        }

        const auto reading = processor.getReading();
        return { Tuning::pitchClassName (Tuning::writtenNote (reading.noteNumber, reading.tuning.instrumentKey)), reading.centsOffset };
    }

    // A note's equal-tempered pitch at the reference, as a MIDI note number sounds.
    double equalTempered (int midiNote, double reference = 440.0)
    {
        return reference * std::pow (2.0, (midiNote - 69) / 12.0);
    }

    double above (double hz, long double centsUp)
    {
        return hz * std::pow (2.0, (double) (centsUp / 1200.0L));
    }

    // A scale of twelve: equal temperament but for a Bb of 7/4, the harmonic seventh.
    constexpr auto seventhScale = "! harmonic-seventh.scl\n"
                                  "Equal, with the harmonic seventh\n"
                                  " 12\n"
                                  "!\n"
                                  "100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n7/4\n1100.0\n2/1\n";
}

// The issue's own example first: a Pythagorean major third above C reads in
// tune in Pythagorean on C and 8 cents sharp in equal temperament.
TEST (Temperaments, TonesReadAsTheTemperamentTonicAndInstrumentPlaceThem)
{
    const auto scala = ScalaFile::parse (seventhScale, std::strlen (seventhScale), "harmonic-seventh.scl");
    ASSERT_TRUE (scala.temperament.has_value()) << scala.error;

    struct Case
    {
        const char* name;
        int temperament, tonic, key;
        float reference;
        double hz;
        const char* written;
        long double cents;
    };

    const auto c4 = equalTempered (60);
    const auto d4 = equalTempered (62);
    const auto g4 = equalTempered (67);

    const Case cases[] = {
        { "a Pythagorean third in equal temperament", Tuning::equal, c, 0, 440.0f, c4 * 81.0 / 64.0, "E", cents (81.0L / 64.0L) - 400.0L },
        { "a Pythagorean third in Pythagorean on C", Tuning::pythagorean, c, 0, 440.0f, c4 * 81.0 / 64.0, "E", 0.0L },
        { "a pure fifth in Pythagorean on C", Tuning::pythagorean, c, 0, 440.0f, c4 * 3.0 / 2.0, "G", 0.0L },
        { "a pure third in meantone on C", Tuning::quarterCommaMeantone, c, 0, 440.0f, c4 * 5.0 / 4.0, "E", 0.0L },
        { "a pure third in equal temperament", Tuning::equal, c, 0, 440.0f, c4 * 5.0 / 4.0, "E", cents (5.0L / 4.0L) - 400.0L },
        { "meantone's G#, 25/16", Tuning::quarterCommaMeantone, c, 0, 440.0f, c4 * 25.0 / 16.0, "Ab", 0.0L },
        { "Werckmeister III's E on C", Tuning::werckmeisterIII, c, 0, 440.0f, above (c4, 4.0L * pureFifth - 0.75L * pythagoreanComma - 2400.0L), "E", 0.0L },
        { "Kirnberger III's pure third on C", Tuning::kirnbergerIII, c, 0, 440.0f, c4 * 5.0 / 4.0, "E", 0.0L },
        { "Vallotti's B on C", Tuning::vallotti, c, 0, 440.0f, above (c4, 5.0L * pureFifth - 5.0L * pythagoreanComma / 6.0L - 2400.0L), "B", 0.0L },
        { "a pure third in just intonation on D", Tuning::justIntonation, d, 0, 440.0f, d4 * 5.0 / 4.0, "F#", 0.0L },
        { "a pure sixth in just intonation on G", Tuning::justIntonation, g, 0, 440.0f, g4 * 5.0 / 3.0, "E", 0.0L },
        { "just intonation laid on D leaves A off 440", Tuning::justIntonation, d, 0, 440.0f, 440.0, "A", cents (440.0L / ((long double) d4 * 1.5L)) },
        { "a pure fifth over A at 415 Hz, Pythagorean on A", Tuning::pythagorean, a, 0, 415.0f, 415.0 * 1.5, "E", 0.0L },
        { "a concert Bb on a Bb instrument", Tuning::equal, c, bFlat, 440.0f, equalTempered (70), "C", 0.0L },
        { "a concert Eb on an Eb instrument", Tuning::equal, c, eFlat, 440.0f, equalTempered (63), "C", 0.0L },
        { "a concert A on an F horn", Tuning::equal, c, f, 440.0f, 440.0, "E", 0.0L },
        { "a Bb trumpet in Pythagorean on C", Tuning::pythagorean, c, bFlat, 440.0f, c4 * 81.0 / 64.0, "F#", 0.0L },
        { "the harmonic seventh in the scale file", Tuning::fromFile, c, 0, 440.0f, c4 * 7.0 / 4.0, "Bb", 0.0L },
        { "the harmonic seventh in equal temperament", Tuning::equal, c, 0, 440.0f, c4 * 7.0 / 4.0, "Bb", cents (7.0L / 4.0L) - 1000.0L },
    };

    VelkaroAudioProcessor processor;
    processor.setFileTemperament (*scala.temperament);

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        processor.chooseTemperament (row.temperament);
        processor.chooseTonic (row.tonic);
        processor.chooseInstrumentKey (row.key);
        processor.changeReference (row.reference);

        const auto shown = readingOf (processor, row.hz);
        EXPECT_EQ (shown.written, row.written);
        EXPECT_NEAR (shown.cents, (double) row.cents, 0.3);
    }
}
