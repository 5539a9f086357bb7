#include "ui/ReferenceDragControl.h"

#include "ui/InterFonts.h"
#include "ui/TunerFace.h"

namespace
{
    constexpr int boxWidth = 72;
    constexpr int boxHeight = 22;
    constexpr float boxCorner = 4.0f;
    constexpr int textInsetX = 5;
    constexpr int textInsetY = 1;
    constexpr float fontHeight = 14.0f;
    constexpr float bracketLeg = 5.0f;
    constexpr float bracketThickness = 1.2f;

    constexpr juce::uint32 boxColour = 0xff20262a;
    constexpr juce::uint32 outlineColour = 0xbf080a0b;
    constexpr juce::uint32 textColour = 0xffe8e1d2;
    constexpr juce::uint32 bracketColour = TunerFace::teal;
    constexpr juce::uint32 problemColour = TunerFace::amber;
    constexpr juce::uint8 selectionAlpha = 0x60;
    constexpr float fieldOutlineThickness = 1.5f;

    juce::String wholeHz (float hz)
    {
        return juce::String (juce::roundToInt (hz));
    }

    juce::String limitsSpoken()
    {
        return "Type a reference from " + wholeHz (ReferenceRange::lowestHz) + " to " + wholeHz (ReferenceRange::highestHz) + " Hz";
    }

    // Enough for any way of writing a reference, with room to spare.
    constexpr int longestEntry = 16;

    // The value as a screen reader speaks it.
    juce::String spokenHz (float hz)
    {
        return wholeHz (hz) + " Hz";
    }

    // What a screen reader reads and sets: the value, 410 to 480 in steps of 1 Hz.
    class ReferenceValue final : public juce::AccessibilityValueInterface
    {
    public:
        explicit ReferenceValue (ReferenceDragControl& controlToUse)
            : control (controlToUse)
        {
        }

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return control.getReferenceHz(); }
        juce::String getCurrentValueAsString() const override { return spokenHz (control.getReferenceHz()); }
        void setValue (double newValue) override { control.changeReferenceTo ((float) newValue); }

        void setValueAsString (const juce::String& newValue) override
        {
            if (const auto hz = ReferenceRange::parse (newValue))
                control.changeReferenceTo (*hz);
        }

        AccessibleValueRange getRange() const override
        {
            return { { ReferenceRange::lowestHz, ReferenceRange::highestHz }, ReferenceDragControl::smallStepHz };
        }

    private:
        ReferenceDragControl& control;
    };
}

ReferenceDragControl::ReferenceDragControl()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle ("Reference frequency");
    setDescription ("A4 in hertz, " + wholeHz (ReferenceRange::lowestHz) + " to " + wholeHz (ReferenceRange::highestHz));

    // Tab brings the keyboard here; a click or a drag leaves it where it is.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

ReferenceDragControl::~ReferenceDragControl()
{
    if (entryField != nullptr)
    {
        entryField->setLookAndFeel (nullptr);
        entryField->removeKeyListener (&fieldKeys);
    }

    cancelPendingUpdate();
    onReferenceChanged = nullptr;
    onGestureEnded = nullptr;
    onFocusGained = nullptr;
    onEntryProblemChanged = nullptr;
}

