#include "ui/VelkaroAudioProcessorEditor.h"

#include "ui/InterFonts.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 labelColour = 0xff858b8d;
    constexpr juce::uint32 buttonColour = 0xff20262a;
    constexpr juce::uint32 buttonTextColour = 0xffe8e1d2;
    constexpr juce::uint32 outlineColour = 0xff090b0c;
    constexpr juce::uint32 mutedColour = TunerFace::teal;
    constexpr juce::uint32 mutedTextColour = 0xff090b0c;

    constexpr float labelFontHeight = 11.0f;

    constexpr int faceInset = 18;
    constexpr int stripHeight = 43;
    constexpr int rowInsetX = 12;
    constexpr int rowInsetY = 7;
    constexpr int unitButtonWidth = 42;
    constexpr int buttonGap = 7;
    constexpr int muteButtonWidth = 54;
    constexpr int referenceAreaWidth = 176;
    constexpr int referenceLabelWidth = 94;

    constexpr juce::uint32 focusMarkColour = TunerFace::teal;
    constexpr juce::uint32 problemColour = TunerFace::amber;
    constexpr float focusMarkGap = 2.0f;
    constexpr float focusMarkThickness = 2.0f;
    constexpr float focusMarkCorner = 5.0f;

    enum FocusOrder
    {
        referenceFirst = 1,
        unitSecond,
        muteThird,
        readingFourth,
        tuningFifth
    };

    // Spoken for the tuning's control, after its name.
    juce::String describeTuning (const TunerFace::Caption& caption)
    {
        if (caption.isEmpty())
            return "Concert pitch, equal temperament";

        juce::StringArray parts;
        parts.add (caption.instrument.isNotEmpty() ? caption.instrument : "Concert pitch");
        parts.add (caption.temperament.isNotEmpty() ? caption.temperament : "equal temperament");
        return parts.joinIntoString (", ");
    }

    void setButtonColours (juce::TextButton& button, juce::uint32 off, juce::uint32 on, juce::uint32 textOff, juce::uint32 textOn)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (textOff));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
        button.setColour (juce::ComboBox::outlineColourId, juce::Colour (outlineColour));
    }
}

