/*
 * Drives the audio processor as a host would: saving and restoring state, offering channel
 * layouts, playing blocks, opening an editor and destroying it. Audio goes in through
 * processBlock, while readings come from an analysis thread, so tests that check a reading after
 * playing first call waitUntilAnalysed. The saved state here is a four-byte float for the
 * reference followed by one byte for the mute, and the tests compare it byte for byte.
 */
#include "analysis/VelkaroAudioProcessor.h"
#include "support/ToneThrough.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    std::vector<juce::uint8> stateBytes (VelkaroAudioProcessor& processor)
    {
        // The block must start out empty, because getStateInformation appends to what is already
        // there.
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    // JUCE's writeFloat stores the float little-endian on any system, so the expected bytes do not
    // depend on the machine.
    std::vector<juce::uint8> floatBytes (float value)
    {
        juce::MemoryOutputStream stream;
        stream.writeFloat (value);
        const auto* data = static_cast<const juce::uint8*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }
}

TEST (Processor, FreshProcessorHasDefaultsAndFiveByteState)
{
    VelkaroAudioProcessor processor;

    const auto reading = processor.getReading();
    // A note number of -1 stands for no note, which is the reading before any audio has been
    // heard.
    EXPECT_EQ (reading.noteNumber, -1);
    EXPECT_EQ (reading.detectedFrequency, 0.0f);
    EXPECT_FALSE (reading.pitchDetected);
    EXPECT_EQ (processor.getReferenceHz(), 440.0f);
    EXPECT_FALSE (processor.isOutputMuted());
    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default") << "hosts list the one program by its name";

    // 440.0f has the bits 0x43dc0000, so little-endian it reads 00 00 dc 43; the last byte is the
    // mute, off.
    EXPECT_EQ (stateBytes (processor), (std::vector<juce::uint8> { 0x00, 0x00, 0xdc, 0x43, 0x00 }));

    processor.changeReference (432.0f);
    processor.setOutputMuted (true);
    EXPECT_EQ (stateBytes (processor), (std::vector<juce::uint8> { 0x00, 0x00, 0xd8, 0x43, 0x01 }));
}

TEST (Processor, StateAppendsToTheGivenBlock)
{
    VelkaroAudioProcessor processor;
    // Two bytes already in the block plus five of state make the seven expected below.
    juce::MemoryBlock block ("ab", 2);
    processor.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 7u);
}

// Each row: the stored bytes, the processor's values before, and what it must hold after.
struct RestoreCase
{
    const char* name;
    std::vector<juce::uint8> blob;
    float expectedReference;
    bool expectedMute;
};

static void PrintTo (const RestoreCase& row, std::ostream* os)
{
    *os << row.name;
}

class ProcessorRestore : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P (ProcessorRestore, ClampsRoundsAndReadsWhatIsThere)
{
    const auto& row = GetParam();
    VelkaroAudioProcessor processor;
    // 450 is neither the default of 440 nor an end of the range, so a reference that was kept
    // cannot be mistaken for one that was reset or clamped.
    processor.changeReference (450.0f);
    processor.setOutputMuted (false);

    processor.setStateInformation (row.blob.data(), (int) row.blob.size());

    EXPECT_EQ (processor.getReferenceHz(), row.expectedReference);
    EXPECT_EQ (processor.isOutputMuted(), row.expectedMute);
}

namespace
{
    // Joins a reference with the bytes that follow it; the first of these is the mute, and the
    // others test input longer than the state.
    std::vector<juce::uint8> blob (float reference, std::vector<juce::uint8> tail)
    {
        auto bytes = floatBytes (reference);
        bytes.insert (bytes.end(), tail.begin(), tail.end());
        return bytes;
    }

    constexpr auto inf = std::numeric_limits<float>::infinity();
}

