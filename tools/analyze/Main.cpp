// quorvane-analyze: plays channel 0 of an audio file through the tuner's own
// processor, block by block as an audio device would, and prints what the
// tuner published after every hop as CSV. After each hop boundary it waits
// for the analysis to finish, so no hop is dropped and the output is the same
// on every run. Only the samples really in the file are played: a file
// shorter than its header says is analysed as far as it goes and reported.

#include "analysis/ScalaFile.h"
#include "analysis/VelkaroAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#if JUCE_WINDOWS
    #include <fcntl.h>
    #include <io.h>
    #include <windows.h>
    // windows.h first: shellapi.h builds on it.
    #include <shellapi.h>
#endif

namespace
{
    constexpr int shortFileStatus = 1;
    constexpr int usageError = 2;

    // More than any recording needs; JUCE's WAV and AIFF readers move whole
    // frames through a 5760-byte buffer and stall on frames wider than that.
    constexpr unsigned int mostChannels = 256;

    // The sample sizes the framework's WAV and AIFF readers decode; another
    // size would be read as whatever the buffer held.
    constexpr unsigned int readableSampleBits[] = { 8, 16, 24, 32 };
    constexpr int defaultBlockSize = 512;
    constexpr int largestBlockSize = 1 << 16;
    constexpr auto programName = "quorvane-analyze";

    const char* const usage =
        "Usage: quorvane-analyze [--reference HZ] [--temperament NAME | --scala SCL] [--tonic NOTE] [--block N] FILE\n"
        "Plays channel 0 of FILE (WAV or AIFF) through the tuner and prints one CSV line per\n"
        "hop of 1024 samples: end_sample,pitch_detected,note_number,cents_offset,detected_frequency_hz\n"
        "  --reference HZ      concert pitch of A4, limited to 410..480 and rounded (default 440)\n"
        "  --temperament NAME  equal, pythagorean, meantone, werckmeister-iii, kirnberger-iii,\n"
        "                      vallotti or just (default equal)\n"
        "  --scala SCL         the temperament of a Scala scale file of 12 notes to the octave\n"
        "  --tonic NOTE        the note the temperament is laid on, C to B (default C)\n"
        "  --block N           samples per processing block, 1 to 65536 (default 512)\n"
        "  --help              print this help and exit\n"
        "Exit status: 0 when the whole file was analysed; 1 when the file holds fewer samples\n"
        "than its header says (the samples present are analysed, and stderr says so); 2 for a\n"
        "bad command line or a file that cannot be read as audio.\n";

    // The temperaments by the names the command line takes, in the tuner's order.
    constexpr const char* temperamentNames[] = { "equal", "pythagorean", "meantone", "werckmeister-iii", "kirnberger-iii", "vallotti", "just" };
    static_assert (std::size (temperamentNames) == Tuning::builtInCount);

    // A note as the face or an instrument names it ("C#", "Db", "Bb"), any case.
    std::optional<int> noteNamed (const juce::String& text)
    {
        for (int note = 0; note < Tuning::notesPerOctave; ++note)
            if (text.equalsIgnoreCase (Tuning::pitchClassName (note)) || text.equalsIgnoreCase (Tuning::instrumentKeyName (note)))
                return note;

        return std::nullopt;
    }