VelkaroAudioProcessorEditor::VelkaroAudioProcessorEditor (juce::AudioProcessor& owner, TunerModel& model)
    : juce::AudioProcessorEditor (owner)
    , tuner (model)
    , inAPlugin (owner.wrapperType != juce::AudioProcessor::wrapperType_Standalone && owner.wrapperType != juce::AudioProcessor::wrapperType_Undefined)
    , faceConstrainer (owner.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    , scalaFileLoader (model)
{
    // The host and the person may resize it, its proportions kept; a
    // plug-in's has a corner for the person to drag (the program's window
    // has one of its own, and an editor with no wrapper is drawn as the
    // program's). A plug-in's opens at the size its session keeps.
    faceConstrainer.setSizeLimits (EditorSize::smallestWidth, EditorSize::smallestHeight, EditorSize::largestWidth, EditorSize::largestHeight);
    faceConstrainer.setFixedAspectRatio ((double) faceWidth / (double) faceHeight);
    setConstrainer (&faceConstrainer);
    setResizable (true, inAPlugin);

    followedSize = inAPlugin ? tuner.getEditorSize() : std::nullopt;
    toldSize = followedSize.value_or (EditorSize { faceWidth, faceHeight });
    setSize (toldSize.width, toldSize.height);

    if (resizableCorner != nullptr)
        resizableCorner->setLookAndFeel (&buttonLookAndFeel);

    // The face covers every pixel opaquely: nothing behind it needs painting.
    setOpaque (true);

    // The control gets the stored value before the callback exists, so the
    // initial value is never echoed back to the processor.
    referenceControl.setReferenceHz (tuner.getReferenceHz());
    referenceControl.onReferenceChanged = [this] (float newHz) { referenceChanged (newHz); };
    referenceControl.onGestureEnded = [this] { endReferenceGesture(); };
    referenceControl.onEntryProblemChanged = [this] { showEntryProblem(); };

    referenceLabel.setText ("REFERENCE", juce::dontSendNotification);
    referenceLabel.setColour (juce::Label::textColourId, juce::Colour (labelColour));
    referenceLabel.setFont (makeInterFont (labelFontHeight, true));
    referenceLabel.setJustificationType (juce::Justification::centredRight);

    setButtonColours (unitButton, buttonColour, buttonColour, buttonTextColour, buttonTextColour);
    unitButton.onClick = [this] { unitClicked(); };
    showUnit();

    muteButton.setClickingTogglesState (true);
    muteButton.setToggleState (tuner.isOutputMuted(), juce::dontSendNotification);
    setButtonColours (muteButton, buttonColour, mutedColour, buttonTextColour, mutedTextColour);
    muteButton.onClick = [this] { muteClicked(); };
    muteButton.setTitle ("Mute output");

    tuningButton.onClick = [this] { showTuningMenu(); };

    unitButton.setLookAndFeel (&buttonLookAndFeel);
    muteButton.setLookAndFeel (&buttonLookAndFeel);

    // The editor itself is no stop of Tab: the first Tab into it reaches the
    // reference (see keyPressed). No click on it takes the keyboard.
    setTitle (owner.getName());
    setWantsKeyboardFocus (false);

    for (auto* component : std::initializer_list<juce::Component*> { this, &referenceLabel, &unitButton, &muteButton, &spokenReading, &tuningButton })
        component->setMouseClickGrabsKeyboardFocus (false);

    referenceControl.setExplicitFocusOrder (referenceFirst);
    unitButton.setExplicitFocusOrder (unitSecond);
    muteButton.setExplicitFocusOrder (muteThird);
    spokenReading.setExplicitFocusOrder (readingFourth);
    tuningButton.setExplicitFocusOrder (tuningFifth);

    addAndMakeVisible (spokenReading);
    addAndMakeVisible (referenceControl);
    addAndMakeVisible (referenceLabel);
    addAndMakeVisible (unitButton);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (tuningButton);
    followTheTuning();

    for (auto* component : std::initializer_list<juce::Component*> { this, &referenceControl, &unitButton, &muteButton, &spokenReading, &tuningButton })
        component->addKeyListener (this);

    referenceControl.onFocusGained = [this] { focusArrived(); };
    unitButton.onFocusGained = [this] { focusArrived(); };
    muteButton.onFocusGained = [this] { focusArrived(); };
    spokenReading.onFocusGained = [this] { focusArrived(); };
    tuningButton.onFocusGained = [this] { focusArrived(); };

    addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    startTimer (pollIntervalMs);
}

VelkaroAudioProcessorEditor::~VelkaroAudioProcessorEditor()
{
    // The constrainer goes before the framework's editor that points to it.
    setConstrainer (nullptr);

    for (auto* told : { &referenceControl.onFocusGained, &unitButton.onFocusGained, &muteButton.onFocusGained, &spokenReading.onFocusGained, &tuningButton.onFocusGained })
        *told = nullptr;

    unitButton.setLookAndFeel (nullptr);
    muteButton.setLookAndFeel (nullptr);

    if (resizableCorner != nullptr)
        resizableCorner->setLookAndFeel (nullptr);

    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* window = listenedWindow.getComponent(); window != nullptr && window != this)
    {
        window->removeKeyListener (this);
        window->removeComponentListener (this);
    }

    // Closed in the middle of a drag: the host's gesture still ends.
    endReferenceGesture();
}

