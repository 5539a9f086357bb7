#pragma once

#include "analysis/AnalysisWake.h"
#include "analysis/ReferenceRange.h"
#include "analysis/TunerParameters.h"
#include "analysis/Tuning.h"
#include "analysis/TuningState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The tuner's audio processor. It passes its input through to its output
// (silenced while muteOutput is set), captures channel 0 for the pitch
// analysis, runs that analysis on its own low-priority thread and publishes
// the latest reading as single atomics that the editor polls.
class VelkaroAudioProcessor final : public juce::AudioProcessor
    , private juce::Thread
{
public:
    static constexpr int ringLength = 4096;
    static constexpr int hopLength = 1024;
    static constexpr float defaultReferenceHz = ReferenceRange::defaultHz;
    static constexpr float lowestReferenceHz = ReferenceRange::lowestHz;
    static constexpr float highestReferenceHz = ReferenceRange::highestHz;
    static constexpr int threadStopTimeoutMs = 1500;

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
    // The reference and the output mute as the host's parameters "Reference"
    // and "Mute", whose values are referenceFrequency and muteOutput.
    ReferenceParameter& getReferenceParameter() noexcept { return *referenceParameter; }
    MuteParameter& getMuteParameter() noexcept { return *muteParameter; }

    // The tuning as the host's choices "Instrument", "Temperament" and
    // "Tonic", whose values are instrumentKey, temperament and tonic.
    ChoiceParameter& getInstrumentParameter() noexcept { return *instrumentParameter; }
    ChoiceParameter& getTemperamentParameter() noexcept { return *temperamentParameter; }
    ChoiceParameter& getTonicParameter() noexcept { return *tonicParameter; }

    //==============================================================================
    // The temperament the analysis measures against: the one chosen, or
    // equal temperament while the file's is chosen and none is loaded. Any
    // thread; the temperament stays valid as long as the processor.
    const Tuning::Temperament& temperamentInUse() const noexcept;

    // Keeps a temperament read from a file as the one the choice fromFile
    // names, without choosing it. Any thread but the audio thread; a
    // temperament that TuningState::isUsable refuses changes nothing.
    void setFileTemperament (const Tuning::Temperament& temperament);

    // The file's temperament, or nothing before one was loaded. Any thread.
    const Tuning::Temperament* getFileTemperament() const noexcept { return fileTemperament.load(); }

    // The tuning whole, as the state keeps it.
    TuningState getTuning() const;

    // The fundamental of a window of ringLength samples at the current rate,
    // or 0.0 when there is none. Runs on the analysis thread.
    float estimatePitch (const float* samples) const noexcept;

    //==============================================================================
    std::array<float, ringLength> captureRing {};
    std::array<float, ringLength> analysisBuffer {};
    int writePosition { 0 };
    int samplesSinceSnapshot { 0 };
    std::atomic<double> sampleRate { 44100.0 };

    std::atomic<float> detectedFrequency { 0.0f };
    std::atomic<float> centsOffset { 0.0f };
    std::atomic<float> referenceFrequency { defaultReferenceHz };
    std::atomic<int> noteNumber { -1 };
    std::atomic<bool> pitchDetected { false };
    std::atomic<bool> muteOutput { false };

    // The key of the instrument the face names notes for (0, C: concert
    // pitch), the tonic the temperament is laid on (0, C), and the
    // temperament chosen (a Tuning::Choice).
    std::atomic<int> instrumentKey { 0 };
    std::atomic<int> tonic { 0 };
    std::atomic<int> temperament { Tuning::equal };
    std::atomic<bool> analysisBusy { false };
    std::atomic<bool> snapshotReady { false };
    std::atomic<float> smoothedNote { -1.0f };

    // False between releaseResources and the next prepareToPlay: no audio arrives.
    std::atomic<bool> streamRunning { true };

    // Posted by the audio thread for each snapshot, and once more to stop.
    AnalysisWake analysisWake;

    // For a reader that plays a file faster than time and waits for the
    // reading of every hop: once postWhenIdle is set, the analysis posts
    // idleWake after each snapshot it has published.
    std::atomic<bool> postWhenIdle { false };
    AnalysisWake idleWake;

private:
    //==============================================================================
    static BusesProperties makeBuses();

    // Owned by the processor's list of parameters.
    ReferenceParameter* referenceParameter { nullptr };
    MuteParameter* muteParameter { nullptr };
    ChoiceParameter* instrumentParameter { nullptr };
    ChoiceParameter* temperamentParameter { nullptr };
    ChoiceParameter* tonicParameter { nullptr };

    // Every temperament ever loaded from a file stays until the processor
    // goes, once each, so that a thread still reading the one fileTemperament
    // pointed at never reads freed memory; a person loads a handful.
    juce::CriticalSection loadedLock;
    std::vector<std::unique_ptr<const Tuning::Temperament>> loadedTemperaments;
    std::atomic<const Tuning::Temperament*> fileTemperament { nullptr };

    // The analysis loop, on the "Quorvane pitch analysis" thread.
    void run() override;

    // Audio thread: copies channel 0 into the ring and posts a snapshot at each
    // hop boundary that finds the analysis idle.
    void capture (const float* samples, int numSamples) noexcept;

    // Analysis thread: turns one estimate into the published reading.
    void publish (float frequency) noexcept;

    // Publishes "no pitch"; on the analysis thread, or where the stream stops.
    void clearReading() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkaroAudioProcessor)
};
