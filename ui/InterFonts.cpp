#include "ui/InterFonts.h"

#include "BinaryData.h"

namespace
{
    juce::Typeface::Ptr loadTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }
}

juce::Font makeInterFont (float height, bool extraBold)
{
    // Function-local statics: each is created exactly once, even when the first
    // calls race, and Regular always before Extra Bold.
    static const auto regular = loadTypeface (QuorvaneResources::InterRegular_ttf, QuorvaneResources::InterRegular_ttfSize);
    static const auto extraBoldFace = loadTypeface (QuorvaneResources::InterExtraBold_ttf, QuorvaneResources::InterExtraBold_ttfSize);

    return juce::Font (extraBold ? extraBoldFace : regular).withHeight (height);
}
