#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The audio device manager of the tuner. It opens the saved device as JUCE's
// own manager does, with the same fallback, but it scans for devices lazily:
// JUCE's first initialise scans every device type twice before it opens
// anything, and each scan is slow (ALSA reads its whole configuration and
// loads its plug-ins, JACK opens and closes a client of its own), which was
// most of the wait for the first window.
//
// So while the saved set-up is opened at start, only the saved type is
// scanned, and only once; the other types show no devices. If that opens a
// device, the other types are scanned when something first asks for their
// devices (the settings dialog does). If it does not, the start is made again
// with every type, the way JUCE's manager would have made it.
//
// Every type is wrapped; the wrapper keeps the type's name, and forwards its
// devices and its device-list changes. JACK's devices are wrapped too, so that
// the set-up keeps the channels chosen rather than those connected at the
// moment, and are deleted on a thread of their own (see
// TunerDeviceManager.cpp).
class TunerDeviceManager final : public juce::AudioDeviceManager
{
public:
    using TypeFactory = std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)>;

    // A device whose inputs are connections to other programs (JACK's),
    // which the device watch asks about them. Message thread.
    class ConnectedInputs
    {
    public:
        virtual ~ConnectedInputs() = default;

        // Whether every input chosen is connected; asks nothing of the server.
        virtual bool areAllInputsConnected() const = 0;

        // Whether what the chosen inputs listened to is there to connect
        // to; asks the server.
        virtual bool areInputSourcesPresent() = 0;
    };

    // The root element of a saved set-up, as createStateXml makes it.
    static constexpr auto deviceSetupTag = "DEVICESETUP";

    // The name of JUCE's JACK device type, whose devices its server paces.
    static constexpr auto jackTypeName = "JACK";

    // The platform's device types, or the ones a test makes (an empty
    // factory means the platform's).
    TunerDeviceManager();
    explicit TunerDeviceManager (TypeFactory typesToCreate);

    // Closes the device and gives the closes still under way a moment to
    // end, so that the program does not leave in the middle of one; a hung
    // server's is left behind. A new JACK device waits as long for them.
    ~TunerDeviceManager() override;

    static constexpr int closingWaitMs = 2000;

    // Whether a device closed earlier is still being deleted on a thread of
    // its own (a JACK client whose server has not answered its close yet).
    // Any thread.
    static bool isDeletingADevice() noexcept;

    // Message thread. What initialise (inputs, outputs, savedSetup, true) does:
    // opens the saved set-up when there is one (a "DEVICESETUP" element), the
    // default device otherwise or when the saved one cannot be opened.
    juce::String initialiseWithSavedSetup (int numInputChannelsNeeded,
                                           int numOutputChannelsNeeded,
                                           const juce::XmlElement* savedSetup);

private:
    class OnDemandType;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    void applyScanModes();

    TypeFactory typeFactory;
    juce::Array<OnDemandType*> wrappedTypes;
    juce::String startingType;
    bool starting { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDeviceManager)
};