//==============================================================================
void VelkaroAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The kept image has a pixel for every pixel of the screen the face
    // covers, whatever the display's scale, and is copied to it unscaled.
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    displayScale = physicalScale;

    if (const auto pixelScale = faceScale * physicalScale; cachedFace.getPixelScale() != pixelScale)
        cachedFace.setSize (faceWidth, faceHeight, pixelScale);

    cachedFace.update (displayedReading, readingFade, showHertz);

    if (faceArea != getLocalBounds())
    {
        juce::Graphics::ScopedSaveState aroundTheFace (g);
        g.excludeClipRegion (faceArea);
        g.fillAll (juce::Colour (TunerFace::background));
    }

    if (physicalScale == 1.0f)
    {
        g.drawImageAt (cachedFace.getImage(), faceArea.getX(), faceArea.getY());
        return;
    }

    // At a fractional scale (1.5) a point's edge falls inside a pixel: the
    // image is copied to the nearest whole pixel, as it is, rather than
    // blended across two.
    juce::Graphics::ScopedSaveState copiedAsItIs (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (cachedFace.getImage(), juce::AffineTransform::scale (1.0f / physicalScale).translated (faceArea.getPosition().toFloat()));
}

void VelkaroAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    auto* marked = getMarkedComponent();

    if (marked == nullptr)
        return;

    g.addTransform (faceTransform);

    // Around the reference's value, not its whole control.
    const auto bounds = marked == &referenceControl ? referenceControl.getValueBounds() + referenceControl.getPosition() : marked->getBounds();

    g.setColour (juce::Colour (focusMarkColour));
    // Whole pixels: the stroke's middle half its width outside the gap.
    g.drawRoundedRectangle (bounds.toFloat().expanded (focusMarkGap + focusMarkThickness / 2.0f), focusMarkCorner, focusMarkThickness);
}

juce::Component* VelkaroAudioProcessorEditor::getMarkedComponent()
{
    if (! focusMarkShown)
        return nullptr;

    for (auto* component : std::initializer_list<juce::Component*> { &referenceControl, &unitButton, &muteButton, &spokenReading, &tuningButton })
        if (component->hasKeyboardFocus (false))
            return component;

    return nullptr;
}

// Any press on the face: the ring goes, and an open field closes unless the
// press is in it. A right-click opens the tuning's menu, but on a control,
// which takes every click as its own.
void VelkaroAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    showFocusMark (false);

    if (auto* field = referenceControl.getEntryField(); referenceControl.isEntryFieldShown() && field != nullptr && ! field->isParentOf (event.eventComponent) && event.eventComponent != field)
        referenceControl.cancelEntry();

    const auto onAControl = event.eventComponent == &unitButton || event.eventComponent == &muteButton || event.eventComponent == &tuningButton
                            || referenceControl.isParentOf (event.eventComponent) || event.eventComponent == &referenceControl;

    if (event.mods.isPopupMenu() && ! onAControl)
        showTuningMenu();
}

void VelkaroAudioProcessorEditor::showTuningMenu()
{
    juce::PopupMenu menu;
    TuningMenu::addTo (menu, tuner, *this, [this] { scalaFileLoader.choose(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tuningButton));
}

void VelkaroAudioProcessorEditor::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();

    if (window == listenedWindow.getComponent())
        return;

    if (auto* previous = listenedWindow.getComponent(); previous != nullptr && previous != this)
    {
        previous->removeKeyListener (this);
        previous->removeComponentListener (this);
    }

    listenedWindow = window;

    if (window == this)
        return;

    window->addKeyListener (this);
    window->addComponentListener (this);
    behaveAsAGuest();
}

void VelkaroAudioProcessorEditor::componentVisibilityChanged (juce::Component&)
{
    behaveAsAGuest();
}

