/*
 * Carries an editor's size as one packed number and as a tagged chunk in a stream. Only packing
 * checks the limits; reading goes from chunk to chunk until one fits or the bytes run out.
 */
#include "analysis/EditorSize.h"

#include <algorithm>
#include <iterator>

namespace
{
    // Spelled out by letter: a string literal would add a terminating zero and make tagBytes 5.
    constexpr char tag[] = { 'S', 'i', 'z', 'e' };
    constexpr int tagBytes = (int) sizeof (tag);
    constexpr int sizeBytes = 4;
    constexpr int bitsPerSide = 16;
    constexpr juce::uint32 sideMask = (1u << bitsPerSide) - 1;
}

bool EditorSize::isWithinLimits() const noexcept
{
    return width >= smallestWidth && width <= largestWidth && height >= smallestHeight && height <= largestHeight;
}

juce::uint32 EditorSize::pack (std::optional<EditorSize> size) noexcept
{
    if (! size.has_value() || ! size->isWithinLimits())
        return 0;

    // Within the limits neither side is 0 or needs more than 16 bits, so 0 stays free for none:
    // 440 by 350 gives 28836190.
    return ((juce::uint32) size->width << bitsPerSide) | (juce::uint32) size->height;
}

std::optional<EditorSize> EditorSize::unpack (juce::uint32 packed) noexcept
{
    if (packed == 0)
        return {};

    return EditorSize { (int) (packed >> bitsPerSide), (int) (packed & sideMask) };
}

void EditorSize::writeTo (juce::OutputStream& stream) const
{
    stream.write (tag, (size_t) tagBytes);
    stream.writeByte ((char) version);
    stream.writeByte ((char) sizeBytes);
    stream.writeShort ((short) width);
    stream.writeShort ((short) height);
}

std::optional<EditorSize> EditorSize::readFrom (juce::InputStream& stream)
{
    static constexpr int headerBytes = tagBytes + 2;

    while (stream.getNumBytesRemaining() >= headerBytes)
    {
        char read[tagBytes] {};
        stream.read (read, tagBytes);
        const auto chunkVersion = (int) (juce::uint8) stream.readByte();
        // Where char is signed, a length of 200 would otherwise become -56 and pass the check
        // below.
        const auto length = (int) (juce::uint8) stream.readByte();

        if (stream.getNumBytesRemaining() < length)
            return {};

        const auto ours = std::equal (std::begin (tag), std::end (tag), std::begin (read));

        if (! ours || chunkVersion != version || length < sizeBytes)
        {
            stream.skipNextBytes (length);
            continue;
        }

        const auto start = stream.getPosition();
        // Braces evaluate left to right, so the width is read first.
        const EditorSize size { (int) (juce::uint16) stream.readShort(), (int) (juce::uint16) stream.readShort() };
        // A longer chunk is accepted too: with length 6, the two bytes after the height are
        // stepped over.
        stream.setPosition (start + length);
        return size;
    }

    return {};
}
