#include "ui/CachedFace.h"

#include <cstring>

namespace
{
    // Changed pixels are looked for in squares of this size; a changed square
    // is sent to the window whole.
    constexpr int tileSize = 16;

    juce::Image makeImage (int width, int height)
    {
        return { juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType() };
    }

    void copyArea (const juce::Image& source, juce::Image& target, juce::Rectangle<int> area)
    {
        const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight());
        juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (size_t) (area.getWidth() * from.pixelStride);

        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    }
}

void CachedFace::setSize (int width, int height)
{
    base = makeImage (width, height);
    {
        juce::Graphics g (base);
        TunerFace::paintBase (g, width, height);
    }

    screen = TunerFace::screenArea (width, height).getIntersection (base.getBounds());
    current = base.createCopy();
    next = base.createCopy();

    drawnReading = {};
    drawnFade = 0.0f;
    drawnHertz = false;
    drawScreen (current, drawnReading, drawnFade, drawnHertz);
}

juce::RectangleList<int> CachedFace::update (const TunerReading& reading, float readingFade, bool showHertz)
{
    if (current.isNull() || isDrawn (reading, readingFade, showHertz))
        return {};

    drawScreen (next, reading, readingFade, showHertz);
    auto changed = changedAreas();
    std::swap (current, next);

    drawnReading = reading;
    drawnFade = readingFade;
    drawnHertz = showHertz;
    return changed;
}

//==============================================================================
// Outside the screen both images always hold the base; inside it, everything
// is drawn again over the empty screen, exactly as a full paint draws it.
void CachedFace::drawScreen (juce::Image& target, const TunerReading& reading, float readingFade, bool showHertz) const
{
    if (screen.isEmpty())
        return;

    copyArea (base, target, screen);
    juce::Graphics g (target);
    TunerFace::paintScreen (g, base.getWidth(), base.getHeight(), reading, readingFade, showHertz);
}

juce::RectangleList<int> CachedFace::changedAreas() const
{
    juce::RectangleList<int> changed;

    if (screen.isEmpty())
        return changed;

    const juce::Image::BitmapData before (current, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData after (next, juce::Image::BitmapData::readOnly);

    for (int top = screen.getY(); top < screen.getBottom(); top += tileSize)
    {
        const auto rows = juce::jmin (tileSize, screen.getBottom() - top);
        auto runStart = -1;

        for (int left = screen.getX(); left <= screen.getRight(); left += tileSize)
        {
            auto differs = false;

            if (left < screen.getRight())
            {
                const auto bytes = (size_t) (juce::jmin (tileSize, screen.getRight() - left) * before.pixelStride);

                for (int y = top; y < top + rows && ! differs; ++y)
                    differs = std::memcmp (before.getPixelPointer (left, y), after.getPixelPointer (left, y), bytes) != 0;
            }

            if (differs && runStart < 0)
                runStart = left;

            if (! differs && runStart >= 0)
            {
                changed.add (juce::Rectangle<int>::leftTopRightBottom (runStart, top, juce::jmin (left, screen.getRight()), top + rows));
                runStart = -1;
            }
        }
    }

    changed.consolidate();
    return changed;
}

bool CachedFace::isDrawn (const TunerReading& reading, float readingFade, bool showHertz) const noexcept
{
    return showHertz == drawnHertz && TunerFace::drawsAlike (reading, readingFade, drawnReading, drawnFade);
}
