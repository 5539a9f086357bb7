#pragma once

#include "app/TunerDeviceManager.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

// Owns the processor, the audio device and the player that feeds the device's
// blocks to the processor, and keeps the device set-up, the input mute and the
// processor's state in the settings file. A device that stops by itself (its
// server goes away, the interface is unplugged) is reopened when it is back.
class PluginHolder final : private juce::AudioIODeviceCallback
    , private juce::Value::Listener
    , private juce::Timer
{
public:
    // How often the holder checks that the device still runs, and tries to
    // reopen one that stopped by itself.
    static constexpr int deviceWatchIntervalMs = 1000;

    static constexpr auto audioSetupKey = "audioSetup";
    static constexpr auto muteInputKey = "shouldMuteInput";
    static constexpr auto pluginStateKey = "filterState";

    // The settings are not owned; they must outlive the holder. The device
    // types are the platform's, or those a test makes.
    explicit PluginHolder (juce::PropertySet& settingsToUse, TunerDeviceManager::TypeFactory deviceTypes = {});
    ~PluginHolder() override;

    //==============================================================================
    void createPlugin();
    void deletePlugin();

    void startPlaying();
    void stopPlaying();

    void savePluginState();
    void reloadPluginState();

    void saveAudioDeviceState();
    void reloadAudioDeviceState();

    // Opens the stored audio set-up, once. Probing the audio systems takes
    // most of the start's time, so the holder does not open it itself: the
    // window asks for it once its first frame is on the screen, the settings
    // dialog before it shows, and the device watch on its first tick.
    void openAudioDevice();
    bool isStoredSetupLoaded() const noexcept { return storedSetupLoaded; }

    void showAudioSettingsDialog();

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::PropertySet& getSettings() noexcept { return settings; }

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

    void reloadMuteState();
    juce::String chosenSetup() const;
    void tryToReopenLostDevice();

    //==============================================================================
    juce::PropertySet& settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    TunerDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Value shouldMuteInput { true };
    std::atomic<bool> muteInput { true };
    juce::AudioBuffer<float> silentInput;
    bool processorHasPotentialFeedbackLoop { true };
    bool storedSetupLoaded { false };

    // The device watch: the blocks the device has delivered (audio thread),
    // and what the watch saw at its last tick.
    static constexpr int quietTicksForALostDevice = 2;
    std::atomic<juce::uint64> blocksDelivered { 0 };
    juce::uint64 blocksAtLastTick { 0 };
    juce::AudioIODevice* watchedDevice { nullptr };
    int quietTicks { 0 };

    // A lost device being reopened: its set-up, and the user's chosen set-up
    // at the time, whose change ends the attempts.
    bool reopening { false };
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::String chosenSetupAtLoss;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHolder)
};
