#include "app/TunerDeviceManager.h"

#if JUCE_LINUX || JUCE_BSD
    #include "app/linux/StuckDriverRelease.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace
{
    constexpr auto deviceTypeAttribute = "deviceType";

    std::atomic<int> devicesBeingDeleted { 0 };

    void deleteOnAThreadOfItsOwn (std::unique_ptr<juce::AudioIODevice> device)
    {
        auto* const toDelete = device.release();
        ++devicesBeingDeleted;

        const auto deleteIt = [toDelete] {
            delete toDelete;
            --devicesBeingDeleted;
        };

        try
        {
            // Left to end by itself: a quit does not wait for a hung server.
            std::thread (deleteIt).detach();
        }
        catch (const std::system_error&)
        {
            deleteIt();
        }
    }

    // Until every device being deleted is gone, or the time is up.
    void waitForDeletions (std::chrono::milliseconds longest)
    {
        constexpr std::chrono::milliseconds poll { 5 };
        const auto deadline = std::chrono::steady_clock::now() + longest;

        while (TunerDeviceManager::isDeletingADevice() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (poll);
    }

    // A device of another type, everything forwarded to it: what the
    // wrappers below change of it is theirs.
    class WrappingDevice : public juce::AudioIODevice
    {
    public:
        explicit WrappingDevice (std::unique_ptr<juce::AudioIODevice> deviceToWrap)
            : juce::AudioIODevice (deviceToWrap->getName(), deviceToWrap->getTypeName())
            , device (std::move (deviceToWrap))
        {
        }

        juce::AudioIODevice& wrapped() const noexcept { return *device; }

        juce::String open (const juce::BigInteger& inputChannels,
                           const juce::BigInteger& outputChannels,
                           double sampleRate,
                           int bufferSizeSamples) override
        {
            return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
        }

        juce::BigInteger getActiveInputChannels() const override { return device->getActiveInputChannels(); }
        juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
        juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }
        juce::StringArray getInputChannelNames() override { return device->getInputChannelNames(); }
        juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
        juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
        int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }
        void close() override { device->close(); }
        bool isOpen() override { return device->isOpen(); }
        void start (juce::AudioIODeviceCallback* callback) override { device->start (callback); }
        void stop() override { device->stop(); }
        bool isPlaying() override { return device->isPlaying(); }
        juce::String getLastError() override { return device->getLastError(); }
        int getCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
        double getCurrentSampleRate() override { return device->getCurrentSampleRate(); }
        int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
        int getOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
        int getInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
        bool hasControlPanel() const override { return device->hasControlPanel(); }
        bool showControlPanel() override { return device->showControlPanel(); }
        bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override { return device->setAudioPreprocessingEnabled (shouldBeEnabled); }
        int getXRunCount() const noexcept override { return device->getXRunCount(); }

    protected:
        std::unique_ptr<juce::AudioIODevice> device;
    };

    // JUCE's JACK device counts as active only the channels whose ports are
    // connected at the moment, and the manager copies them into its set-up
    // whenever a connection changes, and then into the saved settings. With
    // PipeWire's JACK the connections are reported a moment after they are
    // made, so the set-up saved at open had no channel at all, and the next
    // start enabled none. This device reports the channels it was opened with
    // (those that exist), whatever is connected; all else is the JACK
    // device's own.
    //
    // A JACK client is also closed by a call to its server that waits for
    // the answer: a server that hangs (stopped, or stuck in its driver)
    // would hold the message thread with it, and with it the face, the
    // keyboard and a quit. So once the device has stopped calling back, it
    // is deleted on a thread of its own, and the device watch opens the
    // set-up again only when every such close is done.
    class ChosenChannelsDevice final : public WrappingDevice
        , public TunerDeviceManager::ConnectedInputs
    {
    public:
        using WrappingDevice::WrappingDevice;

        ~ChosenChannelsDevice() override
        {
            // Stopping asks nothing of the server. It is done here, so that
            // the callback (the manager's, which may be going too) is told
            // on this thread.
            device->stop();
            deleteOnAThreadOfItsOwn (std::move (device));
        }

        juce::String open (const juce::BigInteger& inputChannels,
                           const juce::BigInteger& outputChannels,
                           double sampleRate,
                           int bufferSizeSamples) override
        {
            const auto existing = [] (juce::BigInteger channels, int count) {
                channels.setRange (count, juce::jmax (0, channels.getHighestBit() + 1 - count), false);
                return channels;
            };

            chosenInputs = existing (inputChannels, device->getInputChannelNames().size());
            chosenOutputs = existing (outputChannels, device->getOutputChannelNames().size());
            return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
        }

        juce::BigInteger getActiveInputChannels() const override { return device->isOpen() ? chosenInputs : juce::BigInteger(); }
        juce::BigInteger getActiveOutputChannels() const override { return device->isOpen() ? chosenOutputs : juce::BigInteger(); }

        // What the JACK device counts as active is what is connected.
        bool areAllInputsConnected() const override
        {
            const auto connected = device->getActiveInputChannels();

            for (auto channel = chosenInputs.findNextSetBit (0); channel >= 0; channel = chosenInputs.findNextSetBit (channel + 1))
                if (! connected[channel])
                    return false;

            return true;
        }

        bool areInputSourcesPresent() override
        {
            return device->getInputChannelNames().size() > chosenInputs.getHighestBit();
        }

    private:
        juce::BigInteger chosenInputs, chosenOutputs;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChosenChannelsDevice)
    };

