/*
 * Turns the bytes of a scale file into a twelve-note temperament, or into a message saying why
 * not. load checks the file on disk and hands its bytes to parse, which then works through size,
 * text, comment lines, count and notes in that order. Later steps rely on the earlier ones, and
 * the first failure ends the work. A Result carries either a temperament or an error text, and
 * nothing is kept between calls.
 */
#include "analysis/ScalaFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    // Exact in a double: every whole number a ratio's terms may be.
    constexpr std::uint64_t largestWholeNumber = std::uint64_t { 1 } << 53;

    // Digits a cents value may have in all, so that they add up exactly.
    constexpr int largestCentsDigits = 15;

    ScalaFile::Result refused (const juce::String& message)
    {
        return { std::nullopt, message };
    }

    // The text in UTF-8 when it is that, else read as Latin-1, as older
    // scale files are written.
    juce::String textOf (const char* data, size_t size)
    {
        // Plain ASCII passes as UTF-8 too. The casts to int rely on parse having limited the size
        // first.
        if (juce::CharPointer_UTF8::isValidString (data, (int) size))
            return juce::String::fromUTF8 (data, (int) size);

        juce::String text;
        text.preallocateBytes (size * 2);

        // Through unsigned char first: where char is signed, the byte 0xE9 would otherwise become
        // a negative number instead of character 233.
        for (size_t i = 0; i < size; ++i)
            text += juce::String::charToString ((juce::juce_wchar) (unsigned char) data[i]);

        return text;
    }

    std::optional<std::uint64_t> wholeNumber (const juce::String& digits)
    {
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return {};

        std::uint64_t value = 0;

        for (const auto c : digits)
        {
            value = value * 10 + (std::uint64_t) (c - '0');

            // Checked after each digit, so the value is at most 2^53 before the next
            // multiplication and cannot wrap, however long the text.
            if (value > largestWholeNumber)
                return {};
        }

        return value;
    }

    // A cents value, "-3.5" or "701.955000": its digits as one whole number,
    // divided once by the power of ten its decimals make, both exact, so
    // that every system reads the same double.
    std::optional<double> centsValue (const juce::String& token)
    {
        auto text = token;
        const auto negative = text.startsWithChar ('-');

        if (negative || text.startsWithChar ('+'))
            text = text.substring (1);

        // "-3.5" gives "3" and "5", so the digits 35 over a scale of 10. A second dot stays in the
        // decimals and fails the digit check; ".5" passes, a lone "." does not.
        const auto whole = text.upToFirstOccurrenceOf (".", false, false);
        const auto decimals = text.fromFirstOccurrenceOf (".", false, false);
        const auto digits = whole + decimals;

        if (digits.isEmpty() || digits.length() > largestCentsDigits || ! digits.containsOnly ("0123456789"))
            return {};

        auto scale = 1.0;

        for (int i = 0; i < decimals.length(); ++i)
            scale *= 10.0;

        // Fifteen digits stay below 2^53, so wholeNumber cannot come back empty here; a larger
        // largestCentsDigits would break that.
        const auto value = (double) *wholeNumber (digits) / scale;
        return negative ? -value : value;
    }

    // One note's value in cents, or nothing when it is neither cents nor a
    // ratio of whole numbers greater than zero.
    std::optional<double> noteCents (const juce::String& token)
    {
        if (token.containsChar ('.'))
            return centsValue (token);

        // Without a slash the whole token is the numerator, so "2" is 2/1. A sign or a second
        // slash fails in wholeNumber.
        const auto numerator = wholeNumber (token.upToFirstOccurrenceOf ("/", false, false));
        const auto denominator = token.containsChar ('/') ? wholeNumber (token.fromFirstOccurrenceOf ("/", false, false))
                                                          : std::optional<std::uint64_t> { 1 };

        if (! numerator || ! denominator || *numerator == 0 || *denominator == 0)
            return {};

        return Tuning::centsOfRatio ((double) *numerator, (double) *denominator);
    }

    // A line's value: its first word; what follows it is a comment.
    juce::String firstWord (const juce::String& line)
    {
        return line.trimStart().initialSectionNotContaining (" \t");
    }

    juce::String withOneDecimal (double value)
    {
        return juce::String (value, 1);
    }
}