// A plug-in's window is its host's guest: the framework's plug-in wrappers
// bring it to the front on every click, which takes the host's keyboard (the
// LV2 one says so after it has taken the editor, before it shows). The
// program's own window comes to the front as windows do.
void VelkaroAudioProcessorEditor::behaveAsAGuest()
{
    if (auto* window = listenedWindow.getComponent(); window != nullptr && window != this && processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        window->setBroughtToFrontOnMouseClick (false);
}

bool VelkaroAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Shift+F10, the keyboard's right-click, on the face or its window.
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        showTuningMenu();
        return true;
    }

    if (origin == listenedWindow.getComponent() && origin != this)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        // The window itself, or nothing in it, has the keyboard.
        if (key.isKeyCode (juce::KeyPress::tabKey) && (focused == nullptr || focused == origin || ! origin->isParentOf (focused)))
        {
            (key.getModifiers().isShiftDown() ? static_cast<juce::Component&> (tuningButton) : referenceControl).grabKeyboardFocus();
            return true;
        }

        return false;
    }

    const auto ringShowed = focusMarkShown;
    showFocusMark (true);

    // The framework's buttons take Enter; Space presses them as well, once
    // the ring shows which one it would press.
    if (key == juce::KeyPress::spaceKey && (origin == &unitButton || origin == &muteButton || origin == &tuningButton))
    {
        if (ringShowed)
            static_cast<juce::Button*> (origin)->triggerClick();

        return true;
    }

    return false;
}

void VelkaroAudioProcessorEditor::FaceButton::focusGained (FocusChangeType cause)
{
    juce::TextButton::focusGained (cause);

    if (onFocusGained != nullptr)
        onFocusGained();
}

VelkaroAudioProcessorEditor::TuningButton::TuningButton()
    : juce::Button ("Tuning")
{
    setTitle ("Tuning");
}

void VelkaroAudioProcessorEditor::TuningButton::focusGained (FocusChangeType cause)
{
    juce::Button::focusGained (cause);

    if (onFocusGained != nullptr)
        onFocusGained();
}

void VelkaroAudioProcessorEditor::focusArrived()
{
    focusMarkShown = juce::Desktop::getInstance().getNumDraggingMouseSources() == 0;
    repaintStrip();
}

// Told later than the focus moved: the ring it left is cleared.
void VelkaroAudioProcessorEditor::globalFocusChanged (juce::Component*)
{
    if (focusMarkShown)
        repaintStrip();
}

void VelkaroAudioProcessorEditor::showFocusMark (bool shouldShow)
{
    if (focusMarkShown == shouldShow)
        return;

    focusMarkShown = shouldShow;
    repaintStrip();
}

void VelkaroAudioProcessorEditor::repaintStrip()
{
    repaintFace (juce::Rectangle<int> (faceWidth, faceHeight).reduced (faceInset).removeFromBottom (stripHeight));

    // The reading's ring goes round the screen, the tuning's round the top of it.
    for (auto* onTheScreen : std::initializer_list<juce::Component*> { &spokenReading, &tuningButton })
        repaintFace (onTheScreen->getBounds().expanded (juce::roundToInt (std::ceil (focusMarkGap + focusMarkThickness))));
}

// Every pixel of the editor that the area of the face's points touches.
void VelkaroAudioProcessorEditor::repaintFace (juce::Rectangle<int> points)
{
    repaint (points.toFloat().transformedBy (faceTransform).getSmallestIntegerContainer());
}

void VelkaroAudioProcessorEditor::showEntryProblem()
{
    const auto& problem = referenceControl.getEntryProblem();
    referenceLabel.setText (problem.isEmpty() ? "REFERENCE" : problem.toUpperCase(), juce::dontSendNotification);
    referenceLabel.setColour (juce::Label::textColourId, juce::Colour (problem.isEmpty() ? labelColour : problemColour));
}

