#pragma once

#include "analysis/Tuning.h"

#include <juce_core/juce_core.h>

#include <optional>

// The tuning as the processor's state keeps it, after the reference and the
// mute that earlier versions stored alone: the instrument's key, the tonic,
// the temperament chosen, and the temperament loaded from a file, name and
// offsets, so that a session moved to another machine tunes the same.
//
// Its bytes: a format byte (1), the key, the tonic and the choice (one byte
// each), then 1 if a file's temperament follows, else 0; the temperament is
// its name's length in bytes (at most 255), the name in UTF-8, and the twelve
// offsets as little-endian floats.
struct TuningState final
{
    static constexpr int format = 1;

    int instrumentKey = 0;
    int tonic = 0;
    int temperament = Tuning::equal;
    std::optional<Tuning::Temperament> file;

    // Equal temperament on C, an instrument in C, and no file: the state an
    // earlier version wrote, which stores nothing of the tuning.
    bool isDefault() const noexcept;

    void writeTo (juce::OutputStream& stream) const;

    // The tuning that follows in the stream, read whole. Nothing there, a
    // format this version does not know, or anything out of range gives
    // none, and the stream's position is then no place to read on from: the
    // caller takes the defaults whole, as a half-understood tuning would tune
    // wrongly.
    static std::optional<TuningState> readFrom (juce::InputStream& stream);

    // A temperament that a state or a file may bring: a name, the tonic at 0,
    // and every offset finite and within Tuning::largestOffsetCents.
    static bool isUsable (const Tuning::Temperament& temperament) noexcept;
};
