#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The concert pitch a person can set, A4 in whole hertz: the one definition
// that the processor, its host parameter and the face's control share.
struct ReferenceRange final
{
    static constexpr float lowestHz = 410.0f;
    static constexpr float highestHz = 480.0f;
    static constexpr float defaultHz = 440.0f;

    // The reference a writer stores for what it was given: limited to
    // 410..480 and rounded to whole hertz; a value that is not a finite
    // number (from a damaged state, a screen reader's client) leaves the
    // fallback as it is. The one rule of every writer of the reference.
    static float limit (float hz, float fallback) noexcept;

    // The whole hertz a person meant by what they typed ("442", "443,4",
    // " 415 Hz"); nothing when it is not a number or not within 410..480
    // once rounded as every reference is. The one rule for typed values: the
    // face's field and the host's text both read a reference through it.
    static std::optional<float> parse (const juce::String& text);
};
