#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <optional>

// Watches the program's audio device and opens it again when it is lost; the
// rules are all here.
//
// A device is lost when
// - its driver has closed it (gone: a JACK server that went away), or
//   stopped it (stopped), as two ticks running see,
// - it says it plays but has delivered nothing for two seconds (stalled: an
//   interface unplugged, a driver thread that ended on a read error, or one
//   waiting inside the driver for data that never comes), or
// - it delivers blocks far faster than its clock allows for a fifth of a
//   second, as the time between the looks says, however late the ticks came
//   (racing: a driver looping on errors, which costs a core and, in some
//   drivers, memory). A device whose server paces it (JACK) is never racing:
//   its server runs it faster than its clock only while it freewheels, as a
//   workstation's export does, and the device is left alone through it; or
// - an input it listened to has left and come back (a JACK client that was
//   restarted: JACK does not connect it again by itself), as a look once a
//   second while an input is not connected sees. An input left unconnected
//   while what it listened to stayed (a person's choice in a patchbay) is
//   left alone.
//
// A lost device is closed, which tells the processor, so the face shows no
// signal. A thread that may be stuck inside its driver is brought out of it
// first, so that closing never has to kill it. The same set-up is then tried
// again at once and every second, until it opens and plays with all its
// channels, but never while the lost device is still being closed (a hung
// JACK server answers the close only when it goes on, and would hang the
// attempt too); a set-up whose devices are not all listed does not open. The
// user's own choice of a set-up meanwhile ends the attempts. Nothing is shown
// to the user; each loss and return is logged.
class DeviceWatch final
{
public:
    static constexpr int tickMs = 100;
    static constexpr int stallMs = 2000;
    static constexpr int reopenIntervalMs = 1000;
    static constexpr int quietTicksForAStall = stallMs / tickMs;
    static constexpr int quietTicksForAClosedDevice = 2;
    static constexpr double racingMsForALoss = 2 * tickMs;
    static constexpr int ticksBetweenAttempts = reopenIntervalMs / tickMs;
    static constexpr double racingFactor = 4.0;

    enum class Loss
    {
        none,
        gone,
        stopped,
        stalled,
        racing,
        inputBack
    };

    // What one tick sees of the device.
    struct Look
    {
        const void* device = nullptr; // the open device, or none
        bool isOpen = false;
        bool isPlaying = false;
        juce::uint64 blocks = 0; // delivered since the start, as the audio thread counts them
        double blocksPerSecond = 0.0; // what the device's clock gives
        double timeMs = 0.0; // when the look was taken, on a clock that only goes forward
        bool pacedByServer = false; // a JACK device
        bool inputsConnected = true; // every chosen input is connected to what it listens to
        std::optional<bool> inputSourcesPresent {}; // looked at this tick: what the inputs listened to is there
    };

    // The rules alone: what each tick's look says, given the looks before it.
    class Rules final
    {
    public:
        Loss judge (const Look& now);

    private:
        Look last;
        int quietTicks { 0 };
        std::optional<double> racingSinceMs;
        bool inputLeft { false };
    };

    // The manager and the count of delivered blocks must outlive the watch.
    DeviceWatch (juce::AudioDeviceManager& devicesToWatch, const std::atomic<juce::uint64>& blocksDelivered);

    // Message thread, once per tick.
    void tick();

    bool isReopening() const noexcept { return reopening; }

private:
    Look lookAtTheDevice();
    void closeLostDevice();
    void tryToReopen();
    juce::String chosenSetup() const;

    juce::AudioDeviceManager& devices;
    const std::atomic<juce::uint64>& blocks;
    Rules rules;
    int ticksToNextInputLook { 0 };

    // A lost device being reopened: its set-up, and the user's chosen set-up
    // at the time, whose change ends the attempts.
    bool reopening { false };
    int ticksToNextAttempt { 0 };
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::String chosenSetupAtLoss;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceWatch)
};
