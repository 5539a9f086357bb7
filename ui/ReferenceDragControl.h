#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The concert-pitch control: shows A4 in whole hertz; dragging up or down by
// 4 pixels per hertz changes it between 410 and 480, relative to where the
// drag started; a double-click puts it back to 440.
class ReferenceDragControl final : public juce::Component
{
public:
    static constexpr float lowestHz = 410.0f;
    static constexpr float highestHz = 480.0f;
    static constexpr float defaultHz = 440.0f;
    static constexpr float hzPerPixel = 0.25f;

    ReferenceDragControl();
    ~ReferenceDragControl() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    //==============================================================================
    // Shows a new value, limited and rounded to whole hertz; never calls back.
    void setReferenceHz (float newHz);
    float getReferenceHz() const noexcept { return referenceHz; }
    bool isDragging() const noexcept { return dragging; }

    // Called on the message thread whenever the user changes the value.
    std::function<void (float)> onReferenceChanged;

    // Called on the message thread when a press or drag is let go.
    std::function<void()> onDragEnded;

private:
    //==============================================================================
    void reportChange();

    float referenceHz { defaultHz };
    float dragStartHz { defaultHz };
    float dragStartY { 0.0f };
    bool dragging { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceDragControl)
};
