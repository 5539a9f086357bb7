#include "app/StoredState.h"

namespace
{
    // The framework's base-64 alphabet runs from '+' to 'z'; every character in
    // that span carries six bits, every other one is skipped by the decoder.
    constexpr juce::juce_wchar firstCodeChar = '+';
    constexpr juce::juce_wchar lastCodeChar = 'z';
    constexpr int bitsPerChar = 6;
    constexpr int bitsPerByte = 8;
    constexpr int maxSizeDigits = 9;
    constexpr unsigned char asciiLimit = 0x80;
}

juce::MemoryBlock decodeStoredState (const juce::String& text)
{
    // The encoding is plain ASCII. Anything else is refused byte by byte
    // before the framework walks the text as UTF-8: a sequence cut short at
    // the end would make it read past the string.
    const auto* raw = text.toRawUTF8();

    for (auto* p = raw; *p != 0; ++p)
        if (static_cast<unsigned char> (*p) >= asciiLimit)
            return {};

    const auto dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > maxSizeDigits)
        return {};

    const auto sizePrefix = text.substring (0, dot);

    if (! sizePrefix.containsOnly ("0123456789"))
        return {};

    juce::int64 codeChars = 0;

    for (auto c : text.substring (dot + 1))
        if (c >= firstCodeChar && c <= lastCodeChar)
            ++codeChars;

    const auto bytesHeld = codeChars * bitsPerChar / bitsPerByte;

    if (sizePrefix.getLargeIntValue() > bytesHeld)
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text))
        return {};

    return block;
}
