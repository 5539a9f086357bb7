/*
 * Runs the analysis program as a child process and checks what a caller of it sees: the CSV rows
 * on standard output, the messages on standard error and the exit status. A test writes its input
 * into a temporary folder of its own, often a synthesised tone whose pitch is known exactly, runs
 * the program on it and compares the last row with figures worked out from the same formula. Files
 * with faulty headers are built byte by byte or patched from a good tone. Three statuses are told
 * apart: 0 for a file analysed whole, 1 for one that holds less than its header claims, 2 for
 * input or arguments refused.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
    constexpr auto analyzePath = QUORVANE_ANALYZE_PATH;

    // What one run left behind. The exit code stays -1 if the program could not be started, which
    // matches none of the statuses the tests expect.
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // Starts the program with the given arguments and waits for its end. Only one of its two
    // streams is captured, standard error or standard output as wantErrors says, so a test that
    // needs both has to run the program twice.
    Run analyze (const juce::StringArray& args, bool wantErrors)
    {
        // Kept as separate arguments rather than one command line, so that a path with spaces in
        // it stays one argument.
        juce::StringArray command { analyzePath };
        command.addArray (args);

        juce::ChildProcess child;
        Run run;

        if (child.start (command, wantErrors ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        {
            // Read before waiting: a child that fills its output pipe stops until somebody empties
            // it, so waiting first could last the whole timeout. The 60 seconds bound only the
            // wait after the output has ended.
            run.output = child.readAllProcessOutput();
            child.waitForProcessToFinish (60000);
            run.exitCode = (int) child.getExitCode();
        }

        return run;
    }

    // x[n] = A sin (2π f n / fs), written with the given sample format.
    juce::File writeTone (const juce::File& folder, double sampleRate, int bitsPerSample, double frequency, double seconds)
    {
        // The name holds only the sample size and the rate, so a second tone with the same two in
        // one folder replaces the first, whatever its pitch or length.
        auto file = folder.getChildFile ("tone-" + juce::String (bitsPerSample) + "-" + juce::String ((int) sampleRate) + ".wav");
        file.deleteFile();

        juce::WavAudioFormat wav;
        // The writer owns the stream, and both go when this function returns. That completes the
        // file, so the caller can hand it to the program at once.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, bitsPerSample, {}, 0));

        const auto length = (int) (sampleRate * seconds);
        juce::AudioBuffer<float> samples (1, length);

        // Half of full scale, so the integer formats cannot clip the peaks.
        for (int n = 0; n < length; ++n)
            samples.setSample (0, n, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate)));

        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    // Gives each test a folder of its own and removes it with all its files afterwards, also when
    // an ASSERT has ended the test early.
    class AnalyzeTool : public ::testing::Test
    {
    protected:
        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        // This only picks an unused name; the folder exists from SetUp on.
        juce::File folder = juce::File::createTempFile ("analyze");
    };
}

// One second of tone gives a row for each full 1024 samples: 43 rows at 44.1 kHz, 46 at 48 kHz and
// 93 at 96 kHz, besides the header line. Pitch is checked only in the last row, since the first
// ones may come before the reading has settled.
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
        // 69 is the MIDI number of the A at 440 Hz.
        EXPECT_EQ (last[2], "69");
        EXPECT_NEAR (last[3].getDoubleValue(), 0.0, 0.3) << format.bits;
        EXPECT_NEAR (last[4].getDoubleValue(), 440.0, 0.1) << format.bits;
    }
}

TEST_F (AnalyzeTool, OutputIsTheSameOnEveryRunAndFollowsTheReference)
{
    const auto file = writeTone (folder, 44100.0, 16, 440.0, 1.0);
    const auto path = file.getFullPathName();

    // Both runs get the same arguments, so this checks repeatability alone. 100 does not divide
    // 1024.
    const auto a = analyze ({ "--block", "100", path }, false);
    const auto b = analyze ({ "--block", "100", path }, false);
    EXPECT_EQ (a.output, b.output);

    const auto sharp = analyze ({ "--reference", "441.6", path }, false);
    const auto last = juce::StringArray::fromTokens (juce::StringArray::fromLines (sharp.output.trimEnd()).strings.getLast(), ",", {});
    EXPECT_EQ (last[2], "69");
    // Against 442 Hz the tone lies 1200·log2(440/442) = -7.85 cents off. Against an unrounded
    // 441.6 Hz it would be -6.28, well outside the tolerance, so the check tells the two apart.
    EXPECT_NEAR (last[3].getDoubleValue(), -7.85, 0.3) << "a reference of 441.6 is rounded to 442";
}

// A pure major third over C (5/4): in tune in meantone on C and in a Scala
// file that makes E pure, 14 cents flat in equal temperament, 10 cents sharp
// in meantone on Eb; the note number is the sounding one.
TEST_F (AnalyzeTool, MeasuresFromTheTemperamentsNotes)
{
    // Nine equal semitones below A, about 261.63 Hz; the tone a pure third above it is about
    // 327.03 Hz.
    const auto c4 = 440.0 * std::pow (2.0, -9.0 / 12.0);
    const auto third = writeTone (folder, 48000.0, 24, c4 * 5.0 / 4.0, 1.0).getFullPathName();
    const auto scale = folder.getChildFile ("pure-third.scl");
    // In a Scala file a value with a point is in cents and one with a slash is a ratio. The fourth
    // degree is therefore 386.31 cents where equal temperament has 400, and the last line is the
    // octave.
    scale.replaceWithText ("A pure third, the rest equal\n12\n100.0\n200.0\n300.0\n5/4\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");

    // The quarter-comma fifth: 701.96 cents less a quarter of 21.51, so 696.58. Four of them less
    // two octaves make 386.31 cents, the pure third, which is why meantone on C expects 0.
    const auto meantoneFifth = 1200.0 * std::log2 (1.5) - 1200.0 * std::log2 (81.0 / 80.0) / 4.0;
    const auto lastReading = [] (const juce::String& output) { return juce::StringArray::fromTokens (juce::StringArray::fromLines (output.trimEnd()).strings.getLast(), ",", {}); };

    struct Case
    {
        juce::StringArray options;
        double cents;
    };

    // The expected cents take the tonic at its equal-tempered pitch. For the last row the tone is
    // 386.31 - 300 = 86.31 cents above Eb, and meantone's E is 7 · 696.58 - 4800 = 76.05 above it,
    // which leaves 10.26. The second and third rows also show that C is the tonic when none is
    // named and that letter case does not matter.
    for (const auto& row : { Case { {}, 1200.0 * std::log2 (1.25) - 400.0 },
                             Case { { "--temperament", "meantone" }, 0.0 },
                             Case { { "--temperament", "Meantone", "--tonic", "c" }, 0.0 },
                             Case { { "--scala", scale.getFullPathName() }, 0.0 },
                             // Laid on Eb, meantone's E is seven of its fifths up from Eb: 10 cents below the tone.
                             Case { { "--temperament", "meantone", "--tonic", "Eb" }, (1200.0 * std::log2 (1.25) - 300.0) - (7.0 * meantoneFifth - 4800.0) } })
    {
        auto args = row.options;
        args.add (third);
        const auto run = analyze (args, false);
        ASSERT_EQ (run.exitCode, 0) << args.joinIntoString (" ");
        const auto last = lastReading (run.output);
        // 64 is the E above middle C; the temperament moves the cents but must not change the
        // note.
        EXPECT_EQ (last[2], "64") << args.joinIntoString (" ");
        EXPECT_NEAR (last[3].getDoubleValue(), row.cents, 0.3) << args.joinIntoString (" ");
    }
}

// Whatever the file and its folders are called.
TEST_F (AnalyzeTool, ReadsFilesWhoseNamesAreNotAscii)
{
    // The plain-named file gives the output that its renamed copies, the same bytes, must
    // reproduce exactly.
    const auto tone = writeTone (folder, 44100.0, 16, 440.0, 0.5);
    const auto expected = analyze ({ tone.getFullPathName() }, false);
    ASSERT_EQ (expected.exitCode, 0);

    for (const auto* name : { u8"C\u00e9line.wav", u8"Gitarre-\u00c4.wav", u8"\u0413\u0438\u0442\u0430\u0440\u0430/a.wav", u8"\u30ae\u30bf\u30fc/\u97f3.wav" })
    {
        const auto copy = folder.getChildFile (juce::String::fromUTF8 (reinterpret_cast<const char*> (name)));
        // Two of the names include a folder, which has to exist before the copy is made.
        copy.getParentDirectory().createDirectory();
        ASSERT_TRUE (tone.copyFileTo (copy));

        const auto run = analyze ({ copy.getFullPathName() }, false);
        EXPECT_EQ (run.exitCode, 0) << copy.getFullPathName();
        EXPECT_EQ (run.output, expected.output) << copy.getFullPathName();
    }
}

// Each case must end with status 2 and exactly one line on standard error that starts with the
// program's name, whether the file or the arguments are at fault.
TEST_F (AnalyzeTool, BadInputGetsOneLineAndStatusTwo)
{
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio at all\n");

    // A WAV header that declares no channels.
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    // The bytes that follow this field: 4 for "WAVE", 24 for the format chunk and 8 for the header
    // of an empty data chunk.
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

    // 65,535 channels: wider frames than any reader can move.
    juce::MemoryOutputStream wide;
    wide.write ("RIFF", 4);
    wide.writeInt (36 + 96000);
    wide.write ("WAVEfmt ", 8);
    wide.writeInt (16);
    wide.writeShort (1);
    // The cast keeps the bits, so the file holds 0xFFFF. At 16 bits one such frame takes 131,070
    // bytes, more than the 96,000 of data that follow.
    wide.writeShort ((short) 0xffff);
    wide.writeInt (48000);
    wide.writeInt (0);
    wide.writeShort (0);
    wide.writeShort (16);
    wide.write ("data", 4);
    wide.writeInt (96000);
    wide.writeRepeatedByte (0, 96000);
    const auto manyChannels = folder.getChildFile ("wide.wav");
    manyChannels.replaceWithData (wide.getData(), wide.getDataSize());

    // Integer samples of sizes the readers do not decode, whole and plausible.
    const auto ofSampleSize = [&] (int bits) {
        constexpr int frames = 48000;
        // Rounded up to whole bytes: 12 bits take 2, 64 bits take 8. The data is as long as the
        // header says, so the sample size is what sets these files apart.
        const auto bytesPerFrame = (bits + 7) / 8;
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        wav.writeInt (36 + frames * bytesPerFrame);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);
        wav.writeShort (1);
        wav.writeInt (48000);
        wav.writeInt (48000 * bytesPerFrame);
        wav.writeShort ((short) bytesPerFrame);
        wav.writeShort ((short) bits);
        wav.write ("data", 4);
        wav.writeInt (frames * bytesPerFrame);
        wav.writeRepeatedByte (0x11, (size_t) (frames * bytesPerFrame));
        const auto file = folder.getChildFile (juce::String (bits) + "-bit.wav");
        file.replaceWithData (wav.getData(), wav.getDataSize());
        return file.getFullPathName();
    };

    const auto tone = writeTone (folder, 44100.0, 16, 440.0, 0.1).getFullPathName();

    // The tone's chunks with others put before its samples.
    const auto withChunksBeforeTheSamples = [&] (const juce::String& name, const juce::MemoryBlock& chunks) {
        juce::MemoryBlock bytes;
        juce::File (tone).loadFileAsData (bytes);
        // The offset of the data chunk's name; what is inserted there sits between the format
        // chunk and the samples.
        const auto at = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("data");
        bytes.insert (chunks.getData(), chunks.getSize(), at);
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file.getFullPathName();
    };
    // The size declared and the bytes written are given separately, so that a chunk can claim more
    // than it holds.
    const auto chunk = [] (const char* name, juce::uint32 size, int bodyBytes) {
        juce::MemoryOutputStream out;
        out.write (name, 4);
        out.writeInt ((int) size);
        out.writeRepeatedByte (0, (size_t) bodyBytes);
        return out.getMemoryBlock();
    };
    const auto emptyChunks = [&] {
        juce::MemoryOutputStream out;

        // At 8 bytes each, 1.6 MB of chunk headers with nothing in them.
        for (int i = 0; i < 200000; ++i)
            out << chunk ("junk", 0, 0);

        return out.getMemoryBlock();
    }();
    // Claims 1 GiB but brings 4 bytes, so its end lies far beyond that of the file.
    const auto pastTheEnd = withChunksBeforeTheSamples ("past-the-end.wav", chunk ("LIST", 1u << 30, 4));
    const auto behindEmptyChunks = withChunksBeforeTheSamples ("empty-chunks.wav", emptyChunks);

    // An AIFF header of 48,000 frames with no chunk of samples after it.
    const auto headerOnlyAiff = [&] {
        juce::MemoryOutputStream aiff;
        aiff.write ("FORM", 4);
        // "AIFF" takes 4 bytes, the COMM chunk's header 8 and its body 18: channels 2, frames 4,
        // sample size 2 and rate 10. AIFF numbers are big-endian, unlike those of the WAV headers
        // above.
        aiff.writeIntBigEndian (4 + 8 + 18);
        aiff.write ("AIFFCOMM", 8);
        aiff.writeIntBigEndian (18);
        aiff.writeShortBigEndian (1);
        aiff.writeIntBigEndian (48000);
        aiff.writeShortBigEndian (16);
        aiff.write ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10); // 48,000 as an 80-bit float
        const auto file = folder.getChildFile ("header-only.aiff");
        file.replaceWithData (aiff.getData(), aiff.getDataSize());
        return file.getFullPathName();
    }();

    // Down to the header-only AIFF the fault is in the path or the file. After that it is in the
    // arguments or the scale file: rows with the tone give a readable recording, so it cannot be
    // the cause.
    const juce::StringArray cases[] = {
        { folder.getChildFile ("missing.wav").getFullPathName() },
        { folder.getFullPathName() },
        { text.getFullPathName() },
        { noChannels.getFullPathName() },
        { manyChannels.getFullPathName() },
        { ofSampleSize (12) },
        { ofSampleSize (64) },
        { pastTheEnd },
        { behindEmptyChunks },
        { headerOnlyAiff },
        {},
        { "--bogus", tone },
        { "--reference", "abc", tone },
        { "--reference", "nan", tone },
        { tone, "--reference" },
        { "--block", "0", tone },
        { "--block", "1.5", tone },
        { "--block", "-3", tone },
        { tone, tone },
        { "--temperament", "werckmeister", tone },
        { "--tonic", "H", tone },
        { "--tonic" },
        { "--scala", folder.getChildFile ("missing.scl").getFullPathName(), tone },
        { "--scala", text.getFullPathName(), tone },
    };

    for (const auto& args : cases)
    {
        const auto run = analyze (args, true);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");

        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        EXPECT_EQ (lines.size(), 1) << args.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (lines[0].startsWith ("quorvane-analyze: ")) << lines[0];
    }

    // The figures said are the file's own.
    EXPECT_TRUE (analyze ({ manyChannels.getFullPathName() }, true).output.contains ("claims 65535 channels"));
    EXPECT_TRUE (analyze ({ ofSampleSize (12) }, true).output.contains ("12-bit samples"));
    EXPECT_TRUE (analyze ({ pastTheEnd }, true).output.contains ("has a \"LIST\" chunk at byte "));
    EXPECT_TRUE (analyze ({ behindEmptyChunks }, true).output.contains ("past an empty \"junk\" chunk at byte "));
    EXPECT_TRUE (analyze ({ headerOnlyAiff }, true).output.contains ("has no \"SSND\" chunk"));

    // Asking for help is a success, whereas no arguments at all is one of the refused cases.
    EXPECT_EQ (analyze ({ "--help" }, false).exitCode, 0);
}

// Such a file still yields rows for the samples that are there, but with status 1 and a message
// giving both counts. 10,000 samples make 9 full steps of 1024, so 10 lines with the header, the
// last row ending at 9216; 48,000 make 46, ending at 47104.
TEST_F (AnalyzeTool, AFileShorterThanItsHeaderIsAnalysedOnlyAsFarAsItGoes)
{
    constexpr int claimed = 48000;
    constexpr int present = 10000;
    constexpr int bytesPerSample = 2;

    const auto wav = writeTone (folder, 48000.0, 16, 440.0, 1.0);

    // The same tone as AIFF.
    const auto aiff = folder.getChildFile ("tone.aiff");
    {
        // The block ends the writer's life, which completes the AIFF before the code below loads
        // its bytes.
        juce::AiffAudioFormat format;
        auto reader = std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (wav), true));
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (aiff), 48000.0, 1, 16, {}, 0));
        writer->writeFromAudioReader (*reader, 0, claimed);
    }

    // Cut after the first 10,000 samples; the sample data is the last thing in both files.
    const auto truncated = [&] (const juce::File& whole, const char* name) {
        juce::MemoryBlock bytes;
        whole.loadFileAsData (bytes);
        // Drops 38,000 samples, 76,000 bytes, and leaves the header claiming all 48,000.
        bytes.setSize (bytes.getSize() - (size_t) ((claimed - present) * bytesPerSample));
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    // The whole tone behind a header that claims 0xFFFFFFFF bytes of it.
    const auto endless = [&] {
        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto at = std::string (data, bytes.getSize()).find ("data");
        // Four bytes past the chunk's name is its size. All bits set read the same in either byte
        // order, so the same four bytes serve for the AIFF below.
        bytes.copyFrom ("\xff\xff\xff\xff", (int) at + 4, 4);
        const auto file = folder.getChildFile ("endless.wav");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }();

    // The whole tone as AIFF behind a frame count of 0xFFFFFFFF, which a
    // 32-bit count read with its sign makes -1.
    const auto endlessAiff = [&] {
        juce::MemoryBlock bytes;
        aiff.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        // Past the chunk's name, its size and the channel count lies the frame count.
        const auto framesAt = std::string (data, bytes.getSize()).find ("COMM") + 4 + 4 + 2;
        bytes.copyFrom ("\xff\xff\xff\xff", (int) framesAt, 4);
        const auto file = folder.getChildFile ("endless.aiff");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }();

    struct Case
    {
        juce::File file;
        // The samples really in the file, from which the expected rows and the message are worked
        // out.
        int samplesThere;
    };

    for (const auto& row : { Case { truncated (wav, "cut.wav"), present },
                             Case { truncated (aiff, "cut.aiff"), present },
                             Case { endless, claimed },
                             Case { endlessAiff, claimed } })
    {
        const auto name = row.file.getFileName();
        // One run for the rows and one for the message, as a run captures a single stream.
        const auto out = analyze ({ row.file.getFullPathName() }, false);
        const auto errors = analyze ({ row.file.getFullPathName() }, true);

        EXPECT_EQ (out.exitCode, 1) << name;
        const auto lines = juce::StringArray::fromLines (out.output.trimEnd());
        EXPECT_EQ (lines.size(), 1 + row.samplesThere / 1024) << name;
        EXPECT_EQ (juce::StringArray::fromTokens (lines[lines.size() - 1], ",", {})[0].getIntValue(), row.samplesThere / 1024 * 1024) << name;

        EXPECT_TRUE (errors.output.startsWith ("quorvane-analyze: ")) << name;
        EXPECT_TRUE (errors.output.contains ("holds " + juce::String (row.samplesThere) + " of the")) << errors.output;
    }

    EXPECT_TRUE (analyze ({ endlessAiff.getFullPathName() }, true).output.contains ("of the 4294967295 samples")) << "the count the file says";

    // The same tone, whole, is analysed to its end with status 0.
    const auto whole = analyze ({ aiff.getFullPathName() }, false);
    // The counterpart to the cases above: the unpatched AIFF they were made from gives status 0,
    // so the status 1 comes from the mismatch and not from the format.
    EXPECT_EQ (whole.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (whole.output.trimEnd()).size(), 1 + claimed / 1024);
}
