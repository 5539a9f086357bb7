/*
 * Owns the tuner's processor and passes the device's audio to it through a player, with silence in
 * place of the input while it is muted. It also moves the processor's state, the device set-up and
 * the mute switch to and from the settings. The device is not opened on construction:
 * openAudioDevice() does that once, for whichever caller comes first, and from then on the timer
 * drives the device watch. The mute flag and the block count are what the message thread and the
 * audio thread share.
 */
#include "app/PluginHolder.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "app/StoredState.h"

namespace
{
    // Given to a new processor so that it has a rate and block size before any device runs.
    constexpr double initialSampleRate = 44100.0;
    constexpr int initialBlockSize = 512;

    int mainBusChannels (const juce::AudioProcessor& processor, bool isInput)
    {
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

    createProcessor();

    deviceManager.addAudioCallback (this);

    reloadMuteState();
    reloadPluginState();
    startPlaying();

    // Started last, since its callback uses the settings, the processor and the device manager.
    startTimer (DeviceWatch::tickMs);
}

PluginHolder::~PluginHolder()
{
    stopTimer();
    // The player lets go of the processor before it is deleted; blocks that still arrive until the
    // callback is removed find no processor and come out silent.
    stopPlaying();
    processor = nullptr;

    deviceManager.removeAudioCallback (this);
    shouldMuteInput.removeListener (this);
}

//==============================================================================
// The processor learns from the wrapper type that it runs in the program.
void PluginHolder::createProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<VelkaroAudioProcessor>();
    // The type would otherwise also apply to processors made later.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (initialSampleRate, initialBlockSize);

    // Feedback needs a way in and a way out, so both main buses must have channels.
    processorHasPotentialFeedbackLoop = mainBusChannels (*processor, true) > 0
                                        && mainBusChannels (*processor, false) > 0;
}

void PluginHolder::resetProcessor()
{
    // Leaves the player without a processor: the caller has to call startPlaying() afterwards, and
    // must have deleted the old editor beforehand.
    stopPlaying();
    processor = nullptr;
    settings.removeValue (pluginStateKey);
    createProcessor();
}

void PluginHolder::startPlaying()
{
    // The player keeps a plain pointer and, if a device is already running, prepares the processor
    // with its rate and block size.
    player.setProcessor (processor.get());
}

void PluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

//==============================================================================
void PluginHolder::storePluginState()
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings.setValue (pluginStateKey, state.toBase64Encoding());
}

void PluginHolder::reloadPluginState()
{
    const auto state = decodeStoredState (settings.getValue (pluginStateKey));

    // With nothing usable stored, the processor keeps the state it was made with.
    if (! state.isEmpty())
        processor->setStateInformation (state.getData(), (int) state.getSize());
}

// A set-up that was never opened is the stored one: it is written back as it
// is (empty when there was none, as for a device the framework chose itself).
void PluginHolder::storeAudioDeviceState()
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
    const auto muted = settings.getBoolValue (muteInputKey, true);
    shouldMuteInput.setValue (muted);
    // Set directly as well, because a Value tells its listeners only later, from the message loop,
    // and the audio thread reads this flag.
    muteInput = muted;
}

void PluginHolder::openAudioDevice()
{
    if (! storedSetupLoaded)
        reloadAudioDeviceState();
}

void PluginHolder::reloadAudioDeviceState()
{
    // Set before the attempt, so a failed opening is not repeated from here.
    storedSetupLoaded = true;

    auto savedSetup = settings.getXmlValue (audioSetupKey);

    // XML with another tag is treated as if no set-up had been stored.
    if (savedSetup != nullptr && ! savedSetup->hasTagName (TunerDeviceManager::deviceSetupTag))
        savedSetup = nullptr;

    deviceManager.initialiseWithSavedSetup (mainBusChannels (*processor, true),
                                            mainBusChannels (*processor, false),
                                            savedSetup.get());
}

//==============================================================================
int PluginHolder::getDefaultChannelCount (bool isInput) const
{
    if (auto* bus = processor->getBus (isInput, 0))
        return bus->getDefaultLayout().size();

    return 0;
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
        if (numSamples <= silentInput.getNumSamples())
        {
            silentInput.clear();
            inputChannelData = silentInput.getArrayOfReadPointers();
            // silentInput has one channel per active input, so the count may not go beyond its
            // pointers.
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

    // Counted for muted blocks too, since the watch asks whether the device delivers, not what.
    // Relaxed order is enough for a plain count.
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
    // Sized here so that the audio callback need not allocate. Two active inputs, a default of 512
    // and a current size of 1024 give 2 by 1024; a block of 2048 then takes the callback's path
    // without inputs.
    silentInput.setSize (device->getActiveInputChannels().countNumberOfSetBits(),
                         juce::jmax (device->getDefaultBufferSize(), device->getCurrentBufferSizeSamples()));
    silentInput.clear();

    player.audioDeviceAboutToStart (device);
}

void PluginHolder::audioDeviceStopped()
{
    // The player is told first; the buffer its input may have pointed to is freed afterwards.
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
        if (--ticksBeforeOpening <= 0)
            openAudioDevice();

        // The tick that opens the device ends here too, so the watch first looks on the next one.
        return;
    }

    deviceWatch.tick();
}
