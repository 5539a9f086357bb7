#pragma once

#include "analysis/ReferenceRange.h"
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
    #include "ui/linux/HostKeyboard.h"
#endif

#include <functional>

// The concert-pitch control: shows A4 in whole hertz; dragging up or down by
// 4 pixels per hertz changes it between 410 and 480, relative to where the
// drag started; a double-click puts it back to 440. From the keyboard: Up and
// Down step by 1 Hz, Page Up and Page Down by 10, Home and End go to the
// ends, Delete or Backspace back to 440; Enter, a digit, or a click that is
// neither a drag nor a double-click opens a field in place to type the value,
// in which the same step keys step it as a spin box does. A step key held
// down is one gesture, from its first press until it is let go.
class ReferenceDragControl final : public juce::Component
    , private juce::Timer
    , private juce::AsyncUpdater
{
public:
    static constexpr float hzPerPixel = 0.25f;
    static constexpr float smallStepHz = 1.0f;
    static constexpr float largeStepHz = 10.0f;

    // A held step key's gesture ends this long after its release, unless the
    // key comes again: a keyboard that repeats a held key may send a release
    // before each repeat. Longer than a keyboard's repeat takes.
    static constexpr int releaseGraceMs = 250;

    // A held step key whose release was not seen ends its gesture after this
    // long without a step: longer than any keyboard waits before it repeats.
    static constexpr int stepPauseMs = 1000;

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
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType cause) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    //==============================================================================
    // Shows a new value, limited and rounded to whole hertz; never calls back.
    void setReferenceHz (float newHz);
    float getReferenceHz() const noexcept { return referenceHz; }
    bool isDragging() const noexcept { return dragging; }

    // A step key is held: its repeats are one change, as a drag is.
    bool isStepping() const noexcept { return stepping; }

    // The box that shows the value, at the control's right end, in the control's coordinates.
    juce::Rectangle<int> getValueBounds() const noexcept;

    // The user's own change: shown, and reported when it changes the value.
    void changeReferenceTo (float newHz);

    //==============================================================================
    // The field in place: opened with the given text (the value when empty),
    // all of it selected, and given the keyboard focus. When it closes, the
    // keyboard goes back to whoever had it before: this control, another
    // control, or, when none of the face's had it, the host.
    void showEntryField (const juce::String& startText = {});
    bool isEntryFieldShown() const noexcept { return entryOpen; }

    // The field while it exists: from its opening until shortly after it closes.
    juce::TextEditor* getEntryField() noexcept { return entryField.get(); }

    // Why the field's text was not taken, or empty; what the face shows beside it.
    const juce::String& getEntryProblem() const noexcept { return entryProblem; }

    // A key in the open field, before the field's own handling: the step
    // keys step what it holds, as a spin box does; true when it was one.
    bool fieldKeyPressed (const juce::KeyPress& key);

    // Enter in the field: the typed value becomes the reference and the field
    // closes, or nothing changes and the field says why. Empty closes it.
    void acceptEntry();

    // Escape, a press outside it, or the focus gone elsewhere: the field
    // closes, nothing changes.
    void cancelEntry();

    //==============================================================================
    // Called on the message thread whenever the user changes the value.
    std::function<void (float)> onReferenceChanged;

    // Called on the message thread when a press or drag is let go, and when
    // a held step key is.
    std::function<void()> onGestureEnded;

    // Called on the message thread as the keyboard's focus arrives here.
    std::function<void()> onFocusGained;

    // Called on the message thread when the field's problem appears or goes.
    std::function<void()> onEntryProblemChanged;

private:
    //==============================================================================
    // The single click's field, opened once no second click came in time.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void reportChange();
    bool step (const juce::KeyPress& key, float fromHz);
    void endStepping();
    void makeEntryField();
    void closeEntry (bool fieldHadKeyboard);
    void giveKeyboardBack();
    void setEntryProblem (const juce::String& problem);

    // The step keys in the open field, before the field's own keys.
    class FieldKeys final : public juce::KeyListener
    {
    public:
        explicit FieldKeys (ReferenceDragControl& controlToUse);

        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

    private:
        ReferenceDragControl& control;
    };

    // Ends a held step key's gesture after a pause.
    class StepPause final : public juce::Timer
    {
    public:
        explicit StepPause (ReferenceDragControl& controlToUse);

        void timerCallback() override;

    private:
        ReferenceDragControl& control;
    };

    // Draws the field as the value's box: rounded, and outlined in the
    // field's outline colour.
    class FieldLook final : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& field) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& field) override;
    };

    float referenceHz { ReferenceRange::defaultHz };
    float dragStartHz { ReferenceRange::defaultHz };
    float dragStartY { 0.0f };
    bool dragging { false };
    bool stepping { false };
    int steppingKey { 0 };
    bool entryOpen { false };
    juce::String entryProblem, rejectedText;
    juce::Component::SafePointer<juce::Component> focusBeforeEntry;
#if JUCE_LINUX || JUCE_BSD
    HostKeyboard hostKeyboard;
#endif
    FieldLook fieldLook;
    FieldKeys fieldKeys { *this };
    StepPause stepPause { *this };
    std::unique_ptr<juce::TextEditor> entryField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceDragControl)
};
