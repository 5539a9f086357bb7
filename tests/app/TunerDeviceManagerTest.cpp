/*
 * Drives a TunerDeviceManager with mock device types that need no audio hardware, and checks which
 * types it scans, which device it opens and what set-up it would store. A MockSystem holds the
 * names a MockType finds and counts its scans; each scan copies those names, and devices are made
 * only from the copy. The types refer to their systems instead of owning them, so each test
 * declares the systems before the manager and they outlive it. The last test gives the same saved
 * set-ups to a plain juce::AudioDeviceManager and compares where both end.
 */
#include "app/TunerDeviceManager.h"
#include "support/DispatchUntil.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // The one rate and the one buffer size a MockDevice offers and reports, whatever open() is
    // asked for.
    constexpr double sampleRate = 48000.0;
    constexpr int bufferSize = 512;
    constexpr int channels = 2;

    // A device that opens and plays without a thread. One like JACK's counts
    // as active only the channels connected, and none is connected here.
    class MockDevice final : public juce::AudioIODevice
    {
    public:
        MockDevice (const juce::String& deviceName, const juce::String& deviceTypeName, bool activeMeansConnected)
            : juce::AudioIODevice (deviceName, deviceTypeName)
            , connectedOnly (activeMeansConnected)
        {
        }

        juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
        juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
        int getDefaultBufferSize() override { return bufferSize; }

        // Keeps only the channels; rate and buffer size are ignored because the getters report
        // fixed ones. An empty string means the device opened without error.
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
        {
            inputs = ins;
            outputs = outs;
            opened = true;
            return {};
        }

        void close() override { opened = false; }
        bool isOpen() override { return opened; }
        // The callback is dropped, so no audio is ever delivered: playing is just a flag that
        // start() and stop() turn.
        void start (juce::AudioIODeviceCallback*) override { playing = true; }
        void stop() override { playing = false; }
        bool isPlaying() override { return playing; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        // With connectedOnly set, this and the input version report no channels even though open()
        // was given some. A set-up refreshed from the device would then lose the channels chosen.
        juce::BigInteger getActiveOutputChannels() const override { return connectedOnly ? juce::BigInteger() : outputs; }
        juce::BigInteger getActiveInputChannels() const override { return connectedOnly ? juce::BigInteger() : inputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        const bool connectedOnly;
        juce::BigInteger inputs, outputs;
        bool opened { false };
        bool playing { false };
    };

    // What a type finds when it scans, and how often it was asked to.
    struct MockSystem
    {
        // The tests fill these fields by position, as in { {}, {}, 0 }, so their order matters.
        juce::StringArray inputs, outputs;
        int scans { 0 };
        bool activeMeansConnected { false };
    };

    class MockType final : public juce::AudioIODeviceType
    {
    public:
        MockType (const juce::String& mockTypeName, MockSystem& systemToScan)
            : juce::AudioIODeviceType (mockTypeName)
            , system (systemToScan)
        {
        }

        // Copies the names, so a later change to the system stays unseen until the next scan.
        // Before the first scan both lists are empty.
        void scanForDevices() override
        {
            ++system.scans;
            inputs = system.inputs;
            outputs = system.outputs;
        }

        juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputs : outputs; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        // As JUCE's types do, it knows its own devices only.
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
        {
            // Null or a device of another class gives -1, JUCE's value for not found. An index of
            // 0 or more therefore shows that the type was handed its own MockDevice.
            auto* mock = dynamic_cast<MockDevice*> (device);
            return mock == nullptr ? -1 : (asInput ? inputs : outputs).indexOf (mock->getName());
        }
        bool hasSeparateInputsAndOutputs() const override { return true; }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            // One known name is enough. The device takes the output name if there is one: input
            // "tone" with output "system" makes a device called "system". If neither name was
            // found by the last scan, no device is made.
            if (inputs.contains (inputName) || outputs.contains (outputName))
                return new MockDevice (outputName.isNotEmpty() ? outputName : inputName, getTypeName(), system.activeMeansConnected);

            return nullptr;
        }

        // The base class keeps callDeviceChangeListeners() protected; this lets a test play the
        // part of the platform reporting a change.
        void announceChange() { callDeviceChangeListeners(); }

    private:
        // Referenced, not copied, so a test can change the system or read its scan count while the
        // manager holds the type.
        MockSystem& system;
        juce::StringArray inputs, outputs;
    };

    // Two device types in the order a platform offers them: a sound-card type
    // first and an audio server second.
    struct Systems
    {
        // "system" is both an input and an output of the server, while "tone" is an input only.
        // This makes the index of a device differ from 0 when it is looked up among the inputs.
        MockSystem card { { "card in" }, { "card out" } };
        MockSystem server { { "tone", "system" }, { "system" } };

        // The array owns the types once they are added. The order fixes the indices used in the
        // tests: 0 is the card, 1 the server.
        void makeTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
        {
            types.add (new MockType ("Card", card));
            types.add (new MockType ("Server", server));
        }
    };

    // Builds the XML that juce::AudioDeviceManager stores. The channel attributes are left out,
    // which makes JUCE use its default channels; a test that needs certain channels adds them
    // itself.
    std::unique_ptr<juce::XmlElement> savedSetup (const juce::String& type, const juce::String& input, const juce::String& output)
    {
        auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        xml->setAttribute ("deviceType", type);
        xml->setAttribute ("audioInputDeviceName", input);
        xml->setAttribute ("audioOutputDeviceName", output);
        return xml;
    }

    // What a user sees of a manager after its start: the type and devices
    // it opened, and the set-up it will store.
    std::map<juce::String, juce::String> outcome (juce::AudioDeviceManager& manager, const juce::String& error)
    {
        const auto setup = manager.getAudioDeviceSetup();
        const auto state = manager.createStateXml();
        auto* device = manager.getCurrentAudioDevice();

        // Null pointers become "none", so a manager without a device or without stored state can
        // be compared too. The map lets one EXPECT_EQ cover everything and print the keys when it
        // fails.
        return { { "error", error },
                 { "type", manager.getCurrentAudioDeviceType() },
                 { "device", device != nullptr ? device->getName() : "none" },
                 { "input", setup.inputDeviceName },
                 { "output", setup.outputDeviceName },
                 { "stored", state != nullptr ? state->toString (juce::XmlElement::TextFormat().singleLine()) : "none" } };
    }
}

