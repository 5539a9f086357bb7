/*
 * Connects the audio device to the processor: the device manager calls the holder on each block,
 * and the holder swaps in silence while the input is muted, counts the block and passes it to the
 * player. The mute has two forms, a juce::Value for the message thread and an atomic for the audio
 * thread, with valueChanged() copying the first to the second. The stored set-up is opened late,
 * by request or by the timer, and storedSetupLoaded records that it was. From then on each timer
 * tick goes to the device watch.
 */
#include "app/PluginHolder.h"

#include "app/SettingsComponent.h"
#include "app/StoredState.h"

namespace
{
    constexpr double initialSampleRate = 44100.0;
    constexpr int initialBlockSize = 512;

    int mainBusChannels (const juce::AudioProcessor& processor, bool isInput)
    {
        // A processor without a main bus in this direction counts as having no channels.
        if (auto* bus = processor.getBus (isInput, 0))
            return bus->getNumberOfChannels();

        return 0;
    }
}

//==============================================================================
PluginHolder::PluginHolder (juce::PropertySet& settingsToUse, TunerDeviceManager::TypeFactory deviceTypes)
    : settings (settingsToUse)
    , deviceManager (std::move (deviceTypes))
{
    shouldMuteInput.setValue (true);
    shouldMuteInput.addListener (this);

    createPlugin();

    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    // The mute and the processor's state are restored before the player gets the processor, so no
    // block is processed with the defaults.
    reloadMuteState();
    reloadPluginState();
    startPlaying();

    startTimer (DeviceWatch::tickMs);
}

PluginHolder::~PluginHolder()
{
    // Stopped first, so that no tick opens or reopens a device while the holder is being taken
    // apart.
    stopTimer();
    deletePlugin();
    saveAudioDeviceState();

    // The player is declared after the device manager and so is destroyed before it; the manager
    // must have let go of the player and of this holder by then.
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    shouldMuteInput.removeListener (this);
}

//==============================================================================
void PluginHolder::createPlugin()
{
    // The AudioProcessor constructor reads this type, so it is set just before the processor is
    // made and put back just after.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    // reset() would delete an earlier processor while the player might still use it, so
    // deletePlugin() has to come first.
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    jassert (processor != nullptr);

    processor->disableNonMainBuses();
    // Placeholder values until the player prepares the processor with the device's own.
    processor->setRateAndBufferSizeDetails (initialSampleRate, initialBlockSize);

    // One channel in and two out make a loop possible; one in and none out do not. The
    // notification bar depends on this.
    processorHasPotentialFeedbackLoop = mainBusChannels (*processor, true) > 0
                                        && mainBusChannels (*processor, false) > 0;
}

void PluginHolder::deletePlugin()
{
    // The player gives up the processor before it is deleted, or the next block would run on freed
    // memory.
    stopPlaying();
    processor = nullptr;
}

void PluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
}

void PluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

//==============================================================================
void PluginHolder::savePluginState()
{
    if (processor == nullptr)
        return;

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // Base64 because the settings hold text.
    settings.setValue (pluginStateKey, state.toBase64Encoding());
}

void PluginHolder::reloadPluginState()
{
    if (processor == nullptr)
        return;

    const auto state = decodeStoredState (settings.getValue (pluginStateKey));

    // With nothing stored the processor keeps the state it was made with.
    if (! state.isEmpty())
        processor->setStateInformation (state.getData(), (int) state.getSize());
}

// A set-up that was never opened is the stored one: it is written back as it
// is (empty when there was none, as for a device the framework chose itself).
void PluginHolder::saveAudioDeviceState()
{
    if (storedSetupLoaded)
    {
        const auto xml = deviceManager.createStateXml();
        settings.setValue (audioSetupKey, xml.get());
    }
    else
    {
        settings.setValue (audioSetupKey, settings.getValue (audioSetupKey));
    }

    settings.setValue (muteInputKey, (bool) shouldMuteInput.getValue());
}

void PluginHolder::reloadMuteState()
{
    // A first start, with nothing stored, begins muted.
    const auto muted = settings.getBoolValue (muteInputKey, true);
    shouldMuteInput.setValue (muted);
    // Listeners of a juce::Value are told later, by message, so the audio thread's copy is set
    // here at once.
    muteInput = muted;
}

