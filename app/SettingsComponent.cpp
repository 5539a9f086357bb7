/*
 * Lays out a device selector under an optional band with the input mute toggle, and keeps the
 * component as tall as the two need together. Sizes travel both ways: resized() hands the selector
 * the space below the band, while a height change made by the selector itself comes back through
 * childBoundsChanged() and resizes this component. The isResizing flag keeps the two directions
 * from feeding each other.
 */
#include "app/SettingsComponent.h"

namespace
{
    constexpr float toggleLeftProportion = 0.35f;
    constexpr float toggleWidthProportion = 0.6f;

    // The tuner takes and sends no MIDI; channels are listed one by one, and
    // every option shows at once.
    constexpr int minChannels = 0;
    constexpr bool showMidiInputs = false;
    constexpr bool showMidiOutput = false;
    constexpr bool showChannelsAsStereoPairs = false;
    constexpr bool hideAdvancedOptionsWithButton = false;
}

SettingsComponent::SettingsComponent (juce::AudioDeviceManager& deviceManager,
                                      int maxInputChannels,
                                      int maxOutputChannels,
                                      juce::Value& muteInput,
                                      bool showMuteInputToggle)
    : deviceSelector (deviceManager,
                      minChannels,
                      maxInputChannels,
                      minChannels,
                      maxOutputChannels,
                      showMidiInputs,
                      showMidiOutput,
                      showChannelsAsStereoPairs,
                      hideAdvancedOptionsWithButton)
    , showsMuteInputToggle (showMuteInputToggle)
{
    setOpaque (true);

    addAndMakeVisible (deviceSelector);

    if (showsMuteInputToggle)
    {
        addAndMakeVisible (muteInputToggle);
        // Sharing the value's source keeps toggle and mute in step both ways, without a listener.
        muteInputToggle.getToggleStateValue().referTo (muteInput);
        addAndMakeVisible (feedbackLabel);
        feedbackLabel.attachToComponent (&muteInputToggle, true);
    }

    // The selector needs a width before its height means anything; childBoundsChanged() ignores
    // changes made during this call, hence the explicit fit afterwards.
    setSize (initialWidth, initialHeight);
    fitToDeviceSelector();
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::paint (juce::Graphics& g)
{
    // Being opaque, the component must cover its whole area here.
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

int SettingsComponent::getTopBandHeight() const
{
    if (! showsMuteInputToggle)
        return 0;

    const auto itemHeight = deviceSelector.getItemHeight();
    // With an item height of 24 the band is 36: a gap of 12, then the toggle.
    return itemHeight + itemHeight / 2;
}

void SettingsComponent::resized()
{
    const juce::ScopedValueSetter<bool> resizing (isResizing, true);

    auto bounds = getLocalBounds();

    if (showsMuteInputToggle)
    {
        const auto itemHeight = deviceSelector.getItemHeight();
        // At a width of 500 the toggle spans 175 to 475; the attached label follows it on the
        // left.
        muteInputToggle.setBounds (proportionOfWidth (toggleLeftProportion),
                                   itemHeight / 2,
                                   proportionOfWidth (toggleWidthProportion),
                                   itemHeight);
        bounds.removeFromTop (getTopBandHeight());
    }

    deviceSelector.setBounds (bounds);
}

void SettingsComponent::childBoundsChanged (juce::Component* child)
{
    if (child == &deviceSelector && ! isResizing)
        fitToDeviceSelector();
}

void SettingsComponent::fitToDeviceSelector()
{
    setSize (getWidth(), deviceSelector.getHeight() + getTopBandHeight());
}
