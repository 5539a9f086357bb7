#include "analysis/VelkaroAudioProcessor.h"
#include "support/ParameterNamed.h"
#include "support/PrintedSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The tuning in the processor's state and among the host's parameters, and
// the size of a plug-in's editor after it in the state.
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
        // writeFloat puts out four bytes, the lowest first, on any platform.
        stream.writeFloat (value);
        const auto* data = static_cast<const juce::uint8*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        // The left operand is a copy, so the shared earlierState stays as it is however many
        // states are built from it.
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The reference of 432 Hz and MUTE on, as every version writes them.
    const Bytes earlierState = floatBytes (432.0f) + Bytes { 0x01 };

    Tuning::Temperament aFileTemperament()
    {
        Tuning::Temperament temperament { "Young 2", {} };

        // Starts at 1 because the tonic's offset must stay 0 for a state to be accepted. The
        // others run from -2.5 cents at k = 1 to 2.5 at k = 11.
        for (size_t k = 1; k < temperament.offsets.size(); ++k)
            temperament.offsets[k] = (float) k * 0.5f - 3.0f;

        return temperament;
    }

    Bytes offsetsOf (const Tuning::Temperament& temperament)
    {
        Bytes bytes;

        // Twelve floats of four bytes make 48 bytes, in order from the tonic up.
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

//==============================================================================
namespace
{
    // The size's chunk as this version writes it: "Size", version 1, four
    // bytes, the width and the height as little-endian 16-bit numbers.
    Bytes sizeChunk (int width, int height, int version = 1, int length = 4)
    {
        return { 'S', 'i', 'z', 'e', (juce::uint8) version, (juce::uint8) length, (juce::uint8) (width & 0xff), (juce::uint8) (width >> 8), (juce::uint8) (height & 0xff), (juce::uint8) (height >> 8) };
    }

    const Bytes defaultTuning { 1, 0, 0, Tuning::equal, 0 };
}

// A session whose editor was never resized writes the bytes it always wrote;
// once it was, the size follows a whole tuning (written even when it is the
// default), and comes back with the rest.
TEST (EditorSizeState, FollowsTheTuningOnlyOnceTheEditorWasResized)
{
    const auto werckmeister = Bytes { 1, 10, 2, Tuning::werckmeisterIII, 0 };

    struct Case
    {
        const char* name;
        Bytes tuning;
    };

    const Case cases[] = {
        { "the default tuning", {} },
        { "another tuning", werckmeister },
        { "a file's temperament", Bytes { 1, 0, 0, Tuning::fromFile, 1, 7, 'Y', 'o', 'u', 'n', 'g', ' ', '2' } + offsetsOf (aFileTemperament()) },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        VelkaroAudioProcessor processor;
        restore (processor, earlierState + row.tuning);
        EXPECT_EQ (processor.getEditorSize(), std::nullopt);
        EXPECT_EQ (stateOf (processor), earlierState + row.tuning) << "unresized, byte for byte what it was";

        processor.setEditorSize ({ 880, 700 });
        const auto saved = stateOf (processor);
        EXPECT_EQ (saved, earlierState + (row.tuning.empty() ? defaultTuning : row.tuning) + sizeChunk (880, 700));

        VelkaroAudioProcessor reopened;
        restore (reopened, saved);
        EXPECT_EQ (reopened.getReferenceHz(), 432.0f);
        EXPECT_TRUE (reopened.isOutputMuted());
        EXPECT_EQ (reopened.getTuning().temperamentInUse(), processor.getTuning().temperamentInUse());
        EXPECT_EQ (reopened.getEditorSize(), (EditorSize { 880, 700 }));
        EXPECT_EQ (stateOf (reopened), saved);

        // A session without a size, restored, brings none.
        restore (reopened, earlierState + row.tuning);
        EXPECT_EQ (reopened.getEditorSize(), std::nullopt);
        EXPECT_EQ (stateOf (reopened), earlierState + row.tuning);
    }

    // The largest and smallest sizes, either way round from the proportions.
    for (const auto& size : { EditorSize { 4400, 3500 }, EditorSize { 440, 350 }, EditorSize { 4400, 350 }, EditorSize { 440, 3500 } })
    {
        VelkaroAudioProcessor processor, reopened;
        processor.setEditorSize (size);
        restore (reopened, stateOf (processor));
        EXPECT_EQ (reopened.getEditorSize(), size) << size.width << "x" << size.height;
    }
}

// An earlier version reads the reference, the mute and the tuning as it
// always did, and stops before the size: the chunk costs it nothing.
TEST (EditorSizeState, AnEarlierVersionReadsPastTheSize)
{
    VelkaroAudioProcessor processor;
    restore (processor, earlierState + Bytes { 1, 10, 2, Tuning::werckmeisterIII, 0 });
    processor.setEditorSize ({ 600, 477 });
    const auto saved = stateOf (processor);

    // What an earlier version's setStateInformation read.
    juce::MemoryInputStream stream (saved.data(), saved.size(), false);
    EXPECT_EQ (stream.readFloat(), 432.0f);
    EXPECT_TRUE (stream.readBool());
    const auto tuning = TuningState::readFrom (stream);
    ASSERT_TRUE (tuning.has_value());
    EXPECT_EQ (tuning->instrumentKey, 10);
    EXPECT_EQ (tuning->tonic, 2);
    EXPECT_EQ (tuning->temperament, Tuning::werckmeisterIII);
    EXPECT_EQ (stream.getNumBytesRemaining(), (juce::int64) sizeChunk (600, 477).size()) << "the size is all that it leaves";

    // With the default tuning, written out for the size, it reads the default.
    VelkaroAudioProcessor untuned;
    untuned.setEditorSize ({ 600, 477 });
    const auto savedUntuned = stateOf (untuned);
    juce::MemoryInputStream untunedStream (savedUntuned.data(), savedUntuned.size(), false);
    untunedStream.skipNextBytes ((juce::int64) earlierState.size());
    const auto defaults = TuningState::readFrom (untunedStream);
    ASSERT_TRUE (defaults.has_value());
    EXPECT_TRUE (defaults->isDefault());
}

// A size the editor could not take, or a chunk it cannot read whole, gives
// no size, and the rest of the state still loads; a chunk of another kind,
// or of a later version, is read past to the size.
TEST (EditorSizeState, RefusesSizesItCannotTrust)
{
    const auto werckmeister = Bytes { 1, 10, 2, Tuning::werckmeisterIII, 0 };
    const auto whole = sizeChunk (640, 509);

    struct Case
    {
        const char* name;
        Bytes afterTheMute;
        std::optional<EditorSize> size;
    };

    const Case cases[] = {
        { "a size", werckmeister + sizeChunk (640, 509), EditorSize { 640, 509 } },
        { "narrower than the face", werckmeister + sizeChunk (439, 509), {} },
        { "lower than the face", werckmeister + sizeChunk (640, 349), {} },
        { "wider than ten faces", werckmeister + sizeChunk (4401, 3500), {} },
        { "higher than ten faces", werckmeister + sizeChunk (4400, 3501), {} },
        { "as large as 16 bits go", werckmeister + sizeChunk (0xffff, 0xffff), {} },
        { "nothing", werckmeister + sizeChunk (0, 0), {} },
        { "cut short", werckmeister + Bytes (whole.begin(), whole.end() - 1), {} },
        { "a length past the end", werckmeister + sizeChunk (640, 509, 1, 200), {} },
        { "a length too short for a size", werckmeister + sizeChunk (640, 509, 1, 2), {} },
        { "a later version alone", werckmeister + sizeChunk (640, 509, 2), {} },
        { "another tag", werckmeister + Bytes { 'S', 'i', 'z', 'f', 1, 4, 128, 2, 253, 1 }, {} },
        { "no tuning before it", sizeChunk (640, 509), {} },
        { "after a tuning of a later format", Bytes { 2, 10, 2, 3, 0 } + sizeChunk (640, 509), {} },
        { "after a tuning out of range", Bytes { 1, 12, 0, 0, 0 } + sizeChunk (640, 509), {} },
        { "after a later version's chunk", werckmeister + sizeChunk (900, 900, 2, 6) + Bytes { 7, 7 } + sizeChunk (640, 509), EditorSize { 640, 509 } },
        { "with more after its size", werckmeister + sizeChunk (640, 509, 1, 6) + Bytes { 9, 9 }, EditorSize { 640, 509 } },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        VelkaroAudioProcessor processor;
        processor.setEditorSize ({ 880, 700 });
        restore (processor, earlierState + row.afterTheMute);

        EXPECT_EQ (processor.getReferenceHz(), 432.0f);
        EXPECT_TRUE (processor.isOutputMuted());
        EXPECT_EQ (processor.getEditorSize(), row.size);
    }

    // Nor does the processor keep a size no editor could take from the
    // editor: the size kept before stays.
    VelkaroAudioProcessor processor;
    processor.setEditorSize ({ 439, 350 });
    processor.setEditorSize ({ 4400, 3501 });
    EXPECT_EQ (processor.getEditorSize(), std::nullopt);
    EXPECT_EQ (stateOf (processor), floatBytes (440.0f) + Bytes { 0 });
    processor.setEditorSize ({ 880, 700 });
    processor.setEditorSize ({ 300, 200 });
    EXPECT_EQ (processor.getEditorSize(), (EditorSize { 880, 700 }));
}