void PluginHolder::openAudioDevice()
{
    // Makes the call harmless to repeat: the window, the dialog and the timer may each ask, and
    // the first one opens the device.
    if (! storedSetupLoaded)
        reloadAudioDeviceState();
}

void PluginHolder::reloadAudioDeviceState()
{
    // From here on saveAudioDeviceState() writes the manager's set-up in place of the stored one.
    storedSetupLoaded = true;

    auto savedSetup = settings.getXmlValue (audioSetupKey);

    // XML of another kind is treated as if nothing had been stored.
    if (savedSetup != nullptr && ! savedSetup->hasTagName (TunerDeviceManager::deviceSetupTag))
        savedSetup = nullptr;

    auto inputs = 0;
    auto outputs = 0;

    if (processor != nullptr)
    {
        inputs = mainBusChannels (*processor, true);
        outputs = mainBusChannels (*processor, false);

        // A MIDI effect has no audio channels but is still driven by the device's blocks, so one
        // output is asked for.
        if (inputs == 0 && outputs == 0 && processor->isMidiEffect())
            outputs = 1;
    }

    deviceManager.initialiseWithSavedSetup (inputs, outputs, savedSetup.get());
}

//==============================================================================
void PluginHolder::showAudioSettingsDialog()
{
    if (processor == nullptr)
        return;

    openAudioDevice();

    const auto defaultChannels = [this] (bool isInput) {
        if (auto* bus = processor->getBus (isInput, 0))
            return bus->getDefaultLayout().size();

        return 0;
    };

    auto content = std::make_unique<SettingsComponent> (*this,
                                                        defaultChannels (true),
                                                        defaultChannels (false));

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio/MIDI Settings";
    // Read from the content before release() below empties the pointer.
    options.dialogBackgroundColour = content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.content.setOwned (content.release());
    // Returns while the dialog is still open. Its content refers to this holder, so the dialog
    // must be closed before the holder is destroyed.
    options.launchAsync();
}

//==============================================================================
void PluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                     int numInputChannels,
                                                     float* const* outputChannelData,
                                                     int numOutputChannels,
                                                     int numSamples,
                                                     const juce::AudioIODeviceCallbackContext& context)
{
    if (muteInput.load())
    {
        // With a silent buffer of 512 samples, a block of 512 is replaced from it and one of 1024
        // takes the other branch. Neither allocates on the audio thread.
        if (numSamples <= silentInput.getNumSamples())
        {
            silentInput.clear();
            inputChannelData = silentInput.getArrayOfReadPointers();
            // The player must not be told of more channels than the silent buffer has pointers
            // for.
            numInputChannels = juce::jmin (numInputChannels, silentInput.getNumChannels());
        }
        else
        {
            // A block longer than the silent buffer: with no input channels at
            // all the player hands the processor silence just the same.
            inputChannelData = nullptr;
            numInputChannels = 0;
        }
    }

    // Counted whether muted or not, and with or without a processor, since the watch judges the
    // device alone. Relaxed order is enough because no other data is passed along with the count.
    blocksDelivered.fetch_add (1, std::memory_order_relaxed);

    player.audioDeviceIOCallbackWithContext (inputChannelData,
                                             numInputChannels,
                                             outputChannelData,
                                             numOutputChannels,
                                             numSamples,
                                             context);
}

void PluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Sized here so that the callback need not allocate: the larger of the two block sizes, with
    // one channel for each active input.
    silentInput.setSize (device->getActiveInputChannels().countNumberOfSetBits(),
                         juce::jmax (device->getDefaultBufferSize(), device->getCurrentBufferSizeSamples()));
    silentInput.clear();

    // The player is prepared with the new device's rate and block size before any of its blocks
    // arrive.
    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void PluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    silentInput.setSize (0, 0);
}

void PluginHolder::valueChanged (juce::Value& value)
{
    muteInput = (bool) value.getValue();
}

// The stored set-up is opened after a second if nothing has asked for it
// yet; after that the device watch looks at the device.
void PluginHolder::timerCallback()
{
    if (! storedSetupLoaded)
    {
        // Starts at 10, so the tenth tick of 100 ms opens the device. That tick returns as well,
        // and the watch takes its first look on the next one.
        if (--ticksBeforeOpening <= 0)
            openAudioDevice();

        return;
    }

    deviceWatch.tick();
}