//==============================================================================
void ReferenceDragControl::setReferenceHz (float newHz)
{
    const auto previous = referenceHz;
    referenceHz = ReferenceRange::limit (newHz, referenceHz);
    repaint();

    if (referenceHz != previous)
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void ReferenceDragControl::changeReferenceTo (float newHz)
{
    const auto previous = referenceHz;
    setReferenceHz (newHz);

    if (referenceHz != previous)
        reportChange();
}

void ReferenceDragControl::reportChange()
{
    if (onReferenceChanged != nullptr)
        onReferenceChanged (referenceHz);
}

void ReferenceDragControl::mouseDown (const juce::MouseEvent& event)
{
    // A second click is on its way to a double-click: no field.
    stopTimer();

    dragging = true;
    dragStartY = event.position.y;
    dragStartHz = referenceHz;
    repaint();
}

void ReferenceDragControl::mouseDrag (const juce::MouseEvent& event)
{
    setReferenceHz (dragStartHz + (dragStartY - event.position.y) * hzPerPixel);
    reportChange();
}

void ReferenceDragControl::mouseUp (const juce::MouseEvent& event)
{
    dragging = false;
    repaint();

    if (onGestureEnded != nullptr)
        onGestureEnded();

    // A click on the value, neither a drag nor a held press, opens the field
    // once it is clear that no double-click follows.
    if (event.getNumberOfClicks() == 1 && ! event.mouseWasDraggedSinceMouseDown() && getValueBounds().contains (event.getPosition()))
        startTimer (juce::MouseEvent::getDoubleClickTimeout());
}

void ReferenceDragControl::mouseDoubleClick (const juce::MouseEvent&)
{
    stopTimer();
    setReferenceHz (ReferenceRange::defaultHz);
    reportChange();
}

void ReferenceDragControl::timerCallback()
{
    stopTimer();

    if (isShowing() && ! dragging)
        showEntryField();
}

bool ReferenceDragControl::keyPressed (const juce::KeyPress& key)
{
    // Shortcuts with a modifier are the host's or the window's.
    const auto modifiers = key.getModifiers();

    if (modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    if (step (key, referenceHz))
        return true;

    // Any other key ends a held step key's gesture before it acts.
    endStepping();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::homeKey)
        changeReferenceTo (ReferenceRange::lowestHz);
    else if (code == juce::KeyPress::endKey)
        changeReferenceTo (ReferenceRange::highestHz);
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        changeReferenceTo (ReferenceRange::defaultHz);
    else if (code == juce::KeyPress::returnKey)
        showEntryField();
    else if (const auto typed = key.getTextCharacter(); juce::CharacterFunctions::isDigit (typed))
        showEntryField (juce::String::charToString (typed));
    else
        return false;

    return true;
}

void ReferenceDragControl::focusGained (FocusChangeType)
{
    if (onFocusGained != nullptr)
        onFocusGained();
}

// The release of a held step key ends its gesture, unless a repeat follows.
bool ReferenceDragControl::keyStateChanged (bool)
{
    if (stepping && ! juce::KeyPress::isKeyCurrentlyDown (steppingKey))
        stepPause.startTimer (releaseGraceMs);

    return false;
}

// A step key steps the value from the given one; its repeats, until it is
// let go, are one gesture. Another key than the one held begins another.
bool ReferenceDragControl::step (const juce::KeyPress& key, float fromHz)
{
    const auto code = key.getKeyCode();
    float by = 0.0f;

    if (code == juce::KeyPress::upKey)
        by = smallStepHz;
    else if (code == juce::KeyPress::downKey)
        by = -smallStepHz;
    else if (code == juce::KeyPress::pageUpKey)
        by = largeStepHz;
    else if (code == juce::KeyPress::pageDownKey)
        by = -largeStepHz;
    else
        return false;

    if (stepping && code != steppingKey)
        endStepping();

    stepping = true;
    steppingKey = code;
    stepPause.startTimer (stepPauseMs);
    changeReferenceTo (fromHz + by);
    return true;
}

void ReferenceDragControl::endStepping()
{
    if (! stepping)
        return;

    stepping = false;
    stepPause.stopTimer();

    if (onGestureEnded != nullptr)
        onGestureEnded();
}

ReferenceDragControl::StepPause::StepPause (ReferenceDragControl& controlToUse)
    : control (controlToUse)
{
}

void ReferenceDragControl::StepPause::timerCallback()
{
    stopTimer();
    control.endStepping();
}

ReferenceDragControl::FieldKeys::FieldKeys (ReferenceDragControl& controlToUse)
    : control (controlToUse)
{
}

bool ReferenceDragControl::FieldKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return control.fieldKeyPressed (key);
}

// In the open field the step keys step what it holds (or the value, when it
// holds no reference), and the field shows the new value, all selected.
bool ReferenceDragControl::fieldKeyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (! entryOpen || modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    if (! step (key, ReferenceRange::parse (entryField->getText()).value_or (referenceHz)))
        return false;

    entryField->setText (wholeHz (referenceHz));
    entryField->selectAll();
    return true;
}

