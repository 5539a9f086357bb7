#pragma once

#include "app/DeviceWatch.h"
#include "app/TunerDeviceManager.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

class VelkaroAudioProcessor;

// Owns the tuner's processor, the audio device and the player that feeds the
// device's blocks to the processor, the input mute and the device watch. It
// reads the device set-up, the input mute and the processor's state from the
// settings, and puts them back when asked: the application writes the file.
// A device that is lost (its server goes away, the interface is unplugged,
// its driver stalls) is reopened when it is back: see DeviceWatch.
class PluginHolder final : private juce::AudioIODeviceCallback
    , private juce::Value::Listener
    , private juce::Timer
{
public:
    static constexpr auto audioSetupKey = "audioSetup";
    static constexpr auto muteInputKey = "shouldMuteInput";
    static constexpr auto pluginStateKey = "filterState";

    // The settings are not owned; they must outlive the holder. The device
    // types are the platform's, or those a test makes.
    explicit PluginHolder (juce::PropertySet& settingsToUse, TunerDeviceManager::TypeFactory deviceTypes = {});
    ~PluginHolder() override;

    //==============================================================================
    void startPlaying();
    void stopPlaying();

    // Replaces the processor with a new one in its default state, and drops
    // the stored state. The old one's editor must be gone first.
    void resetProcessor();

    // Put the processor's state, and the device set-up with the input mute,
    // into the settings; the holder stores nothing of itself.
    void storePluginState();
    void storeAudioDeviceState();

    // Opens the stored audio set-up, once. Probing the audio systems takes
    // most of the start's time, so the holder does not open it itself: the
    // window asks for it once its first frame is on the screen and before
    // the settings dialog shows, and the device watch on its first tick.
    void openAudioDevice();
    bool isStoredSetupLoaded() const noexcept { return storedSetupLoaded; }

    VelkaroAudioProcessor& getProcessor() noexcept { return *processor; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::PropertySet& getSettings() noexcept { return settings; }

    // The channels of the processor's main input or output in its default
    // layout: as many as the settings dialog offers.
    int getDefaultChannelCount (bool isInput) const;

    // The input mute, shared with the settings dialog's toggle and the window's content.
    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

private:
    //==============================================================================
    // Audio thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Message thread.
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    void createProcessor();
    void reloadPluginState();
    void reloadMuteState();
    void reloadAudioDeviceState();

    //==============================================================================
    juce::PropertySet& settings;
    std::unique_ptr<VelkaroAudioProcessor> processor;
    TunerDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Value shouldMuteInput { true };
    std::atomic<bool> muteInput { true };
    juce::AudioBuffer<float> silentInput;
    bool processorHasPotentialFeedbackLoop { true };
    bool storedSetupLoaded { false };

    // Without a window to ask for it first, the stored set-up is opened a
    // second after the start.
    static constexpr int openingDelayMs = 1000;
    int ticksBeforeOpening { openingDelayMs / DeviceWatch::tickMs };

    // The blocks the device has delivered (audio thread), which the watch reads.
    std::atomic<juce::uint64> blocksDelivered { 0 };
    DeviceWatch deviceWatch { deviceManager, blocksDelivered };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHolder)
};
