#include "analysis/VelkaroAudioProcessor.h"
#include "support/HostListener.h"
#include "support/ParameterNamed.h"
#include "support/Pixels.h"
#include "support/ShownReading.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <iterator>

namespace
{
    struct EditorFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        ShownReading model { processor };
        std::unique_ptr<VelkaroAudioProcessorEditor> editor;

        void open()
        {
            editor = std::make_unique<VelkaroAudioProcessorEditor> (processor, model);
            editor->stopTimer();
        }

        void publish (bool pitched, int note = 69, float cents = 3.0f, float frequency = 440.8f)
        {
            model.show (note, cents, frequency);

            if (! pitched)
                model.showNoPitch();
        }

        // Lets the message thread deliver a button's click.
        static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
    };

    // An open editor whose processor a host listens to.
    struct HostFixture : EditorFixture
    {
        HostListener host;

        HostFixture()
        {
            open();
            asHostSeesIt().addListener (&host);
        }

        ~HostFixture() { asHostSeesIt().removeListener (&host); }

        juce::AudioProcessor& asHostSeesIt() { return processor; }
    };

}

TEST (Editor, IsAFaceWithItsChildrenAlongTheBottom)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    EXPECT_EQ (editor.getWidth(), 440);
    EXPECT_EQ (editor.getHeight(), 350);
    EXPECT_EQ (editor.getUnitButton().getBounds(), juce::Rectangle<int> (30, 296, 42, 29));
    EXPECT_EQ (editor.getMuteButton().getBounds(), juce::Rectangle<int> (79, 296, 54, 29));
    EXPECT_EQ (editor.getReferenceLabel().getBounds(), juce::Rectangle<int> (234, 296, 94, 29));
    EXPECT_EQ (editor.getReferenceControl().getBounds(), juce::Rectangle<int> (328, 296, 82, 29));

    EXPECT_EQ (editor.getReferenceLabel().getText(), "REFERENCE");
    EXPECT_EQ (editor.getUnitButton().getButtonText(), "Ct");
    EXPECT_EQ (editor.getMuteButton().getButtonText(), "MUTE");
}

// The face keeps its layout in points and is drawn as large as the editor
// allows, its proportions kept, in the middle; its controls lie where it
// draws them. The host and the person may resize it within its proportions.
TEST (Editor, GrowsAsAWholeWithinItsProportions)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    EXPECT_TRUE (editor.isResizable());
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 440.0 / 350.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 440);
    EXPECT_EQ (constrainer->getMinimumHeight(), 350);

    struct Size
    {
        int width, height;
        float scale;
        juce::Rectangle<int> face;
    };

    const Size sizes[] = {
        { 440, 350, 1.0f, { 0, 0, 440, 350 } },
        { 880, 700, 2.0f, { 0, 0, 880, 700 } },
        { 600, 350, 1.0f, { 80, 0, 440, 350 } }, // a host that stretches it sideways
        { 1920, 1080, 1080.0f / 350.0f, { 281, 0, 1358, 1080 } }, // the screen below a window's title bar would leave less
    };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        editor.setSize (size.width, size.height);
        EXPECT_FLOAT_EQ (editor.getFaceScale(), size.scale);
        EXPECT_EQ (editor.getFaceArea(), size.face);

        // Laid out in points; on the editor, where the face draws them.
        EXPECT_EQ (editor.getMuteButton().getBounds(), juce::Rectangle<int> (79, 296, 54, 29));
        const auto muteOnTheEditor = editor.getLocalArea (&editor.getMuteButton(), editor.getMuteButton().getLocalBounds());
        EXPECT_EQ (muteOnTheEditor, (juce::Rectangle<float> (79, 296, 54, 29) * size.scale + size.face.getPosition().toFloat()).getSmallestIntegerContainer());
    }

    // A corner drag keeps the proportions.
    juce::Rectangle<int> dragged (0, 0, 1000, 500);
    constrainer->checkBounds (dragged, editor.getBounds(), {}, false, false, true, true);
    EXPECT_NEAR ((double) dragged.getWidth() / dragged.getHeight(), 440.0 / 350.0, 0.01);
}

