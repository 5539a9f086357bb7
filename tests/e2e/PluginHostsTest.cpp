#include "Harness.h"

#include "ui/TunerFace.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace e2e;

// The plug-ins as they are built, in real hosts: what LV2's tools read from
// the bundle, what the binaries show a host, and the LV2 plug-in in jalv on a
// JACK server, without a window and in jalv's own window.

namespace
{
    constexpr auto lv2Bundle = QUORVANE_LV2_BUNDLE;
    constexpr auto lv2Binary = QUORVANE_LV2_BINARY;
    constexpr auto vst3Binary = QUORVANE_VST3_BINARY;
    constexpr auto lv2Uri = QUORVANE_LV2_URI;
    constexpr auto clientName = "quorvane-in-jalv";
    constexpr float toneAmplitude = 0.5f;

    std::map<std::string, std::string> lv2Path()
    {
        return { { "LV2_PATH", juce::File (lv2Bundle).getParentDirectory().getFullPathName().toStdString() } };
    }

    // The symbols a binary offers to whoever loads it.
    juce::StringArray exportedSymbols (const std::string& binary)
    {
        juce::StringArray symbols;

        for (const auto& line : juce::StringArray::fromLines (runCommand ({ "readelf", "--dyn-syms", "-W", binary })))
        {
            auto fields = juce::StringArray::fromTokens (line, " ", {});
            fields.removeEmptyStrings();

            // Num: Value Size Type Bind Vis Ndx Name
            const auto isEntry = fields.size() >= 8 && fields[0].endsWithChar (':') && fields[0].dropLastCharacters (1).containsOnly ("0123456789");

            if (isEntry && fields[4] != "LOCAL" && fields[6] != "UND")
                symbols.add (fields[4] + " " + fields[7]);
        }

        symbols.sort (false);
        return symbols;
    }

    // jalv reads commands from its standard input and ends when it closes:
    // the test holds it open for as long as jalv runs.
    class Jalv final
    {
    public:
        Jalv (const TestBench& bench, const char* program, const juce::File& log)
        {
            if (pipe (input) != 0)
                input[0] = input[1] = -1;

            auto environment = lv2Path();
            environment["DISPLAY"] = bench.display();
            process = std::make_unique<Process> (std::vector<std::string> { program, "-x", "-n", clientName, lv2Uri }, environment, log.getFullPathName().toStdString(), -1, input[0]);
        }

        ~Jalv()
        {
            process = nullptr;

            for (auto fd : input)
                if (fd >= 0)
                    close (fd);
        }

        Process& getProcess() { return *process; }

        bool waitForPorts() const
        {
            return waitUntil ([] { return runCommand ({ "jack_lsp" }).find (std::string (clientName) + ":audio_out_1") != std::string::npos; });
        }

    private:
        int input[2] { -1, -1 };
        std::unique_ptr<Process> process;
    };

    std::string port (const char* name)
    {
        return std::string (clientName) + ":" + name;
    }

    int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }
}

TEST (PluginBinaries, ExportOnlyTheirEntryPoints)
{
    EXPECT_EQ (exportedSymbols (vst3Binary).joinIntoString (", "), "GLOBAL GetPluginFactory, GLOBAL ModuleEntry, GLOBAL ModuleExit");
    EXPECT_EQ (exportedSymbols (lv2Binary).joinIntoString (", "), "GLOBAL lv2_descriptor, GLOBAL lv2ui_descriptor");
}

