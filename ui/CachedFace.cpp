#include "ui/CachedFace.h"

#include <cstring>

namespace
{
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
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
    base = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    {
        juce::Graphics g (base);
        TunerFace::paintBase (g, width, height);
    }

    meter = base.createCopy();
    image = base.createCopy();
    live = TunerFace::liveArea (width, height).getIntersection (base.getBounds());

    drawnReading = {};
    drawnFade = 0.0f;
    drawnHertz = false;

    const auto screen = TunerFace::screenArea (width, height).getIntersection (base.getBounds());
    drawMeter (screen, 0.0f, 0.0f);
    drawReading (screen);
}

juce::Rectangle<int> CachedFace::update (const TunerReading& reading, float readingFade, bool showHertz)
{
    if (image.isNull() || isDrawn (reading, readingFade, showHertz))
        return {};

    drawnReading = reading;
    drawnFade = readingFade;
    drawnHertz = showHertz;

    const auto inTune = TunerFace::inTuneAmount (reading, readingFade);
    const auto fadeThatTints = inTune > 0.0f ? readingFade : 0.0f;

    if (! sameBits (inTune, meterInTune) || ! sameBits (fadeThatTints, meterFade))
        drawMeter (live, inTune, fadeThatTints);

    drawReading (live);
    return live;
}

//==============================================================================
// Both are drawn over a copy of the layer beneath, exactly as a full paint
// draws them: the clip along the live band's rows cuts through nothing drawn.
void CachedFace::drawMeter (juce::Rectangle<int> area, float inTune, float fadeThatTints)
{
    meterInTune = inTune;
    meterFade = fadeThatTints;

    if (area.isEmpty())
        return;

    copyArea (base, meter, area);
    juce::Graphics g (meter);
    g.reduceClipRegion (area);
    TunerFace::paintMeter (g, base.getWidth(), meterInTune, meterFade);
}

void CachedFace::drawReading (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;

    copyArea (meter, image, area);
    juce::Graphics g (image);
    g.reduceClipRegion (area);
    TunerFace::paintReading (g, base.getWidth(), base.getHeight(), drawnReading, drawnFade, drawnHertz);
}

bool CachedFace::isDrawn (const TunerReading& reading, float readingFade, bool showHertz) const noexcept
{
    return showHertz == drawnHertz && TunerFace::drawsAlike (reading, readingFade, drawnReading, drawnFade);
}