    struct Options
    {
        float referenceHz = ReferenceRange::defaultHz;
        int temperament = Tuning::equal;
        std::optional<Tuning::Temperament> scala;
        int tonic = 0;
        int blockSize = defaultBlockSize;
        juce::String path;
        bool helpWanted = false;
    };

    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "%s: %s\n", programName, message.toRawUTF8());
        return usageError;
    }

    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return std::nullopt;

        const auto value = trimmed.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // Returns an error message, or an empty string when the arguments are sound.
    juce::String parseArguments (const juce::StringArray& args, Options& options)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (arg == "--help" || arg == "-h")
            {
                options.helpWanted = true;
                return {};
            }

            if (arg == "--reference" || arg == "--block")
            {
                if (i + 1 >= args.size())
                    return arg + " needs a value";

                const auto value = parseNumber (args[++i]);

                if (arg == "--reference")
                {
                    if (! value.has_value())
                        return "--reference wants a number of hertz, not \"" + args[i] + "\"";

                    options.referenceHz = ReferenceRange::limit ((float) *value, options.referenceHz);
                }
                else
                {
                    if (! value.has_value() || *value != std::floor (*value) || *value < 1.0 || *value > largestBlockSize)
                        return "--block wants a whole number from 1 to " + juce::String (largestBlockSize) + ", not \"" + args[i] + "\"";

                    options.blockSize = (int) *value;
                }

                continue;
            }

            if (arg == "--temperament" || arg == "--scala" || arg == "--tonic")
            {
                if (i + 1 >= args.size())
                    return arg + " needs a value";

                const auto& value = args[++i];

                if (arg == "--temperament")
                {
                    const auto* found = std::find_if (std::begin (temperamentNames), std::end (temperamentNames), [&] (const char* name) { return value.equalsIgnoreCase (name); });

                    if (found == std::end (temperamentNames))
                        return "--temperament wants equal, pythagorean, meantone, werckmeister-iii, kirnberger-iii, vallotti or just, not \"" + value + "\"";

                    options.temperament = (int) (found - std::begin (temperamentNames));
                }
                else if (arg == "--scala")
                {
                    const auto read = ScalaFile::load (juce::File::getCurrentWorkingDirectory().getChildFile (value));

                    if (! read.temperament.has_value())
                        return value + ": " + read.error;

                    options.scala = read.temperament;
                }
                else
                {
                    const auto note = noteNamed (value);

                    if (! note.has_value())
                        return "--tonic wants a note from C to B, not \"" + value + "\"";

                    options.tonic = *note;
                }

                continue;
            }

            if (arg.startsWith ("-") && arg != "-")
                return "unknown option " + arg + " (try --help)";

            if (options.path.isNotEmpty())
                return "one file at a time, please";

            options.path = arg;
        }

        if (options.path.isEmpty())
            return "no audio file given (try --help)";

        return {};
    }

    // Passes a file through and counts what its reader asked for and what the
    // file gave: the readers pad a short read with silence and report success.
    class CountingStream final : public juce::InputStream
    {
    public:
        explicit CountingStream (std::unique_ptr<juce::InputStream> source)
            : input (std::move (source))
        {
        }

        juce::int64 getTotalLength() override { return input->getTotalLength(); }
        bool isExhausted() override { return input->isExhausted(); }
        juce::int64 getPosition() override { return input->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return input->setPosition (newPosition); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto got = input->read (destBuffer, maxBytesToRead);
            requested += juce::jmax (0, maxBytesToRead);
            delivered += juce::jmax (0, got);
            return got;
        }

        void resetCounts() noexcept { requested = delivered = 0; }

        juce::int64 requested = 0, delivered = 0;

    private:
        std::unique_ptr<juce::InputStream> input;
    };

    void printReading (juce::int64 endSample, const TunerModel& tuner)
    {
        const auto reading = tuner.getReading();
        std::printf ("%lld,%d,%d,%.9g,%.9g\n",
                     (long long) endSample,
                     reading.pitchDetected ? 1 : 0,
                     reading.noteNumber,
                     (double) reading.centsOffset,
                     (double) reading.detectedFrequency);
    }

    // The list of chunks in a WAV or AIFF file, walked as the file itself
    // lays it out: a four-letter name and a 32-bit size before every chunk
    // (little-endian in WAV, big-endian in AIFF), each padded to an even
    // length.
    //
    // The framework's readers stop at the first empty chunk of a WAV file
    // and at a chunk that runs past the end of the file. A WAV reader then
    // offers no samples, which would print nothing but the heading; an AIFF
    // reader offers the count its header gives, and reads them from
    // wherever it stopped, the header's own bytes among them. So the list
    // is walked here too, up to the chunk of samples: this says why the
    // samples cannot be read, or nothing when that chunk is reached (empty
    // or not) and the reader could read it.
    juce::String whySamplesCannotBeRead (const juce::File& file, bool readerFoundNone)
    {
        constexpr int chunkHeaderBytes = 8;
        constexpr int walkBufferBytes = 1 << 16;
        constexpr juce::uint32 unknownSize = 0xffffffff; // RF64's data chunk, sized in its ds64 chunk
        constexpr juce::uint32 aiffSoundPrefixBytes = 8; // SSND's offset and block size

        juce::BufferedInputStream in (new juce::FileInputStream (file), walkBufferBytes, true);
        const auto fileLength = in.getTotalLength();

        char form[4] = {}, kind[4] = {};
        in.read (form, 4);
        in.skipNextBytes (4);
        in.read (kind, 4);

        const auto isNamed = [] (const char* name, const char* expected) { return std::memcmp (name, expected, 4) == 0; };
        // A name as the file spells it, or its bytes when they are not
        // letters one can print (a chunk read from the middle of another).
        const auto nameOf = [] (const char* name) {
            const auto printable = std::all_of (name, name + 4, [] (char c) { return c >= ' ' && c <= '~'; });
            return printable ? juce::String (name, 4).quoted() : "0x" + juce::String::toHexString (name, 4, 0);
        };
        const bool isAiff = isNamed (form, "FORM");
        const auto* samplesChunk = isAiff ? "SSND" : "data";
        juce::String emptyChunkBefore;

        while (in.getPosition() + chunkHeaderBytes <= fileLength)
        {
            const auto at = in.getPosition();
            char name[4] = {};
            in.read (name, 4);
            const auto size = (juce::uint32) (isAiff ? in.readIntBigEndian() : in.readInt());

            if (isNamed (name, samplesChunk))
            {
                const auto holdsSamples = size == unknownSize || size > (isAiff ? aiffSoundPrefixBytes : 0);

                if (! holdsSamples || ! readerFoundNone)
                    return {};

                return "holds its samples in the " + nameOf (name) + " chunk at byte " + juce::String (at)
                       + (emptyChunkBefore.isNotEmpty() ? " past " + emptyChunkBefore : juce::String())
                       + ", where they cannot be read";
            }

            const auto end = in.getPosition() + size + (size & 1);

            if (end > fileLength)
                return "has a " + nameOf (name) + " chunk at byte " + juce::String (at) + " that runs past the end of the file, before any samples";

            if (size == 0 && emptyChunkBefore.isEmpty())
                emptyChunkBefore = "an empty " + nameOf (name) + " chunk at byte " + juce::String (at);

            in.setPosition (end);
        }

        return "has no " + juce::String (samplesChunk).quoted() + " chunk: it holds no samples";
    }

    // The command line as the user typed it. Windows hands a program's main()
    // its arguments in the ANSI code page, which cannot hold most file names:
    // there they come from the wide command line instead.
    juce::StringArray commandLineArguments (int argc, char* argv[])
    {
        juce::StringArray args;

#if JUCE_WINDOWS
        juce::ignoreUnused (argc, argv);
        int count = 0;

        if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 1; i < count; ++i)
                args.add (juce::String (wide[i]));

            LocalFree (wide);
        }
