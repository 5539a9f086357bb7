#include "app/DeviceWatch.h"

#include "app/TunerDeviceManager.h"

#include <optional>
#include <utility>

namespace
{
    const char* describe (DeviceWatch::Loss loss) noexcept
    {
        switch (loss)
        {
            case DeviceWatch::Loss::gone:
                return "was closed by its driver";
            case DeviceWatch::Loss::stopped:
                return "was stopped by its driver";
            case DeviceWatch::Loss::stalled:
                return "stalled";
            case DeviceWatch::Loss::racing:
                return "delivers faster than its clock";
            case DeviceWatch::Loss::inputBack:
                return "has its input back after it left";
            case DeviceWatch::Loss::none:
                break;
        }

        return "is fine";
    }
}

//==============================================================================
DeviceWatch::Loss DeviceWatch::Rules::judge (const Look& now)
{
    const auto before = std::exchange (last, now);

    if (now.device != before.device)
    {
        quietTicks = 0;
        racingSinceMs.reset();
        inputLeft = false;
        return Loss::none;
    }

    if (now.device == nullptr)
        return Loss::none;

    if (now.inputsConnected)
        inputLeft = false;
    else if (now.inputSourcesPresent == false)
        inputLeft = true;
    else if (now.inputSourcesPresent == true && std::exchange (inputLeft, false))
        return Loss::inputBack;

    const auto delivered = now.blocks - before.blocks;

    if (delivered > 0)
    {
        quietTicks = 0;

        // Judged by the time between the looks: a late tick finds more blocks.
        const auto clockAllows = now.blocksPerSecond * (now.timeMs - before.timeMs) / 1000.0;
        const auto racing = ! now.pacedByServer && now.blocksPerSecond > 0.0 && (double) delivered > racingFactor * clockAllows;

        if (! racing)
        {
            racingSinceMs.reset();
            return Loss::none;
        }

        if (! racingSinceMs.has_value())
            racingSinceMs = before.timeMs;

        return now.timeMs - *racingSinceMs >= racingMsForALoss ? Loss::racing : Loss::none;
    }

    racingSinceMs.reset();
    ++quietTicks;

    // A driver closes or stops its device from a thread of its own, and is
    // not done with it the moment it says so: a tick later it is.
    if (! now.isOpen)
        return quietTicks >= quietTicksForAClosedDevice ? Loss::gone : Loss::none;

    if (! now.isPlaying)
        return quietTicks >= quietTicksForAClosedDevice ? Loss::stopped : Loss::none;

    return quietTicks >= quietTicksForAStall ? Loss::stalled : Loss::none;
}

//==============================================================================
DeviceWatch::DeviceWatch (juce::AudioDeviceManager& devicesToWatch, const std::atomic<juce::uint64>& blocksDelivered)
    : devices (devicesToWatch)
    , blocks (blocksDelivered)
{
}

void DeviceWatch::tick()
{
    if (reopening)
    {
        if (--ticksToNextAttempt <= 0)
            tryToReopen();

        return;
    }

    const auto loss = rules.judge (lookAtTheDevice());

    if (loss == Loss::none)
        return;

    auto* device = devices.getCurrentAudioDevice();
    lostSetup = devices.getAudioDeviceSetup();
    juce::Logger::writeToLog ("Quorvane: the audio device \"" + (device != nullptr ? device->getName() : juce::String()) + "\" "
                              + describe (loss) + "; it is closed and will be opened again when it is back.");

    chosenSetupAtLoss = chosenSetup();
    reopening = true;
    closeLostDevice();

    // The next device may be made where this one was.
    rules = Rules();

    tryToReopen();
}

DeviceWatch::Look DeviceWatch::lookAtTheDevice()
{
    Look look;
    look.timeMs = juce::Time::getMillisecondCounterHiRes();
    look.blocks = blocks.load();

    if (auto* device = devices.getCurrentAudioDevice())
    {
        look.device = device;
        look.isOpen = device->isOpen();
        look.isPlaying = device->isPlaying();
        look.pacedByServer = device->getTypeName() == TunerDeviceManager::jackTypeName;

        if (const auto blockSize = device->getCurrentBufferSizeSamples(); blockSize > 0)
            look.blocksPerSecond = device->getCurrentSampleRate() / blockSize;

        // The server is asked once a second at most, and only while an
        // input is not connected.
        if (auto* inputs = dynamic_cast<TunerDeviceManager::ConnectedInputs*> (device); inputs != nullptr && look.isOpen)
        {
            look.inputsConnected = inputs->areAllInputsConnected();

            if (look.inputsConnected)
            {
                ticksToNextInputLook = 0;
            }
            else if (--ticksToNextInputLook <= 0)
            {
                ticksToNextInputLook = ticksBetweenAttempts;
                look.inputSourcesPresent = inputs->areInputSourcesPresent();
            }
        }
    }

    return look;
}

// A thread that may be stuck inside its driver is brought out by the device's
// own close (see TunerDeviceManager).
void DeviceWatch::closeLostDevice()
{
    devices.closeAudioDevice();
}

juce::String DeviceWatch::chosenSetup() const
{
    const auto xml = devices.createStateXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

void DeviceWatch::tryToReopen()
{
    // The user's own choice since the loss stands, whatever it was.
    if (chosenSetup() != chosenSetupAtLoss)
    {
        reopening = false;
        return;
    }

    // The lost device's server has not answered its close yet: it may be
    // hung, and would hang the attempt. Looked at again next tick.
    if (TunerDeviceManager::isDeletingADevice())
        return;

    ticksToNextAttempt = ticksBetweenAttempts;

    // The type lists what is there now; a set-up whose devices are not all
    // listed does not open.
    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();

    devices.setAudioDeviceSetup (lostSetup, false);

    auto* device = devices.getCurrentAudioDevice();

    if (device == nullptr || ! device->isPlaying())
        return;

    // A device opened while its driver is coming back can come up without
    // some of its channels (an ALSA device whose capture side is not there
    // yet plays without input): that is not the lost set-up yet.
    const auto count = [] (const juce::BigInteger& channels) { return channels.countNumberOfSetBits(); };

    if (count (device->getActiveInputChannels()) < count (lostSetup.inputChannels)
        || count (device->getActiveOutputChannels()) < count (lostSetup.outputChannels))
    {
        devices.closeAudioDevice();
        return;
    }

    reopening = false;
    juce::Logger::writeToLog ("Quorvane: the audio device \"" + device->getName() + "\" is open again.");
}
