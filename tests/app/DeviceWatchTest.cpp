#include "app/DeviceWatch.h"
#include "app/TunerDeviceManager.h"
#include "app/linux/StuckDriverRelease.h"
#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <poll.h>
#include <unistd.h>

using Loss = DeviceWatch::Loss;
using Look = DeviceWatch::Look;

//==============================================================================
// The rules, told a story one tick at a time, each look taken a tick after
// the one before unless the story says when.
TEST (DeviceWatchRules, TellEachKindOfLossFromADeviceThatIsFine)
{
    static int deviceA, deviceB;
    constexpr double perTick = 10.0;
    constexpr double perSecond = perTick * 1000.0 / DeviceWatch::tickMs;
    constexpr auto stallTicks = DeviceWatch::quietTicksForAStall;

    const auto playing = [] (const void* device, juce::uint64 blocks) { return Look { device, true, true, blocks, perSecond }; };
    const auto playingAt = [&] (double timeMs, juce::uint64 blocks) {
        auto look = playing (&deviceA, blocks);
        look.timeMs = timeMs;
        return look;
    };
    // Blocks keep coming while an input is unconnected: JACK plays silence.
    const auto unconnected = [&] (juce::uint64 blocks, std::optional<bool> sourcesPresent) {
        auto look = playing (&deviceA, blocks);
        look.inputsConnected = false;
        look.inputSourcesPresent = sourcesPresent;
        return look;
    };
    const auto servedByJack = [&] (juce::uint64 blocks) {
        auto look = playing (&deviceA, blocks);
        look.pacedByServer = true;
        return look;
    };

    // The same look, tick after tick, and what each tick says of it.
    const auto ticks = [] (int count, const Look& look) { return std::vector<Look> ((size_t) count, look); };
    const auto verdicts = [] (int count, Loss loss) { return std::vector<Loss> ((size_t) count, loss); };
    const auto then = [] (auto first, const auto& second) {
        first.insert (first.end(), second.begin(), second.end());
        return first;
    };

    struct Case
    {
        const char* story;
        std::vector<Look> looks;
        std::vector<Loss> verdicts;
        bool timed = false; // the looks carry their own times
    };

    const std::vector<Case> cases {
        { "delivering at its clock", { playing (&deviceA, 0), playing (&deviceA, 10), playing (&deviceA, 20) }, verdicts (3, Loss::none) },
        { "no device at all", ticks (3, {}), verdicts (3, Loss::none) },
        { "closed by its driver",
          { playing (&deviceA, 0), Look { &deviceA, false, false, 0, perSecond }, Look { &deviceA, false, false, 0, perSecond } },
          { Loss::none, Loss::none, Loss::gone } },
        { "stopped by its driver",
          { playing (&deviceA, 0), Look { &deviceA, true, false, 0, perSecond }, Look { &deviceA, true, false, 0, perSecond } },
          { Loss::none, Loss::none, Loss::stopped } },
        { "quiet for a tick short of a stall, then delivering",
          then (ticks (stallTicks, playing (&deviceA, 5)), ticks (2, playing (&deviceA, 6))),
          verdicts (stallTicks + 2, Loss::none) },
        { "quiet for as long as a stall while it says it plays",
          ticks (stallTicks + 1, playing (&deviceA, 5)),
          then (verdicts (stallTicks, Loss::none), verdicts (1, Loss::stalled)) },
        { "far faster than its clock, two ticks running",
          { playing (&deviceA, 0), playing (&deviceA, 41), playing (&deviceA, 82) },
          { Loss::none, Loss::none, Loss::racing } },
        { "one burst is no loss", { playing (&deviceA, 0), playing (&deviceA, 100), playing (&deviceA, 110), playing (&deviceA, 200) }, verdicts (4, Loss::none) },
        { "a little faster is no loss", { playing (&deviceA, 0), playing (&deviceA, 40), playing (&deviceA, 80) }, verdicts (3, Loss::none) },
        { "two late ticks find the blocks of the time between: no loss",
          { playingAt (0, 0), playingAt (600, 60), playingAt (1200, 120) },
          verdicts (3, Loss::none),
          true },
        { "racing is judged over time, not over ticks: two quick ticks are too short",
          { playingAt (0, 0), playingAt (50, 41), playingAt (100, 82), playingAt (200, 164) },
          { Loss::none, Loss::none, Loss::none, Loss::racing },
          true },
        { "a JACK server that freewheels is no loss",
          { servedByJack (0), servedByJack (400), servedByJack (800), servedByJack (1200) },
          verdicts (4, Loss::none) },
        { "a new device starts afresh",
          then (ticks (stallTicks, playing (&deviceA, 5)), ticks (2, playing (&deviceB, 5))),
          verdicts (stallTicks + 2, Loss::none) },
        { "an input that left and came back",
          { playing (&deviceA, 0), unconnected (10, false), unconnected (20, std::nullopt), unconnected (30, true), unconnected (40, true) },
          { Loss::none, Loss::none, Loss::none, Loss::inputBack, Loss::none } },
        { "an input unconnected while what it listened to stays is a person's choice",
          { playing (&deviceA, 0), unconnected (10, true), unconnected (20, true) },
          verdicts (3, Loss::none) },
        { "an input connected again by someone else is no loss",
          { unconnected (0, false), playing (&deviceA, 10), unconnected (20, true) },
          verdicts (3, Loss::none) },
        { "the first look at a device judges nothing", { {}, Look { &deviceA, false, false, 0, perSecond } }, { Loss::none, Loss::none } },
    };

    for (const auto& c : cases)
    {
        DeviceWatch::Rules rules;
        std::vector<Loss> said;
        double tickTime = 0.0;

        for (auto look : c.looks)
        {
            if (! c.timed)
                look.timeMs = tickTime;

            tickTime += DeviceWatch::tickMs;
            said.push_back (rules.judge (look));
        }

        EXPECT_EQ (said, c.verdicts) << c.story;
    }
}