#else
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
#endif

        return args;
    }

    // Ends the analysis early: 'what' says how far the file went, as in
    // "FILE holds" or "reading FILE failed after".
    int stopShort (const juce::String& what, juce::int64 played, juce::int64 announced)
    {
        std::fflush (stdout);
        std::fprintf (stderr,
                      "%s: %s %lld of the %lld samples its header announces; only those were analysed\n",
                      programName,
                      what.toRawUTF8(),
                      (long long) played,
                      (long long) announced);
        return shortFileStatus;
    }

    int analyse (juce::AudioFormatReader& reader, CountingStream& stream, const Options& options)
    {
        constexpr int hop = AnalysisWorker::hopLength;

        // The settings go in as a person's changes would, through the
        // parameters' rules.
        VelkaroAudioProcessor processor;
        TunerModel& tuner = processor;
        tuner.beginReferenceGesture();
        tuner.changeReference (options.referenceHz);
        tuner.endReferenceGesture();
        tuner.chooseTonic (options.tonic);

        if (options.scala.has_value() && tuner.setFileTemperament (*options.scala))
            tuner.chooseTemperament (Tuning::fromFile);
        else
            tuner.chooseTemperament (options.temperament);

        processor.prepareToPlay (reader.sampleRate, options.blockSize);

        juce::AudioBuffer<float> block (1, options.blockSize);
        juce::MidiBuffer midi;

        std::printf ("end_sample,pitch_detected,note_number,cents_offset,detected_frequency_hz\n");

        for (juce::int64 position = 0; position < reader.lengthInSamples;)
        {
            // A block never runs past a hop boundary, so that every boundary can wait for the analysis.
            const auto toBoundary = hop - (int) (position % hop);
            const auto length = (int) juce::jmin ((juce::int64) juce::jmin (options.blockSize, toBoundary),
                                                  reader.lengthInSamples - position);

            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 1, length);
            stream.resetCounts();

            if (! reader.read (&view, 0, length, position, true, false))
                return stopShort ("reading " + options.path + " failed after", position, reader.lengthInSamples);

            // Every frame requested has the same size; a short read ends the samples that exist.
            const auto present = stream.delivered < stream.requested && stream.requested > 0
                                     ? (int) (stream.delivered / (stream.requested / length))
                                     : length;

            juce::AudioBuffer<float> played (block.getArrayOfWritePointers(), 1, present);
            processor.processBlock (played, midi);
            position += present;

            if (present > 0 && position % hop == 0)
            {
                // Every hop's reading, once the analysis has published it.
                processor.waitUntilAnalysed();
                printReading (position, tuner);
            }

            if (present < length)
                return stopShort (options.path + " holds", position, reader.lengthInSamples);
        }

        std::fflush (stdout);
        return 0;
    }
}

