#include "analysis/VelkaroAudioProcessor.h"

#include "ui/VelkaroAudioProcessorEditor.h"

namespace
{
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

    // One change of the host's parameter, as a person's change is.
    void changeAsThePerson (juce::AudioProcessorParameter& parameter, float normalisedValue)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalisedValue);
        parameter.endChangeGesture();
    }

    void chooseAsThePerson (ChoiceParameter& parameter, int index)
    {
        parameter.beginChangeGesture();
        parameter.setChoiceNotifyingHost (index);
        parameter.endChangeGesture();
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
{
    referenceParameter = new ReferenceParameter (referenceFrequency);
    addParameter (referenceParameter);
    muteParameter = new MuteParameter (muteOutput);
    addParameter (muteParameter);
    instrumentParameter = new ChoiceParameter ("instrument", "Instrument", tuning, SharedTuning::Part::instrumentKey, namesOf (Tuning::notesPerOctave, Tuning::instrumentKeyName));
    addParameter (instrumentParameter);
    temperamentParameter = new ChoiceParameter ("temperament", "Temperament", tuning, SharedTuning::Part::temperament, temperamentNames());
    addParameter (temperamentParameter);
    tonicParameter = new ChoiceParameter ("tonic", "Tonic", tuning, SharedTuning::Part::tonic, namesOf (Tuning::notesPerOctave, Tuning::pitchClassName));
    addParameter (tonicParameter);
}

VelkaroAudioProcessor::~VelkaroAudioProcessor() = default;

//==============================================================================
const juce::String VelkaroAudioProcessor::getName() const
{
    return "Quorvane";
}

// Called by the audio player before the device starts, never while a block is processed.
void VelkaroAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    worker.prepare (newSampleRate);
}

// Called when the device stops or fails, after its last block. Whatever the
// tuner showed is no longer heard, so the reading goes back to no pitch.
void VelkaroAudioProcessor::releaseResources()
{
    worker.streamStopped();
}

// Audio thread.
void VelkaroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0)
        return;

    worker.capture (buffer.getReadPointer (0), buffer.getNumSamples());

    if (muteOutput.load())
        buffer.clear();
}

double VelkaroAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelkaroAudioProcessor::acceptsMidi() const { return false; }
bool VelkaroAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VelkaroAudioProcessor::createEditor()
{
    return new VelkaroAudioProcessorEditor (*this, *this);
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
// (TuningState), which those versions read past. Once a plug-in's editor has
// been resized, its size follows the tuning (EditorSize's chunk), and the
// tuning is then written even when it is the default, so that the size
// always starts where a whole tuning ends. Any thread the host asks on.
void VelkaroAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, true);
    stream.writeFloat (referenceFrequency.load());
    stream.writeBool (muteOutput.load());

    const auto state = tuning.toState();
    const auto size = EditorSize::unpack (editorSize.load());

    if (! state.isDefault() || size.has_value())
        state.writeTo (stream);

    if (size.has_value())
        size->writeTo (stream);
}

// A state with no size, or one it cannot read, brings none: the next editor
// opens at the smallest size (an open one stays as it is).
void VelkaroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    static constexpr juce::int64 referenceBytes = 4;

    juce::MemoryInputStream stream (data, (size_t) juce::jmax (0, sizeInBytes), false);

    if (stream.getNumBytesRemaining() >= referenceBytes)
        referenceFrequency = ReferenceRange::limit (stream.readFloat(), referenceFrequency.load());

    if (stream.getNumBytesRemaining() > 0)
        muteOutput = stream.readBool();

    // A state without a tuning (an earlier version's) tunes as those did,
    // and brings no file's temperament either. Only after a whole tuning
    // does a size follow.
    const auto restored = TuningState::readFrom (stream);
    tuning.restore (restored.value_or (TuningState {}));
    editorSize = EditorSize::pack (restored.has_value() ? EditorSize::readFrom (stream) : std::nullopt);

    // The host then shows the values the state brought.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool VelkaroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();

    if (input != juce::AudioChannelSet::mono() && input != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == input;
}

//==============================================================================
Reading VelkaroAudioProcessor::getReading() const noexcept
{
    return worker.getReading();
}

float VelkaroAudioProcessor::getReferenceHz() const noexcept
{
    return referenceFrequency.load();
}

bool VelkaroAudioProcessor::isOutputMuted() const noexcept
{
    return muteOutput.load();
}

Tuning::Setting VelkaroAudioProcessor::getTuning() const noexcept
{
    return tuning.load();
}

std::optional<EditorSize> VelkaroAudioProcessor::getEditorSize() const noexcept
{
    return EditorSize::unpack (editorSize.load());
}

void VelkaroAudioProcessor::setEditorSize (EditorSize size)
{
    if (const auto packed = EditorSize::pack (size); packed != 0)
        editorSize = packed;
}

void VelkaroAudioProcessor::beginReferenceGesture()
{
    referenceParameter->beginChangeGesture();
}

void VelkaroAudioProcessor::changeReference (float hz)
{
    referenceParameter->setHzNotifyingHost (hz);
}

void VelkaroAudioProcessor::endReferenceGesture()
{
    referenceParameter->endChangeGesture();
}

void VelkaroAudioProcessor::setOutputMuted (bool shouldBeMuted)
{
    changeAsThePerson (*muteParameter, shouldBeMuted ? 1.0f : 0.0f);
}

void VelkaroAudioProcessor::chooseInstrumentKey (int key)
{
    chooseAsThePerson (*instrumentParameter, key);
}

void VelkaroAudioProcessor::chooseTemperament (int choice)
{
    chooseAsThePerson (*temperamentParameter, choice);
}

void VelkaroAudioProcessor::chooseTonic (int tonic)
{
    chooseAsThePerson (*tonicParameter, tonic);
}

bool VelkaroAudioProcessor::setFileTemperament (const Tuning::Temperament& temperament)
{
    return tuning.keepFile (temperament);
}

//==============================================================================
void VelkaroAudioProcessor::waitUntilAnalysed() noexcept
{
    worker.waitUntilIdle();
}

bool VelkaroAudioProcessor::isAnalysing() const noexcept
{
    return worker.isAnalysing();
}
