#include "app/TunerDeviceManager.h"

#include <algorithm>

namespace
{
    constexpr auto deviceTypeAttribute = "deviceType";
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
        return isReady() ? type->getIndexOfDevice (device, asInput) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override
    {
        return type->hasSeparateInputsAndOutputs();
    }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override
    {
        return isReady() ? type->createDevice (outputDeviceName, inputDeviceName) : nullptr;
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
