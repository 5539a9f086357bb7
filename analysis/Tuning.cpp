#include "analysis/Tuning.h"

#include <cmath>

namespace
{
    using Tuning::notesPerOctave;
    using Tuning::Temperament;

    constexpr double octaveCents = Tuning::centsPerOctave;
    constexpr double semitoneCents = Tuning::centsPerSemitone;

    // From one note up a circle of fifths to the next, in semitones; twelve
    // fifths span seven octaves, but for a comma.
    constexpr int fifthSemitones = 7;
    constexpr double octavesInTwelveFifths = 7.0;

    // ln (n / d) for 1 <= n / d <= 2, as 2 atanh (z) with z = (n - d) / (n + d),
    // at most 1/3: the series 2 (z + z^3/3 + z^5/5 + ...), summed until a term
    // no longer changes the sum. Every step is one IEEE operation in a fixed
    // order, so every system gives the same bits.
    double naturalLogWithinOctave (double n, double d) noexcept
    {
        const auto z = (n - d) / (n + d);
        const auto zSquared = z * z;
        auto power = z;
        auto sum = 0.0;

        for (auto k = 1.0;; k += 2.0)
        {
            const auto next = sum + power / k;

            if (next == sum)
                break;

            sum = next;
            power *= zSquared;
        }

        return 2.0 * sum;
    }

    double pureFifth() noexcept
    {
        return Tuning::centsOfRatio (3.0, 2.0);
    }

    // How far twelve pure fifths overshoot seven octaves.
    double pythagoreanComma() noexcept
    {
        return notesPerOctave * pureFifth() - octavesInTwelveFifths * octaveCents;
    }

    // How far four pure fifths overshoot two octaves and a pure major third: 81/80.
    double syntonicComma() noexcept
    {
        return Tuning::centsOfRatio (81.0, 80.0);
    }

    // The temperament of a circle of twelve fifths from the tonic, fifth j
    // rising from the note 7j semitones above the tonic and narrower than pure
    // by narrowing[j] cents. The narrowings add up to the Pythagorean comma,
    // so that the circle closes on the tonic seven octaves up.
    Temperament fromFifths (const char* name, const std::array<double, notesPerOctave>& narrowing)
    {
        Temperament temperament { name, {} };
        auto position = 0.0;

        for (int j = 0; j < notesPerOctave; ++j)
        {
            const auto semitones = (fifthSemitones * j) % notesPerOctave;
            const auto withinOctave = position - octaveCents * std::floor (position / octaveCents);
            temperament.offsets[(size_t) semitones] = (float) (withinOctave - semitoneCents * semitones);
            position += pureFifth() - narrowing[(size_t) j];
        }

        return temperament;
    }

    // The circle's fifths by the note they rise from, above the tonic C:
    // C-G 0, G-D 1, D-A 2, A-E 3, E-B 4, B-F# 5, F#-C# 6, C#-G# 7, G#-Eb 8,
    // Eb-Bb 9, Bb-F 10, F-C 11.
    enum Fifth : size_t
    {
        cToG,
        gToD,
        dToA,
        aToE,
        eToB,
        bToFSharp,
        fSharpToCSharp,
        cSharpToGSharp,
        gSharpToEFlat,
        eFlatToBFlat,
        bFlatToF,
        fToC
    };

    // Eleven pure fifths from Eb to G#; the twelfth, the wolf from G# to Eb,
    // takes the whole comma.
    Temperament pythagorean()
    {
        std::array<double, notesPerOctave> narrowing {};
        narrowing[gSharpToEFlat] = pythagoreanComma();
        return fromFifths ("Pythagorean", narrowing);
    }

    // Eleven fifths from Eb to G# each a quarter of the syntonic comma narrow,
    // which makes the major thirds over them pure (5/4); the wolf takes the rest.
    Temperament quarterCommaMeantone()
    {
        std::array<double, notesPerOctave> narrowing {};
        narrowing.fill (syntonicComma() / 4.0);
        narrowing[gSharpToEFlat] = pythagoreanComma() - 11.0 * syntonicComma() / 4.0;
        return fromFifths ("Quarter-comma meantone", narrowing);
    }

    // C-G, G-D, D-A and B-F# each a quarter of the Pythagorean comma narrow;
    // every other fifth pure.
    Temperament werckmeisterIII()
    {
        std::array<double, notesPerOctave> narrowing {};

        for (const auto fifth : { cToG, gToD, dToA, bToFSharp })
            narrowing[fifth] = pythagoreanComma() / 4.0;

        return fromFifths ("Werckmeister III", narrowing);
    }

