/*
 * Stacks the processor's editor under an optional bar and keeps this component and the editor the
 * same size, whichever changes first. A size from outside goes through resized() down to the
 * editor; a size the editor takes for itself comes back through componentMovedOrResized() to
 * fitToEditor(). The mute value, shared with the holder, decides together with the feedback check
 * whether the bar takes its strip.
 */
#include "app/MainContentComponent.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "app/PluginHolder.h"
#include "ui/VelkaroAudioProcessorEditor.h"

namespace
{
    constexpr int barInset = 5;
    constexpr int settingsButtonWidth = 70;
    constexpr juce::uint32 barColour = 0xfffafad2;
    constexpr juce::uint32 barLineColour = 0xffb8860b;
}

//==============================================================================
NotificationBar::NotificationBar (std::function<void()> onSettingsClicked)
{
    notification.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (notification);

    settingsButton.onClick = std::move (onSettingsClicked);
    addAndMakeVisible (settingsButton);
}

NotificationBar::~NotificationBar() = default;

void NotificationBar::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds();

    g.setColour (juce::Colour (barLineColour));
    g.fillRect (bounds.removeFromBottom (1));

    g.setColour (juce::Colour (barColour));
    g.fillRect (bounds);
}

void NotificationBar::resized()
{
    auto bounds = getLocalBounds().reduced (barInset);

    settingsButton.setBounds (bounds.removeFromRight (settingsButtonWidth));
    notification.setBounds (bounds);
}

//==============================================================================
MainContentComponent::MainContentComponent (PluginHolder& holder, std::function<void()> showAudioSettings)
    : owner (holder)
    , notificationBar (std::move (showAudioSettings))
{
    addChildComponent (notificationBar);

    // The framework's contract: the processor makes its editor, and knows it
    // as its active one. The tuner's processor makes the tuner's editor.
    editor.reset (static_cast<VelkaroAudioProcessorEditor*> (owner.getProcessor().createEditorIfNeeded()));

    if (editor != nullptr)
    {
        editor->addComponentListener (this);
        addAndMakeVisible (editor.get());
    }

    // Refers to the holder's value rather than copying it, so a change made elsewhere arrives in
    // valueChanged(). Adding a listener reports nothing by itself, so the present state is applied
    // by hand.
    muteInput.referTo (owner.getMuteInputValue());
    muteInput.addListener (this);
    setNotificationVisible ((bool) muteInput.getValue());
}

MainContentComponent::~MainContentComponent()
{
    muteInput.removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor = nullptr;
    }
}

void MainContentComponent::resized()
{
    auto bounds = getLocalBounds();

    if (showsNotification)
        notificationBar.setBounds (bounds.removeFromTop (NotificationBar::height));

    // The window's size is the editor's: a window resized by its corner, the
    // window manager or full screen resizes the editor, which draws its face
    // as large as fits.
    if (editor != nullptr)
        editor->setBounds (bounds);
}

void MainContentComponent::valueChanged (juce::Value& value)
{
    setNotificationVisible ((bool) value.getValue());
}

void MainContentComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitToEditor();
}

void MainContentComponent::setNotificationVisible (bool inputMuted)
{
    showsNotification = inputMuted && owner.getProcessorHasPotentialFeedbackLoop();
    notificationBar.setVisible (showsNotification);
    fitToEditor();
    // setSize() calls resized() only when the size really changes, so the layout is asked for once
    // more here.
    resized();
}

void MainContentComponent::fitToEditor()
{
    if (editor == nullptr)
        return;

    const auto barHeight = showsNotification ? NotificationBar::height : 0;
    // An editor of 440 by 350 gives 440 by 380 with the bar. The resized() this causes hands the
    // editor the size it already has, so wasResized is false and the exchange ends.
    setSize (editor->getWidth(), editor->getHeight() + barHeight);
}