bool ReferenceDragControl::FieldKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return control.keyStateChanged (isKeyDown);
}

//==============================================================================
juce::String ReferenceDragControl::limitsText()
{
    constexpr auto enDash = "\xe2\x80\x93";
    return wholeHz (ReferenceRange::lowestHz) + juce::String (juce::CharPointer_UTF8 (enDash)) + wholeHz (ReferenceRange::highestHz) + " Hz";
}

void ReferenceDragControl::showEntryField (const juce::String& startText)
{
    stopTimer();
    endStepping();
    setEntryProblem ({});

    if (! entryOpen)
    {
        focusBeforeEntry = juce::Component::getCurrentlyFocusedComponent();
#if JUCE_LINUX || JUCE_BSD
        hostKeyboard.remember();
#endif
    }

    entryOpen = true;

    if (entryField == nullptr)
        makeEntryField();

    entryField->setText (startText.isEmpty() ? juce::String (juce::roundToInt (referenceHz)) : startText, false);
    entryField->setVisible (true);
    entryField->grabKeyboardFocus();

    // Typed from a digit: the person goes on typing after it.
    if (startText.isNotEmpty())
        entryField->moveCaretToEnd();
}

// The field exists only while it is open: the framework's text editor
// watches the mouse of the whole desktop for as long as one exists, which
// polls the display ten times a second.
void ReferenceDragControl::makeEntryField()
{
    entryField = std::make_unique<juce::TextEditor>();
    auto& field = *entryField;
    field.setTitle ("Reference frequency in hertz");
    field.setFont (makeInterFont (fontHeight, true));
    field.setJustification (juce::Justification::centred);
    field.setIndents (textInsetX, textInsetY);
    field.setInputRestrictions (longestEntry);
    field.setSelectAllWhenFocused (true);
    // The look fills the rounded box; the field itself is transparent, so
    // the face shows at the box's corners.
    field.setLookAndFeel (&fieldLook);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::textColourId, juce::Colour (textColour));
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour (bracketColour).withAlpha (selectionAlpha));
    field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (textColour));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (bracketColour));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (bracketColour));
    field.setColour (juce::CaretComponent::caretColourId, juce::Colour (bracketColour));
    field.addKeyListener (&fieldKeys);
    field.onReturnKey = [this] { acceptEntry(); };
    field.onEscapeKey = [this] { cancelEntry(); };
    field.onFocusLost = [this] { cancelEntry(); };

    // Told after the keys that typed it, perhaps after the Enter that judged it.
    field.onTextChange = [this] {
        if (entryField != nullptr && entryField->getText() != rejectedText)
            setEntryProblem ({});
    };

    field.setBounds (getValueBounds());
    addChildComponent (field);
}

void ReferenceDragControl::FieldLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (boxColour));
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), boxCorner);
}