    // C-G, G-D, D-A and A-E each a quarter of the syntonic comma narrow, which
    // makes C-E pure; F#-C# narrow by the schisma, what is left of the
    // Pythagorean comma; every other fifth pure.
    Temperament kirnbergerIII()
    {
        std::array<double, notesPerOctave> narrowing {};

        for (const auto fifth : { cToG, gToD, dToA, aToE })
            narrowing[fifth] = syntonicComma() / 4.0;

        narrowing[fSharpToCSharp] = pythagoreanComma() - syntonicComma();
        return fromFifths ("Kirnberger III", narrowing);
    }

    // The six fifths from F to B each a sixth of the Pythagorean comma narrow;
    // the six from B to F pure.
    Temperament vallotti()
    {
        std::array<double, notesPerOctave> narrowing {};

        for (const auto fifth : { fToC, cToG, gToD, dToA, aToE, eToB })
            narrowing[fifth] = pythagoreanComma() / 6.0;

        return fromFifths ("Vallotti", narrowing);
    }

    // Five-limit just intonation: the major scale's pure ratios over the tonic
    // (9/8, 5/4, 4/3, 3/2, 5/3, 15/8), and between them the diatonic semitone
    // 16/15, the pure minor third 6/5 and minor sixth 8/5, a major third over
    // the major second (45/32) and a minor third over the fifth (9/5).
    Temperament justIntonation()
    {
        struct Ratio
        {
            double numerator, denominator;
        };

        static constexpr std::array<Ratio, notesPerOctave> ratios { { { 1, 1 }, { 16, 15 }, { 9, 8 }, { 6, 5 }, { 5, 4 }, { 4, 3 }, { 45, 32 }, { 3, 2 }, { 8, 5 }, { 5, 3 }, { 9, 5 }, { 15, 8 } } };

        Temperament temperament { "Just intonation", {} };

        for (size_t k = 0; k < ratios.size(); ++k)
            temperament.offsets[k] = (float) (Tuning::centsOfRatio (ratios[k].numerator, ratios[k].denominator) - semitoneCents * (double) k);

        return temperament;
    }

    std::array<Temperament, Tuning::builtInCount> makeBuiltIns()
    {
        return { { Temperament { "Equal temperament", {} }, pythagorean(), quarterCommaMeantone(), werckmeisterIII(), kirnbergerIII(), vallotti(), justIntonation() } };
    }
}

//==============================================================================
const Tuning::Temperament& Tuning::builtIn (int choice) noexcept
{
    static const auto all = makeBuiltIns();
    return all[(size_t) (choice >= 0 && choice < builtInCount ? choice : equal)];
}

const Tuning::Temperament& Tuning::Setting::temperamentInUse() const noexcept
{
    if (temperament == fromFile && file != nullptr)
        return *file;

    return builtIn (temperament);
}

double Tuning::centsOfRatio (double numerator, double denominator) noexcept
{
    if (! (numerator > 0.0 && denominator > 0.0 && std::isfinite (numerator) && std::isfinite (denominator)))
        return 0.0;

    // Whole octaves first, by doubling, which is exact: the rest lies within one.
    auto octaves = 0.0;

    while (numerator > 2.0 * denominator)
    {
        denominator *= 2.0;
        octaves += 1.0;
    }

    while (numerator < denominator)
    {
        numerator *= 2.0;
        octaves -= 1.0;
    }

    static const auto logOfTwo = naturalLogWithinOctave (2.0, 1.0);
    return octaveCents * (octaves + naturalLogWithinOctave (numerator, denominator) / logOfTwo);
}

Tuning::NearestNote Tuning::nearestNote (float pitch, const Temperament& temperament, int tonic) noexcept
{
    const auto centsFrom = [&] (int note) {
        // (pitch - note) * 100 first, as in equal temperament, so that an offset of 0 changes no bit.
        return (pitch - (float) note) * centsPerSemitone - temperament.offsets[(size_t) pitchClassOf (note - tonic)];
    };

    const auto equalTempered = juce::roundToInt (pitch);
    NearestNote nearest { equalTempered, centsFrom (equalTempered) };

    for (const auto neighbour : { equalTempered - 1, equalTempered + 1 })
    {
        const auto cents = centsFrom (neighbour);

        if (std::abs (cents) < std::abs (nearest.cents))
            nearest = { neighbour, cents };
    }

    return nearest;
}

int Tuning::writtenNote (int soundingNote, int instrumentKey) noexcept
{
    return soundingNote + pitchClassOf (-instrumentKey);
}

int Tuning::pitchClassOf (int note) noexcept
{
    return ((note % notesPerOctave) + notesPerOctave) % notesPerOctave;
}

juce::String Tuning::pitchClassName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names[pitchClassOf (note)];
}

juce::String Tuning::instrumentKeyName (int key)
{
    // Instruments a semitone above C are named in Db (the Db piccolo), not C#.
    static constexpr int dFlat = 1;
    return pitchClassOf (key) == dFlat ? "Db" : pitchClassName (key);
}
