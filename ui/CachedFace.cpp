#include "ui/CachedFace.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace
{
    // Compares bits, not values: a NaN equals itself and so forces no redraw on every update,
    // while 0.0 and -0.0 count as different.
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // Both images need the same pixel format, since the source's stride sizes the copy, and the
    // area must lie inside both. Rows are copied singly because lines may be padded.
    void copyArea (const juce::Image& source, juce::Image& target, juce::Rectangle<int> area)
    {
        const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight());
        juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (size_t) (area.getWidth() * from.pixelStride);

        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    }

    // Grows the changed areas, within the live band, until no two overlap and
    // every piece lies wholly inside one of them or outside all of them: a
    // clip to these areas draws each piece whole or not at all, never cut at
    // an edge where a full paint would not cut it.
    juce::RectangleList<int> holdingWholePieces (std::initializer_list<juce::Rectangle<int>> changed,
                                                 std::initializer_list<juce::Rectangle<int>> pieces,
                                                 juce::Rectangle<int> live)
    {
        constexpr size_t mostAreas = 8;
        std::array<juce::Rectangle<int>, mostAreas> areas;
        size_t count = 0;

        for (const auto& area : changed)
        {
            const auto inside = area.getIntersection (live);

            if (inside.isEmpty())
                continue;

            // With the array full, a further area is joined to the last one: more is redrawn, but
            // no change is lost.
            if (count < mostAreas)
                areas[count++] = inside;
            else
                areas[count - 1] = areas[count - 1].getUnion (inside);
        }

        // Repeats until a pass changes nothing, since a union can reach a new neighbour: an area
        // from x 0 to 10 that meets a piece from 5 to 15 becomes 0 to 15, and may now overlap an
        // area starting at 12. It ends because areas only merge or grow, never past the live band.
        for (auto grew = true; grew;)
        {
            grew = false;

            for (size_t i = 0; i < count; ++i)
            {
                for (size_t j = i + 1; j < count; ++j)
                {
                    if (areas[i].intersects (areas[j]))
                    {
                        areas[i] = areas[i].getUnion (areas[j]);
                        // The last area fills the gap, and j steps back so that the moved one is
                        // tested as well.
                        areas[j--] = areas[--count];
                        grew = true;
                    }
                }

                for (const auto& piece : pieces)
                {
                    const auto inside = piece.getIntersection (live);

                    if (areas[i].intersects (inside) && ! areas[i].contains (inside))
                    {
                        areas[i] = areas[i].getUnion (inside);
                        grew = true;
                    }
                }
            }
        }

        juce::RectangleList<int> result;

        for (size_t i = 0; i < count; ++i)
            result.addWithoutMerging (areas[i]);

        return result;
    }
}

void CachedFace::setSize (int width, int height, float pixelScale)
{
    faceWidth = juce::jmax (1, width);
    faceHeight = juce::jmax (1, height);
    scale = pixelScale;

    const juce::Rectangle<int> face (faceWidth, faceHeight);
    base = juce::Image (juce::Image::RGB, pixelsOf (face).getWidth(), pixelsOf (face).getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (base);
        drawAt (g, face);
        TunerFace::paintBase (g, width, height, caption);

        // Stroked at the scale a full paint strokes at, to the bit.
        meterShapes = TunerFace::meterFor (width, g.getInternalContext().getPhysicalPixelScaleFactor());
    }

    meter = base.createCopy();
    image = base.createCopy();
    live = TunerFace::liveArea (width, height).getIntersection (face);
    pieces = TunerFace::piecesFor (width, height);

    const auto& labels = pieces.labels;
    tintedAreas = holdingWholePieces ({ pieces.tinted }, { pieces.tinted, labels[0], labels[1], labels[2] }, live);

    drawn = describe ({}, 0.0f, false);
    meterInTune = 0.0f;
    meterFade = 0.0f;

    const juce::RectangleList<int> screen (TunerFace::screenArea (width, height).getIntersection (face));
    drawMeter (screen);
    drawReading (screen);
}

bool CachedFace::setCaption (const TunerFace::Caption& newCaption)
{
    if (newCaption == caption)
        return false;

    caption = newCaption;

    if (! image.isNull())
        setSize (faceWidth, faceHeight, scale);

    return true;
}