// Larger, the face is drawn afresh at its size, pixel for pixel what a full
// paint of it at that scale draws, and the space around it is the face's
// background.
TEST (Editor, DrawsTheFaceAtItsScaleAndNothingStretched)
{
    EditorFixture f;
    f.open();
    f.publish (true, 69, 3.0f);
    f.editor->pollReading();

    // The face drawn at its own origin, then set in its place.
    const auto paintedAt = [] (float scale, juce::Point<int> origin, int width, int height, const std::function<void (juce::Graphics&)>& draw) {
        juce::Image face (juce::Image::ARGB, width - 2 * origin.x, height - 2 * origin.y, true);
        {
            juce::Graphics g (face);
            g.addTransform (juce::AffineTransform::scale (scale));
            draw (g);
        }

        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (TunerFace::background));
        g.drawImageAt (face, origin.x, origin.y);
        return image;
    };

    struct Size
    {
        int width, height;
        float scale;
        juce::Point<int> origin;
    };

    for (const auto& size : { Size { 880, 700, 2.0f, {} }, Size { 600, 350, 1.0f, { 80, 0 } }, Size { 1320, 1050, 3.0f, {} } })
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        f.editor->setSize (size.width, size.height);
        const auto viaEditor = paintedAt (1.0f, {}, size.width, size.height, [&f] (juce::Graphics& g) { f.editor->paint (g); });
        const auto direct = paintedAt (size.scale, size.origin, size.width, size.height, [&f] (juce::Graphics& g) {
            TunerFace::paint (g, 440, 350, f.editor->getDisplayedReading(), f.editor->getReadingFade(), false);
        });

        EXPECT_EQ (differingPixels (viaEditor, {}, direct), 0);
    }
}

// The face at full screen on 1920 by 1080 is the face at its first size,
// larger: shrunk back to 440 by 350 (each pixel the mean of those it
// covers), its pixels lie on average within 1 of 255 steps of the small
// face's, and fewer than 1 in 200 differ by more than 32 steps (the edges
// of type and arcs, which the two sizes antialias differently; measured:
// 0.49 steps, 0.19 %).
TEST (Editor, AtFullScreenIsTheSmallFaceScaled)
{
    EditorFixture f;
    f.open();
    f.publish (true, 69, 6.0f, 441.5f);
    f.editor->pollReading();

    const auto small = f.editor->createComponentSnapshot (f.editor->getLocalBounds()).convertedToFormat (juce::Image::ARGB);
    f.editor->setSize (1920, 1080);
    const auto large = f.editor->createComponentSnapshot (f.editor->getFaceArea()).convertedToFormat (juce::Image::ARGB);
    keepForPeople (large, "editor-full-screen-face.png");

    const auto distance = distanceBetween (areaAveraged (large, 440, 350), small);
    EXPECT_LT (distance.meanStep, 1.0);
    EXPECT_LT (distance.shareFarApart, 0.005);
    std::cout << "shrunk full-screen face: mean " << distance.meanStep << " steps, " << 100.0 * distance.shareFarApart << "% over " << PictureDistance::farApart << "\n";
}

TEST (Editor, OpeningItTakesTheStoredValuesWithoutWritingThemBack)
{
    EditorFixture f;
    f.processor.changeReference (445.0f);
    f.processor.setOutputMuted (true);
    f.open();

    EXPECT_EQ (f.editor->getReferenceControl().getReferenceHz(), 445.0f);
    EXPECT_TRUE (f.editor->getMuteButton().getToggleState());
    EXPECT_EQ (f.model.changes, 0) << "the face wrote back what it was given";
}

TEST (Editor, ReferenceChangesAreLimitedAndRoundedBeforeTheyAreStored)
{
    EditorFixture f;
    f.open();

    for (const auto& [given, stored] : { std::pair { 409.6f, 410.0f }, { 480.4f, 480.0f }, { 441.5f, 442.0f }, { 440.5f, 440.0f }, { 452.0f, 452.0f } })
    {
        f.editor->getReferenceControl().onReferenceChanged (given);
        EXPECT_EQ (f.processor.getReferenceHz(), stored) << given;
    }
}

