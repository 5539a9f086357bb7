#include "ui/ReferenceDragControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Drives the control with mouse events as JUCE would deliver them.
    struct ControlFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ReferenceDragControl control;
        std::vector<float> reported;
        float pressY = 14.0f;

        ControlFixture()
        {
            control.setBounds (0, 0, 82, 29);
            control.onReferenceChanged = [this] (float hz) { reported.push_back (hz); };
        }

        juce::MouseEvent event (float y, int clicks = 1, bool dragged = false)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return { source, { 40.0f, y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &control, &control, juce::Time::getCurrentTime(), { 40.0f, pressY }, juce::Time::getCurrentTime(), clicks, dragged };
        }

        void press() { control.mouseDown (event (pressY)); }
        void dragBy (float pixelsUp) { control.mouseDrag (event (pressY - pixelsUp, 1, true)); }
        void release() { control.mouseUp (event (pressY)); }

        juce::Colour pixelAt (int x, int y) { return control.createComponentSnapshot (control.getLocalBounds()).getPixelAt (x, y); }
    };

    // The teal brackets, blended at their edges.
    bool isTeal (juce::Colour c)
    {
        constexpr int margin = 60;
        return c.getGreen() > c.getRed() + margin && c.getBlue() > c.getRed() + margin;
    }
}

TEST (ReferenceDragControl, PressAndReleaseShowTheDragLookOnly)
{
    ControlFixture f;
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    EXPECT_EQ (f.control.getTitle(), "Reference frequency");
    EXPECT_FALSE (isTeal (f.pixelAt (10, 4))) << "no brackets while idle";

    f.press();
    EXPECT_TRUE (f.control.isDragging());
    EXPECT_TRUE (isTeal (f.pixelAt (10, 4))) << "the top-left bracket on the box outline";
    EXPECT_TRUE (isTeal (f.pixelAt (81, 22))) << "the bottom-right bracket";

    f.release();
    EXPECT_FALSE (f.control.isDragging());
    EXPECT_FALSE (isTeal (f.pixelAt (10, 4)));
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    EXPECT_TRUE (f.reported.empty());
}

TEST (ReferenceDragControl, FollowsThePointerAtFourPixelsPerHertz)
{
    struct Row
    {
        float pixelsUp;
        float shown;
    };

    for (const auto& row : { Row { 40.0f, 450.0f }, Row { -40.0f, 430.0f }, Row { 2.0f, 440.0f }, Row { 6.0f, 442.0f }, Row { 0.0f, 440.0f } })
    {
        ControlFixture f;
        f.press();
        f.dragBy (row.pixelsUp);
        EXPECT_EQ (f.control.getReferenceHz(), row.shown) << row.pixelsUp;
        ASSERT_EQ (f.reported.size(), 1u) << "one callback per drag event, changed or not";
        EXPECT_EQ (f.reported.back(), row.shown);
    }
}

TEST (ReferenceDragControl, HoldsAtTheEndsAndComesBackRelativeToThePress)
{
    ControlFixture f;
    f.press();

    for (float up = 1.0f; up <= 200.0f; up += 1.0f)
        f.dragBy (up);

    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    EXPECT_EQ (f.reported.size(), 200u);
    EXPECT_EQ (f.reported.back(), 480.0f);

    f.dragBy (160.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    f.dragBy (156.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 479.0f);

    f.dragBy (-500.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 410.0f);
    EXPECT_EQ (f.reported.back(), 410.0f);

    f.dragBy (0.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f) << "back at the press point, back at the start";
    f.release();
}

TEST (ReferenceDragControl, DoubleClickResetsAndSetterNeverCallsBack)
{
    ControlFixture f;
    f.control.setReferenceHz (417.3f);
    EXPECT_EQ (f.control.getReferenceHz(), 417.0f);
    f.control.setReferenceHz (500.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    f.control.setReferenceHz (440.5f);
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    EXPECT_TRUE (f.reported.empty());

    f.control.setReferenceHz (463.0f);
    f.control.mouseDoubleClick (f.event (f.pressY, 2));
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    ASSERT_EQ (f.reported.size(), 1u);
    EXPECT_EQ (f.reported.back(), 440.0f);
}