// Finite references are clamped to 410 to 480 and rounded to whole hertz, with halves going to the
// even number: 441.5 gives 442, but 440.5 gives 440. NaN and the infinities leave the reference
// alone instead of being clamped, and the mute after them is still read. Two bytes are too few for
// a float, so the reference stays while the mute is read. Four bytes leave the mute as it was, and
// bytes past the fifth change nothing.
INSTANTIATE_TEST_SUITE_P (
    Table,
    ProcessorRestore,
    ::testing::Values (
        RestoreCase { "above_range", blob (500.0f, { 0 }), 480.0f, false },
        RestoreCase { "below_range", blob (400.0f, { 0 }), 410.0f, false },
        RestoreCase { "rounds_down", blob (441.4f, { 0 }), 441.0f, false },
        RestoreCase { "half_to_even_up", blob (441.5f, { 0 }), 442.0f, false },
        RestoreCase { "half_to_even_down", blob (440.5f, { 1 }), 440.0f, true },
        RestoreCase { "nan_keeps_reference_reads_mute", blob (std::nanf (""), { 1 }), 450.0f, true },
        RestoreCase { "plus_infinity_keeps_reference", blob (inf, { 0 }), 450.0f, false },
        RestoreCase { "minus_infinity_keeps_reference", blob (-inf, { 0 }), 450.0f, false },
        RestoreCase { "two_bytes_only_mute", { 0x01, 0x00 }, 450.0f, true },
        RestoreCase { "four_bytes_only_reference", floatBytes (445.0f), 445.0f, false },
        RestoreCase { "seven_bytes_reads_five", blob (432.0f, { 1, 0, 0 }), 432.0f, true },
        RestoreCase { "empty", {}, 450.0f, false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (Processor, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    VelkaroAudioProcessor processor;

    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout result;
        // A disabled input is left out of the list, which describes a layout with no input bus at
        // all.
        if (! in.isDisabled())
            result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    };

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::disabled(), Set::mono())));
    // Matching input and output is not enough: a layout wider than stereo is refused.
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (Processor, PassesAudioAndClearsEveryChannelWhenMuted)
{
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    // The channels get different levels, 0.25 and 0.5, so a swapped or copied channel would show.
    const auto fill = [&buffer] {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.25f * (float) (ch + 1));
    };

    fill();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 10), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 63), 0.5f);

    processor.setOutputMuted (true);
    fill();
    processor.processBlock (buffer, midi);
    // The magnitude is the largest absolute value in the range, so zero means that each of the 64
    // samples was cleared.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);

    // The mute is still on here, so clearing must also cope with a buffer that has no channel to
    // write to.
    juce::AudioBuffer<float> noChannels (0, 64);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (noChannels.getNumChannels(), 0);
}

// A block without channels is no audio: nothing is captured and no snapshot
// posted; the tone that follows is heard as ever.
TEST (Processor, ABlockWithoutChannelsCapturesNothing)
{
    constexpr int hop = AnalysisWorker::hopLength;
    VelkaroAudioProcessor processor;
    processor.prepareToPlay (44100.0, hop);

    // Two hops long, so a count by samples alone would cross a hop boundary and post a snapshot.
    juce::AudioBuffer<float> noChannels (0, 2 * hop);
    juce::MidiBuffer midi;
    processor.processBlock (noChannels, midi);
    EXPECT_FALSE (processor.isAnalysing());

    ToneThrough tone;
    // A single hop of tone is enough for a reading, although the window is not yet full of it.
    EXPECT_TRUE (tone.play (processor, 44100.0, hop, 1, 1));
    processor.waitUntilAnalysed();
    EXPECT_TRUE (processor.getReading().pitchDetected);
}