int main (int argc, char* argv[])
{
#if JUCE_WINDOWS
    // The same bytes on every system: lines end in a bare line feed.
    _setmode (_fileno (stdout), _O_BINARY);
#endif

    Options options;

    if (const auto error = parseArguments (commandLineArguments (argc, argv), options); error.isNotEmpty())
        return fail (error);

    if (options.helpWanted)
    {
        std::fputs (usage, stdout);
        return 0;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.path);

    if (file.isDirectory())
        return fail (options.path + " is a folder, not an audio file");

    if (! file.existsAsFile())
        return fail ("cannot find the file " + options.path);

    auto fileStream = std::make_unique<juce::FileInputStream> (file);

    if (! fileStream->openedOk())
        return fail ("cannot open " + options.path + ": " + fileStream->getStatus().getErrorMessage());

    auto counted = std::make_unique<CountingStream> (std::move (fileStream));
    auto& stream = *counted;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (counted)));

    if (reader == nullptr)
        return fail (options.path + " is not an audio file that can be read (WAV or AIFF)");

    if (reader->numChannels == 0)
        return fail (options.path + " has no audio channels");

    // Both formats count channels in 16 bits, which the framework widens
    // with their sign: the file's own figure is the low 16 bits.
    if (reader->numChannels > mostChannels)
        return fail (options.path + " claims " + juce::String ((juce::uint16) reader->numChannels) + " channels; at most "
                     + juce::String (mostChannels) + " can be read");

    if (std::find (std::begin (readableSampleBits), std::end (readableSampleBits), reader->bitsPerSample) == std::end (readableSampleBits))
        return fail (options.path + " holds " + juce::String (reader->bitsPerSample) + "-bit samples; only 8-, 16-, 24- and 32-bit samples can be read");

    if (! (reader->sampleRate > 0.0))
        return fail (options.path + " has no valid sample rate");

    if (const auto why = whySamplesCannotBeRead (file, reader->lengthInSamples == 0); why.isNotEmpty())
        return fail (options.path + " " + why);

    // AIFF counts its frames in 32 bits, which the framework reads with their
    // sign: a count of 2^31 or more comes out negative. The file announces
    // the count itself; the samples it really holds are analysed, as for any
    // file that holds fewer than its header says.
    if (reader->lengthInSamples < 0)
        reader->lengthInSamples = (juce::int64) (juce::uint32) reader->lengthInSamples;

    return analyse (*reader, stream, options);
}