void VelkaroAudioProcessorEditor::resized()
{
    // As large as fits, in whole pixels, in the middle.
    faceScale = juce::jmin ((float) getWidth() / (float) faceWidth, (float) getHeight() / (float) faceHeight);
    faceArea = juce::Rectangle<int> (juce::roundToInt ((float) faceWidth * faceScale), juce::roundToInt ((float) faceHeight * faceScale))
                   .withCentre (getLocalBounds().getCentre());
    faceTransform = juce::AffineTransform::scale (faceScale).translated (faceArea.getPosition().toFloat());

    // At the display's scale of the last paint.
    cachedFace.setSize (faceWidth, faceHeight, faceScale * displayScale);
    cachedFace.update (displayedReading, readingFade, showHertz);

    // The controls are laid out in the face's points and drawn at its scale.
    for (auto* component : std::initializer_list<juce::Component*> { &spokenReading, &tuningButton, &unitButton, &muteButton, &referenceLabel, &referenceControl })
        component->setTransform (faceTransform);

    spokenReading.setBounds (TunerFace::screenArea (faceWidth, faceHeight));
    tuningButton.setBounds (TunerFace::captionBand (faceWidth, faceHeight));

    auto area = juce::Rectangle<int> (faceWidth, faceHeight).reduced (faceInset);
    area.removeFromTop (area.getHeight() - stripHeight);

    auto row = area.reduced (rowInsetX, rowInsetY);
    unitButton.setBounds (row.removeFromLeft (unitButtonWidth));
    row.removeFromLeft (buttonGap);
    muteButton.setBounds (row.removeFromLeft (muteButtonWidth));

    auto right = row.removeFromRight (referenceAreaWidth);
    referenceLabel.setBounds (right.removeFromLeft (referenceLabelWidth));
    referenceControl.setBounds (right);

    keepTheSize();
}

// Each new size a plug-in's editor is given, after the one it opened at.
void VelkaroAudioProcessorEditor::keepTheSize()
{
    const EditorSize now { getWidth(), getHeight() };

    if (! inAPlugin || now == toldSize)
        return;

    toldSize = now;
    tuner.setEditorSize (now);
    followedSize = tuner.getEditorSize();
}

// A session restored while the editor is open brings the size it keeps; the
// editor's own sizes come back as they were told.
void VelkaroAudioProcessorEditor::followTheKeptSize()
{
    if (! inAPlugin)
        return;

    const auto kept = tuner.getEditorSize();

    if (kept == followedSize)
        return;

    followedSize = kept;

    if (kept.has_value() && *kept != EditorSize { getWidth(), getHeight() })
        setSize (kept->width, kept->height);
}

//==============================================================================
VelkaroAudioProcessorEditor::FaceConstrainer::FaceConstrainer (bool takesTheHostsSize)
    : hostSizesIt (takesTheHostsSize)
{
}

void VelkaroAudioProcessorEditor::FaceConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                const juce::Rectangle<int>& previousBounds,
                                                                const juce::Rectangle<int>& limits,
                                                                bool isStretchingTop,
                                                                bool isStretchingLeft,
                                                                bool isStretchingBottom,
                                                                bool isStretchingRight)
{
    if (hostSizesIt && ! cornerDragged)
    {
        bounds.setSize (juce::jlimit (getMinimumWidth(), getMaximumWidth(), bounds.getWidth()),
                        juce::jlimit (getMinimumHeight(), getMaximumHeight(), bounds.getHeight()));
        return;
    }

    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
}

void VelkaroAudioProcessorEditor::timerCallback()
{
    followTheProcessor();

    if (pollReading())
    {
        repaintChangedFace();
        spokenReading.update (displayedReading, readingFade, showHertz);
    }
}

void VelkaroAudioProcessorEditor::followTheProcessor()
{
    followTheKeptSize();

    // A drag in progress shows the person's own value.
    if (const auto hz = tuner.getReferenceHz(); hz != referenceControl.getReferenceHz() && ! referenceControl.isDragging())
        referenceControl.setReferenceHz (hz);

    if (const auto muted = tuner.isOutputMuted(); muted != muteButton.getToggleState())
        muteButton.setToggleState (muted, juce::dontSendNotification);

    followTheTuning();
}

