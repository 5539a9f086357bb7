/*
 * Translates between the host's scale of 0 to 1 and the values that the processor and the shared
 * tuning hold. The host's changes come in through setValue, the one place where each class stores
 * a value. A person's change is checked or limited first, then goes through JUCE's
 * setValueNotifyingHost, which calls the same setValue and tells the listeners. Reading typed text
 * only returns a normalised value and stores nothing.
 */
#include "analysis/TunerParameters.h"

#include "analysis/ReferenceRange.h"

#include <cmath>
#include <optional>

namespace
{
    constexpr int parameterVersion = 1;
    constexpr int tuningParametersVersion = 2;
    constexpr float halfway = 0.5f;

    // The first number in what a host typed for the mute: "1", " 0.7",
    // "0,2"; nothing when there is none.
    std::optional<float> numberIn (const juce::String& text)
    {
        const auto trimmed = text.trim().replaceCharacter (',', '.');
        // Reading stops at the first other character, and a sign or a dot without a digit does not
        // count as a number.
        const auto number = trimmed.initialSectionContainingOnly ("+-0123456789.");

        if (! number.containsAnyOf ("0123456789"))
            return {};

        return number.getFloatValue();
    }
}

//==============================================================================
ReferenceParameter::ReferenceParameter (std::atomic<float>& referenceToUse)
    : juce::RangedAudioParameter (juce::ParameterID { "reference", parameterVersion },
                                  "Reference",
                                  juce::AudioProcessorParameterWithIDAttributes().withLabel ("Hz"))
    , referenceHz (referenceToUse)
    , range (ReferenceRange::lowestHz, ReferenceRange::highestHz, 1.0f)
{
}

float ReferenceParameter::getValue() const
{
    return range.convertTo0to1 (referenceHz.load());
}

// Any thread: the host's automation may arrive on its audio thread.
void ReferenceParameter::setValue (float newValue)
{
    // A NaN would pass through jlimit, whose comparisons are all false for it, so it is dropped
    // before the conversion.
    if (! std::isfinite (newValue))
        return;

    // Over the 70 Hz of the range, 0.43 gives 440.1, which limit rounds to 440.
    const auto hz = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue));
    referenceHz = ReferenceRange::limit (hz, referenceHz.load());
}

float ReferenceParameter::getDefaultValue() const
{
    return range.convertTo0to1 (ReferenceRange::defaultHz);
}

juce::String ReferenceParameter::getText (float normalisedValue, int) const
{
    // Rounds as setValue does, so the text for a position is the value that would be stored there.
    return juce::String (juce::roundToInt (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue))));
}

float ReferenceParameter::getValueForText (const juce::String& text) const
{
    // What the face's field refuses leaves the reference as it is.
    return range.convertTo0to1 (ReferenceRange::parse (text).value_or (referenceHz.load()));
}

const juce::NormalisableRange<float>& ReferenceParameter::getNormalisableRange() const
{
    return range;
}

void ReferenceParameter::setHzNotifyingHost (float hz)
{
    // Limited before it is normalised, so the position lies within 0 to 1. setValue rounds again,
    // which removes the small float error of the way there and back: 442 becomes about 0.457 and
    // returns as 442.
    setValueNotifyingHost (range.convertTo0to1 (ReferenceRange::limit (hz, referenceHz.load())));
}

//==============================================================================
MuteParameter::MuteParameter (std::atomic<bool>& mutedToUse)
    : juce::RangedAudioParameter (juce::ParameterID { "mute", parameterVersion }, "Mute")
    , muted (mutedToUse)
{
}

float MuteParameter::getValue() const
{
    return muted.load() ? 1.0f : 0.0f;
}

// Any thread: the host's automation may arrive on its audio thread.
void MuteParameter::setValue (float newValue)
{
    // Exactly 0.5 mutes, and a NaN unmutes because its comparison is false. getText uses the same
    // threshold, so the text agrees with what is stored.
    muted = newValue >= halfway;
}

float MuteParameter::getDefaultValue() const
{
    return 0.0f;
}

int MuteParameter::getNumSteps() const
{
    return 2;
}

bool MuteParameter::isDiscrete() const
{
    return true;
}

bool MuteParameter::isBoolean() const
{
    return true;
}

juce::String MuteParameter::getText (float normalisedValue, int) const
{
    return normalisedValue >= halfway ? "On" : "Off";
}

float MuteParameter::getValueForText (const juce::String& text) const
{
    const auto word = text.trim().toLowerCase();

    if (word == "on" || word == "true" || word == "yes")
        return 1.0f;

    // Numbers follow the setValue threshold: "0,2" is off and "1" is on. Other text, "off"
    // included, falls through to off rather than keeping the present value as the other parameters
    // do.
    if (const auto number = numberIn (word))
        return *number >= halfway ? 1.0f : 0.0f;

    return 0.0f;
}

const juce::NormalisableRange<float>& MuteParameter::getNormalisableRange() const
{
    return range;
}

//==============================================================================
ChoiceParameter::ChoiceParameter (const juce::String& identifier,
                                  const juce::String& parameterName,
                                  SharedTuning& tuningToUse,
                                  SharedTuning::Part partToUse,
                                  const juce::StringArray& choiceNames)
    : juce::RangedAudioParameter (juce::ParameterID { identifier, tuningParametersVersion }, parameterName)
    , tuning (tuningToUse)
    , part (partToUse)
    , names (choiceNames)
    , range (0.0f, (float) (choiceNames.size() - 1), 1.0f)
{
}

int ChoiceParameter::indexFor (float normalisedValue) const noexcept
{
    // Rounds to the nearest index: with twelve names the range is 0 to 11, so 0.3 gives 3.3 and
    // then 3.
    return juce::roundToInt (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)));
}

float ChoiceParameter::getValue() const
{
    return range.convertTo0to1 ((float) getChoice());
}

// Any thread: the host's automation may arrive on its audio thread.
void ChoiceParameter::setValue (float newValue)
{
    // A refused index is dropped silently by set, and getValue goes on reporting the choice still
    // in force.
    tuning.set (part, indexFor (newValue));
}

float ChoiceParameter::getDefaultValue() const
{
    return 0.0f;
}

int ChoiceParameter::getNumSteps() const
{
    return names.size();
}

bool ChoiceParameter::isDiscrete() const
{
    return true;
}

juce::String ChoiceParameter::getText (float normalisedValue, int) const
{
    // The index is also the value stored in the tuning, so the names must stand in the order of
    // those values.
    return names[indexFor (normalisedValue)];
}

float ChoiceParameter::getValueForText (const juce::String& text) const
{
    // The whole name must match, in either case. An unknown name gives the position of the present
    // choice, so applying it changes nothing.
    const auto index = names.indexOf (text.trim(), true);
    return range.convertTo0to1 ((float) (index >= 0 ? index : getChoice()));
}

juce::StringArray ChoiceParameter::getAllValueStrings() const
{
    return names;
}

const juce::NormalisableRange<float>& ChoiceParameter::getNormalisableRange() const
{
    return range;
}

void ChoiceParameter::setChoiceNotifyingHost (int index)
{
    // Checked before the call because setValueNotifyingHost tells the listeners the new value even
    // when setValue refuses it, and the host would then show a choice that the tuning does not
    // hold.
    if (index >= 0 && index < names.size() && tuning.allows (part, index))
        setValueNotifyingHost (range.convertTo0to1 ((float) index));
}
