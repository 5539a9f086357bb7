#pragma once

#include "analysis/Tuning.h"

#include <juce_core/juce_core.h>

#include <optional>

// A scale in the Scala format (.scl) read as a temperament of twelve notes to
// the octave. The format: lines that start with "!" are comments; the first
// other line describes the scale, the next gives the count of notes, and each
// of the next that many lines one note above the unison 1/1 (left out): in
// cents when it holds a dot ("701.955", "-5.0"), else as a ratio ("3/2") or a
// whole number ("2"); what follows the value on its line is ignored. The last
// note is the interval the scale repeats at.
//
// Accepted: twelve notes repeating at the octave (2/1 or 1200 cents), each
// within Tuning::largestOffsetCents of its equal-tempered pitch, the note
// k semitones above the tonic being the k-th. Everything else is refused
// with a message for the person who chose the file.
struct ScalaFile final
{
    static constexpr size_t largestFileBytes = 64 * 1024;
    static constexpr int largestNameLength = 60;

    struct Result
    {
        std::optional<Tuning::Temperament> temperament;
        juce::String error;
    };

    // The temperament named by the scale's description, or by the file's
    // name when the description is empty.
    static Result parse (const void* data, size_t size, const juce::String& fileName);

    // Reads the file, refusing one too large before reading it.
    static Result load (const juce::File& file);
};
