#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr auto analyzePath = QUORVANE_ANALYZE_PATH;

    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    Run analyze (const juce::StringArray& args, bool wantErrors)
    {
        juce::StringArray command { analyzePath };
        command.addArray (args);

        juce::ChildProcess child;
        Run run;

        if (child.start (command, wantErrors ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        {
            run.output = child.readAllProcessOutput();
            child.waitForProcessToFinish (60000);
            run.exitCode = (int) child.getExitCode();
        }

        return run;
    }

    // x[n] = A sin (2π f n / fs), written with the given sample format.
    juce::File writeTone (const juce::File& folder, double sampleRate, int bitsPerSample, double frequency, double seconds)
    {
        auto file = folder.getChildFile ("tone-" + juce::String (bitsPerSample) + "-" + juce::String ((int) sampleRate) + ".wav");
        file.deleteFile();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, bitsPerSample, {}, 0));

        const auto length = (int) (sampleRate * seconds);
        juce::AudioBuffer<float> samples (1, length);

        for (int n = 0; n < length; ++n)
            samples.setSample (0, n, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate)));

        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    class AnalyzeTool : public ::testing::Test
    {
    protected:
        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("analyze");
    };
}

TEST_F (AnalyzeTool, ReportsA440SettlingInTuneInEverySampleFormat)
{
    struct Format
    {
        double rate;
        int bits;
    };

    for (const auto format : { Format { 44100.0, 16 }, Format { 48000.0, 24 }, Format { 96000.0, 32 } })
    {
        const auto file = writeTone (folder, format.rate, format.bits, 440.0, 1.0);
        const auto run = analyze ({ file.getFullPathName() }, false);
        ASSERT_EQ (run.exitCode, 0) << format.bits;

        auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        ASSERT_GT (lines.size(), 20) << format.bits;
        EXPECT_EQ (lines[0], "end_sample,pitch_detected,note_number,cents_offset,detected_frequency_hz");

        const auto first = juce::StringArray::fromTokens (lines[1], ",", {});
        EXPECT_EQ (first[0], "1024");

        const auto last = juce::StringArray::fromTokens (lines[lines.size() - 1], ",", {});
        EXPECT_EQ (last[0].getLargeIntValue() % 1024, 0);
        EXPECT_EQ (last[1], "1");
        EXPECT_EQ (last[2], "69");
        EXPECT_NEAR (last[3].getDoubleValue(), 0.0, 0.3) << format.bits;
        EXPECT_NEAR (last[4].getDoubleValue(), 440.0, 0.1) << format.bits;
    }
}

TEST_F (AnalyzeTool, OutputIsTheSameOnEveryRunAndFollowsTheReference)
{
    const auto file = writeTone (folder, 44100.0, 16, 440.0, 1.0);
    const auto path = file.getFullPathName();

    const auto a = analyze ({ "--block", "100", path }, false);
    const auto b = analyze ({ "--block", "100", path }, false);
    EXPECT_EQ (a.output, b.output);

    const auto sharp = analyze ({ "--reference", "441.6", path }, false);
    const auto last = juce::StringArray::fromTokens (juce::StringArray::fromLines (sharp.output.trimEnd()).strings.getLast(), ",", {});
    EXPECT_EQ (last[2], "69");
    EXPECT_NEAR (last[3].getDoubleValue(), -7.85, 0.3) << "a reference of 441.6 is rounded to 442";
}

TEST_F (AnalyzeTool, BadInputGetsOneLineAndStatusTwo)
{
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio at all\n");

    // A WAV header that declares no channels.
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt (36);
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (0);
    header.writeInt (44100);
    header.writeInt (0);
    header.writeShort (0);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt (0);
    const auto noChannels = folder.getChildFile ("none.wav");
    noChannels.replaceWithData (header.getData(), header.getDataSize());

    const auto tone = writeTone (folder, 44100.0, 16, 440.0, 0.1).getFullPathName();

    const juce::StringArray cases[] = {
        { folder.getChildFile ("missing.wav").getFullPathName() },
        { folder.getFullPathName() },
        { text.getFullPathName() },
        { noChannels.getFullPathName() },
        {},
        { "--bogus", tone },
        { "--reference", "abc", tone },
        { "--reference", "nan", tone },
        { tone, "--reference" },
        { "--block", "0", tone },
        { "--block", "1.5", tone },
        { "--block", "-3", tone },
        { tone, tone },
    };

    for (const auto& args : cases)
    {
        const auto run = analyze (args, true);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");

        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        EXPECT_EQ (lines.size(), 1) << args.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (lines[0].startsWith ("quorvane-analyze: ")) << lines[0];
    }

    EXPECT_EQ (analyze ({ "--help" }, false).exitCode, 0);
}