// A plug-in host hears every change the person makes as a change of its
// parameter, inside a gesture: a drag is one gesture however long it goes on,
// a double-click and a MUTE click one change each; nothing unchanged is sent.
TEST (Editor, TellsTheHostEachChangeAsAGestureOfItsParameter)
{
    HostFixture f;
    auto& host = f.host;

    // A drag up by two hertz and back by one, then let go.
    auto& control = f.editor->getReferenceControl();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = [&] (float y, bool dragged) {
        return juce::MouseEvent (source, { 40.0f, y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &control, &control, juce::Time::getCurrentTime(), { 40.0f, 10.0f }, juce::Time::getCurrentTime(), 1, dragged);
    };
    control.mouseDown (at (10.0f, false));
    control.mouseDrag (at (9.0f, true));
    control.mouseDrag (at (6.0f, true));
    control.mouseDrag (at (2.0f, true));
    control.mouseDrag (at (6.0f, true));
    control.mouseUp (at (6.0f, true));
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 441, Reference 442, Reference 441, end Reference");

    // A press without a move, and a double-click back to 440 Hz.
    host.heard.clear();
    control.mouseDown (at (10.0f, false));
    control.mouseUp (at (10.0f, false));
    EXPECT_TRUE (host.heard.isEmpty()) << host.heard.joinIntoString (", ");
    control.mouseDoubleClick (at (10.0f, false));
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 440, end Reference");

    host.heard.clear();
    control.onReferenceChanged (440.2f);
    EXPECT_TRUE (host.heard.isEmpty()) << "the stored reference stays 440";

    f.editor->getMuteButton().triggerClick();
    f.dispatch();
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Mute, Mute On, end Mute");
    EXPECT_TRUE (f.processor.isOutputMuted());
}

// A key, a typed value and a screen reader's setting each reach the host as
// one change in a gesture of its own, as a double-click does, and are stored.
TEST (Editor, KeysAndTypingReachTheHostAsADragDoes)
{
    HostFixture f;
    auto& host = f.host;
    auto& control = f.editor->getReferenceControl();

    control.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    control.keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey));
    control.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    control.getEntryField()->setText ("443,4");
    control.acceptEntry();
    control.createAccessibilityHandler()->getValueInterface()->setValue (415.0);

    EXPECT_EQ (host.heard.joinIntoString (", "),
               "begin Reference, Reference 441, end Reference, begin Reference, Reference 451, end Reference, "
               "begin Reference, Reference 443, end Reference, begin Reference, Reference 415, end Reference");
    EXPECT_EQ (f.processor.getReferenceHz(), 415.0f);
}

// A step key held down is one change for the host, begun at its first press
// and ended when it is let go (or after a pause when the release is not
// seen), however the keyboard repeats it; each press of its own is a change
// of its own, and so is a step in the open field, which steps from what it
// holds.
TEST (Editor, AHeldKeyIsOneChangeForTheHost)
{
    HostFixture f;
    auto& host = f.host;
    auto& control = f.editor->getReferenceControl();
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey), pageUp (juce::KeyPress::pageUpKey);
    const auto wait = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto letGo = [&] {
        control.keyStateChanged (false);
        wait (ReferenceDragControl::releaseGraceMs + 100);
    };

    // Up held: the first press and two repeats, each repeat after a release
    // as an X server's keyboard sends them, then let go.
    control.keyPressed (up);
    control.keyPressed (up);
    control.keyStateChanged (false);
    control.keyPressed (up);
    wait (ReferenceDragControl::releaseGraceMs + 100);
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 441, Reference 442, Reference 443") << "still held";
    letGo();
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 441, Reference 442, Reference 443, end Reference");

    // Two presses of Down, and another key while one is held.
    host.heard.clear();
    control.keyPressed (down);
    letGo();
    control.keyPressed (down);
    control.keyPressed (pageUp);
    letGo();
    EXPECT_EQ (host.heard.joinIntoString (", "),
               "begin Reference, Reference 442, end Reference, begin Reference, Reference 441, end Reference, "
               "begin Reference, Reference 451, end Reference");

    // A release the window never saw: the gesture ends after the pause.
    host.heard.clear();
    control.keyPressed (up);
    wait (ReferenceDragControl::stepPauseMs + 200);
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 452, end Reference");

    // In the open field, the step keys step what it holds (or the value,
    // when it holds no reference) and show the new value; Enter takes it.
    host.heard.clear();
    control.showEntryField ("445");
    auto* field = control.getEntryField();
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (control.fieldKeyPressed (up));
    EXPECT_TRUE (control.fieldKeyPressed (up));
    letGo();
    EXPECT_EQ (field->getText(), "447");
    EXPECT_TRUE (control.isEntryFieldShown());
    field->setText ("abc");
    EXPECT_TRUE (control.fieldKeyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    letGo();
    EXPECT_EQ (field->getText(), "437") << "from the value, 447";
    EXPECT_FALSE (control.fieldKeyPressed (juce::KeyPress ('4', {}, '4'))) << "typing is the field's";
    control.acceptEntry();
    EXPECT_FALSE (control.isEntryFieldShown());
    EXPECT_EQ (host.heard.joinIntoString (", "), "begin Reference, Reference 446, Reference 447, end Reference, begin Reference, Reference 437, end Reference");
    EXPECT_EQ (f.processor.getReferenceHz(), 437.0f);
}

