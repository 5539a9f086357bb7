#pragma once

#include "ui/TunerFace.h"

// The face kept drawn in an image at its own origin. What never changes for
// a size is drawn once; a new reading redraws only the screen's contents over
// a copy of the empty screen, and reports where the pixels changed, so that
// the window is sent nothing else. Every pixel equals a full paint of the face
// into an image of the same size. Message thread only.
class CachedFace final
{
public:
    CachedFace() = default;

    // Draws the face for a new size from scratch, with no reading.
    void setSize (int width, int height);

    // Draws the given state, unless it is what is drawn already. Returns the
    // areas whose pixels differ from the image before the call.
    juce::RectangleList<int> update (const TunerReading& reading, float readingFade, bool showHertz);

    const juce::Image& getImage() const noexcept { return current; }

private:
    //==============================================================================
    void drawScreen (juce::Image& target, const TunerReading& reading, float readingFade, bool showHertz) const;
    juce::RectangleList<int> changedAreas() const;
    bool isDrawn (const TunerReading& reading, float readingFade, bool showHertz) const noexcept;

    juce::Image base, current, next;
    juce::Rectangle<int> screen;
    TunerReading drawnReading;
    float drawnFade { 0.0f };
    bool drawnHertz { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedFace)
};