//==============================================================================
namespace
{
    // How a mock driver behaves from now on.
    enum class Driver
    {
        delivering, // a block every 10 ms
        quiet, // its thread runs but delivers nothing
        stuckInside, // its thread waits inside the driver, as alsa-lib does, until aborted
        closes, // it closes the device itself, as a JACK server that goes away
        stops, // its thread ends, the device stays open
        racing // blocks as fast as it can
    };

    // The loss each behaviour makes, as the tests' names show it.
    const char* lossName (Driver driver)
    {
        switch (driver)
        {
            case Driver::closes:
                return "Gone";
            case Driver::stops:
                return "Stopped";
            case Driver::quiet:
                return "Quiet";
            case Driver::stuckInside:
                return "StalledInsideTheDriver";
            case Driver::racing:
                return "Racing";
            case Driver::delivering:
                break;
        }

        return "Delivering";
    }

    void PrintTo (Driver driver, std::ostream* os)
    {
        *os << lossName (driver);
    }

    struct MockSystem
    {
        std::atomic<Driver> driver { Driver::delivering };
        std::atomic<bool> inputPresent { true };
        std::atomic<bool> inputChannelsReady { true }; // a device opened meanwhile has no input channel
        std::atomic<bool> killedByForce { false };
        juce::WaitableEvent insideTheDriver; // signalled as a thread starts to wait inside it
        int devicesMade { 0 };
    };

    // A device whose driver thread does what the system says. Closing it
    // waits for the thread as JUCE's ALSA device does; a thread that does not
    // come out in time is counted as one JUCE would have killed.
    class MockDevice final : public FakeAudioDevice
    {
    public:
        explicit MockDevice (MockSystem& systemToUse)
            : FakeAudioDevice ("Mock", StuckDriverRelease::driverThreadName)
            , system (systemToUse)
        {
            [[maybe_unused]] const auto made = pipe (driverWake);
            StuckDriverRelease::addWaiter (this, [] (void* device) { static_cast<MockDevice*> (device)->aborted = true; });
        }

        ~MockDevice() override
        {
            close();
            StuckDriverRelease::removeWaiter (this);
            ::close (driverWake[0]);
            ::close (driverWake[1]);
        }

    private:
        bool opensWithInput() override { return system.inputChannelsReady; }

        void driverOutlivedTheStop() override
        {
            system.killedByForce = true;
            [[maybe_unused]] const auto written = write (driverWake[1], "x", 1);
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                switch (system.driver.load())
                {
                    case Driver::delivering:
                    case Driver::racing:
                        deliverBlock();

                        if (system.driver == Driver::delivering)
                            wait (blockMs);

                        break;

                    case Driver::quiet:
                        wait (blockMs);
                        break;

                    case Driver::stuckInside:
                        waitInsideTheDriver();
                        break;

                    case Driver::closes:
                        closeByItself();
                        return;

                    case Driver::stops:
                        stopPlayingByItself();
                        return;
                }
            }
        }

        // As alsa-lib waits for data: no time limit, and again after a
        // signal unless the PCM was aborted.
        void waitInsideTheDriver()
        {
            pollfd readable { driverWake[0], POLLIN, 0 };
            system.insideTheDriver.signal();

            while (poll (&readable, 1, -1) < 0 && errno == EINTR && ! aborted)
            {
            }
        }