// A typed value that is not a reference leaves it as it was, and the label
// beside the field says what is taken, in the face's amber, until the field
// closes.
TEST (Editor, TheLabelSaysWhyATypedValueWasNotTaken)
{
    EditorFixture f;
    f.open();
    auto& control = f.editor->getReferenceControl();
    auto& label = f.editor->getReferenceLabel();
    const auto labelColour = label.findColour (juce::Label::textColourId);

    control.showEntryField ("500");
    control.acceptEntry();
    EXPECT_EQ (label.getText(), juce::String (juce::CharPointer_UTF8 ("410\xe2\x80\x93"
                                                                      "480 HZ")));
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (TunerFace::amber));
    EXPECT_EQ (f.processor.getReferenceHz(), 440.0f);
    EXPECT_TRUE (keepForPeople (f.editor->createComponentSnapshot ({ 220, 290, 200, 40 }), "editor-typed-reference-refused.png"));

    control.cancelEntry();
    EXPECT_EQ (label.getText(), "REFERENCE");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), labelColour);
}

// What a screen reader finds in the editor: its name, the three controls
// named and, with the reading last, in the order Tab takes them, and the reading as text, which
// follows the polls and the read-out's unit.
TEST (Editor, NamesEverythingForScreenReaders)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    EXPECT_EQ (editor.getTitle(), "Quorvane");
    EXPECT_FALSE (editor.getWantsKeyboardFocus()) << "the editor is no stop of Tab of its own";
    EXPECT_LT (editor.getReferenceControl().getExplicitFocusOrder(), editor.getUnitButton().getExplicitFocusOrder());
    EXPECT_LT (editor.getUnitButton().getExplicitFocusOrder(), editor.getMuteButton().getExplicitFocusOrder());
    EXPECT_LT (editor.getMuteButton().getExplicitFocusOrder(), editor.getSpokenReading().getExplicitFocusOrder());
    EXPECT_GT (editor.getReferenceControl().getExplicitFocusOrder(), 0);
    EXPECT_TRUE (editor.getSpokenReading().getWantsKeyboardFocus()) << "the reading is a stop of Tab";

    // The framework's buttons speak their titles, the mute as a toggle.
    const auto titleOf = [] (juce::Component& component) { return component.getTitle(); };
    EXPECT_EQ (editor.getReferenceControl().createAccessibilityHandler()->getTitle(), "Reference frequency");
    EXPECT_EQ (titleOf (editor.getUnitButton()), "Read-out in cents");
    EXPECT_EQ (titleOf (editor.getMuteButton()), "Mute output");
    EXPECT_TRUE (editor.getMuteButton().getClickingTogglesState());

    auto& spoken = editor.getSpokenReading();
    EXPECT_EQ (spoken.getBounds(), TunerFace::screenArea (editor.getWidth(), editor.getHeight()));
    EXPECT_EQ (spoken.getText(), "no pitch");

    f.publish (true, 69, 3.0f, 440.8f);
    editor.timerCallback();
    spoken.speak();
    EXPECT_EQ (spoken.getText(), "A, 3 cents sharp");

    editor.getUnitButton().triggerClick();
    f.dispatch();
    spoken.speak();
    EXPECT_EQ (titleOf (editor.getUnitButton()), "Read-out in hertz");
    EXPECT_EQ (spoken.getText(), "A, 440.8 Hz");
}

// The reference control as the editor draws it at the values the end-to-end
// tests of the Windows program set by keys and typing: they compare its
// window with these, drawn by the same build.
TEST (Editor, SaveReferenceControlPicturesForPeople)
{
    for (const auto hz : { 410, 412, 440, 442, 443, 480 })
    {
        EditorFixture f;
        f.processor.changeReference ((float) hz);
        f.open();
        const auto bounds = f.editor->getReferenceControl().getBounds();
        EXPECT_TRUE (keepForPeople (f.editor->createComponentSnapshot (bounds), ("reference-" + juce::String (hz) + ".png").toRawUTF8()));
    }
}

