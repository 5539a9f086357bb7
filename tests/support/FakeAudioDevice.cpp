/*
 * Stands in for audio hardware, so that code using JUCE's device classes can be tested without
 * any. FakeDeviceType lists device names as of its last scan and makes devices through the
 * function it was given. A FakeAudioDevice goes through open, start, stop and close; between start
 * and stop its thread runs the subclass's driver, which passes blocks to the callback. The
 * callback pointer is set before that thread starts and cleared after it ends.
 */
#include "support/FakeAudioDevice.h"

#include <utility>

FakeAudioDevice::FakeAudioDevice (const juce::String& typeOfDevice, const juce::String& driverThreadName)
    : juce::AudioIODevice ("interface", typeOfDevice)
    , juce::Thread (driverThreadName)
{
    // A new AudioBuffer holds undefined samples; clearing it makes the device hear silence until a
    // subclass writes into it.
    input.clear();
}

FakeAudioDevice::~FakeAudioDevice()
{
    jassert (! isThreadRunning()); // the subclass closes the device first
}

juce::StringArray FakeAudioDevice::getOutputChannelNames() { return { "1" }; }
juce::StringArray FakeAudioDevice::getInputChannelNames() { return { "1" }; }
juce::Array<double> FakeAudioDevice::getAvailableSampleRates() { return { sampleRate }; }
juce::Array<int> FakeAudioDevice::getAvailableBufferSizes() { return { blockSize }; }
int FakeAudioDevice::getDefaultBufferSize() { return blockSize; }

juce::String FakeAudioDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    // The channels, rate and block size asked for are ignored. The value is a bit mask: 1 sets bit
    // 0, the single channel.
    activeInputs = opensWithInput() ? 1 : 0;
    opened = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

bool FakeAudioDevice::isOpen() { return opened; }

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || callback != nullptr)
        return;

    // The callback prepares itself before the thread exists, so no block can reach it earlier.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
    playing = true;
    startThread();
}

void FakeAudioDevice::stop()
{
    // Tests callback and not playing: a driver that ended the playing by itself still has a thread
    // to wait for and a callback to tell.
    if (callback == nullptr)
        return;

    // The notify wakes a driver that sleeps in wait(), so it sees the exit signal at once.
    signalThreadShouldExit();
    notify();

    if (! waitForThreadToExit (closeWaitMs))
        driverOutlivedTheStop();

    // Waits without limit, so a driver still stuck after driverOutlivedTheStop() hangs here
    // instead of being killed.
    stopThread (-1);
    playing = false;
    // The pointer is null before the callback hears of the stop, so a stop() called from there
    // returns at once.
    std::exchange (callback, nullptr)->audioDeviceStopped();
}

bool FakeAudioDevice::isPlaying() { return playing; }
juce::String FakeAudioDevice::getLastError() { return {}; }
int FakeAudioDevice::getCurrentBufferSizeSamples() { return blockSize; }
double FakeAudioDevice::getCurrentSampleRate() { return sampleRate; }
int FakeAudioDevice::getCurrentBitDepth() { return bitDepth; }
juce::BigInteger FakeAudioDevice::getActiveOutputChannels() const { return 1; }
juce::BigInteger FakeAudioDevice::getActiveInputChannels() const { return activeInputs; }
int FakeAudioDevice::getOutputLatencyInSamples() { return 0; }
int FakeAudioDevice::getInputLatencyInSamples() { return 0; }

void FakeAudioDevice::deliverBlock()
{
    // Needs a started device; stop() keeps the callback until this thread has ended.
    callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 1, output.getArrayOfWritePointers(), 1, blockSize, {});
}

void FakeAudioDevice::closeByItself() noexcept
{
    // Only the flags change; the callback is not told until stop() is called.
    opened = false;
    playing = false;
}

//==============================================================================
FakeDeviceType::FakeDeviceType (const juce::String& nameOfType, Listed inputToList, Listed outputToList, std::function<juce::AudioIODevice*()> makeDevice)
    : juce::AudioIODeviceType (nameOfType)
    , input (std::move (inputToList))
    , output (std::move (outputToList))
    , make (std::move (makeDevice))
{
}

void FakeDeviceType::scanForDevices()
{
    // Presence is asked only here, so a device that comes or goes is noticed at the next scan.
    inputs = input.isPresent() ? juce::StringArray (input.name) : juce::StringArray();
    outputs = output.isPresent() ? juce::StringArray (output.name) : juce::StringArray();
}

juce::StringArray FakeDeviceType::getDeviceNames (bool wantInputNames) const { return wantInputNames ? inputs : outputs; }
int FakeDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int FakeDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr)
        return -1;

    // Gives 0 while the name is listed and -1 once a scan has dropped it, whichever device is
    // passed.
    return asInput ? inputs.indexOf (input.name) : outputs.indexOf (output.name);
}

bool FakeDeviceType::hasSeparateInputsAndOutputs() const { return true; }

juce::AudioIODevice* FakeDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // One listed name is enough; null comes back only when neither is.
    if (! inputs.contains (inputDeviceName) && ! outputs.contains (outputDeviceName))
        return nullptr;

    return make();
}