#if JUCE_LINUX || JUCE_BSD
    // Every stop and close of a device whose thread may wait inside ALSA, by
    // whatever path it comes (a quit, a device chosen in the settings, the
    // device watch), brings a stuck thread out of the driver, so that the
    // framework never has to kill it: see StuckDriverRelease.
    class ReleasedOnCloseDevice final : public WrappingDevice
    {
    public:
        using WrappingDevice::WrappingDevice;

        ~ReleasedOnCloseDevice() override
        {
            const StuckDriverRelease release;
            device = nullptr;
        }

        void stop() override
        {
            const StuckDriverRelease release;
            device->stop();
        }

        void close() override
        {
            const StuckDriverRelease release;
            device->close();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleasedOnCloseDevice)
    };
#endif
}

//==============================================================================
// Message thread, as every device type is used.
class TunerDeviceManager::OnDemandType final : public juce::AudioIODeviceType
    , private juce::AudioIODeviceType::Listener
{
public:
    enum class Mode
    {
        heldBack, // shows no devices and does not scan
        scanOnce, // scans the first time it is asked to, or asked for its devices
        onDemand // scans when asked to, and the first time it is asked for its devices
    };

    explicit OnDemandType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap)
        : juce::AudioIODeviceType (typeToWrap->getTypeName())
        , type (std::move (typeToWrap))
    {
        type->addListener (this);
    }

    ~OnDemandType() override
    {
        type->removeListener (this);
    }

    void setMode (Mode newMode) noexcept { mode = newMode; }
    bool isHeldBack() const noexcept { return mode == Mode::heldBack; }

    //==============================================================================
    void scanForDevices() override
    {
        if (mode == Mode::onDemand || (mode == Mode::scanOnce && ! scanned))
            scan();
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return isReady() ? type->getDeviceNames (wantInputNames) : juce::StringArray();
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        return isReady() ? type->getDefaultDeviceIndex (forInput) : -1;
    }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* wrapping = dynamic_cast<WrappingDevice*> (device))
            device = &wrapping->wrapped();

        return isReady() ? type->getIndexOfDevice (device, asInput) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override
    {
        return type->hasSeparateInputsAndOutputs();
    }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override
    {
        if (! isReady())
            return nullptr;

        // The client of a JACK device closed a moment ago may still be
        // there: a new one beside it would be given another name, and the
        // connections a person made to the program's ports would be lost.
        if (getTypeName() == TunerDeviceManager::jackTypeName)
            waitForDeletions (std::chrono::milliseconds (TunerDeviceManager::closingWaitMs));

        std::unique_ptr<juce::AudioIODevice> device (type->createDevice (outputDeviceName, inputDeviceName));

        if (device == nullptr)
            return nullptr;

        if (getTypeName() == TunerDeviceManager::jackTypeName)
            return new ChosenChannelsDevice (std::move (device));

#if JUCE_LINUX || JUCE_BSD
        return new ReleasedOnCloseDevice (std::move (device));
#else
        return device.release();
#endif
    }

