#include "ui/ReferenceDragControl.h"

#include "ui/InterFonts.h"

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
    constexpr juce::uint32 bracketColour = 0xff58d8d0;
}

ReferenceDragControl::ReferenceDragControl()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle ("Reference frequency");
}

ReferenceDragControl::~ReferenceDragControl()
{
    onReferenceChanged = nullptr;
    onDragEnded = nullptr;
}

//==============================================================================
void ReferenceDragControl::setReferenceHz (float newHz)
{
    referenceHz = (float) juce::roundToInt (juce::jlimit (lowestHz, highestHz, newHz));
    repaint();
}

void ReferenceDragControl::reportChange()
{
    if (onReferenceChanged != nullptr)
        onReferenceChanged (referenceHz);
}

void ReferenceDragControl::mouseDown (const juce::MouseEvent& event)
{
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

void ReferenceDragControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();

    if (onDragEnded != nullptr)
        onDragEnded();
}

void ReferenceDragControl::mouseDoubleClick (const juce::MouseEvent&)
{
    setReferenceHz (defaultHz);
    reportChange();
}

//==============================================================================
void ReferenceDragControl::paint (juce::Graphics& g)
{
    const auto x = juce::jmax (0, getWidth() - boxWidth);
    const auto y = juce::jmax (0, (getHeight() - boxHeight) / 2);
    const auto box = juce::Rectangle<int> (x, y, boxWidth, boxHeight).toFloat();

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