TEST (TunerDeviceManager, AtStartScansOnlyTheSavedTypeOnceAndTheOthersWhenFirstAsked)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Systems systems;
    TunerDeviceManager manager ([&systems] (auto& types) { systems.makeTypes (types); });

    const auto setup = savedSetup ("Server", "tone", "system");
    EXPECT_EQ (manager.initialiseWithSavedSetup (1, 1, setup.get()), "");

    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Server");
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "tone");
    // The system counts the scans that really reach the mock type, so these two lines show that
    // the card was left alone during the start.
    EXPECT_EQ (systems.server.scans, 1);
    EXPECT_EQ (systems.card.scans, 0);

    // The settings dialog lists the types in the platform's order, and finds
    // the devices of a type that was never scanned.
    const auto& types = manager.getAvailableDeviceTypes();
    ASSERT_EQ (types.size(), 2);
    EXPECT_EQ (types[0]->getTypeName(), "Card");
    // MockType::getDeviceNames() never scans by itself. The name can be here only because the
    // manager's side had the type scanned by the time it was asked.
    EXPECT_EQ (types[0]->getDeviceNames (true), juce::StringArray ("card in"));
    EXPECT_EQ (systems.card.scans, 1);
    EXPECT_EQ (types[0]->getDefaultDeviceIndex (false), 0);
    EXPECT_EQ (systems.card.scans, 1) << "scanned once until asked to scan again";

    // After the start a scan is a scan, as when a lost device is looked for.
    systems.server.inputs.add ("another tone");
    // The new name was added after the server's first scan, so it can show up only if this call
    // reaches the mock type and raises the count from 1 to 2.
    types[1]->scanForDevices();
    EXPECT_EQ (systems.server.scans, 2);
    EXPECT_TRUE (types[1]->getDeviceNames (true).contains ("another tone"));
    // The device is named after its output, "system", and the inputs are now "tone", "system",
    // "another tone": index 1.
    EXPECT_EQ (types[1]->getIndexOfDevice (manager.getCurrentAudioDevice(), true), 1);
}

// JACK's device counts as active only the channels connected at the moment,
// and PipeWire's JACK reports a connection a moment after it is made: the
// set-up, and what is stored of it, keep the channels chosen.
TEST (TunerDeviceManager, AJackSetUpKeepsTheChannelsChosenWhateverIsConnected)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MockSystem jack { { "tone" }, { "system" } };
    jack.activeMeansConnected = true;
    MockType* jackType = nullptr;
    // The array owns the type; the raw pointer is kept only to call announceChange() later, while
    // the manager is alive.
    TunerDeviceManager manager ([&] (auto& types) { types.add (jackType = new MockType ("JACK", jack)); });

    auto setup = savedSetup ("JACK", "tone", "system");
    // JUCE stores channels as binary digits: "1" is the first channel, BigInteger 1, and "11" the
    // first two, BigInteger 3.
    setup->setAttribute ("audioDeviceInChans", "1");
    setup->setAttribute ("audioDeviceOutChans", "11");
    EXPECT_EQ (manager.initialiseWithSavedSetup (1, 2, setup.get()), "");
    ASSERT_NE (jackType, nullptr);

    jackType->announceChange(); // a connection changed: the manager looks at the device again

    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels, juce::BigInteger (1));
    EXPECT_EQ (manager.getAudioDeviceSetup().outputChannels, juce::BigInteger (3));
    const auto stored = manager.createStateXml();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioDeviceInChans"), "1");
    EXPECT_EQ (stored->getStringAttribute ("audioDeviceOutChans"), "11");
    EXPECT_EQ (manager.getAvailableDeviceTypes()[0]->getIndexOfDevice (manager.getCurrentAudioDevice(), false), 0)
        << "the settings dialog still finds the device";
}

