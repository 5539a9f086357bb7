/*
 * Turns a tuning into bytes and back, and holds the test a loaded temperament must pass. Writing
 * and reading go through the same fields in the same order, so a change to one side needs the same
 * change on the other. Reading fills a local state and returns it only once every check has
 * passed, so a caller gets a whole tuning or none.
 */
#include "analysis/TuningState.h"

#include <cmath>

namespace
{
    constexpr int largestNameBytes = 255;

    // The name in UTF-8, cut at a character so that its bytes fit one length byte.
    juce::String fittingName (juce::String name)
    {
        // Bytes are counted, not characters: 200 two-byte characters take 400 bytes and are cut to
        // 127, which take 254.
        while (name.getNumBytesAsUTF8() > (size_t) largestNameBytes)
            name = name.dropLastCharacters (1);

        return name;
    }

    bool isKey (int value) noexcept
    {
        return value >= 0 && value < Tuning::notesPerOctave;
    }
}

bool TuningState::isDefault() const noexcept
{
    return instrumentKey == 0 && tonic == 0 && temperament == Tuning::equal && ! file.has_value();
}

bool TuningState::isUsable (const Tuning::Temperament& temperament) noexcept
{
    if (temperament.name.isEmpty() || temperament.offsets[0] != 0.0f)
        return false;

    // The comparison is negated so that a NaN, which compares false with everything, is refused
    // too.
    for (const auto offset : temperament.offsets)
        if (! (std::abs (offset) <= Tuning::largestOffsetCents))
            return false;

    return true;
}

void TuningState::writeTo (juce::OutputStream& stream) const
{
    stream.writeByte ((char) format);
    stream.writeByte ((char) instrumentKey);
    stream.writeByte ((char) tonic);
    stream.writeByte ((char) temperament);
    stream.writeBool (file.has_value());

    if (! file.has_value())
        return;

    const auto name = fittingName (file->name).toUTF8();
    // sizeInBytes counts the terminating zero, which is not stored.
    const auto nameBytes = name.sizeInBytes() - 1;
    stream.writeByte ((char) nameBytes);
    stream.write (name.getAddress(), nameBytes);

    for (const auto offset : file->offsets)
        stream.writeFloat (offset);
}

std::optional<TuningState> TuningState::readFrom (juce::InputStream& stream)
{
    static constexpr int fixedBytes = 5;
    static constexpr int offsetsBytes = Tuning::notesPerOctave * (int) sizeof (float);

    if (stream.getNumBytesRemaining() < fixedBytes || stream.readByte() != format)
        return {};

    TuningState state;
    // readByte gives a signed char; through uint8 a stored 200 reads as 200, not -56, so the
    // checks below need no lower bound for the choice.
    state.instrumentKey = (juce::uint8) stream.readByte();
    state.tonic = (juce::uint8) stream.readByte();
    state.temperament = (juce::uint8) stream.readByte();
    const auto hasFile = (juce::uint8) stream.readByte();

    if (! isKey (state.instrumentKey) || ! isKey (state.tonic) || state.temperament >= Tuning::choiceCount || hasFile > 1)
        return {};

    if (hasFile == 1)
    {
        const auto nameBytes = (int) (juce::uint8) stream.readByte();

        // The twelve offsets take 48 bytes, so a 10-byte name needs 58 left; a stream cut short
        // ends here.
        if (stream.getNumBytesRemaining() < nameBytes + offsetsBytes)
            return {};

        juce::MemoryBlock name;
        stream.readIntoMemoryBlock (name, nameBytes);

        if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (name.getData()), nameBytes))
            return {};

        Tuning::Temperament temperament { name.toString(), {} };

        for (auto& offset : temperament.offsets)
            offset = stream.readFloat();

        if (! isUsable (temperament))
            return {};

        state.file = temperament;
    }

    // The file's temperament chosen needs one to choose.
    if (state.temperament == Tuning::fromFile && ! state.file.has_value())
        return {};

    return state;
}
