#include "analysis/VelkaroAudioProcessor.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

namespace
{
    struct EditorFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        std::unique_ptr<VelkaroAudioProcessorEditor> editor;

        void open()
        {
            editor.reset (dynamic_cast<VelkaroAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);
            editor->stopTimer();
        }

        void publish (bool pitched, int note = 69, float cents = 3.0f, float frequency = 440.8f)
        {
            processor.pitchDetected = pitched;
            processor.noteNumber = pitched ? note : -1;
            processor.centsOffset = cents;
            processor.detectedFrequency = pitched ? frequency : 0.0f;
        }

        // Lets the message thread deliver a button's click.
        static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
    };
}

TEST (Editor, IsAFixedFaceWithItsChildrenAlongTheBottom)
{
    EditorFixture f;
    f.open();
    auto& editor = *f.editor;

    EXPECT_EQ (editor.getWidth(), 440);
    EXPECT_EQ (editor.getHeight(), 350);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (editor.getUnitButton().getBounds(), juce::Rectangle<int> (30, 296, 42, 29));
    EXPECT_EQ (editor.getMuteButton().getBounds(), juce::Rectangle<int> (79, 296, 54, 29));
    EXPECT_EQ (editor.getReferenceLabel().getBounds(), juce::Rectangle<int> (234, 296, 94, 29));
    EXPECT_EQ (editor.getReferenceControl().getBounds(), juce::Rectangle<int> (328, 296, 82, 29));

    EXPECT_EQ (editor.getReferenceLabel().getText(), "REFERENCE");
    EXPECT_EQ (editor.getUnitButton().getButtonText(), "Ct");
    EXPECT_EQ (editor.getMuteButton().getButtonText(), "MUTE");
}

TEST (Editor, OpeningItTakesTheStoredValuesWithoutWritingThemBack)
{
    EditorFixture f;
    // Not a value the control can show: any echo from the control would round it.
    f.processor.referenceFrequency = 445.3f;
    f.processor.muteOutput = true;
    f.open();

    EXPECT_EQ (f.editor->getReferenceControl().getReferenceHz(), 445.0f);
    EXPECT_EQ (f.processor.referenceFrequency.load(), 445.3f);
    EXPECT_TRUE (f.editor->getMuteButton().getToggleState());
}

TEST (Editor, ReferenceChangesAreLimitedAndRoundedBeforeTheyAreStored)
{
    EditorFixture f;
    f.open();

    for (const auto& [given, stored] : { std::pair { 409.6f, 410.0f }, { 480.4f, 480.0f }, { 441.5f, 442.0f }, { 440.5f, 440.0f }, { 452.0f, 452.0f } })
    {
        f.editor->getReferenceControl().onReferenceChanged (given);
        EXPECT_EQ (f.processor.referenceFrequency.load(), stored) << given;
    }
}

// A plug-in host learns of every change to the state it saves with its
// session, and of nothing else.
TEST (Editor, TellsTheHostWhenTheReferenceOrTheMuteChanges)
{
    struct HostListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.nonParameterStateChanged ? 1 : 0; }
        int changes = 0;
    } host;

    EditorFixture f;
    f.open();
    auto& asHostSeesIt = static_cast<juce::AudioProcessor&> (f.processor);
    asHostSeesIt.addListener (&host);

    auto& control = f.editor->getReferenceControl();
    control.onReferenceChanged (441.0f);
    EXPECT_EQ (host.changes, 1);
    control.onReferenceChanged (441.2f);
    EXPECT_EQ (host.changes, 1) << "the stored reference stays 441";
    control.onReferenceChanged (500.0f);
    EXPECT_EQ (host.changes, 2);

    f.editor->getMuteButton().triggerClick();
    f.dispatch();
    EXPECT_EQ (host.changes, 3);

    asHostSeesIt.removeListener (&host);
}

TEST (Editor, MuteButtonShowsAndStoresTheOutputMute)
{
    EditorFixture f;
    f.processor.muteOutput = true;
    f.open();
    auto& mute = f.editor->getMuteButton();

    EXPECT_TRUE (mute.getToggleState());
    EXPECT_EQ (mute.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff58d8d0));
    EXPECT_EQ (mute.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff090b0c));

    mute.triggerClick();
    f.dispatch();
    EXPECT_FALSE (mute.getToggleState());
    EXPECT_FALSE (f.processor.muteOutput.load());

    mute.triggerClick();
    f.dispatch();
    EXPECT_TRUE (f.processor.muteOutput.load());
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

// On a scaled display the face is drawn afresh at the display's resolution,
// not stretched from the image kept at one pixel per point.
TEST (Editor, DrawsTheFaceAfreshOnAScaledDisplay)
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
