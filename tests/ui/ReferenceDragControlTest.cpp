#include "ui/ReferenceDragControl.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "support/ParameterNamed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
    // Drives the control with mouse events as JUCE would deliver them.
    struct ControlFixture
    {
        // Declared first so that JUCE is up before the control is built and shuts down only after
        // the control is destroyed; members are destroyed in reverse order.
        juce::ScopedJuceInitialiser_GUI gui;
        ReferenceDragControl control;
        std::vector<float> reported;
        // Near the middle of the 29-pixel height. Both the press position and each drag's
        // mouse-down position come from it, so a drag distance is measured from here.
        float pressY = 14.0f;

        ControlFixture()
        {
            control.setBounds (0, 0, 82, 29);
            // The callback keeps a pointer to this fixture, so the fixture must stay where it was
            // built and not be copied or moved.
            control.onReferenceChanged = [this] (float hz) { reported.push_back (hz); };
        }

        juce::MouseEvent event (float y, int clicks = 1, bool dragged = false)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            // The first position is where the pointer is now, the later one where the button went
            // down. The two differ only for a drag, and the control can take the distance from
            // their difference.
            return { source, { 40.0f, y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &control, &control, juce::Time::getCurrentTime(), { 40.0f, pressY }, juce::Time::getCurrentTime(), clicks, dragged };
        }

        void press() { control.mouseDown (event (pressY)); }
        // Screen y grows downwards, so moving up subtracts: dragBy (40) puts the pointer at y =
        // -26, above the control, as a real drag may.
        void dragBy (float pixelsUp) { control.mouseDrag (event (pressY - pixelsUp, 1, true)); }
        void release() { control.mouseUp (event (pressY)); }

        // Each call paints the control again, so the pixel shows its state at that moment.
        juce::Colour pixelAt (int x, int y) { return control.createComponentSnapshot (control.getLocalBounds()).getPixelAt (x, y); }
    };

    // The teal brackets, blended at their edges.
    bool isTeal (juce::Colour c)
    {
        // Green and blue must both beat red by more than 60, so greys fail, having equal channels,
        // and so does the amber of a refused entry, where red is the strongest.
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

    // Upward pixels are divided by 4 and added to 440, then rounded to a whole hertz with ties
    // going to the even one: 2 pixels give 440.5, shown as 440, while 6 give 441.5, shown as 442.
    for (const auto& row : { Row { 40.0f, 450.0f }, Row { -40.0f, 430.0f }, Row { 2.0f, 440.0f }, Row { 6.0f, 442.0f }, Row { 0.0f, 440.0f } })
    {
        // A new fixture for each row starts again at 440 with no reports, which the count of one
        // below depends on.
        ControlFixture f;
        f.press();
        f.dragBy (row.pixelsUp);
        EXPECT_EQ (f.control.getReferenceHz(), row.shown) << row.pixelsUp;
        // Has to be an ASSERT: back() on an empty vector is undefined.
        ASSERT_EQ (f.reported.size(), 1u) << "one callback per drag event, changed or not";
        EXPECT_EQ (f.reported.back(), row.shown);
    }
}

TEST (ReferenceDragControl, HoldsAtTheEndsAndComesBackRelativeToThePress)
{
    ControlFixture f;
    f.press();

    // The end is reached at 160 pixels, since 160 / 4 = 40 Hz above 440. The last 40 moves only
    // push against it, yet each still reports.
    for (float up = 1.0f; up <= 200.0f; up += 1.0f)
        f.dragBy (up);

    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    EXPECT_EQ (f.reported.size(), 200u);
    EXPECT_EQ (f.reported.back(), 480.0f);

    f.dragBy (160.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    // Four pixels below the 160 that reach the end already bring the value down by 1 Hz. The
    // distance counts from the press, so the overshoot to 200 does not have to be undone first.
    f.dragBy (156.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 479.0f);

    // 500 / 4 = 125 Hz down would be 315, which is held at 410.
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
    // The setter rounds and limits as a drag does: 417.3 becomes 417, 500 is held at 480, and the
    // tie 440.5 goes to the even 440.
    f.control.setReferenceHz (417.3f);
    EXPECT_EQ (f.control.getReferenceHz(), 417.0f);
    f.control.setReferenceHz (500.0f);
    EXPECT_EQ (f.control.getReferenceHz(), 480.0f);
    f.control.setReferenceHz (440.5f);
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    EXPECT_TRUE (f.reported.empty());

    // Set away from 440 first, so that the reset is a real change; the single report below comes
    // from the double-click, not from this call.
    f.control.setReferenceHz (463.0f);
    f.control.mouseDoubleClick (f.event (f.pressY, 2));
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
    ASSERT_EQ (f.reported.size(), 1u);
    EXPECT_EQ (f.reported.back(), 440.0f);
}

// From the keyboard: steps of 1 and 10 Hz held at the ends, the ends
// themselves, and back to 440; a key that changes nothing reports nothing,
// and shortcuts with a modifier are left to the window or the host.
TEST (ReferenceDragControl, KeysStepJumpAndReset)
{
    struct Row
    {
        float from;
        std::vector<juce::KeyPress> keys;
        float shown;
        size_t reports;
    };

    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
    const juce::KeyPress pageUp (juce::KeyPress::pageUpKey), pageDown (juce::KeyPress::pageDownKey);

    // Reports count only keys that moved the value. From 475 the first Page Up would reach 485 and
    // is held at 480, which is one report; the second finds it at 480 already and adds none. From
    // 415, Page Down would reach 405 and is held at 410.
    const Row rows[] = {
        { 440.0f, { up, up }, 442.0f, 2 },
        { 442.0f, { pageDown, pageDown, pageDown }, 412.0f, 3 },
        { 441.0f, { down }, 440.0f, 1 },
        { 475.0f, { pageUp, pageUp }, 480.0f, 1 },
        { 415.0f, { pageDown }, 410.0f, 1 },
        { 480.0f, { up }, 480.0f, 0 },
        { 455.0f, { juce::KeyPress (juce::KeyPress::homeKey) }, 410.0f, 1 },
        { 455.0f, { juce::KeyPress (juce::KeyPress::endKey) }, 480.0f, 1 },
        { 455.0f, { juce::KeyPress (juce::KeyPress::deleteKey) }, 440.0f, 1 },
        { 415.0f, { juce::KeyPress (juce::KeyPress::backspaceKey) }, 440.0f, 1 },
        { 440.0f, { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0) }, 440.0f, 0 },
    };

    for (const auto& row : rows)
    {
        ControlFixture f;
        // The starting value is set silently, so the count that follows belongs to the keys alone.
        f.control.setReferenceHz (row.from);

        for (const auto& key : row.keys)
            f.control.keyPressed (key);

        EXPECT_EQ (f.control.getReferenceHz(), row.shown) << row.from << " " << row.keys.front().getTextDescription();
        ASSERT_EQ (f.reported.size(), row.reports) << row.from << " " << row.keys.front().getTextDescription();

        if (row.reports > 0)
        {
            EXPECT_EQ (f.reported.back(), row.shown);
        }
    }
}

