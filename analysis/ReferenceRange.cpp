/*
 * Brings a proposed or typed concert pitch to whole hertz: one path moves strays to the nearest
 * bound, the other refuses them.
 */
#include "analysis/ReferenceRange.h"

#include <cmath>
#include <cstring>

float ReferenceRange::limit (float hz, float fallback) noexcept
{
    if (! std::isfinite (hz))
        return fallback;

    return (float) juce::roundToInt (juce::jlimit (lowestHz, highestHz, hz));
}

std::optional<float> ReferenceRange::parse (const juce::String& text)
{
    static constexpr auto unit = "hz";

    auto number = text.trim().replaceCharacter (',', '.');

    if (number.endsWithIgnoreCase (unit))
        number = number.dropLastCharacters ((int) std::strlen (unit)).trimEnd();

    const auto digits = number.removeCharacters (".");

    // Digits with at most one decimal point, and nothing else.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || number.length() - digits.length() > 1)
        return {};

    // Rounding comes before the range check, so 409.6 is taken as 410, while 409.4 becomes 409 and
    // is refused.
    const auto hz = (float) juce::roundToInt (number.getDoubleValue());

    if (hz < lowestHz || hz > highestHz)
        return {};

    return hz;
}