ScalaFile::Result ScalaFile::parse (const void* data, size_t size, const juce::String& fileName)
{
    static constexpr double octaveCents = Tuning::centsPerOctave;
    static constexpr double semitoneCents = Tuning::centsPerSemitone;

    if (size > largestFileBytes)
        return refused ("The file is larger than " + juce::String ((int) (largestFileBytes / 1024)) + " KB: it is not a scale file.");

    const auto* bytes = static_cast<const char*> (data);

    // JUCE's string functions stop at a NUL, so one left in would hide the rest of the file.
    if (std::find (bytes, bytes + size, '\0') != bytes + size)
        return refused ("The file is not text: it is not a scale file.");

    juce::StringArray lines;

    // Blank lines stay, because an empty description still holds its place as the first line.
    for (const auto& line : juce::StringArray::fromLines (textOf (bytes, size)))
        if (! line.trimStart().startsWithChar ('!'))
            lines.add (line);

    // The line end of the last line does not begin another.
    while (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    if (lines.size() < 2)
        return refused ("The file has no count of notes: it is not a scale file.");

    const auto description = lines[0].trim();
    const auto countToken = firstWord (lines[1]);
    const auto count = wholeNumber (countToken);

    if (! count)
        return refused ("The count of notes (\"" + lines[1].trim() + "\") is not a whole number.");

    if (*count != (std::uint64_t) Tuning::notesPerOctave)
        return refused ("The scale has " + juce::String ((juce::int64) *count) + " notes to the octave; the tuner takes scales of 12.");

    Tuning::Temperament temperament;
    temperament.name = (description.isNotEmpty() ? description : fileName.upToLastOccurrenceOf (".", false, false).trim()).substring (0, largestNameLength).trim();

    // A file named ".scl" with no description gets here. TuningState::isUsable refuses an empty
    // name, so a saved state would not read back.
    if (temperament.name.isEmpty())
        temperament.name = "Scale";

    for (int k = 1; k <= Tuning::notesPerOctave; ++k)
    {
        const auto lineIndex = k + 1;

        if (lineIndex >= lines.size())
            return refused ("The file ends before note " + juce::String (k) + " of 12.");

        const auto token = firstWord (lines[lineIndex]);
        const auto cents = noteCents (token);

        if (! cents)
            return refused ("Note " + juce::String (k) + " (\"" + lines[lineIndex].trim() + "\") is neither cents nor a ratio.");

        if (k == Tuning::notesPerOctave)
        {
            // An exact comparison works: 2/1 divides the logarithm of two by itself, and "1200.0"
            // is 12000 / 10. The octave is checked but not stored, as offsets ends at index 11.
            if (*cents != octaveCents)
                return refused ("The scale repeats at " + withOneDecimal (*cents) + " cents, not at the octave (1200 cents).");

            continue;
        }

        // 3/2 as note 7 is about 701.955 cents; less 700, its offset is 1.955. The loop starts at
        // 1, so offsets[0] keeps its 0.
        const auto offset = *cents - semitoneCents * k;

        if (! (std::abs (offset) <= Tuning::largestOffsetCents))
            return refused ("Note " + juce::String (k) + " lies " + withOneDecimal (offset) + " cents from its equal-tempered pitch; the tuner takes at most 50.");

        temperament.offsets[(size_t) k] = (float) offset;
    }

    return { temperament, {} };
}

ScalaFile::Result ScalaFile::load (const juce::File& file)
{
    if (! file.existsAsFile())
        return refused ("The file cannot be found.");

    // parse checks the size again, but this check comes before the bytes are in memory.
    if (file.getSize() > (juce::int64) largestFileBytes)
        return refused ("The file is larger than " + juce::String ((int) (largestFileBytes / 1024)) + " KB: it is not a scale file.");

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return refused ("The file cannot be read.");

    return parse (data.getData(), data.getSize(), file.getFileName());
}