TEST (Lv2Bundle, IsListedWithItsMakerPortsAndPresetAndEveryFileParses)
{
    const auto info = runCommandWithStatus ({ "env", "LV2_PATH=" + lv2Path().at ("LV2_PATH"), "lv2info", lv2Uri });
    ASSERT_EQ (info.exitCode, 0) << info.output;

    for (const auto* expected : { "Name:              Quorvane", "Class:             Plugin", "Author:            Quorvane", "Symbol:      audio_in_1", "Symbol:      audio_out_1", "Name:        Audio In 1", "Name:        Audio Out 1", "Default" })
        EXPECT_NE (info.output.find (expected), std::string::npos) << expected << "\n"
                                                                   << info.output;

    EXPECT_EQ (info.output.find ("Author Email"), std::string::npos) << "no e-mail, rather than the bundle's own file";
    EXPECT_EQ (info.output.find ("Author Homepage"), std::string::npos);

    const auto files = juce::File (lv2Bundle).findChildFiles (juce::File::findFiles, false, "*.ttl");
    EXPECT_EQ (files.size(), 3);

    for (const auto& file : files)
    {
        const auto parsed = runCommandWithStatus ({ "sordi", juce::URL (file).toString (false).toStdString() });
        EXPECT_EQ (parsed.exitCode, 0) << file.getFileName() << ": " << parsed.output;
    }
}

//==============================================================================
class PluginInJalv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("jalv");
        folder.createDirectory();
        probe.setTone (440.0f, toneAmplitude);
    }

    void TearDown() override { folder.deleteRecursively(); }

    TestBench bench;
    JackProbe probe;
    juce::File folder;
};

// A tone into the plug-in's input comes out of its output unchanged.
TEST_F (PluginInJalv, PassesTheToneThroughUnchanged)
{
    Jalv jalv (bench, "jalv", folder.getChildFile ("jalv.log"));
    ASSERT_TRUE (jalv.waitForPorts()) << folder.getChildFile ("jalv.log").loadFileAsString();

    ASSERT_EQ (runCommandWithStatus ({ "jack_connect", std::string (JackProbe::toneClientName) + ":out", port ("audio_in_1") }).exitCode, 0);
    ASSERT_TRUE (waitUntil ([&] { return probe.connectMeterTo (port ("audio_out_1")); }));

    const auto recording = probe.record (TestBench::sampleRate / 2);
    EXPECT_NEAR (JackProbe::rms (recording.received), toneAmplitude / std::sqrt (2.0f), 0.01f);
    EXPECT_EQ (JackProbe::bestMatchError (recording, 4 * TestBench::periodSize), 0.0f);
    EXPECT_TRUE (jalv.getProcess().isRunning());
}

// In jalv's window, the plug-in's face shows the tone's note: a green bead
// over the centre of the meter.
TEST_F (PluginInJalv, ShowsTheTonesNoteInTheHostsWindow)
{
    Jalv jalv (bench, "jalv.gtk3", folder.getChildFile ("jalv.log"));
    ASSERT_TRUE (jalv.waitForPorts()) << folder.getChildFile ("jalv.log").loadFileAsString();
    ASSERT_EQ (runCommandWithStatus ({ "jack_connect", std::string (JackProbe::toneClientName) + ":out", port ("audio_in_1") }).exitCode, 0);

    // The face is the 440 × 350 window that jalv's window holds.
    std::string face;

    ASSERT_TRUE (waitUntil ([&] {
        const auto windows = juce::StringArray::fromTokens (runCommand ({ "xdotool", "search", "--name", "^Quorvane$" }), true);

        for (const auto& window : windows)
            for (const auto& line : juce::StringArray::fromLines (runCommand ({ "xwininfo", "-tree", "-id", window.toStdString() })))
                if (line.contains ("(has no name): ()  440x350"))
                    face = line.trim().upToFirstOccurrenceOf (" ", false, false).toStdString();

        return ! face.empty();
    })) << "no face in jalv's window";

    const auto bead = TunerFace::beadCentre (TunerFace::meterPosition (0.0f), 440);
    const auto shot = screenshotFolder().getChildFile ("lv2-in-jalv-a440.png");
    juce::Image image;

    const auto inTune = [&] {
        runCommand ({ "import", "-window", face, shot.getFullPathName().toStdString() });
        image = juce::ImageFileFormat::loadFrom (shot);
        return image.isValid() && distance (image.getPixelAt ((int) bead.x, (int) bead.y), juce::Colour (TunerFace::green)) < 12;
    };

    EXPECT_TRUE (waitUntil (inTune)) << "a green bead over the centre, in " << shot.getFullPathName();
}