juce::RectangleList<int> CachedFace::update (const TunerReading& reading, float readingFade, bool showHertz)
{
    if (image.isNull() || (showHertz == drawn.hertz && TunerFace::drawsAlike (reading, readingFade, drawn.reading, drawn.fade)))
        return {};

    auto next = describe (reading, readingFade, showHertz);
    // Refers into drawn, so every comparison with it has to come before next is moved there.
    const auto& was = drawn.look;
    const auto& now = next.look;
    const auto recoloured = now.colour != was.colour;
    const auto oldBead = was.beadShown ? TunerFace::beadBounds (was.bead) : juce::Rectangle<int>();
    const auto newBead = now.beadShown ? TunerFace::beadBounds (now.bead) : juce::Rectangle<int>();
    const auto beadMoved = ! sameBits (now.bead.x, was.bead.x) || ! sameBits (now.bead.y, was.bead.y);
    const auto beadChanged = now.beadShown != was.beadShown || (now.beadShown && (recoloured || beadMoved));
    const auto noteChanged = now.note != was.note || (now.note.isNotEmpty() && recoloured);
    const auto readoutChanged = now.readout != was.readout || (now.readout.isNotEmpty() && recoloured);

    const auto inTune = TunerFace::inTuneAmount (reading, readingFade);
    const auto fadeThatTints = inTune > 0.0f ? readingFade : 0.0f;
    juce::Rectangle<int> meterArea;

    if (! sameBits (inTune, meterInTune) || ! sameBits (fadeThatTints, meterFade))
    {
        meterInTune = inTune;
        meterFade = fadeThatTints;

        // The meter layer has to be up to date before drawReading copies from it.
        drawMeter (tintedAreas);
        meterArea = tintedAreas.getBounds();
    }

    const juce::Rectangle<int> none;
    // Unchanged pieces are listed too: if a new note's area cuts a still bead, the area grows to
    // redraw that bead whole. The old bead is only a changed area, as it is erased and not drawn
    // again.
    const auto areas = holdingWholePieces ({ beadChanged ? oldBead : none,
                                             beadChanged ? newBead : none,
                                             noteChanged ? pieces.note : none,
                                             readoutChanged ? pieces.readout : none,
                                             meterArea },
                                           { newBead,
                                             now.note.isNotEmpty() ? pieces.note : none,
                                             now.readout.isNotEmpty() ? pieces.readout : none },
                                           live);
    drawn = std::move (next);
    drawReading (areas);
    return areas;
}

//==============================================================================
CachedFace::DrawnReading CachedFace::describe (const TunerReading& reading, float readingFade, bool showHertz) const
{
    return { reading, readingFade, showHertz, TunerFace::lookOf (reading, readingFade, showHertz, faceWidth) };
}

// At one pixel to a point, the same rectangle; at more, every pixel the
// area touches, so that what lies wholly inside the area in points lies
// wholly inside it in pixels too.
juce::Rectangle<int> CachedFace::pixelsOf (juce::Rectangle<int> area) const
{
    if (scale == 1.0f)
        return area;

    return (area.toFloat() * scale).getSmallestIntegerContainer();
}

// Clipped to the area's pixels, drawing in points.
void CachedFace::drawAt (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.reduceClipRegion (pixelsOf (area));

    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
}

// Both are drawn over a copy of the layer beneath, exactly as a full paint
// draws them, one area at a time: each piece lies wholly inside one area or
// outside all of them, and a clip of one rectangle is the cheapest to draw in.
void CachedFace::drawMeter (const juce::RectangleList<int>& areas)
{
    for (const auto& area : areas)
    {
        copyArea (base, meter, pixelsOf (area).getIntersection (meter.getBounds()));
        juce::Graphics g (meter);
        drawAt (g, area);
        TunerFace::paintMeter (g, meterShapes, meterInTune, meterFade);
    }
}

void CachedFace::drawReading (const juce::RectangleList<int>& areas)
{
    for (const auto& area : areas)
    {
        copyArea (meter, image, pixelsOf (area).getIntersection (image.getBounds()));
        juce::Graphics g (image);
        drawAt (g, area);
        TunerFace::paintReading (g, faceWidth, faceHeight, drawn.look);
    }
}
