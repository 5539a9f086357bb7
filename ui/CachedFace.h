#pragma once

#include "ui/TunerFace.h"

// The face kept drawn in an image at its own origin. What never changes for
// a size is drawn once, and the meter once for each tint it takes; a new
// reading redraws only the screen's live band (TunerFace::liveArea): a copy of
// the meter, and the bead and texts over it. The window is sent that band and
// nothing else, always the same rectangle. Every pixel equals a full paint of
// the face into an image of the same size. Message thread only.
class CachedFace final
{
public:
    CachedFace() = default;

    // Draws the face for a new size from scratch, with no reading.
    void setSize (int width, int height);

    // Draws the given state, unless it is what is drawn already. Returns the
    // area whose pixels may have changed: empty, or the live band.
    juce::Rectangle<int> update (const TunerReading& reading, float readingFade, bool showHertz);

    const juce::Image& getImage() const noexcept { return image; }

private:
    //==============================================================================
    void drawMeter (juce::Rectangle<int> area, float inTune, float fadeThatTints);
    void drawReading (juce::Rectangle<int> area);
    bool isDrawn (const TunerReading& reading, float readingFade, bool showHertz) const noexcept;

    juce::Image base, meter, image;
    juce::Rectangle<int> live;
    TunerReading drawnReading;
    float drawnFade { 0.0f };
    bool drawnHertz { false };

    // The meter's tint comes from these two; the fade counts only while the
    // reading is in tune at all.
    float meterInTune { 0.0f };
    float meterFade { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedFace)
};
