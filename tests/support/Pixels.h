#pragma once

#include <juce_graphics/juce_graphics.h>

// How many pixels of the expected picture differ, to the bit, from those of
// the image under it when its top-left corner lies at the origin.
inline int differingPixels (const juce::Image& image, juce::Point<int> origin, const juce::Image& expected)
{
    auto count = 0;

    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            if (image.getPixelAt (origin.x + x, origin.y + y).getARGB() != expected.getPixelAt (x, y).getARGB())
                ++count;

    return count;
}