void ReferenceDragControl::FieldLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& field)
{
    g.setColour (field.findColour (field.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (juce::Rectangle<int> (width, height).toFloat().reduced (fieldOutlineThickness / 2.0f), boxCorner, fieldOutlineThickness);
}

// Message thread, after the field closed: it goes once nothing of it is on the stack.
void ReferenceDragControl::handleAsyncUpdate()
{
    if (! entryOpen)
        entryField = nullptr;
}

void ReferenceDragControl::acceptEntry()
{
    if (! entryOpen)
        return;

    if (entryField->getText().trim().isEmpty())
    {
        closeEntry (entryField->hasKeyboardFocus (false));
        return;
    }

    const auto hz = ReferenceRange::parse (entryField->getText());

    if (! hz.has_value())
    {
        rejectedText = entryField->getText();
        setEntryProblem (limitsText());
        juce::AccessibilityHandler::postAnnouncement (limitsSpoken(), juce::AccessibilityHandler::AnnouncementPriority::high);
        return;
    }

    closeEntry (entryField->hasKeyboardFocus (false));
    changeReferenceTo (*hz);
}

void ReferenceDragControl::cancelEntry()
{
    if (entryOpen)
        closeEntry (entryField->hasKeyboardFocus (false));
}

void ReferenceDragControl::closeEntry (bool fieldHadKeyboard)
{
    // Hiding the field moves the focus, which asks to close it again.
    entryOpen = false;
    endStepping();
    setEntryProblem ({});

    if (fieldHadKeyboard)
        giveKeyboardBack();

    focusBeforeEntry = nullptr;
    entryField->setVisible (false);
    triggerAsyncUpdate();
}

// To whoever had it before the field took it: a control of the face, the
// window, or, when nothing of the face had it, the host.
void ReferenceDragControl::giveKeyboardBack()
{
    if (auto* before = focusBeforeEntry.getComponent(); before != nullptr && before != entryField.get() && before->isShowing())
    {
        before->grabKeyboardFocus();
        return;
    }

    entryField->giveAwayKeyboardFocus();
#if JUCE_LINUX || JUCE_BSD
    hostKeyboard.giveBack (*this);
#endif
}

void ReferenceDragControl::setEntryProblem (const juce::String& problem)
{
    if (problem == entryProblem)
        return;

    entryProblem = problem;
    if (entryField != nullptr)
    {
        const auto outline = juce::Colour (problem.isEmpty() ? bracketColour : problemColour);
        entryField->setColour (juce::TextEditor::outlineColourId, outline);
        entryField->setColour (juce::TextEditor::focusedOutlineColourId, outline);
        entryField->repaint();

        // The reason is the field's description while it stands, for a
        // screen reader that speaks what the focused field says of itself.
        entryField->setDescription (problem.isEmpty() ? juce::String() : limitsSpoken());

        if (auto* handler = entryField->getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
    }

    if (onEntryProblemChanged != nullptr)
        onEntryProblemChanged();
}

juce::Rectangle<int> ReferenceDragControl::getValueBounds() const noexcept
{
    return { juce::jmax (0, getWidth() - boxWidth), juce::jmax (0, (getHeight() - boxHeight) / 2), boxWidth, boxHeight };
}

void ReferenceDragControl::resized()
{
    if (entryField != nullptr)
        entryField->setBounds (getValueBounds());
}

std::unique_ptr<juce::AccessibilityHandler> ReferenceDragControl::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this,
                                                         juce::AccessibilityRole::slider,
                                                         juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { showEntryField(); }),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ReferenceValue> (*this) });
}

//==============================================================================
void ReferenceDragControl::paint (juce::Graphics& g)
{
    const auto x = getValueBounds().getX();
    const auto y = getValueBounds().getY();
    const auto box = getValueBounds().toFloat();

    g.setColour (juce::Colour (boxColour));
    g.fillRoundedRectangle (box, boxCorner);

    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (box, boxCorner, 1.0f);

    g.setColour (juce::Colour (textColour));
    g.setFont (makeInterFont (fontHeight, true));
    g.drawText (juce::String (juce::roundToInt (referenceHz)) + " Hz",
                juce::Rectangle<int> (x + textInsetX, y + textInsetY, boxWidth - 2 * textInsetX, boxHeight - 2 * textInsetY).toFloat(),
                juce::Justification::centred,
                true);

    if (! dragging)
        return;

    const auto left = box.getX();
    const auto top = box.getY();
    const auto right = box.getRight();
    const auto bottom = box.getBottom();

    juce::Path brackets;
    brackets.startNewSubPath (left, top + bracketLeg);
    brackets.lineTo (left, top);
    brackets.lineTo (left + bracketLeg, top);
    brackets.startNewSubPath (right - bracketLeg, top);
    brackets.lineTo (right, top);
    brackets.lineTo (right, top + bracketLeg);
    brackets.startNewSubPath (left, bottom - bracketLeg);
    brackets.lineTo (left, bottom);
    brackets.lineTo (left + bracketLeg, bottom);
    brackets.startNewSubPath (right - bracketLeg, bottom);
    brackets.lineTo (right, bottom);
    brackets.lineTo (right, bottom - bracketLeg);

    g.setColour (juce::Colour (bracketColour));
    g.strokePath (brackets, juce::PathStrokeType (bracketThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
