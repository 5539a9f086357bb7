#pragma once

#include "analysis/SharedTuning.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The tuner's settings as a host sees them, to list, automate and learn
// from MIDI: the reference, the output mute and the three choices of the
// tuning. Each parameter's value is the processor's own, read and written
// whole: what the host shows, what the state saves and what the audio and
// the analysis use are one value, never two to keep in step.

// "Reference": the concert pitch, 410 to 480 Hz in whole hertz. Every value
// set is limited and rounded as every other writer of the reference does.
class ReferenceParameter final : public juce::RangedAudioParameter
{
public:
    explicit ReferenceParameter (std::atomic<float>& referenceHz);

    //==============================================================================
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    // Sets the reference in hertz as the person's own change: limited,
    // rounded and told to the host. Message thread.
    void setHzNotifyingHost (float hz);

private:
    std::atomic<float>& referenceHz;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceParameter)
};

// "Mute": the output mute, on or off.
class MuteParameter final : public juce::RangedAudioParameter
{
public:
    explicit MuteParameter (std::atomic<bool>& muted);

    //==============================================================================
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    std::atomic<bool>& muted;
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteParameter)
};

// A choice among named values ("Instrument", "Temperament", "Tonic"), its
// value the index that its part of the tuning holds. A choice the tuning
// does not allow at the moment (the file's temperament before any file was
// loaded) leaves the value as it is.
class ChoiceParameter final : public juce::RangedAudioParameter
{
public:
    ChoiceParameter (const juce::String& identifier,
                     const juce::String& parameterName,
                     SharedTuning& tuning,
                     SharedTuning::Part part,
                     const juce::StringArray& choiceNames);

    //==============================================================================
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    // Sets the choice as the person's own change, told to the host. Message thread.
    void setChoiceNotifyingHost (int index);

    int getChoice() const noexcept { return tuning.get (part); }

private:
    int indexFor (float normalisedValue) const noexcept;

    SharedTuning& tuning;
    const SharedTuning::Part part;
    const juce::StringArray names;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceParameter)
};
