#include "analysis/VelkaroAudioProcessor.h"
#include "support/ParameterNamed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The tuning in the processor's state and among the host's parameters.
namespace
{
    using Bytes = std::vector<juce::uint8>;

    Bytes stateOf (VelkaroAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    void restore (VelkaroAudioProcessor& processor, const Bytes& bytes)
    {
        processor.setStateInformation (bytes.data(), (int) bytes.size());
    }

    Bytes floatBytes (float value)
    {
        juce::MemoryOutputStream stream;
        stream.writeFloat (value);
        const auto* data = static_cast<const juce::uint8*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The reference of 432 Hz and MUTE on, as every version writes them.
    const Bytes earlierState = floatBytes (432.0f) + Bytes { 0x01 };

    Tuning::Temperament aFileTemperament()
    {
        Tuning::Temperament temperament { "Young 2", {} };

        for (size_t k = 1; k < temperament.offsets.size(); ++k)
            temperament.offsets[k] = (float) k * 0.5f - 3.0f;

        return temperament;
    }

    Bytes offsetsOf (const Tuning::Temperament& temperament)
    {
        Bytes bytes;

        for (const auto offset : temperament.offsets)
            bytes = bytes + floatBytes (offset);

        return bytes;
    }

    // A processor tuned away from every default, to see a state take it back.
    void tuneAway (VelkaroAudioProcessor& processor)
    {
        processor.setFileTemperament (aFileTemperament());
        processor.chooseInstrumentKey (3);
        processor.chooseTonic (5);
        processor.chooseTemperament (Tuning::fromFile);
    }

    void expectDefaultTuning (const VelkaroAudioProcessor& processor)
    {
        EXPECT_EQ (processor.getTuning().instrumentKey, 0);
        EXPECT_EQ (processor.getTuning().tonic, 0);
        EXPECT_EQ (processor.getTuning().temperament, Tuning::equal);
        EXPECT_EQ (processor.getTuning().file, nullptr);
        EXPECT_EQ (&processor.getTuning().temperamentInUse(), &Tuning::builtIn (Tuning::equal));
    }
}

TEST (TuningState, FollowsTheEarlierFiveBytesAndComesBackWhole)
{
    VelkaroAudioProcessor processor;
    restore (processor, earlierState);
    EXPECT_EQ (stateOf (processor), earlierState) << "the default tuning adds nothing";

    processor.chooseInstrumentKey (10);
    processor.chooseTonic (2);
    processor.chooseTemperament (Tuning::werckmeisterIII);
    EXPECT_EQ (stateOf (processor), (earlierState + Bytes { 1, 10, 2, Tuning::werckmeisterIII, 0 }));

    const auto file = aFileTemperament();
    processor.setFileTemperament (file);
    processor.chooseTemperament (Tuning::fromFile);
    const auto saved = stateOf (processor);
    EXPECT_EQ (saved, (earlierState + Bytes { 1, 10, 2, Tuning::fromFile, 1, 7, 'Y', 'o', 'u', 'n', 'g', ' ', '2' } + offsetsOf (file)));

    VelkaroAudioProcessor other;
    restore (other, saved);
    EXPECT_EQ (other.getReferenceHz(), 432.0f);
    EXPECT_TRUE (other.isOutputMuted());
    EXPECT_EQ (other.getTuning().instrumentKey, 10);
    EXPECT_EQ (other.getTuning().tonic, 2);
    EXPECT_EQ (other.getTuning().temperamentInUse(), file);
    EXPECT_EQ (stateOf (other), saved);

    // The file's temperament is kept while a built-in one is chosen.
    other.chooseTemperament (Tuning::vallotti);
    VelkaroAudioProcessor third;
    restore (third, stateOf (other));
    ASSERT_NE (third.getTuning().file, nullptr);
    EXPECT_EQ (*third.getTuning().file, file);
    EXPECT_EQ (third.getTuning().temperamentInUse(), Tuning::builtIn (Tuning::vallotti));
}

// An earlier version's state tunes as that version did; a state this version
// cannot read whole (a newer one, or a damaged one) falls back to the
// default tuning and still brings the reference and the mute.
TEST (TuningState, WhatItCannotReadWholeGivesTheDefaultTuning)
{
    const auto name = Bytes { 'Y', 'o', 'u', 'n', 'g', ' ', '2' };
    const auto file = offsetsOf (aFileTemperament());
    auto farOffset = aFileTemperament();
    farOffset.offsets[4] = 50.5f;
    auto movedTonic = aFileTemperament();
    movedTonic.offsets[0] = 1.0f;
    auto notANumber = aFileTemperament();
    notANumber.offsets[11] = std::nanf ("");

    struct Case
    {
        const char* name;
        Bytes tuning;
    };

    const Case cases[] = {
        { "an earlier version's", {} },
        { "a newer format", { 2, 10, 2, 3, 0 } },
        { "cut short", { 1, 10, 2 } },
        { "a thirteenth key", { 1, 12, 0, 0, 0 } },
        { "a tonic past B", { 1, 0, 200, 0, 0 } },
        { "a temperament this version lacks", { 1, 0, 0, Tuning::choiceCount, 0 } },
        { "the file's temperament without a file", { 1, 0, 0, Tuning::fromFile, 0 } },
        { "a file flag of 2", Bytes { 1, 0, 0, Tuning::fromFile, 2, 7 } + name + file },
        { "a name longer than what follows", Bytes { 1, 0, 0, Tuning::fromFile, 1, 200 } + name + file },
        { "offsets cut short", Bytes { 1, 0, 0, Tuning::fromFile, 1, 7 } + name + Bytes (file.begin(), file.end() - 1) },
        { "an empty name", Bytes { 1, 0, 0, Tuning::fromFile, 1, 0 } + file },
        { "a name not in UTF-8", Bytes { 1, 0, 0, Tuning::fromFile, 1, 2, 0xc3, 0x28 } + file },
        { "an offset past 50 cents", Bytes { 1, 0, 0, Tuning::fromFile, 1, 7 } + name + offsetsOf (farOffset) },
        { "a tonic off its own pitch", Bytes { 1, 0, 0, Tuning::fromFile, 1, 7 } + name + offsetsOf (movedTonic) },
        { "an offset that is not a number", Bytes { 1, 0, 0, Tuning::fromFile, 1, 7 } + name + offsetsOf (notANumber) },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        VelkaroAudioProcessor processor;
        tuneAway (processor);
        restore (processor, earlierState + row.tuning);

        EXPECT_EQ (processor.getReferenceHz(), 432.0f);
        EXPECT_TRUE (processor.isOutputMuted());
        expectDefaultTuning (processor);
    }
}

TEST (TuningState, TheHostListsAndSetsTheThreeChoices)
{
    VelkaroAudioProcessor processor;
    const auto parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 5);

    struct Listed
    {
        const char* id;
        const char* name;
        int steps;
        const char* firstValue;
        const char* lastValue;
    };

    const Listed listed[] = {
        { "instrument", "Instrument", 12, "C", "B" },
        { "temperament", "Temperament", 8, "Equal temperament", "From a file" },
        { "tonic", "Tonic", 12, "C", "B" },
    };

    for (size_t i = 0; i < std::size (listed); ++i)
    {
        auto* parameter = dynamic_cast<ChoiceParameter*> (parameters[(int) i + 2]);
        ASSERT_NE (parameter, nullptr) << listed[i].id;
        EXPECT_EQ (parameter->getParameterID(), listed[i].id);
        EXPECT_EQ (parameter->getName (100), listed[i].name);
        EXPECT_EQ (parameter->getNumSteps(), listed[i].steps);
        EXPECT_TRUE (parameter->isDiscrete());
        EXPECT_EQ (parameter->getDefaultValue(), 0.0f);
        EXPECT_EQ (parameter->getAllValueStrings().size(), listed[i].steps);
        EXPECT_EQ (parameter->getText (0.0f, 100), listed[i].firstValue);
        EXPECT_EQ (parameter->getText (1.0f, 100), listed[i].lastValue);
    }

    EXPECT_EQ (parameterNamed (processor, "Instrument")->getAllValueStrings().joinIntoString (" "), "C Db D Eb E F F# G Ab A Bb B");
    EXPECT_EQ (parameterNamed (processor, "Temperament")->getAllValueStrings().joinIntoString (", "),
               "Equal temperament, Pythagorean, Quarter-comma meantone, Werckmeister III, Kirnberger III, Vallotti, Just intonation, From a file");

    // Values between the steps go to the nearest; text reads back to the choice.
    auto& instrument = *parameterNamed (processor, "Instrument");
    instrument.setValue (10.4f / 11.0f);
    EXPECT_EQ (processor.getTuning().instrumentKey, 10);
    EXPECT_EQ (instrument.getText (instrument.getValue(), 100), "Bb");
    EXPECT_EQ (instrument.getValueForText ("Eb"), 3.0f / 11.0f);
    EXPECT_EQ (instrument.getValueForText ("H"), instrument.getValue()) << "an unknown name keeps the choice";

    // The file's temperament cannot be chosen before a file is loaded.
    auto& temperament = *parameterNamed (processor, "Temperament");
    temperament.setValue (1.0f);
    EXPECT_EQ (processor.getTuning().temperament, Tuning::equal);
    temperament.setValue (4.0f / 7.0f);
    EXPECT_EQ (processor.getTuning().temperament, Tuning::kirnbergerIII);

    processor.setFileTemperament (aFileTemperament());
    temperament.setValue (1.0f);
    EXPECT_EQ (processor.getTuning().temperament, Tuning::fromFile);
    EXPECT_EQ (processor.getTuning().temperamentInUse(), aFileTemperament());

    parameterNamed (processor, "Tonic")->setValue (1.0f);
    EXPECT_EQ (processor.getTuning().tonic, 11);
}

// Every temperament loaded from a file is kept once for the life of the
// tuning, as many as it can keep; then the next is refused and the one in
// use stays.
TEST (TuningState, EachFilesTemperamentIsKeptOnceUntilThereIsNoRoom)
{
    const auto numbered = [] (int n) {
        auto temperament = aFileTemperament();
        temperament.name = "Scale " + juce::String (n);
        return temperament;
    };

    SharedTuning tuning;
    auto unusable = numbered (0);
    unusable.offsets[3] = 60.0f;
    EXPECT_FALSE (tuning.keepFile (unusable));
    EXPECT_EQ (tuning.load().file, nullptr) << "a temperament the tuner cannot use is not kept";

    ASSERT_TRUE (tuning.keepFile (numbered (0)));
    const auto* first = tuning.load().file;
    ASSERT_TRUE (tuning.keepFile (numbered (1)));
    ASSERT_TRUE (tuning.keepFile (numbered (0)));
    EXPECT_EQ (tuning.load().file, first) << "a temperament loaded again is the one kept before";

    for (int n = 2; n < SharedTuning::largestFileCount; ++n)
        ASSERT_TRUE (tuning.keepFile (numbered (n))) << n;

    const auto* last = tuning.load().file;
    EXPECT_EQ (last->name, "Scale " + juce::String (SharedTuning::largestFileCount - 1));
    EXPECT_FALSE (tuning.keepFile (numbered (SharedTuning::largestFileCount)));
    EXPECT_EQ (tuning.load().file, last);
    EXPECT_EQ (*first, numbered (0)) << "every one kept stays readable";
}
