#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The size a plug-in's editor was given, by the host or the person, as the
// processor's state keeps it after the tuning, so that a session opens its
// editor as large as it was left. The program keeps its window's size in its
// own settings, never here.
//
// Its bytes, a chunk of its own: the tag "Size", a version byte (1), the
// length in bytes of what follows (4), then the width and the height as
// little-endian 16-bit numbers. Earlier versions stop reading before it.
struct EditorSize final
{
    // The editor's limits: its face in points, and ten times that.
    static constexpr int smallestWidth = 440;
    static constexpr int smallestHeight = 350;
    static constexpr int largestWidth = smallestWidth * 10;
    static constexpr int largestHeight = smallestHeight * 10;

    static constexpr int version = 1;

    int width = 0;
    int height = 0;

    bool operator== (const EditorSize& other) const noexcept { return width == other.width && height == other.height; }
    bool operator!= (const EditorSize& other) const noexcept { return ! operator== (other); }

    bool isWithinLimits() const noexcept;

    // One number for one std::atomic, 0 for none. A size outside the limits
    // (one that a damaged state brings, or that no editor could take) is none.
    static juce::uint32 pack (std::optional<EditorSize> size) noexcept;
    static std::optional<EditorSize> unpack (juce::uint32 packed) noexcept;

    void writeTo (juce::OutputStream& stream) const;

    // The size in the chunks that follow in the stream, as it was written:
    // a chunk of another tag, or of a version this one does not know, is
    // read past; a chunk cut short gives none. Whether the editor could take
    // the size is pack's to say.
    static std::optional<EditorSize> readFrom (juce::InputStream& stream);
};
