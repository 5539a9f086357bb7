#pragma once

#include "ui/CachedFace.h"
#include "ui/QuorvaneLookAndFeel.h"
#include "ui/ReferenceDragControl.h"
#include "ui/SpokenReading.h"
#include "ui/TunerFace.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VelkaroAudioProcessor;

// The tuner's face: polls the processor's published reading thirty times a
// second, holds a lost reading for a quarter of a second while it fades,
// paints the face, and carries the concert pitch and the output mute back to
// the processor. Tab moves through the reference, the unit, MUTE and the
// reading; the one that has the keyboard wears a teal ring once the keyboard
// is used, until the mouse is.
class VelkaroAudioProcessorEditor final : public juce::AudioProcessorEditor
    , public juce::Timer
    , private juce::KeyListener
    , private juce::FocusChangeListener
{
public:
    static constexpr int faceWidth = 440;
    static constexpr int faceHeight = 350;
    static constexpr int pollIntervalMs = 33;
    static constexpr float fadeStep = 0.12f;

    explicit VelkaroAudioProcessorEditor (VelkaroAudioProcessor& processor);
    ~VelkaroAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    // Message thread, every 33 ms: polls the reading and repaints the face
    // only where what it shows has changed, and shows the reference and the
    // mute the processor holds, whoever set them (the host's automation, a
    // restored session, a preset).
    void timerCallback() override;

    // Message thread. Takes the latest published reading through the
    // hold-and-fade rule; true when the face would now be drawn differently.
    bool pollReading();

    //==============================================================================
    const TunerReading& getDisplayedReading() const noexcept { return displayedReading; }
    float getReadingFade() const noexcept { return readingFade; }
    bool isShowingHertz() const noexcept { return showHertz; }

    ReferenceDragControl& getReferenceControl() noexcept { return referenceControl; }
    juce::Label& getReferenceLabel() noexcept { return referenceLabel; }
    juce::TextButton& getUnitButton() noexcept { return unitButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    SpokenReading& getSpokenReading() noexcept { return spokenReading; }

    // The control whose ring shows, if any.
    juce::Component* getMarkedComponent();

private:
    //==============================================================================
    // Any key on the editor or a child: the ring shows; Space presses a button.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    void globalFocusChanged (juce::Component* focused) override;

    void showFocusMark (bool shouldShow);
    void repaintStrip();
    void showEntryProblem();
    void showUnit();
    void repaintChangedFace();
    void followTheProcessor();
    void referenceChanged (float newHz);
    void endReferenceGesture();
    void unitClicked();
    void muteClicked();

    VelkaroAudioProcessor& tunerProcessor;
    TunerReading displayedReading;
    float readingFade { 0.0f };
    CachedFace cachedFace;
    bool faceFromImage { true };
    ReferenceDragControl referenceControl;
    QuorvaneLookAndFeel buttonLookAndFeel;
    juce::Label referenceLabel;
    juce::TextButton unitButton { "Ct" };
    juce::TextButton muteButton { "MUTE" };
    SpokenReading spokenReading;
    bool showHertz { false };
    bool referenceGestureOpen { false };
    bool focusMarkShown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkaroAudioProcessorEditor)
};
