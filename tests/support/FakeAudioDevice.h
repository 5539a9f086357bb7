#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

// An audio interface of the tests, named "interface": one channel each way
// at 48 kHz in blocks of 480 samples, its driver a thread of its own. What
// the driver does is the subclass's run(): deliverBlock() hands the callback
// a block of what the device hears (silence, or what the subclass writes
// into heard()), and the driver can end the playing, or close the device, by
// itself. A subclass closes the device in its own destructor, so
// that the thread has stopped before its run() goes.
class FakeAudioDevice : public juce::AudioIODevice
    , protected juce::Thread
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;
    static constexpr int blockMs = 10;

    // How long a stop waits for the driver's thread; one that is still in
    // the driver then is one the framework would have killed.
    static constexpr int closeWaitMs = 3000;

    FakeAudioDevice (const juce::String& typeOfDevice, const juce::String& driverThreadName);
    ~FakeAudioDevice() override;

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double rate, int bufferSize) override;
    void close() override;
    bool isOpen() override;

    void start (juce::AudioIODeviceCallback* newCallback) override;
    void stop() override;
    bool isPlaying() override;

    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

protected:
    //==============================================================================
    // Whether the device opens with its input channel.
    virtual bool opensWithInput() { return true; }

    // A stop has waited closeWaitMs for the driver's thread in vain: the
    // subclass brings the thread out of its driver.
    virtual void driverOutlivedTheStop() {}

    // Driver thread.
    void deliverBlock();
    juce::AudioBuffer<float>& heard() noexcept { return input; }
    void stopPlayingByItself() noexcept { playing = false; }
    void closeByItself() noexcept;

private:
    //==============================================================================
    static constexpr int bitDepth = 32;

    juce::AudioIODeviceCallback* callback { nullptr };
    juce::AudioBuffer<float> input { 1, blockSize };
    juce::AudioBuffer<float> output { 1, blockSize };
    std::atomic<bool> opened { false };
    std::atomic<bool> playing { false };
    int activeInputs { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeAudioDevice)
};

//==============================================================================
// An audio system of the tests with one device each way, each listed by its
// name while the test says it is there. Like JACK's, it makes a device when
// either name asked for is listed.
class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    struct Listed
    {
        juce::String name;
        std::function<bool()> isPresent;
    };

    FakeDeviceType (const juce::String& nameOfType, Listed inputToList, Listed outputToList, std::function<juce::AudioIODevice*()> makeDevice);

    //==============================================================================
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    //==============================================================================
    const Listed input;
    const Listed output;
    const std::function<juce::AudioIODevice*()> make;
    juce::StringArray inputs;
    juce::StringArray outputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeDeviceType)
};
