#pragma once

#include "analysis/TunerModel.h"
#include "ui/CachedFace.h"
#include "ui/QuorvaneLookAndFeel.h"
#include "ui/ReferenceDragControl.h"
#include "ui/SpokenReading.h"
#include "ui/TunerFace.h"
#include "ui/TuningMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The tuner's face: polls the tuner's published reading thirty times a
// second, holds a lost reading for a quarter of a second while it fades,
// paints the face, and carries the concert pitch and the output mute back to
// the tuner, all through its model. Tab moves through the reference, the unit, MUTE, the
// reading and the tuning; the one that has the keyboard wears a teal ring
// when the keyboard brought it there or is used on it, until the mouse is.
// The tuning's menu (the instrument's key, the temperament, the tonic) opens
// from the tuning's control at the top of the screen, a right-click on the
// face, or Shift+F10; the face names the notes the instrument writes, and
// says what the tuning is when it is not the default.
//
// The face is laid out in points, 440 by 350 of them, and drawn at the
// editor's size: as large as fits, its proportions kept, in the middle of
// what is left over. At 440 by 350 a point is a pixel. A plug-in's editor
// tells the model each new size the host or the person gives it, opens at
// the size the model keeps (the session's), and follows a size that a
// session restored while it is open brings.
//
// A guest's manners, in a plug-in host and in the program alike: a click, a
// drag or a press of a button never takes the keyboard. The face takes it
// only when the person asks: a Tab into it, or the reference's typing field,
// which gives it back as it closes.
class VelkaroAudioProcessorEditor final : public juce::AudioProcessorEditor
    , public juce::Timer
    , private juce::KeyListener
    , private juce::FocusChangeListener
    , private juce::ComponentListener
{
public:
    static constexpr int faceWidth = EditorSize::smallestWidth;
    static constexpr int faceHeight = EditorSize::smallestHeight;
    static constexpr int largestScale = EditorSize::largestWidth / EditorSize::smallestWidth;
    static constexpr int pollIntervalMs = 33;
    static constexpr float fadeStep = 0.12f;

    // The processor owns the editor; the model is what the face reads and
    // changes (the processor's own, or one a test stands in its place).
    VelkaroAudioProcessorEditor (juce::AudioProcessor& owner, TunerModel& model);
    ~VelkaroAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void parentHierarchyChanged() override;

    // Message thread, every 33 ms: polls the reading and repaints the face
    // only where what it shows has changed, and shows the reference and the
    // mute the tuner holds, whoever set them (the host's automation, a
    // restored session, a preset).
    void timerCallback() override;

    // Message thread. Takes the latest published reading through the
    // hold-and-fade rule; true when the face would now be drawn differently.
    bool pollReading();

    //==============================================================================
    // Points of the face to pixels of the editor, and the pixels the face covers.
    float getFaceScale() const noexcept { return faceScale; }
    const juce::AffineTransform& getFaceTransform() const noexcept { return faceTransform; }
    juce::Rectangle<int> getFaceArea() const noexcept { return faceArea; }

    //==============================================================================
    const TunerReading& getDisplayedReading() const noexcept { return displayedReading; }
    float getReadingFade() const noexcept { return readingFade; }
    bool isShowingHertz() const noexcept { return showHertz; }

    ReferenceDragControl& getReferenceControl() noexcept { return referenceControl; }
    juce::Label& getReferenceLabel() noexcept { return referenceLabel; }
    juce::TextButton& getUnitButton() noexcept { return unitButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::Button& getTuningButton() noexcept { return tuningButton; }
    ScalaFileLoader& getScalaFileLoader() noexcept { return scalaFileLoader; }
    const TunerFace::Caption& getCaption() const noexcept { return caption; }

    // The tuning's menu, at the tuning's control. Message thread.
    void showTuningMenu();
    SpokenReading& getSpokenReading() noexcept { return spokenReading; }

    // The control whose ring shows, if any.
    juce::Component* getMarkedComponent();

private:
    //==============================================================================
    // Keeps the face's proportions wherever the editor has a say in its size:
    // a drag of its corner, a VST3 host (which asks it before it resizes
    // it), the program's window. An LV2 host sizes the window that holds the
    // editor without asking, and the editor takes that size whole, within
    // its limits, drawing the face whole in the middle of it (kept to the
    // proportions, it would be cut off, or spill past the host's window).
    class FaceConstrainer final : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit FaceConstrainer (bool takesTheHostsSize);

        void resizeStart() override { cornerDragged = true; }
        void resizeEnd() override { cornerDragged = false; }

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

    private:
        const bool hostSizesIt;
        bool cornerDragged { false };
    };

    // A button of the face that says when the keyboard's focus arrives.
    class FaceButton final : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;

        void focusGained (FocusChangeType cause) override;

        std::function<void()> onFocusGained;
    };

    // The tuning's control: the band at the top of the screen. It draws
    // nothing of its own (the caption there is the face's) but its ring.
    class TuningButton final : public juce::Button
    {
    public:
        TuningButton();

        void paintButton (juce::Graphics&, bool, bool) override {}
        void focusGained (FocusChangeType cause) override;

        std::function<void()> onFocusGained;
    };

    // Any key on the editor or a child: the ring shows; Space presses a
    // button whose ring showed. A Tab that reaches the window while nothing
    // in it has the keyboard brings it to the first control (Shift: the last).
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    // The ring is decided where the focus arrives, as it arrives: it shows
    // on a control the focus reached with no mouse button down.
    void focusArrived();
    void globalFocusChanged (juce::Component* focused) override;

    // The window's manners, whenever its wrapper may have set them anew.
    void componentVisibilityChanged (juce::Component& window) override;
    void behaveAsAGuest();

    void showFocusMark (bool shouldShow);
    void repaintStrip();
    void repaintFace (juce::Rectangle<int> points);
    void showEntryProblem();
    void showUnit();
    void repaintChangedFace();
    void followTheProcessor();
    void followTheTuning();
    void followTheKeptSize();
    void keepTheSize();
    void referenceChanged (float newHz);
    void endReferenceGesture();
    void unitClicked();
    void muteClicked();

    TunerModel& tuner;
    const bool inAPlugin;
    FaceConstrainer faceConstrainer;
    TunerReading displayedReading;
    float readingFade { 0.0f };
    CachedFace cachedFace;
    float faceScale { 1.0f };
    float displayScale { 1.0f };
    juce::AffineTransform faceTransform;
    juce::Rectangle<int> faceArea { faceWidth, faceHeight };
    ReferenceDragControl referenceControl;
    QuorvaneLookAndFeel buttonLookAndFeel;
    juce::Label referenceLabel;
    FaceButton unitButton { "Ct" };
    FaceButton muteButton { "MUTE" };
    SpokenReading spokenReading;
    TuningButton tuningButton;
    ScalaFileLoader scalaFileLoader;
    TunerFace::Caption caption;

    // The tuning the caption was written for; none before the first.
    std::optional<Tuning::Setting> shownTuning;

    // The size the editor opened at or last told the model of, and the size
    // the model was last seen to keep.
    EditorSize toldSize;
    std::optional<EditorSize> followedSize;
    bool showHertz { false };
    bool referenceGestureOpen { false };
    bool focusMarkShown { false };

    // The window the editor is in, whose keys it hears for a Tab into the face.
    juce::Component::SafePointer<juce::Component> listenedWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkaroAudioProcessorEditor)
};