        MockSystem& system;
        std::atomic<bool> aborted { false };
        int driverWake[2] {};
    };

    // Lists the interface as its output, and "tone" as its input while present.
    juce::AudioIODeviceType* makeMockType (MockSystem& system)
    {
        return new FakeDeviceType ("Mock",
                                   { "tone", [&system] { return system.inputPresent.load(); } },
                                   { "interface", [] { return true; } },
                                   [&system] {
                                       ++system.devicesMade;
                                       return new MockDevice (system);
                                   });
    }

    struct BlockCounter final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override
        {
            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<juce::uint64> blocks { 0 };
    };

    // A device manager with the mock system, a callback that counts blocks,
    // and the watch, ticked by hand.
    struct WatchedSystem
    {
        // The system is the watched one's own, or one that outlives it.
        explicit WatchedSystem (MockSystem* outliving = nullptr)
            : system (outliving != nullptr ? *outliving : ownSystem)
        {
            devices.addAudioCallback (&counter);
            const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="Mock" audioInputDeviceName="tone" audioOutputDeviceName="interface"/>)");
            devices.initialiseWithSavedSetup (1, 1, setup.get());
        }

        ~WatchedSystem()
        {
            devices.closeAudioDevice();
            devices.removeAudioCallback (&counter);
        }

        juce::AudioIODevice* device() { return devices.getCurrentAudioDevice(); }
        bool deviceDelivers() { return device() != nullptr && device()->isPlaying(); }

        // A tick after the given time.
        void tickAfter (int ms)
        {
            juce::Thread::sleep (ms);
            watch.tick();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        MockSystem ownSystem;
        MockSystem& system;
        TunerDeviceManager devices { [this] (auto& types) { types.add (makeMockType (system)); } };
        BlockCounter counter;
        DeviceWatch watch { devices, counter.blocks };
    };

    constexpr int tickMs = DeviceWatch::tickMs;

    // Enough ticks for any loss to be found, or for an attempt to reopen.
    constexpr int ticksToFindALoss = DeviceWatch::quietTicksForAStall + 3;
    constexpr int ticksToAnAttempt = DeviceWatch::ticksBetweenAttempts + 1;
}

// Each kind of loss closes the device, without killing its thread, and the
// same set-up opens again once the driver delivers.
class DeviceLoss : public ::testing::TestWithParam<Driver>
{
};

TEST_P (DeviceLoss, ClosesTheDeviceAndReopensTheSameSetUpWhenItIsBack)
{
    WatchedSystem watched;
    ASSERT_TRUE (watched.deviceDelivers());
    EXPECT_EQ (watched.system.devicesMade, 1);

    for (int tick = 0; tick < ticksToFindALoss; ++tick)
        watched.tickAfter (tickMs);

    EXPECT_FALSE (watched.watch.isReopening()) << "a device that delivers at its clock is fine";

    // It is lost while its input is away, so nothing can be opened again.
    watched.system.inputPresent = false;
    watched.system.driver = GetParam();
    const auto start = juce::Time::getMillisecondCounter();

    for (int tick = 0; tick < ticksToFindALoss && ! watched.watch.isReopening(); ++tick)
        watched.tickAfter (tickMs);

    EXPECT_TRUE (watched.watch.isReopening());
    EXPECT_EQ (watched.device(), nullptr);
    EXPECT_FALSE (watched.system.killedByForce.load()) << "its thread ended without force";
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (DeviceWatch::stallMs + MockDevice::closeWaitMs));

    // While a device it names is away, the set-up does not open.
    for (int tick = 0; tick < ticksToAnAttempt; ++tick)
        watched.tickAfter (tickMs);

    EXPECT_EQ (watched.device(), nullptr);
    EXPECT_EQ (watched.system.devicesMade, 1);

    watched.system.driver = Driver::delivering;
    watched.system.inputPresent = true;

    for (int tick = 0; tick < ticksToAnAttempt && ! watched.deviceDelivers(); ++tick)
        watched.tickAfter (tickMs);

    EXPECT_TRUE (watched.deviceDelivers());
    EXPECT_FALSE (watched.watch.isReopening());
    EXPECT_EQ (watched.system.devicesMade, 2);
    EXPECT_EQ (watched.devices.getAudioDeviceSetup().inputDeviceName, "tone");

    for (int tick = 0; tick < ticksToFindALoss; ++tick)
        watched.tickAfter (tickMs);

    EXPECT_TRUE (watched.deviceDelivers()) << "and it is watched as before";
}

