#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

// How many pixels of the expected picture differ, to the bit, from those of
// the image under it when its top-left corner lies at the origin.
inline int differingPixels (const juce::Image& image, juce::Point<int> origin, const juce::Image& expected)
{
    auto count = 0;

    // Rows of one format that are equal byte for byte hold equal pixels.
    const auto rowsComparable = image.getFormat() == expected.getFormat()
                                && image.getBounds().contains (expected.getBounds() + origin);
    std::optional<juce::Image::BitmapData> from, to;

    if (rowsComparable)
    {
        from.emplace (image, origin.x, origin.y, expected.getWidth(), expected.getHeight());
        to.emplace (expected, juce::Image::BitmapData::readOnly);
    }

    for (int y = 0; y < expected.getHeight(); ++y)
    {
        if (rowsComparable && std::memcmp (from->getLinePointer (y), to->getLinePointer (y), (size_t) (expected.getWidth() * to->pixelStride)) == 0)
            continue;

        for (int x = 0; x < expected.getWidth(); ++x)
            if (image.getPixelAt (origin.x + x, origin.y + y).getARGB() != expected.getPixelAt (x, y).getARGB())
                ++count;
    }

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

// The image made smaller: each pixel the mean of the pixels it covers, each
// weighted by how much of it it covers.
inline juce::Image areaAveraged (const juce::Image& image, int width, int height)
{
    const auto source = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image result (juce::Image::ARGB, width, height, true);
    const auto stepX = (double) source.getWidth() / width;
    const auto stepY = (double) source.getHeight() / height;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            double sums[4] {};
            double covered = 0.0;

            for (auto sy = (int) std::floor (y * stepY); sy < juce::jmin (source.getHeight(), (int) std::ceil ((y + 1) * stepY)); ++sy)
            {
                const auto weightY = juce::jmin ((y + 1) * stepY, sy + 1.0) - juce::jmax (y * stepY, (double) sy);

                for (auto sx = (int) std::floor (x * stepX); sx < juce::jmin (source.getWidth(), (int) std::ceil ((x + 1) * stepX)); ++sx)
                {
                    const auto weight = weightY * (juce::jmin ((x + 1) * stepX, sx + 1.0) - juce::jmax (x * stepX, (double) sx));
                    const auto pixel = from.getPixelColour (sx, sy);
                    sums[0] += weight * pixel.getAlpha();
                    sums[1] += weight * pixel.getRed();
                    sums[2] += weight * pixel.getGreen();
                    sums[3] += weight * pixel.getBlue();
                    covered += weight;
                }
            }

            const auto level = [&] (int channel) { return (juce::uint8) juce::roundToInt (sums[channel] / covered); };
            result.setPixelAt (x, y, juce::Colour (level (1), level (2), level (3), level (0)));
        }
    }

    return result;
}

// How far two pictures of one size lie apart, channel by channel, in steps of 255.
struct PictureDistance
{
    double meanStep = 0.0; // over every channel of every pixel
    double shareFarApart = 0.0; // of pixels with a channel more than farApart steps off

    static constexpr int farApart = 32;
};

inline PictureDistance distanceBetween (const juce::Image& a, const juce::Image& b)
{
    PictureDistance distance;
    double steps = 0.0;
    int far = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const int channels[] = { std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) };
            steps += channels[0] + channels[1] + channels[2];
            far += juce::jmax (channels[0], channels[1], channels[2]) > PictureDistance::farApart ? 1 : 0;
        }
    }

    const auto pixels = (double) a.getWidth() * a.getHeight();
    distance.meanStep = steps / (3.0 * pixels);
    distance.shareFarApart = far / pixels;
    return distance;
}
