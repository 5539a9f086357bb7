#pragma once

#include "analysis/ReferenceRange.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The concert-pitch control: shows A4 in whole hertz; dragging up or down by
// 4 pixels per hertz changes it between 410 and 480, relative to where the
// drag started; a double-click puts it back to 440. From the keyboard: Up and
// Down step by 1 Hz, Page Up and Page Down by 10, Home and End go to the
// ends, Delete or Backspace back to 440; Enter, a digit, or a click that is
// neither a drag nor a double-click opens a field in place to type the value.
class ReferenceDragControl final : public juce::Component
    , private juce::Timer
    , private juce::AsyncUpdater
{
public:
    static constexpr float lowestHz = ReferenceRange::lowestHz;
    static constexpr float highestHz = ReferenceRange::highestHz;
    static constexpr float defaultHz = ReferenceRange::defaultHz;
    static constexpr float hzPerPixel = 0.25f;
    static constexpr float smallStepHz = 1.0f;
    static constexpr float largeStepHz = 10.0f;

    // What the field says when what was typed is not a reference: "410–480 Hz".
    static juce::String limitsText();

    ReferenceDragControl();
    ~ReferenceDragControl() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    //==============================================================================
    // Shows a new value, limited and rounded to whole hertz; never calls back.
    void setReferenceHz (float newHz);
    float getReferenceHz() const noexcept { return referenceHz; }
    bool isDragging() const noexcept { return dragging; }

    // The box that shows the value, at the control's right end, in the control's coordinates.
    juce::Rectangle<int> getValueBounds() const noexcept;

    // The user's own change: shown, and reported when it changes the value.
    void changeReferenceTo (float newHz);

    //==============================================================================
    // The field in place: opened with the given text (the value when empty),
    // all of it selected, and given the keyboard focus.
    void showEntryField (const juce::String& startText = {});
    bool isEntryFieldShown() const noexcept { return entryOpen; }

    // The field while it exists: from its opening until shortly after it closes.
    juce::TextEditor* getEntryField() noexcept { return entryField.get(); }

    // Why the field's text was not taken, or empty; what the face shows beside it.
    const juce::String& getEntryProblem() const noexcept { return entryProblem; }

    // Enter in the field: the typed value becomes the reference and the field
    // closes, or nothing changes and the field says why. Empty closes it.
    void acceptEntry();

    // Escape, or the focus gone elsewhere: the field closes, nothing changes.
    void cancelEntry();

    //==============================================================================
    // Called on the message thread whenever the user changes the value.
    std::function<void (float)> onReferenceChanged;

    // Called on the message thread when a press or drag is let go.
    std::function<void()> onDragEnded;

    // Called on the message thread when the field's problem appears or goes.
    std::function<void()> onEntryProblemChanged;

private:
    //==============================================================================
    // The single click's field, opened once no second click came in time.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void reportChange();
    void makeEntryField();
    void closeEntry (bool keepFocus);
    void setEntryProblem (const juce::String& problem);

    // Draws the field as the value's box: rounded, and outlined in the
    // field's outline colour.
    class FieldLook final : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& field) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& field) override;
    };

    float referenceHz { defaultHz };
    float dragStartHz { defaultHz };
    float dragStartY { 0.0f };
    bool dragging { false };
    bool entryOpen { false };
    juce::String entryProblem, rejectedText;
    FieldLook fieldLook;
    std::unique_ptr<juce::TextEditor> entryField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceDragControl)
};
