#pragma once

#include "analysis/AnalysisWorker.h"
#include "analysis/ReferenceRange.h"
#include "analysis/SharedTuning.h"
#include "analysis/TunerModel.h"
#include "analysis/TunerParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The tuner's audio processor. It passes its input through to its output
// (silenced while the output is muted), hands channel 0 to the pitch
// analysis (AnalysisWorker), and holds the reference, the mute and the
// tuning as the host's parameters. Everything that reads or changes them
// goes through the model (TunerModel) it is.
class VelkaroAudioProcessor final : public juce::AudioProcessor
    , public TunerModel
{
public:
    VelkaroAudioProcessor();
    ~VelkaroAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    Reading getReading() const noexcept override;
    float getReferenceHz() const noexcept override;
    bool isOutputMuted() const noexcept override;
    Tuning::Setting getTuning() const noexcept override;
    std::optional<EditorSize> getEditorSize() const noexcept override;

    void beginReferenceGesture() override;
    void changeReference (float hz) override;
    void endReferenceGesture() override;
    void setOutputMuted (bool shouldBeMuted) override;
    void chooseInstrumentKey (int key) override;
    void chooseTemperament (int choice) override;
    void chooseTonic (int tonic) override;
    bool setFileTemperament (const Tuning::Temperament& temperament) override;
    void setEditorSize (EditorSize size) override;

    //==============================================================================
    // For a host that plays a file faster than time and reads every hop's
    // reading: returns once the analysis has published every snapshot taken.
    void waitUntilAnalysed() noexcept;

    // A snapshot is out for analysis (a boundary now would be skipped).
    bool isAnalysing() const noexcept;

private:
    //==============================================================================
    static BusesProperties makeBuses();

    // Read by the analysis and the audio thread, written by the parameters.
    std::atomic<float> referenceFrequency { ReferenceRange::defaultHz };
    std::atomic<bool> muteOutput { false };
    SharedTuning tuning;

    // Written on the message thread, read by whichever thread the host asks
    // for the state on: EditorSize::pack's one number, 0 for none.
    std::atomic<juce::uint32> editorSize { 0 };

    AnalysisWorker worker { referenceFrequency, tuning };

    // Owned by the processor's list of parameters.
    ReferenceParameter* referenceParameter { nullptr };
    MuteParameter* muteParameter { nullptr };
    ChoiceParameter* instrumentParameter { nullptr };
    ChoiceParameter* temperamentParameter { nullptr };
    ChoiceParameter* tonicParameter { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkaroAudioProcessor)
};
