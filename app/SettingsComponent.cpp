/*
 * Lays out the audio settings dialog and keeps its height matched to the device selector's. Sizes
 * travel both ways: resized() gives the selector the space below the mute band, while a height
 * change made by the selector comes back through childBoundsChanged(). The isResizing flag stops
 * the first from setting off the second.
 */
#include "app/SettingsComponent.h"

#include "app/PluginHolder.h"

namespace
{
    constexpr float toggleLeftProportion = 0.35f;
    constexpr float toggleWidthProportion = 0.6f;
}

SettingsComponent::SettingsComponent (PluginHolder& holder, int maxInputChannels, int maxOutputChannels)
    : deviceSelector (holder.getDeviceManager(),
                      0,
                      maxInputChannels,
                      0,
                      maxOutputChannels,
                      holder.getProcessor() != nullptr && holder.getProcessor()->acceptsMidi(),
                      holder.getProcessor() != nullptr && holder.getProcessor()->producesMidi(),
                      false,
                      false)
    , showsMuteInputToggle (holder.getProcessorHasPotentialFeedbackLoop())
{
    setOpaque (true);

    addAndMakeVisible (deviceSelector);

    if (showsMuteInputToggle)
    {
        addAndMakeVisible (muteInputToggle);
        // Both sides share one Value, so a change to the toggle or to the holder's mute setting
        // shows in the other.
        muteInputToggle.getToggleStateValue().referTo (holder.getMuteInputValue());
        addAndMakeVisible (feedbackLabel);
        // The label follows the toggle's left edge, so resized() never places it.
        feedbackLabel.attachToComponent (&muteInputToggle, true);
    }

    // Height changes the selector makes during this layout are ignored because isResizing is set,
    // hence the explicit fit afterwards.
    setSize (initialWidth, initialHeight);
    fitToDeviceSelector();
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

int SettingsComponent::getTopBandHeight() const
{
    if (! showsMuteInputToggle)
        return 0;

    const auto itemHeight = deviceSelector.getItemHeight();
    // Half an item of gap plus the toggle: an item height of 24 gives 36.
    return itemHeight + itemHeight / 2;
}

void SettingsComponent::resized()
{
    const juce::ScopedValueSetter<bool> resizing (isResizing, true);

    auto bounds = getLocalBounds();

    if (showsMuteInputToggle)
    {
        const auto itemHeight = deviceSelector.getItemHeight();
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
    // This runs resized() again if the size changes; taking the band off the new height leaves the
    // selector's height as it was.
    setSize (getWidth(), deviceSelector.getHeight() + getTopBandHeight());
}