// One rule for a typed reference: the face's field and the host's own text
// box take the same texts to the same value and refuse the same; a refused
// text leaves the host's parameter where it was.
TEST (ReferenceDragControl, TheFieldAndTheHostReadWhatPeopleTypeAlike)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelkaroAudioProcessor processor;
    constexpr float current = 450.0f;
    processor.changeReference (current);
    auto& parameter = rangedParameterNamed (processor, "Reference");

    const std::pair<const char*, std::optional<float>> rows[] = {
        { "442", 442.0f },
        { "443.4", 443.0f },
        { "443,4", 443.0f },
        { " 415 Hz", 415.0f },
        { "415hz", 415.0f },
        { "480.4", 480.0f },
        { "409.6", 410.0f },
        { "441.5", 442.0f },
        { "440.5", 440.0f },
        { "abc", std::nullopt },
        { "500", std::nullopt },
        { "409.4", std::nullopt },
        { "", std::nullopt },
        { "Hz", std::nullopt },
        { "-440", std::nullopt },
        { "4.4.2", std::nullopt },
        { "44 2", std::nullopt },
        { "442abc", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
    };

    for (const auto& [typed, meant] : rows)
    {
        EXPECT_EQ (ReferenceRange::parse (typed), meant) << '"' << typed << '"';
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValueForText (typed)), meant.value_or (current)) << '"' << typed << '"';
    }

    // A value of the host's that is not a finite number changes nothing.
    for (const auto notANumber : { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        parameter.setValue (notANumber);

    EXPECT_EQ (processor.getReferenceHz(), current);
}

// The field in place: Enter (or a digit) opens it; a good value closes it and
// is reported once; a bad one leaves it open with the limits said, until the
// text changes; Escape, and an empty field, close it with nothing changed.
TEST (ReferenceDragControl, TheFieldTakesAReferenceOrSaysWhyNot)
{
    ControlFixture f;
    auto problemsTold = 0;
    f.control.onEntryProblemChanged = [&] { ++problemsTold; };
    // Asks for the field afresh each time, because the control creates and removes it; a kept
    // pointer would dangle once the field is gone.
    const auto field = [&] { return f.control.getEntryField(); };
    // Runs the message loop for 20 ms so that queued work, such as the text editor's change notice
    // after setText, is carried out.
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    EXPECT_FALSE (f.control.isEntryFieldShown());
    EXPECT_EQ (field(), nullptr) << "no field until one is asked for";
    EXPECT_TRUE (f.control.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (f.control.isEntryFieldShown());
    ASSERT_NE (field(), nullptr);
    EXPECT_TRUE (field()->isVisible());
    EXPECT_EQ (field()->getText(), "440");
    EXPECT_EQ (field()->getBounds(), juce::Rectangle<int> (10, 3, 72, 22)) << "over the value's box";
    EXPECT_TRUE (isTeal (f.pixelAt (10, 14))) << "outlined in teal";
    EXPECT_LT (f.pixelAt (10, 3).getAlpha(), 0x80) << "with the box's round corners, the face showing past them";

    for (const auto* bad : { "abc", "500" })
    {
        field()->setText (bad);
        f.control.acceptEntry();
        // The change notice for setText arrives only now, after acceptEntry has already refused
        // the text. The checks below show that this late notice does not wipe the refusal.
        settle();
        EXPECT_TRUE (f.control.isEntryFieldShown()) << bad;
        EXPECT_EQ (f.control.getEntryProblem(), ReferenceDragControl::limitsText()) << bad;
    }

    EXPECT_EQ (f.pixelAt (10, 14), juce::Colour (0xffffb13b)) << "outlined in amber while it refuses";
    EXPECT_EQ (field()->getDescription(), "Type a reference from 410 to 480 Hz") << "what the field says of itself to a screen reader";

    EXPECT_EQ (problemsTold, 1) << "told when it appears, not again while it stays";
    field()->setText ("44");
    settle();
    EXPECT_TRUE (f.control.getEntryProblem().isEmpty()) << "typing again clears it";
    EXPECT_TRUE (field()->getDescription().isEmpty());
    // One call for the problem appearing and one for it going away.
    EXPECT_EQ (problemsTold, 2);

    field()->setText ("443,4");
    f.control.acceptEntry();
    EXPECT_FALSE (f.control.isEntryFieldShown());
    // Closing hides the field at once, but the object still exists until the message loop runs, so
    // it may still be asked here.
    EXPECT_FALSE (field()->isVisible());
    EXPECT_EQ (f.control.getReferenceHz(), 443.0f);
    EXPECT_EQ (f.reported, std::vector<float> { 443.0f });

    // Once closed, the field goes, and with it the framework's watch on the
    // desktop's mouse, which polls the display while any text editor exists.
    settle();
    EXPECT_EQ (field(), nullptr);

    // Escape, and an empty Enter.
    f.control.showEntryField();
    field()->setText ("470");
    f.control.cancelEntry();
    f.control.showEntryField();
    // Blanks count as empty: this closes the field without a problem, unlike "abc" above, and the
    // value stays at 443.
    field()->setText ("  ");
    f.control.acceptEntry();
    EXPECT_FALSE (f.control.isEntryFieldShown());
    EXPECT_TRUE (f.control.getEntryProblem().isEmpty());
    EXPECT_EQ (f.control.getReferenceHz(), 443.0f);
    EXPECT_EQ (f.reported.size(), 1u);

    // A digit starts the field with itself.
    EXPECT_TRUE (f.control.keyPressed (juce::KeyPress ('4', {}, '4')));
    EXPECT_EQ (field()->getText(), "4");
    f.control.cancelEntry();
    // Returning false leaves the key free for whoever handles it next.
    EXPECT_FALSE (f.control.keyPressed (juce::KeyPress ('x', {}, 'x')));
    EXPECT_FALSE (f.control.isEntryFieldShown());
}

// A click that is part of a double-click opens no field: the second press
// stops it, and the double-click resets as it always has.
TEST (ReferenceDragControl, ADoubleClickOpensNoField)
{
    ControlFixture f;
    f.control.setReferenceHz (450.0f);
    // The events follow JUCE's order for a double-click: press, release, second press and release
    // with a click count of 2, then the double-click itself.
    f.press();
    f.release();
    f.control.mouseDown (f.event (f.pressY, 2));
    f.control.mouseUp (f.event (f.pressY, 2));
    f.control.mouseDoubleClick (f.event (f.pressY, 2));
    // Waits for twice the double-click time, so that an opening still pending from the first
    // release would have happened before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2 * juce::MouseEvent::getDoubleClickTimeout());

    EXPECT_FALSE (f.control.isEntryFieldShown());
    EXPECT_EQ (f.control.getReferenceHz(), 440.0f);
}

// What a screen reader finds: a slider named "Reference frequency" whose value
// reads "440 Hz", 410 to 480 in steps of 1, settable as a number or as text,
// and whose press opens the field.
TEST (ReferenceDragControl, IsASliderForScreenReaders)
{
    ControlFixture f;
    const auto handler = f.control.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "Reference frequency");
    EXPECT_TRUE (f.control.getWantsKeyboardFocus());

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValue(), 440.0);
    EXPECT_EQ (value->getCurrentValueAsString(), "440 Hz");
    const auto range = value->getRange();
    ASSERT_TRUE (range.isValid());
    EXPECT_EQ (range.getMinimumValue(), 410.0);
    EXPECT_EQ (range.getMaximumValue(), 480.0);
    EXPECT_EQ (range.getInterval(), 1.0);

    value->setValue (450.3);
    EXPECT_EQ (f.control.getReferenceHz(), 450.0f);
    value->setValueAsString ("443,4 Hz");
    EXPECT_EQ (f.control.getReferenceHz(), 443.0f);
    value->setValueAsString ("abc");
    value->setValueAsString ("500");

    // What is not a finite number changes nothing.
    for (const auto notANumber : { std::nan (""), -std::nan (""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
        value->setValue (notANumber);

    EXPECT_EQ (f.control.getReferenceHz(), 443.0f);
    EXPECT_EQ (f.reported, (std::vector<float> { 450.0f, 443.0f }));

    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (f.control.isEntryFieldShown());
}