TEST (TunerDeviceManager, PassesOnTheDeviceListChangesOfItsTypes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Systems systems;
    MockType* server = nullptr;
    TunerDeviceManager manager ([&] (auto& types) {
        systems.makeTypes (types);
        // makeTypes() adds the card first, so index 1 is the server.
        server = dynamic_cast<MockType*> (types[1]);
    });

    const auto setup = savedSetup ("Server", "tone", "system");
    manager.initialiseWithSavedSetup (1, 1, setup.get());
    ASSERT_NE (server, nullptr);

    struct Counter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes { 0 };
    } counter;

    // Delivers what the start may have left in the message queue before the counter listens, so
    // that what it counts comes from announceChange().
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    manager.addChangeListener (&counter);
    server->announceChange();
    // Change messages are sent asynchronously and several may be merged into one, hence the
    // message loop and "at least one" instead of an exact number.
    EXPECT_TRUE (dispatchUntil ([&] { return counter.changes >= 1; }));
    // The counter is destroyed before the manager, which must not be left with a pointer to it.
    manager.removeChangeListener (&counter);
}

// Whatever is saved, the start ends where JUCE's own manager ends, with every
// type scanned from the beginning.
TEST (TunerDeviceManager, EndsWhereJucesManagerEndsForEverySavedSetUp)
{
    juce::ScopedJuceInitialiser_GUI gui;

    struct Case
    {
        const char* name;
        // A function and not a ready XmlElement, because the vector copies its cases from the
        // braces and a unique_ptr can't be copied.
        std::function<std::unique_ptr<juce::XmlElement>()> setup;
        std::function<void (Systems&)> prepare;
    };

    const std::vector<Case> cases {
        { "saved device present", [] { return savedSetup ("Server", "tone", "system"); }, [] (Systems&) {} },
        { "saved input gone, server still has devices", [] { return savedSetup ("Server", "gone", "gone"); }, [] (Systems&) {} },
        { "server not running", [] { return savedSetup ("Server", "tone", "system"); }, [] (Systems& s) { s.server = { {}, {}, 0 }; } },
        { "saved type unknown here", [] { return savedSetup ("Elsewhere", "card in", "card out"); }, [] (Systems&) {} },
        { "no device chosen", [] { return savedSetup ("Server", "", ""); }, [] (Systems&) {} },
        { "nothing saved", [] { return std::unique_ptr<juce::XmlElement>(); }, [] (Systems&) {} },
        { "nothing saved, no sound card", [] { return std::unique_ptr<juce::XmlElement>(); }, [] (Systems& s) { s.card = { {}, {}, 0 }; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Two separate sets prepared alike, so that the scans of each manager are counted apart.
        Systems ours, juces;
        c.prepare (ours);
        c.prepare (juces);

        TunerDeviceManager manager ([&ours] (auto& types) { ours.makeTypes (types); });
        const auto setup = c.setup();
        const auto error = manager.initialiseWithSavedSetup (1, 1, setup.get());

        // Given its types before initialise(), JUCE's manager uses those and doesn't create the
        // platform's own.
        juce::AudioDeviceManager reference;
        juce::OwnedArray<juce::AudioIODeviceType> referenceTypes;
        juces.makeTypes (referenceTypes);

        // Taking the first element each time keeps the order, card before server, which decides
        // the default type. removeAndReturn() gives up ownership without deleting, so the
        // unique_ptr takes over.
        while (! referenceTypes.isEmpty())
            reference.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (referenceTypes.removeAndReturn (0)));

        // The last argument lets JUCE fall back on a default device when the saved one can't be
        // opened; the tuner's manager has to end in the same place.
        const auto referenceError = reference.initialise (1, 1, setup.get(), true);

        EXPECT_EQ (outcome (manager, error), outcome (reference, referenceError));
        // Not strictly fewer: a start that has to fall back may need to scan the other types as
        // well, but it must not scan more often than JUCE does.
        EXPECT_LE (ours.server.scans, juces.server.scans);
        EXPECT_LE (ours.card.scans, juces.card.scans);
    }
}