// Hosts call in orders of their own: audio before any prepareToPlay, a
// release twice, state before anything else, an editor after the release,
// the rate changed between runs, blocks of 0 and 1 samples and of any size.
// The tuner goes on passing its input through and reads the tone it hears.
TEST (Processor, ToleratesTheOrdersHostsCallIn)
{
    // The editor needs JUCE's message manager. Declared first, this is destroyed last, after the
    // processor and whatever it made.
    juce::ScopedJuceInitialiser_GUI gui;
    VelkaroAudioProcessor processor;
    ToneThrough tone;

    const auto play = [&] (double rate, int samples, int channels) { return tone.play (processor, rate, samples, channels, channels); };

    const auto waitForTheAnalysis = [&processor] { processor.waitUntilAnalysed(); };

    // The bits 0x43dd0000 are 442.0f: in this range one step in the third byte is 2 Hz, up from
    // 0xdc for 440.
    const std::vector<juce::uint8> state { 0x00, 0x00, 0xdd, 0x43, 0x00 };
    processor.setStateInformation (state.data(), (int) state.size());
    EXPECT_EQ (processor.getReferenceHz(), 442.0f);

    EXPECT_TRUE (play (44100.0, 512, 1)) << "audio before prepareToPlay";
    processor.releaseResources();
    processor.releaseResources();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr) << "an editor after the release";
    // JUCE expects the processor to be told before its editor is deleted, so that it drops its
    // pointer to it; the order of these two lines matters.
    processor.editorBeingDeleted (editor.get());
    editor = nullptr;

    juce::Random random (20261216);

    for (const auto rate : { 44100.0, 192000.0, 48000.0, 88200.0, 96000.0 })
    {
        constexpr int mostSamples = 2048;
        processor.prepareToPlay (rate, mostSamples);

        for (const auto samples : { 0, 1, 0, 1, 2 })
            EXPECT_TRUE (play (rate, samples, 2)) << rate;

        // Random sizes from 0 to 2048 samples, in one or two channels, until at least half a
        // second has been played. Empty blocks add nothing to the count, so the number of blocks
        // varies.
        for (int played = 0; played < (int) rate / 2;)
        {
            const auto samples = random.nextInt (mostSamples + 1);
            EXPECT_TRUE (play (rate, samples, 1 + random.nextInt (2))) << rate << ", " << samples;
            played += samples;
        }

        // Then whole hops, each analysed before the next, so that the last
        // readings come from windows that hold the tone alone.
        constexpr int hopsToSettle = 8;

        for (int hop = 0; hop < hopsToSettle; ++hop)
        {
            // Waiting before each hop keeps the analysis free to take the snapshot that the hop
            // completes.
            waitForTheAnalysis();
            EXPECT_TRUE (play (rate, AnalysisWorker::hopLength, 1));
        }

        waitForTheAnalysis();
        // 69 is the MIDI number of A4. The reference is still 442 Hz from the restored state, but
        // 440 Hz is only about 8 cents below it and remains the same note.
        EXPECT_EQ (processor.getReading().noteNumber, 69) << rate;
        EXPECT_NEAR (processor.getReading().detectedFrequency, 440.0f, 1.0f) << rate;

        // What was heard is no longer shown once the device has stopped.
        processor.releaseResources();
        waitForTheAnalysis();
        EXPECT_FALSE (processor.getReading().pitchDetected) << rate;
    }
}

TEST (Processor, DestructionStopsTheAnalysisThreadPromptly)
{
    // The clock runs over the whole life of the processor, because its destructor, at the end of
    // the inner scope, is where the thread is stopped.
    const auto start = std::chrono::steady_clock::now();
    {
        VelkaroAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        processor.releaseResources();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Staying below the stop timeout shows that the thread ended when asked, and that the
    // destructor did not wait the timeout out.
    EXPECT_LT (elapsed, std::chrono::milliseconds (AnalysisWorker::threadStopTimeoutMs));
}

#if JUCE_LINUX
TEST (Processor, AnalysisThreadHasANameTheSystemKeeps)
{
    // Linux refuses thread names longer than 15 bytes; ps and debuggers show this one.
    const auto analysisThreadShown = [] {
        // Linux lists each thread of the process as a directory here, with its name in the file
        // comm. That file ends in a newline, hence the trim. The name sought has 14 bytes, within
        // the limit of 15.
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "pitch analysis")
                return true;

        return false;
    };

    VelkaroAudioProcessor processor;
    // A new thread may need a moment before its name appears, so the test looks every 5 ms for up
    // to 5 seconds. No prepareToPlay is called: the thread must exist from construction on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! analysisThreadShown() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_TRUE (analysisThreadShown());
}
#endif
