#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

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

// Where in the image the expected picture lies, comparing to the bit only its
// pixels for which compared (x, y) is true; the first such place, row by row.
template <typename Predicate>
std::optional<juce::Point<int>> findPixels (const juce::Image& image, const juce::Image& expected, Predicate compared)
{
    const auto matchesAt = [&] (juce::Point<int> origin) {
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (compared (x, y) && image.getPixelAt (origin.x + x, origin.y + y).getARGB() != expected.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    };

    for (int y = 0; y + expected.getHeight() <= image.getHeight(); ++y)
        for (int x = 0; x + expected.getWidth() <= image.getWidth(); ++x)
            if (matchesAt ({ x, y }))
                return juce::Point<int> { x, y };

    return std::nullopt;
}

// Keeps a picture of what a test saw in the build's screenshots, for a person
// to look at; false when it could not be written.
inline bool keepForPeople (const juce::Image& image, const char* name)
{
    const auto file = juce::File (QUORVANE_SCREENSHOT_DIR).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return juce::PNGImageFormat().writeImageToStream (image, out);
}