INSTANTIATE_TEST_SUITE_P (DeviceWatch,
                          DeviceLoss,
                          ::testing::Values (Driver::closes, Driver::stops, Driver::quiet, Driver::stuckInside, Driver::racing),
                          [] (const auto& paramInfo) { return std::string (lossName (paramInfo.param)); });

// Every way a device is closed while its thread waits inside the driver
// brings the thread out, none has to kill it: the watch's close of a lost
// device, another set-up chosen in the settings, and the quit, which destroys
// the manager. A bare device, closed without the manager, shows that the mock
// notices a thread that would have been killed.
TEST (DeviceWatch, EveryCloseOfADeviceStuckInsideTheDriverIsSafe)
{
    struct Path
    {
        const char* name;
        std::function<void (std::unique_ptr<WatchedSystem>&)> close;
    };

    const Path paths[] = {
        { "the watch's close", [] (auto& watched) { watched->devices.closeAudioDevice(); } },
        { "another set-up chosen",
          [] (auto& watched) {
              auto none = watched->devices.getAudioDeviceSetup();
              none.inputDeviceName = none.outputDeviceName = {};
              watched->devices.setAudioDeviceSetup (none, true);
          } },
        { "the quit", [] (auto& watched) { watched = nullptr; } },
    };

    for (const auto& path : paths)
    {
        MockSystem system;
        auto watched = std::make_unique<WatchedSystem> (&system);
        ASSERT_TRUE (watched->deviceDelivers()) << path.name;

        system.driver = Driver::stuckInside;
        ASSERT_TRUE (system.insideTheDriver.wait (MockDevice::closeWaitMs)) << path.name << ": the thread waits inside the driver";
        path.close (watched);
        EXPECT_FALSE (system.killedByForce.load()) << path.name;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    MockSystem system;
    BlockCounter counter;
    MockDevice bare (system);
    bare.open (1, 1, FakeAudioDevice::sampleRate, FakeAudioDevice::blockSize);
    bare.start (&counter);
    system.driver = Driver::stuckInside;
    ASSERT_TRUE (system.insideTheDriver.wait (MockDevice::closeWaitMs));
    bare.close();
    EXPECT_TRUE (system.killedByForce.load()) << "without the release";
}

// A device opened while its driver is coming back can come up without its
// input (PipeWire's ALSA capture, not there yet): it plays, but it is not the
// set-up that was lost, and it is opened again until it is.
TEST (DeviceWatch, ADeviceBackWithoutItsInputIsOpenedAgainUntilItHasIt)
{
    WatchedSystem watched;
    watched.system.driver = Driver::closes;
    watched.system.inputChannelsReady = false;

    for (int tick = 0; tick < ticksToFindALoss && ! watched.watch.isReopening(); ++tick)
        watched.tickAfter (tickMs);

    ASSERT_TRUE (watched.watch.isReopening());
    watched.system.driver = Driver::delivering;

    for (int tick = 0; tick < 2 * ticksToAnAttempt; ++tick)
        watched.tickAfter (tickMs);

    EXPECT_TRUE (watched.watch.isReopening()) << "a device without its input is not the lost one";
    EXPECT_GE (watched.system.devicesMade, 3) << "it is tried again";

    watched.system.inputChannelsReady = true;

    for (int tick = 0; tick < ticksToAnAttempt && watched.watch.isReopening(); ++tick)
        watched.tickAfter (tickMs);

    EXPECT_FALSE (watched.watch.isReopening());
    ASSERT_TRUE (watched.deviceDelivers());
    EXPECT_EQ (watched.device()->getActiveInputChannels(), juce::BigInteger (1));
}

// The user's own choice of a set-up, made while the watch waits, stands.
TEST (DeviceWatch, TheUsersChoiceEndsTheAttempts)
{
    WatchedSystem watched;
    watched.system.inputPresent = false;
    watched.system.driver = Driver::closes;

    for (int tick = 0; tick < ticksToFindALoss && ! watched.watch.isReopening(); ++tick)
        watched.tickAfter (tickMs);

    ASSERT_TRUE (watched.watch.isReopening());

    auto none = watched.devices.getAudioDeviceSetup();
    none.inputDeviceName = none.outputDeviceName = {};
    watched.devices.setAudioDeviceSetup (none, true);
    watched.system.driver = Driver::delivering;
    watched.system.inputPresent = true;

    for (int tick = 0; tick < ticksToAnAttempt; ++tick)
        watched.tickAfter (tickMs);

    EXPECT_FALSE (watched.watch.isReopening());
    EXPECT_EQ (watched.device(), nullptr) << "the user's choice is kept";
    EXPECT_EQ (watched.system.devicesMade, 1);
}