// Whoever changes the reference or the mute (the host's automation or its
// controls, a restored session, a preset), the open editor shows it at its
// next poll, and never sends it back.
TEST (Editor, FollowsTheProcessorWithinOnePoll)
{
    EditorFixture f;
    f.open();
    auto& control = f.editor->getReferenceControl();
    auto& mute = f.editor->getMuteButton();
    auto echoes = 0;
    const auto echo = control.onReferenceChanged;
    control.onReferenceChanged = [&] (float hz) { ++echoes; echo (hz); };
    mute.onClick = [&] { ++echoes; };

    const auto face = [&] { return f.editor->createComponentSnapshot (f.editor->getLocalBounds()); };
    const auto showsLike = [&] (float hz, bool muted) {
        VelkaroAudioProcessor other;
        other.changeReference (hz);
        other.setOutputMuted (muted);
        std::unique_ptr<juce::AudioProcessorEditor> fresh (other.createEditorIfNeeded());
        const auto expected = fresh->createComponentSnapshot (fresh->getLocalBounds());
        const auto shown = face();

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    return false;

        return true;
    };

    // The host's parameter, as its automation or its controls set it.
    auto& reference = rangedParameterNamed (f.processor, "Reference");
    reference.setValueNotifyingHost (reference.convertTo0to1 (442.0f));
    rangedParameterNamed (f.processor, "Mute").setValueNotifyingHost (1.0f);
    f.editor->timerCallback();
    EXPECT_EQ (control.getReferenceHz(), 442.0f);
    EXPECT_TRUE (mute.getToggleState());
    EXPECT_TRUE (showsLike (442.0f, true));
    EXPECT_TRUE (keepForPeople (face(), "editor-after-automation.png"));

    // A session or a preset restored.
    juce::MemoryBlock preset;
    {
        VelkaroAudioProcessor saved;
        saved.changeReference (415.0f);
        saved.getStateInformation (preset);
    }
    f.processor.setStateInformation (preset.getData(), (int) preset.getSize());
    f.editor->timerCallback();
    EXPECT_EQ (control.getReferenceHz(), 415.0f);
    EXPECT_FALSE (mute.getToggleState());
    EXPECT_TRUE (showsLike (415.0f, false));
    EXPECT_TRUE (keepForPeople (face(), "editor-after-restored-session.png"));

    EXPECT_EQ (echoes, 0);
    EXPECT_EQ (f.processor.getReferenceHz(), 415.0f);
}

TEST (Editor, MuteButtonShowsAndStoresTheOutputMute)
{
    EditorFixture f;
    f.processor.setOutputMuted (true);
    f.open();
    auto& mute = f.editor->getMuteButton();

    EXPECT_TRUE (mute.getToggleState());
    EXPECT_EQ (mute.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff58d8d0));
    EXPECT_EQ (mute.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff090b0c));

    mute.triggerClick();
    f.dispatch();
    EXPECT_FALSE (mute.getToggleState());
    EXPECT_FALSE (f.processor.isOutputMuted());

    mute.triggerClick();
    f.dispatch();
    EXPECT_TRUE (f.processor.isOutputMuted());
}

TEST (Editor, UnitButtonSwitchesTheReadout)
{
    EditorFixture f;
    f.open();
    auto& unit = f.editor->getUnitButton();

    unit.triggerClick();
    f.dispatch();
    EXPECT_TRUE (f.editor->isShowingHertz());
    EXPECT_EQ (unit.getButtonText(), "Hz");

    unit.triggerClick();
    f.dispatch();
    EXPECT_FALSE (f.editor->isShowingHertz());
    EXPECT_EQ (unit.getButtonText(), "Ct");
}

