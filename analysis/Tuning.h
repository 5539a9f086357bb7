#pragma once

#include <juce_core/juce_core.h>

#include <array>

// What a reading is measured against besides the reference: the temperament
// that places the twelve notes of the octave, the tonic it is laid on, and the
// key of a transposing instrument, whose written notes the face names.
//
// The tonic keeps the pitch equal temperament gives it at the reference; the
// temperament places every other note at its own distance from the tonic.
// With equal temperament and an instrument in C, every reading is what it was
// before there was a choice, to the bit.
namespace Tuning
{
    constexpr int notesPerOctave = 12;
    constexpr float centsPerOctave = 1200.0f;
    constexpr float centsPerSemitone = 100.0f;

    // The widest a note may lie from its equal-tempered pitch: further, and
    // its name would belong to its neighbour.
    constexpr float largestOffsetCents = 50.0f;

    // The twelve notes as distances in cents from their equal-tempered
    // pitches, counted from the tonic: offsets[k] is the note k semitones
    // above it, and offsets[0], the tonic's own, is 0.
    struct Temperament
    {
        juce::String name;
        std::array<float, notesPerOctave> offsets {};

        bool operator== (const Temperament& other) const noexcept { return name == other.name && offsets == other.offsets; }
    };

    // The temperaments built in, in the order menus and the host list them;
    // fromFile stands for the one a person loaded from a Scala file.
    enum Choice
    {
        equal,
        pythagorean,
        quarterCommaMeantone,
        werckmeisterIII,
        kirnbergerIII,
        vallotti,
        justIntonation,
        builtInCount,
        fromFile = builtInCount,
        choiceCount
    };

    // A built-in temperament, derived once from its definition; an index out
    // of range gives equal temperament. Any thread, once built: the processor
    // builds them all before its analysis starts.
    const Temperament& builtIn (int choice) noexcept;

    // The tuning a reading is measured and named under, as one value: the
    // instrument's key, the tonic, the temperament chosen (a Choice) and the
    // temperament loaded from a file, if any, which lives as long as the
    // processor that loaded it.
    struct Setting
    {
        int instrumentKey = 0;
        int tonic = 0;
        int temperament = equal;
        const Temperament* file = nullptr;

        // The one chosen, or equal temperament while the file's is chosen
        // and none is loaded.
        const Temperament& temperamentInUse() const noexcept;

        bool operator== (const Setting& other) const noexcept
        {
            return instrumentKey == other.instrumentKey && tonic == other.tonic && temperament == other.temperament && file == other.file;
        }
    };

    // Cents of the ratio numerator / denominator of two positive whole
    // numbers, from our own natural logarithm in double precision: the same
    // bits on every system.
    double centsOfRatio (double numerator, double denominator) noexcept;

    // The note nearest to a pitch among the notes of the temperament laid on
    // the tonic, and the pitch's distance from it in cents. The pitch is a
    // MIDI note number in equal temperament at the reference (69 is the
    // reference itself); so is the note, by the pitch class it is named by.
    // Offsets within largestOffsetCents keep the nearest note within one of
    // the equal-tempered one.
    struct NearestNote
    {
        int note = 0;
        float cents = 0.0f;
    };

    NearestNote nearestNote (float pitch, const Temperament& temperament, int tonic) noexcept;

    // The note a transposing instrument in the given key writes for a
    // sounding note, as a MIDI note number: on a Bb instrument (key 10) a
    // sounding Bb is written C. Key 0, an instrument in C, writes what sounds.
    int writtenNote (int soundingNote, int instrumentKey) noexcept;

    // "C", "C#", "D", "Eb", ... as the face names a note's pitch class.
    juce::String pitchClassName (int note);

    // An instrument's key as instruments are named: "Db", "Eb", "F#", "Bb"...
    juce::String instrumentKeyName (int key);

    // Anything outside 0..11 as the pitch class it is, 0..11.
    int pitchClassOf (int note) noexcept;
}
