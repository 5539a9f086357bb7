#include "analysis/VelkaroAudioProcessor.h"

#include "analysis/FloatMath.h"
#include "analysis/PitchEstimator.h"

#include "ui/VelkaroAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::String analysisThreadName { "Quorvane pitch analysis" };

    // Linux keeps at most 15 bytes of a thread's name and refuses a longer one,
    // so the system's tools are given this short form.
    constexpr auto analysisThreadSystemName = "pitch analysis";

    // The names of so many choices, the name of each from its index.
    template <typename NameOf>
    juce::StringArray namesOf (int count, NameOf nameOf)
    {
        juce::StringArray names;

        for (int index = 0; index < count; ++index)
            names.add (nameOf (index));

        return names;
    }

    juce::StringArray temperamentNames()
    {
        auto names = namesOf (Tuning::builtInCount, [] (int choice) { return Tuning::builtIn (choice).name; });
        names.add ("From a file");
        return names;
    }
}

juce::AudioProcessor::BusesProperties VelkaroAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::mono(), true)
        .withOutput ("Output", juce::AudioChannelSet::mono(), true);
}

//==============================================================================
VelkaroAudioProcessor::VelkaroAudioProcessor()
    : juce::AudioProcessor (makeBuses())
    , juce::Thread (analysisThreadName)
{
    captureRing.fill (0.0f);
    analysisBuffer.fill (0.0f);
    writePosition = 0;
    samplesSinceSnapshot = 0;
    sampleRate = 44100.0;
    detectedFrequency = 0.0f;
    centsOffset = 0.0f;
    referenceFrequency = defaultReferenceHz;
    noteNumber = -1;
    pitchDetected = false;
    muteOutput = false;
    analysisBusy = false;
    snapshotReady = false;
    smoothedNote = -1.0f;
    streamRunning = true;
    instrumentKey = 0;
    tonic = 0;
    temperament = Tuning::equal;

    // The built-in temperaments are derived before the analysis first needs one.
    Tuning::builtIn (Tuning::equal);

    referenceParameter = new ReferenceParameter (referenceFrequency);
    addParameter (referenceParameter);
    muteParameter = new MuteParameter (muteOutput);
    addParameter (muteParameter);
    instrumentParameter = new ChoiceParameter ("instrument", "Instrument", instrumentKey, namesOf (Tuning::notesPerOctave, Tuning::instrumentKeyName));
    addParameter (instrumentParameter);
    temperamentParameter = new ChoiceParameter ("temperament", "Temperament", temperament, temperamentNames(), [this] (int choice) {
        return choice != Tuning::fromFile || fileTemperament.load() != nullptr;
    });
    addParameter (temperamentParameter);
    tonicParameter = new ChoiceParameter ("tonic", "Tonic", tonic, namesOf (Tuning::notesPerOctave, Tuning::pitchClassName));
    addParameter (tonicParameter);

    startThread (juce::Thread::Priority::low);
}

VelkaroAudioProcessor::~VelkaroAudioProcessor()
{
    signalThreadShouldExit();
    analysisWake.post();
    stopThread (threadStopTimeoutMs);
}

//==============================================================================
const juce::String VelkaroAudioProcessor::getName() const
{
    return "Quorvane";
}

// Called by the audio player before the device starts, never while a block is processed.
void VelkaroAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    captureRing.fill (0.0f);
    writePosition = 0;
    samplesSinceSnapshot = 0;
    smoothedNote = -1.0f;
    pitchDetected = false;
    streamRunning = true;
}

// Called when the device stops or fails, after its last block. Whatever the
// tuner showed is no longer heard, so the reading goes back to no pitch; an
// analysis still finishing sees the flag and takes its reading back.
void VelkaroAudioProcessor::releaseResources()
{
    streamRunning = false;
    clearReading();
}

void VelkaroAudioProcessor::clearReading() noexcept
{
    pitchDetected = false;
    detectedFrequency = 0.0f;
    noteNumber = -1;
    smoothedNote = -1.0f;
}

// Audio thread.
void VelkaroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0)
        return;

    capture (buffer.getReadPointer (0), buffer.getNumSamples());

    if (muteOutput.load())
        buffer.clear();
}

double VelkaroAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelkaroAudioProcessor::acceptsMidi() const { return false; }
bool VelkaroAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VelkaroAudioProcessor::createEditor()
{
    return new VelkaroAudioProcessorEditor (*this);
}

bool VelkaroAudioProcessor::hasEditor() const { return true; }

int VelkaroAudioProcessor::getNumPrograms() { return 1; }
int VelkaroAudioProcessor::getCurrentProgram() { return 0; }
void VelkaroAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program by this name.
const juce::String VelkaroAudioProcessor::getProgramName (int) { return "Default"; }
void VelkaroAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// The state is 5 bytes, the reference as a little-endian float, then the mute
// byte, as earlier versions wrote it; a tuning other than the default follows
// (TuningState), which those versions read past.
void VelkaroAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, true);
    stream.writeFloat (referenceFrequency.load());
    stream.writeBool (muteOutput.load());

    const auto tuning = getTuning();

    if (! tuning.isDefault())
        tuning.writeTo (stream);
}

void VelkaroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    static constexpr juce::int64 referenceBytes = 4;

    juce::MemoryInputStream stream (data, (size_t) juce::jmax (0, sizeInBytes), false);

    if (stream.getNumBytesRemaining() >= referenceBytes)
        referenceFrequency = ReferenceRange::limit (stream.readFloat(), referenceFrequency.load());

    if (stream.getNumBytesRemaining() > 0)
        muteOutput = stream.readBool();

    // A state without a tuning (an earlier version's) tunes as those did,
    // and brings no file's temperament either.
    const auto tuning = TuningState::readFrom (stream);

    if (tuning.file.has_value())
        setFileTemperament (*tuning.file);
    else
        fileTemperament = nullptr;

    instrumentKey = tuning.instrumentKey;
    tonic = tuning.tonic;
    temperament = tuning.temperament;

    // The host then shows the values the state brought.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

//==============================================================================
const Tuning::Temperament& VelkaroAudioProcessor::temperamentInUse() const noexcept
{
    const auto choice = temperament.load();

    if (choice == Tuning::fromFile)
        if (const auto* file = fileTemperament.load())
            return *file;

    return Tuning::builtIn (choice);
}

void VelkaroAudioProcessor::setFileTemperament (const Tuning::Temperament& file)
{
    if (! TuningState::isUsable (file))
        return;

    const juce::ScopedLock lock (loadedLock);

    // A temperament loaded before (a host restoring a session twice) is kept once.
    for (const auto& loaded : loadedTemperaments)
    {
        if (*loaded == file)
        {
            fileTemperament = loaded.get();
            return;
        }
    }

    loadedTemperaments.push_back (std::make_unique<const Tuning::Temperament> (file));
    fileTemperament = loadedTemperaments.back().get();
}

TuningState VelkaroAudioProcessor::getTuning() const
{
    TuningState tuning;
    tuning.instrumentKey = instrumentKey.load();
    tuning.tonic = tonic.load();
    tuning.temperament = temperament.load();

    if (const auto* file = fileTemperament.load())
        tuning.file = *file;

    return tuning;
}

bool VelkaroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();

    if (input != juce::AudioChannelSet::mono() && input != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == input;
}

//==============================================================================
void VelkaroAudioProcessor::capture (const float* samples, int numSamples) noexcept
{
    // In runs that end at the ring's end or at a hop boundary, whichever
    // comes first: each run is one plain copy.
    while (numSamples > 0)
    {
        const auto run = std::min ({ numSamples, ringLength - writePosition, hopLength - samplesSinceSnapshot });
        std::copy (samples, samples + run, captureRing.begin() + writePosition);
        samples += run;
        numSamples -= run;
        writePosition = (writePosition + run) % ringLength;
        samplesSinceSnapshot += run;

        if (samplesSinceSnapshot < hopLength)
            continue;

        samplesSinceSnapshot = 0;

        // A busy analysis loses this hop; the audio thread never waits.
        if (analysisBusy.exchange (true))
            continue;

        const auto oldest = (size_t) writePosition;
        const auto toEnd = captureRing.size() - oldest;
        std::copy (captureRing.begin() + (std::ptrdiff_t) oldest, captureRing.end(), analysisBuffer.begin());
        std::copy (captureRing.begin(), captureRing.begin() + (std::ptrdiff_t) oldest, analysisBuffer.begin() + (std::ptrdiff_t) toEnd);

        snapshotReady.store (true, std::memory_order_release);
        analysisWake.post();
    }
}

float VelkaroAudioProcessor::estimatePitch (const float* samples) const noexcept
{
    return PitchEstimator::estimate (samples, sampleRate.load());
}

void VelkaroAudioProcessor::run()
{
    juce::Thread::setCurrentThreadName (analysisThreadSystemName);

    while (! threadShouldExit())
    {
        analysisWake.wait();

        if (threadShouldExit())
            break;

        if (! snapshotReady.exchange (false))
            continue;

        publish (estimatePitch (analysisBuffer.data()));
        analysisBusy = false;

        if (postWhenIdle.load())
            idleWake.post();
    }
}

void VelkaroAudioProcessor::publish (float frequency) noexcept
{
    static constexpr float semitonesPerOctave = 12.0f;
    static constexpr float referenceNote = 69.0f;
    static constexpr float smoothingWindow = 1.5f;
    static constexpr float keptShare = 0.72f;
    static constexpr float newShare = 0.28f;

    if (! (frequency > 0.0f))
    {
        clearReading();
        return;
    }

    // One load for the whole reading: the note, the cents and the frequency
    // all belong to the same concert pitch, whatever the editor does meanwhile.
    const auto reference = referenceFrequency.load();
    auto note = FloatMath::log2 (frequency / reference) * semitonesPerOctave + referenceNote;

    const auto previous = smoothedNote.load();

    if (previous >= 0.0f && std::abs (note - previous) <= smoothingWindow)
        note = previous * keptShare + note * newShare;

    smoothedNote = note;

    // The local copy, not a new load: a device restart may reset the stored
    // note meanwhile, and this reading must stay the one just computed.
    const auto nearest = Tuning::nearestNote (note, temperamentInUse(), tonic.load());
    noteNumber = nearest.note;
    centsOffset = nearest.cents;
    detectedFrequency = FloatMath::exp2 ((note - referenceNote) / semitonesPerOctave) * reference;
    pitchDetected = true;

    // The stream may have stopped while this pass ran. releaseResources clears
    // the reading after clearing streamRunning, so whichever of the two
    // threads looks last leaves no pitch behind.
    if (! streamRunning.load())
        clearReading();
}