// The caption is written anew only when the tuning changed: a poll finds it
// unchanged without a string made.
void VelkaroAudioProcessorEditor::followTheTuning()
{
    const auto now = tuner.getTuning();

    if (now == shownTuning)
        return;

    shownTuning = now;
    const auto& temperament = now.temperamentInUse();
    caption = TunerFace::captionFor (now.instrumentKey, &temperament == &Tuning::builtIn (Tuning::equal), temperament.name, now.tonic);
    tuningButton.setDescription (describeTuning (caption));

    if (cachedFace.setCaption (caption))
    {
        cachedFace.update (displayedReading, readingFade, showHertz);
        repaint();
    }
}

void VelkaroAudioProcessorEditor::repaintChangedFace()
{
    // Without a window nothing is shown: the first paint brings the face up
    // to date. (Asking whether the window is minimised costs a round trip to
    // the display server on every poll.)
    if (getPeer() == nullptr)
        return;

    // One rectangle that holds every changed area: the window sends each
    // rectangle to the display as a request of its own, answered by an event
    // of its own, and clips to several through a costlier path; that costs
    // more than the unchanged pixels between the areas.
    if (const auto changed = cachedFace.update (displayedReading, readingFade, showHertz); ! changed.isEmpty())
        repaintFace (changed.getBounds());
}

bool VelkaroAudioProcessorEditor::pollReading()
{
    const auto previousReading = displayedReading;
    const auto previousFade = readingFade;

    // One reading, taken whole, and the note its instrument writes for the
    // one that sounds, in the key it was made under.
    const auto reading = tuner.getReading();

    TunerReading latest;
    latest.detectedFrequency = reading.detectedFrequency;
    latest.centsOffset = reading.centsOffset;
    latest.noteNumber = reading.noteNumber >= 0 ? Tuning::writtenNote (reading.noteNumber, reading.tuning.instrumentKey) : reading.noteNumber;
    latest.pitchDetected = reading.pitchDetected;

    if (latest.pitchDetected)
    {
        readingFade = 1.0f;
        displayedReading = latest;
    }
    else if (readingFade > 0.0f)
    {
        // Hold the last pitched reading while it fades out.
        readingFade = juce::jmax (readingFade - fadeStep, 0.0f);

        if (readingFade == 0.0f)
            displayedReading = latest;
    }
    else
    {
        displayedReading = latest;
    }

    return ! TunerFace::drawsAlike (previousReading, previousFade, displayedReading, readingFade);
}

//==============================================================================
// Each change is the host's parameter's: a drag is one gesture from its
// first change to its release, a held step key one until it is let go, a
// double-click a gesture of its own.
void VelkaroAudioProcessorEditor::referenceChanged (float newHz)
{
    const auto previous = tuner.getReferenceHz();

    if (ReferenceRange::limit (newHz, previous) == previous)
        return;

    if (! referenceGestureOpen)
    {
        tuner.beginReferenceGesture();
        referenceGestureOpen = true;
    }

    tuner.changeReference (newHz);

    if (! referenceControl.isDragging() && ! referenceControl.isStepping())
        endReferenceGesture();
}

void VelkaroAudioProcessorEditor::endReferenceGesture()
{
    if (! referenceGestureOpen)
        return;

    tuner.endReferenceGesture();
    referenceGestureOpen = false;
}

void VelkaroAudioProcessorEditor::unitClicked()
{
    showHertz = ! showHertz;
    showUnit();
    repaintChangedFace();
    spokenReading.update (displayedReading, readingFade, showHertz);
}

void VelkaroAudioProcessorEditor::showUnit()
{
    unitButton.setButtonText (showHertz ? "Hz" : "Ct");
    unitButton.setTitle (showHertz ? "Read-out in hertz" : "Read-out in cents");
}

void VelkaroAudioProcessorEditor::muteClicked()
{
    tuner.setOutputMuted (muteButton.getToggleState());
}
