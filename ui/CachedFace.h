#pragma once

#include "ui/TunerFace.h"

// The face kept drawn in an image at its own origin, at a number of image
// pixels to each of the face's points. The face is opaque, so the image has
// no alpha channel: a window copies its pixels instead of blending them. What never changes for a size is drawn once, and the meter once for each tint it takes; a new
// reading redraws only the pieces of the screen that changed (the bead where
// it was and where it is, the texts, the tinted meter), each over a copy of
// the layer beneath, and the window is sent those areas and nothing else.
// Every pixel equals a full paint of the face, at the same pixel scale, into
// an image of the same size. Message thread only.
class CachedFace final
{
public:
    CachedFace() = default;

    // Draws the face for a new size in points from scratch, with no reading,
    // into an image of that size times the pixel scale.
    void setSize (int width, int height, float pixelScale = 1.0f);

    float getPixelScale() const noexcept { return scale; }

    // Draws the face from scratch with another caption, with no reading;
    // false when the caption is the one drawn already.
    bool setCaption (const TunerFace::Caption& newCaption);

    // Draws the given state, unless it is what is drawn already. Returns the
    // areas, in the face's points, whose pixels may have changed; empty when
    // none did.
    juce::RectangleList<int> update (const TunerReading& reading, float readingFade, bool showHertz);

    const juce::Image& getImage() const noexcept { return image; }

private:
    //==============================================================================
    // A reading as drawn, and what it shows.
    struct DrawnReading
    {
        TunerReading reading;
        float fade = 0.0f;
        bool hertz = false;
        TunerFace::ReadingLook look;
    };

    DrawnReading describe (const TunerReading& reading, float readingFade, bool showHertz) const;
    void drawMeter (const juce::RectangleList<int>& areas);
    void drawReading (const juce::RectangleList<int>& areas);

    // The image's pixels that an area of the face's points covers.
    juce::Rectangle<int> pixelsOf (juce::Rectangle<int> area) const;
    void drawAt (juce::Graphics& g, juce::Rectangle<int> area) const;

    TunerFace::Caption caption;
    int faceWidth { 0 }, faceHeight { 0 };
    float scale { 1.0f };
    juce::Image base, meter, image;
    juce::Rectangle<int> live;
    TunerFace::Meter meterShapes;
    TunerFace::Pieces pieces;

    // Where a new tint redraws the meter: the same for every tint of a size.
    juce::RectangleList<int> tintedAreas;
    DrawnReading drawn;

    // The meter's tint comes from these two; the fade counts only while the
    // reading is in tune at all.
    float meterInTune { 0.0f };
    float meterFade { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedFace)
};