private:
    void audioDeviceListChanged() override
    {
        callDeviceChangeListeners();
    }

    void scan() const
    {
        type->scanForDevices();
        scanned = true;
    }

    // Scans first if this type never has.
    bool isReady() const
    {
        if (mode == Mode::heldBack)
            return false;

        if (! scanned)
            scan();

        return true;
    }

    std::unique_ptr<juce::AudioIODeviceType> type;
    Mode mode { Mode::onDemand };
    mutable bool scanned { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnDemandType)
};

//==============================================================================
TunerDeviceManager::TunerDeviceManager()
    : TunerDeviceManager (TypeFactory())
{
}

TunerDeviceManager::TunerDeviceManager (TypeFactory typesToCreate)
    : typeFactory (std::move (typesToCreate))
{
    if (typeFactory == nullptr)
        typeFactory = [this] (juce::OwnedArray<juce::AudioIODeviceType>& types) {
            juce::AudioDeviceManager::createAudioDeviceTypes (types);
        };
}

TunerDeviceManager::~TunerDeviceManager()
{
    closeAudioDevice();
    waitForDeletions (std::chrono::milliseconds (closingWaitMs));
}

bool TunerDeviceManager::isDeletingADevice() noexcept
{
    return devicesBeingDeleted.load() > 0;
}

juce::String TunerDeviceManager::initialiseWithSavedSetup (int numInputChannelsNeeded,
                                                           int numOutputChannelsNeeded,
                                                           const juce::XmlElement* savedSetup)
{
    // Types made earlier have been scanned as JUCE scans them.
    if (! wrappedTypes.isEmpty())
        return initialise (numInputChannelsNeeded, numOutputChannelsNeeded, savedSetup, true);

    starting = true;
    startingType = savedSetup != nullptr && savedSetup->hasTagName (deviceSetupTag)
                       ? savedSetup->getStringAttribute (deviceTypeAttribute)
                       : juce::String();

    auto error = initialise (numInputChannelsNeeded, numOutputChannelsNeeded, savedSetup, true);

    const auto someWereHeldBack = std::any_of (wrappedTypes.begin(), wrappedTypes.end(), [] (auto* type) {
        return type->isHeldBack();
    });

    starting = false;
    applyScanModes();

    if (getCurrentAudioDevice() == nullptr && someWereHeldBack)
        error = initialise (numInputChannelsNeeded, numOutputChannelsNeeded, savedSetup, true);

    return error;
}

void TunerDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> madeTypes;
    typeFactory (madeTypes);

    while (! madeTypes.isEmpty())
    {
        auto wrapped = std::make_unique<OnDemandType> (std::unique_ptr<juce::AudioIODeviceType> (madeTypes.removeAndReturn (0)));
        wrappedTypes.add (wrapped.get());
        types.add (wrapped.release());
    }

    applyScanModes();
}

// While the saved set-up is opened at start, every type scans once at most,
// and when the saved type is one of them, the others wait.
void TunerDeviceManager::applyScanModes()
{
    const auto savedTypeIsOffered = std::any_of (wrappedTypes.begin(), wrappedTypes.end(), [this] (auto* type) {
        return type->getTypeName() == startingType;
    });

    for (auto* type : wrappedTypes)
    {
        if (! starting)
            type->setMode (OnDemandType::Mode::onDemand);
        else if (savedTypeIsOffered && type->getTypeName() != startingType)
            type->setMode (OnDemandType::Mode::heldBack);
        else
            type->setMode (OnDemandType::Mode::scanOnce);
    }
}