TEST (Editor, HoldsALostReadingForEightTicksWhileItFades)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    f.publish (true, 69, 3.0f);
    editor.timerCallback();
    EXPECT_EQ (editor.getReadingFade(), 1.0f);
    EXPECT_EQ (editor.getDisplayedReading().noteNumber, 69);

    // One unpitched tick between pitched ones holds the reading at 0.88.
    f.publish (false);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.getReadingFade(), 0.88f);
    EXPECT_EQ (editor.getDisplayedReading().noteNumber, 69);

    f.publish (true, 70, -2.0f);
    editor.timerCallback();
    EXPECT_EQ (editor.getReadingFade(), 1.0f);
    EXPECT_EQ (editor.getDisplayedReading().noteNumber, 70);

    f.publish (false);
    const float fades[] = { 0.88f, 0.76f, 0.64f, 0.52f, 0.40f, 0.28f, 0.16f, 0.04f };

    for (const auto fade : fades)
    {
        editor.timerCallback();
        EXPECT_NEAR (editor.getReadingFade(), fade, 1.0e-5f);
        EXPECT_TRUE (editor.getDisplayedReading().pitchDetected);
        EXPECT_EQ (editor.getDisplayedReading().noteNumber, 70);
        EXPECT_EQ (editor.getDisplayedReading().centsOffset, -2.0f);
    }

    editor.timerCallback();
    EXPECT_EQ (editor.getReadingFade(), 0.0f);
    EXPECT_FALSE (editor.getDisplayedReading().pitchDetected);
    EXPECT_EQ (editor.getDisplayedReading().noteNumber, -1);
    EXPECT_EQ (editor.getDisplayedReading().detectedFrequency, 0.0f);
}

// The face is repainted only when what it shows changes: a settled reading
// costs no painting, while every change, however small, and every step of
// a fade are drawn.
TEST (Editor, RepaintsOnlyWhenTheFaceWouldLookDifferent)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    struct Tick
    {
        bool pitched;
        float cents;
        bool changes;
    };

    const auto oneStepUp = std::nextafter (3.0f, 4.0f);

    const Tick ticks[] = {
        { true, 3.0f, true }, // a tone arrives
        { true, 3.0f, false }, // settled to the same bits
        { true, 3.0f, false },
        { true, oneStepUp, true }, // the smallest change
        { false, 0.0f, true }, // lost: the fade begins
        { false, 0.0f, true }, // every step of the fade
        { false, 0.0f, true },
        { false, 0.0f, true },
        { false, 0.0f, true },
        { false, 0.0f, true },
        { false, 0.0f, true },
        { false, 0.0f, true },
        { false, 0.0f, true }, // gone
        { false, 0.0f, false }, // idle
        { false, 0.0f, false },
    };

    const auto samePixels = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto paintedBy = [&editor] (const std::function<void (juce::Graphics&)>& draw) {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        draw (g);
        return image;
    };

    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        f.publish (ticks[i].pitched, 69, ticks[i].cents);
        EXPECT_EQ (editor.pollReading(), ticks[i].changes) << "tick " << i;

        // A tick that skips the repaint leaves the screen as it was, which
        // must be what a full paint of the new state draws.
        if (! ticks[i].changes)
        {
            const auto onScreen = paintedBy ([&editor] (juce::Graphics& g) { editor.paint (g); });
            const auto full = paintedBy ([&editor] (juce::Graphics& g) {
                TunerFace::paint (g, editor.getWidth(), editor.getHeight(), editor.getDisplayedReading(), editor.getReadingFade(), false);
            });

            EXPECT_TRUE (samePixels (onScreen, full)) << "tick " << i;
        }
    }
}

// On a scaled display the face is drawn at the display's resolution, not
// stretched from an image kept at one pixel per point.
TEST (Editor, DrawsTheFaceSharpOnAScaledDisplay)
{
    EditorFixture f;
    f.open();
    f.publish (true, 69, 3.0f);
    f.editor->pollReading();

    const auto paintAtDoubleSize = [&f] (const std::function<void (juce::Graphics&)>& draw) {
        juce::Image image (juce::Image::ARGB, 2 * f.editor->getWidth(), 2 * f.editor->getHeight(), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        draw (g);
        return image;
    };

    const auto viaEditor = paintAtDoubleSize ([&f] (juce::Graphics& g) { f.editor->paint (g); });
    const auto direct = paintAtDoubleSize ([&f] (juce::Graphics& g) {
        TunerFace::paint (g, f.editor->getWidth(), f.editor->getHeight(), f.editor->getDisplayedReading(), f.editor->getReadingFade(), false);
    });

    auto differing = 0;

    for (int y = 0; y < direct.getHeight(); ++y)
        for (int x = 0; x < direct.getWidth(); ++x)
            differing += viaEditor.getPixelAt (x, y) != direct.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}
