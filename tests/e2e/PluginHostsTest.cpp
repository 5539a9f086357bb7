#include "FaceShots.h"
#include "Harness.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "ui/TunerFace.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <tuple>

#include <fcntl.h>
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
    constexpr auto jalvClient = "quorvane-in-jalv";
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

    // A host program on the test bench, its JACK client named 'client'.
    // Hosts read commands from their standard input and end when it closes:
    // the test holds it open for as long as the host runs. Only the host
    // holds the reading end (the pipe is closed on exec in every other
    // program the test starts), so closing the writing end ends the host.
    class HostProgram final
    {
    public:
        HostProgram (const TestBench& bench, const std::vector<std::string>& args, std::string jackClient, juce::File logFile, const std::map<std::string, std::string>& moreEnvironment = {})
            : client (std::move (jackClient))
            , log (std::move (logFile))
        {
            if (pipe2 (input, O_CLOEXEC) != 0)
                input[0] = input[1] = -1;

            auto environment = lv2Path();
            environment["DISPLAY"] = bench.display();
            environment.insert (moreEnvironment.begin(), moreEnvironment.end());
            process = std::make_unique<Process> (args, environment, log.getFullPathName().toStdString(), -1, input[0]);
            closeEnd (input[0]);
        }

        ~HostProgram()
        {
            closeEnd (input[1]);
            process = nullptr;
        }

        // Closes the host's input, as a session ends, and gives its exit status.
        std::optional<int> end()
        {
            closeEnd (input[1]);
            return process->waitForExit (Milliseconds (15000));
        }

        Process& getProcess() { return *process; }

        std::string port (const std::string& name) const
        {
            return client + ":" + name;
        }

        void send (const std::string& command)
        {
            const auto line = command + "\n";
            EXPECT_EQ (write (input[1], line.data(), line.size()), (ssize_t) line.size());
        }

        // What the host wrote so far.
        juce::String output() const
        {
            return log.loadFileAsString();
        }

        // How many times the host wrote this line.
        int count (const juce::String& line) const
        {
            const auto lines = juce::StringArray::fromLines (output());
            return (int) std::count (lines.begin(), lines.end(), line);
        }

    private:
        static void closeEnd (int& fd)
        {
            if (fd >= 0)
                close (fd);

            fd = -1;
        }

        std::string client;
        juce::File log;
        int input[2] { -1, -1 };
        std::unique_ptr<Process> process;
    };

    // The plug-in's face: the window of the editor's size innermost in the
    // host's window of the given name, and that host window.
    struct FaceInHost
    {
        std::string host, face;
    };

    constexpr EditorSize firstSize { VelkaroAudioProcessorEditor::faceWidth, VelkaroAudioProcessorEditor::faceHeight };

    FaceInHost findFaceInHost (const std::string& hostWindowName, EditorSize size = firstSize)
    {
        const auto geometry = "()  " + std::to_string (size.width) + "x" + std::to_string (size.height) + "+";
        FaceInHost found;

        waitUntil ([&] {
            const auto windows = juce::StringArray::fromTokens (runCommand ({ "xdotool", "search", "--name", hostWindowName }), true);

            for (const auto& window : windows)
                for (const auto& line : juce::StringArray::fromLines (runCommand ({ "xwininfo", "-tree", "-id", window.toStdString() })))
                    if (line.contains (geometry))
                        found = { window.toStdString(), line.trim().upToFirstOccurrenceOf (" ", false, false).toStdString() };

            return ! found.face.empty();
        });

        return found;
    }

    std::string findFace (const std::string& hostWindowName, EditorSize size = firstSize)
    {
        return findFaceInHost (hostWindowName, size).face;
    }

    // A window's size as the X server has it; none once it is gone.
    std::optional<EditorSize> sizeOf (const std::string& window)
    {
        EditorSize size;

        for (const auto& line : juce::StringArray::fromLines (runCommand ({ "xwininfo", "-id", window })))
        {
            if (line.trim().startsWith ("Width:"))
                size.width = line.fromFirstOccurrenceOf (":", false, false).getIntValue();
            else if (line.trim().startsWith ("Height:"))
                size.height = line.fromFirstOccurrenceOf (":", false, false).getIntValue();
        }

        return size.width > 0 && size.height > 0 ? std::optional<EditorSize> (size) : std::nullopt;
    }

    bool inTheFacesProportions (EditorSize size)
    {
        // A pixel either way, as the sides are rounded.
        const auto height = (double) size.width * firstSize.height / firstSize.width;
        return std::abs (height - size.height) <= 1.0;
    }

    // The person drags the face's corner (which the editor draws where it
    // ends) so far, in a few moves, as a hand does.
    void dragTheCorner (const std::string& face, EditorSize from, juce::Point<int> by)
    {
        static constexpr int inTheCorner = 6;
        static constexpr int moves = 10;

        runCommand ({ "xdotool", "mousemove", "--window", face, std::to_string (from.width - inTheCorner), std::to_string (from.height - inTheCorner), "mousedown", "1" });

        for (int i = 0; i < moves; ++i)
            runCommand ({ "xdotool", "mousemove_relative", "--", std::to_string (by.x / moves), std::to_string (by.y / moves) });

        runCommand ({ "xdotool", "mouseup", "1" });
    }

    // The bytes of the plug-in's own state for a session of 440 Hz, not
    // muted, in the default tuning, with an editor of this size.
    juce::MemoryBlock stateWithTheSize (EditorSize size)
    {
        VelkaroAudioProcessor processor;
        processor.setEditorSize (size);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }
}

TEST (PluginBinaries, ExportOnlyTheirEntryPoints)
{
    EXPECT_EQ (exportedSymbols (vst3Binary).joinIntoString (", "), "GLOBAL GetPluginFactory, GLOBAL ModuleEntry, GLOBAL ModuleExit");
    EXPECT_EQ (exportedSymbols (lv2Binary).joinIntoString (", "), "GLOBAL lv2_descriptor, GLOBAL lv2ui_descriptor");
}

// The plug-ins carry the tuner only, none of the program's shell: its
// settings file, its single instance, its device watch, its window.
TEST (PluginBinaries, CarryNoneOfTheProgramsShell)
{
    const auto shellIn = [] (const std::string& binary) {
        const juce::StringArray shell { "SettingsStore::", "StoredState", "InstanceChannel::", "TunerDeviceManager::", "idleOnTheMessageLoop", "QuitSignals::", "PluginHolder::", "MainWindow::", "QuorvaneStandaloneApp::", "WindowPlacement" };
        const juce::String symbols (runCommand ({ "nm", "-C", "--defined-only", binary }));
        juce::StringArray found;

        for (const auto& name : shell)
            if (symbols.contains (name))
                found.add (name);

        return found.joinIntoString (" ");
    };

    EXPECT_EQ (shellIn (QUORVANE_APP_PATH), "SettingsStore:: StoredState InstanceChannel:: TunerDeviceManager:: idleOnTheMessageLoop QuitSignals:: PluginHolder:: MainWindow:: QuorvaneStandaloneApp:: WindowPlacement")
        << "the program itself has all of it";
    EXPECT_EQ (shellIn (vst3Binary), "");
    EXPECT_EQ (shellIn (lv2Binary), "");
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

    // The two parameters are control ports, which every host shows and keeps:
    // the reference in whole hertz from 410 to 480, the mute a switch.
    const auto port = [&] (const std::string& symbol) {
        const auto at = info.output.find ("Symbol:      " + symbol + "\n");
        const auto start = info.output.rfind ("\tPort ", at);
        return at == std::string::npos ? std::string() : info.output.substr (start, info.output.find ("\n\n", at) - start);
    };

    for (const auto& [symbol, expected] : std::vector<std::pair<std::string, std::string>> {
             { "reference", "http://lv2plug.in/ns/lv2core#InputPort" },
             { "reference", "http://lv2plug.in/ns/lv2core#ControlPort" },
             { "reference", "Name:        Reference" },
             { "reference", "Minimum:     410.000000" },
             { "reference", "Maximum:     480.000000" },
             { "reference", "Default:     440.000000" },
             { "reference", "Properties:  http://lv2plug.in/ns/lv2core#integer" },
             { "mute", "http://lv2plug.in/ns/lv2core#ControlPort" },
             { "mute", "Name:        Mute" },
             { "mute", "Default:     0.000000" },
             { "mute", "http://lv2plug.in/ns/lv2core#toggled" },
             { "mute", "1 = \"On\"" } })
        EXPECT_NE (port (symbol).find (expected), std::string::npos) << symbol << ": " << expected << "\n"
                                                                     << info.output;

    const auto triples = runCommand ({ "sordi", juce::URL (juce::File (lv2Bundle).getChildFile ("dsp.ttl")).toString (false).toStdString() });
    EXPECT_NE (triples.find ("<http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#hz>"), std::string::npos) << triples;
    EXPECT_EQ (triples.find ("http://lv2plug.in/ns/ext/patch#writable"), std::string::npos) << "no patch properties beside the ports\n"
                                                                                            << triples;
}

//==============================================================================
// A tone source and a meter on the test bench's JACK server, and a folder for the host's log.
class PluginOnTheBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("host");
        folder.createDirectory();
        probe.setTone (440.0f, toneAmplitude);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Until the host has registered this port.
    bool waitForPort (const HostProgram& host, const std::string& name)
    {
        return waitUntil ([&] { return probe.hasPort (host.port (name)); });
    }

    // Tone into the host's input port, its output port into the meter. A
    // host's ports can be seen before its client is active, and JACK connects
    // only the ports of active clients: both are tried until they are
    // connected (a try that connected but was answered late counts).
    void connect (const HostProgram& host, const std::string& in, const std::string& out)
    {
        ASSERT_TRUE (waitForPort (host, in)) << host.port (in) << " is not there\n"
                                             << whatJackAndTheHostShow (host);
        ASSERT_TRUE (waitUntil ([&] { return probe.connectToneTo (host.port (in)); })) << "the tone to " << host.port (in) << "\n"
                                                                                       << whatJackAndTheHostShow (host);
        ASSERT_TRUE (waitUntil ([&] { return probe.connectMeterTo (host.port (out)); })) << host.port (out) << " to the meter\n"
                                                                                         << whatJackAndTheHostShow (host);
    }

    // For a failure's message: the server's ports and connections, and what the host wrote.
    static std::string whatJackAndTheHostShow (const HostProgram& host)
    {
        return runCommand ({ "jack_lsp", "-c" }) + host.output().toStdString();
    }

    void expectTheToneUnchanged()
    {
        const auto recording = probe.record (TestBench::sampleRate / 2);
        EXPECT_NEAR (JackProbe::rms (recording.received), toneAmplitude / std::sqrt (2.0f), 0.01f);
        EXPECT_EQ (JackProbe::bestMatchError (recording, 4 * TestBench::periodSize), 0.0f);
    }

    bool silent()
    {
        return JackProbe::peak (probe.record (TestBench::sampleRate / 4).received) == 0.0f;
    }

    // The face shows the tone's note: a bead on the meter where the tone's
    // cents put it, in their colour (green over the centre for a tone in tune).
    bool showsTheNote (const std::string& face, const juce::File& shot, float cents = 0.0f)
    {
        const auto bead = TunerFace::beadCentre (TunerFace::meterPosition (cents), VelkaroAudioProcessorEditor::faceWidth);
        const auto colour = TunerFace::needleColour (std::abs (cents));

        return waitUntil ([&] {
            const auto image = photograph (face, shot);
            return image.isValid() && distance (image.getPixelAt ((int) bead.x, (int) bead.y), colour) < 12;
        });
    }

    juce::File log() const { return folder.getChildFile ("host.log"); }

    // Clicks the reference's value and waits for the field.
    static void openTheField (const std::string& face, const juce::File& shot)
    {
        const auto control = referenceControlAt (ReferenceRange::defaultHz);
        const auto value = (control.box + control.bounds.getPosition()).getCentre();
        runCommand ({ "xdotool", "mousemove", "--window", face, std::to_string (value.x), std::to_string (value.y), "click", "1" });
        ASSERT_TRUE (waitUntil ([&] { return showsReferenceField (photograph (face, shot)); })) << "the field opens in " << shot.getFullPathName();
    }

    // Clicks the reference's value, waits for the field, and types into it.
    static void typeTheReference (const std::string& face, const std::string& text, const juce::File& shot)
    {
        openTheField (face, shot);
        runCommand ({ "xdotool", "type", "--delay", "50", text });
        runCommand ({ "xdotool", "key", "Return" });
    }

    // The window that holds the X server's keyboard, as a number (none, or
    // the pointer's window, when nobody holds it).
    static unsigned long keyboardHolder()
    {
        return std::strtoul (runCommand ({ "xdotool", "getwindowfocus" }).c_str(), nullptr, 10);
    }

    static unsigned long windowNumber (const std::string& window)
    {
        return std::strtoul (window.c_str(), nullptr, 0);
    }

    // Presses of keys with the pointer over the face, where the X server
    // gives the keys to the face's window unless another window holds them.
    // Presses further apart than a keyboard's repeats are changes of their own.
    static void keyOverTheFace (const std::string& face, const std::vector<std::string>& keys)
    {
        constexpr auto apartMs = ReferenceDragControl::releaseGraceMs * 2;
        runCommand ({ "xdotool", "mousemove", "--window", face, "200", "100" });
        auto args = std::vector<std::string> { "xdotool", "key", "--delay", std::to_string (apartMs) };
        args.insert (args.end(), keys.begin(), keys.end());
        runCommand (args);
    }

    // A440 against an A of 442 Hz: 1200 log2 (440/442) cents.
    static constexpr float centsAt442 = -7.85f;

    // Clicks MUTE in the face: the output falls silent and the button shows as on.
    void clickMute (const std::string& face, const juce::File& shot)
    {
        const auto mute = muteButtonLook();
        EXPECT_FALSE (showsAsOn (photograph (face, shot), mute));

        const auto centre = mute.bounds.getCentre();
        runCommand ({ "xdotool", "mousemove", "--window", face, std::to_string (centre.x), std::to_string (centre.y), "click", "1" });
        EXPECT_TRUE (waitUntil ([&] { return silent(); })) << "MUTE silences the output";
        EXPECT_TRUE (waitUntil ([&] { return showsAsOn (photograph (face, shot), mute); })) << "MUTE shows as on in " << shot.getFullPathName();
    }

    TestBench bench;
    JackProbe probe;
    juce::File folder;
};

class PluginInJalv : public PluginOnTheBench
{
protected:
    static constexpr auto in = "audio_in_1";
    static constexpr auto out = "audio_out_1";

    std::vector<std::string> jalv (const char* program) const { return { program, "-x", "-n", jalvClient, lv2Uri }; }

    // jalv.gtk3 loading a session whose plug-in state is these bytes, in
    // the framework's base 64, as jalv saves it.
    std::vector<std::string> jalvLoading (const juce::MemoryBlock& state) const
    {
        const auto session = folder.getChildFile ("session");
        session.createDirectory();
        session.getChildFile ("state.ttl")
            .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                              "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                              + juce::String (lv2Uri) + "> ;\n\tstate:state [\n\t\t<" + lv2Uri + ":StateString> \""
                              + state.toBase64Encoding() + "\"\n\t] .\n");

        auto args = jalv ("jalv.gtk3");
        args.insert (args.end() - 1, { "-l", session.getFullPathName().toStdString() });
        return args;
    }
};

// A tone into the plug-in's input comes out of its output unchanged.
TEST_F (PluginInJalv, PassesTheToneThroughUnchanged)
{
    HostProgram host (bench, jalv ("jalv"), jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    expectTheToneUnchanged();
    EXPECT_TRUE (host.getProcess().isRunning());
    EXPECT_EQ (host.end(), 0) << "jalv ends when its input closes\n"
                              << host.output();
}

// Tuning a tone with no editor, the plug-in's threads sleep between their
// work: the audio thread wakes once a block and the analysis once a hop, and
// every other thread of the host together (the framework's message thread
// among them, which used to look at its queue every millisecond, a thousand
// times a second) hardly at all.
TEST_F (PluginInJalv, ItsOtherThreadsSleepWhileItTunes)
{
    static constexpr auto measuredMs = 2000;
    static constexpr auto mostOtherWakeupsPerSecond = 25;

    HostProgram host (bench, jalv ("jalv"), jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);
    ASSERT_TRUE (waitUntil ([&] { return ! silent(); })) << "the tone comes through the plug-in";

    // Each thread's name and how often it has slept and been woken so far.
    // A switch forced on a thread that was running (by the machine's other
    // work) is no wakeup of its own, and is not counted.
    const auto threads = [pid = host.getProcess().pid()] {
        std::map<std::string, std::pair<juce::String, juce::int64>> found;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            juce::int64 switches = 0;

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            found[task.getFileName().toStdString()] = { task.getChildFile ("comm").loadFileAsString().trim(), switches };
        }

        return found;
    };

    const auto before = threads();
    juce::Thread::sleep (measuredMs);
    const auto after = threads();

    // The audio thread is the one that wakes about once a block.
    const auto blocks = (juce::int64) TestBench::sampleRate * measuredMs / 1000 / TestBench::periodSize;
    std::map<std::string, juce::int64> woken;
    juce::String report;

    for (const auto& [id, thread] : after)
    {
        const auto count = thread.second - (before.count (id) != 0 ? before.at (id).second : 0);
        report << thread.first << " (" << juce::String (id) << "): " << juce::String (count) << "\n";

        if (thread.first != "pitch analysis")
            woken[id] = count;
    }

    ASSERT_FALSE (woken.empty());
    const auto audioThread = std::min_element (woken.begin(), woken.end(), [blocks] (const auto& a, const auto& b) { return std::abs (a.second - blocks) < std::abs (b.second - blocks); });
    const auto otherWakeups = std::accumulate (woken.begin(), woken.end(), (juce::int64) 0, [] (juce::int64 sum, const auto& thread) { return sum + thread.second; })
                              - audioThread->second;
    EXPECT_LT (otherWakeups, mostOtherWakeupsPerSecond * measuredMs / 1000) << "besides the audio thread (" << audioThread->first << ")\n"
                                                                            << report;

    EXPECT_EQ (host.end(), 0) << host.output();
}

// In jalv's window, the plug-in's face shows the tone's note, and its MUTE silences the output.
TEST_F (PluginInJalv, ShowsTheTonesNoteAndItsMuteSilencesTheOutput)
{
    HostProgram host (bench, jalv ("jalv.gtk3"), jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    const auto face = findFace ("^Quorvane$");
    ASSERT_FALSE (face.empty()) << "no face in jalv's window";

    const auto shot = screenshotFolder().getChildFile ("lv2-in-jalv-a440.png");
    EXPECT_TRUE (showsTheNote (face, shot)) << "a green bead over the centre, in " << shot.getFullPathName();
    clickMute (face, screenshotFolder().getChildFile ("lv2-in-jalv-muted.png"));

    // The click took no keyboard: Space, pressed away from the face, is not
    // the plug-in's. A Tab into the face takes the keyboard, as the person
    // asked; once its Up shows, a Space that had reached the face before it
    // would have shown too, and MUTE is still on.
    EXPECT_NE (keyboardHolder(), windowNumber (face)) << "the click on MUTE took the host's keyboard";
    runCommand ({ "xdotool", "mousemove", "1000", "700", "key", "space" });
    keyOverTheFace (face, { "Tab", "Up" });
    const auto stepped = screenshotFolder().getChildFile ("lv2-in-jalv-tab-up.png");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, stepped), referenceControlAt (441.0f)); })) << stepped.getFullPathName();
    EXPECT_EQ (keyboardHolder(), windowNumber (face));
    EXPECT_TRUE (showsAsOn (photograph (face, stepped), muteButtonLook())) << "Space pressed MUTE";
    EXPECT_TRUE (silent());

    // jalv's window keeps running without its input; Control-C ends it in order.
    host.getProcess().signal (SIGINT);
    EXPECT_EQ (host.end(), 0) << host.output();
}

// The README's picture of the plug-in in a host: jalv's whole window, its
// face tuning the tone. With QUORVANE_DRAW_PICTURES set (make pictures) it
// goes to docs/pictures/, where DocsPictures.ShowTheFaceInTheHostAsTheEditorDrawsIt
// checks the face in it against the editor's drawing.
TEST_F (PluginInJalv, IsPicturedForTheReadme)
{
    // With jalv's menu, which the other tests leave out.
    HostProgram host (bench, { "jalv.gtk3", "-x", "--jack-name", jalvClient, lv2Uri }, jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    // The pointer away from the face, which would light what it hovers.
    runCommand ({ "xdotool", "mousemove", "1000", "700" });
    const auto found = findFaceInHost ("^Quorvane$");
    ASSERT_FALSE (found.face.empty()) << "no face in jalv's window";
    ASSERT_NE (found.host, found.face);
    EXPECT_TRUE (showsTheNote (found.face, screenshotFolder().getChildFile ("lv2-in-jalv-for-the-readme-face.png")));

    const auto shot = screenshotFolder().getChildFile ("lv2-in-jalv-for-the-readme.png");
    const auto picture = photograph (found.host, shot);
    ASSERT_TRUE (picture.isValid()) << shot.getFullPathName();
    EXPECT_GT (picture.getHeight(), VelkaroAudioProcessorEditor::faceHeight) << "jalv's window holds more than the face";

    if (juce::SystemStats::getEnvironmentVariable ("QUORVANE_DRAW_PICTURES", {}).isNotEmpty())
    {
        // Written again by the framework, without the dates the screenshot tool puts in.
        const auto committed = juce::File (QUORVANE_SOURCE_DIR).getChildFile ("docs/pictures/plugin-in-jalv.png");
        committed.deleteFile();
        juce::FileOutputStream stream (committed);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, stream)) << committed.getFullPathName();
    }

    host.getProcess().signal (SIGINT);
    EXPECT_EQ (host.end(), 0) << host.output();
}

// A session saved by an earlier Quorvane, which kept the reference and the
// mute as its state alone, loads in jalv with both: the face shows 415 Hz and
// MUTE on, and the output is silent.
TEST_F (PluginInJalv, LoadsASessionOfAnEarlierVersion)
{
    // What jalv saves: the plug-in's state, its five bytes in the
    // framework's base 64 (415 Hz as a little-endian float, then muted).
    const juce::uint8 earlier[] = { 0x00, 0x80, 0xcf, 0x43, 0x01 };
    HostProgram host (bench, jalvLoading (juce::MemoryBlock (earlier, sizeof (earlier))), jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    const auto face = findFace ("^Quorvane$");
    ASSERT_FALSE (face.empty()) << "no face in jalv's window";
    const auto shot = screenshotFolder().getChildFile ("lv2-in-jalv-earlier-session.png");
    const auto at415 = referenceControlAt (415.0f);
    const auto mute = muteButtonLook();
    EXPECT_TRUE (waitUntil ([&] {
        const auto image = photograph (face, shot);
        return showsReference (image, at415) && showsAsOn (image, mute) && showsCaption (image, {});
    })) << "415 Hz and MUTE on, in equal temperament at concert pitch, in "
        << shot.getFullPathName() << "\n"
        << host.output();
    EXPECT_TRUE (silent());

    host.getProcess().signal (SIGINT);
    EXPECT_EQ (host.end(), 0) << host.output();
}

// In jalv's window the face opens at the size its session keeps; a drag of
// its corner grows it in its proportions, and jalv's window with it; jalv's
// window made wider (jalv sizes the plug-in's window without asking it)
// leaves the face whole, in the middle.
TEST_F (PluginInJalv, OpensAtItsSessionsSizeAndResizesWithItsWindow)
{
    constexpr EditorSize kept { 640, 509 };
    HostProgram host (bench, jalvLoading (stateWithTheSize (kept)), jalvClient, log());
    runCommand ({ "xdotool", "mousemove", "1000", "700" });
    const auto found = findFaceInHost ("^Quorvane$", kept);
    ASSERT_FALSE (found.face.empty()) << "no face of the session's size in jalv's window\n"
                                      << host.output();
    const auto opened = screenshotFolder().getChildFile ("lv2-in-jalv-session-size.png");
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (found.face, opened), kept); })) << opened.getFullPathName();

    dragTheCorner (found.face, kept, { 100, 60 });
    std::optional<EditorSize> dragged;
    EXPECT_TRUE (waitUntil ([&] {
        dragged = sizeOf (found.face);
        return dragged.has_value() && dragged->width > kept.width && inTheFacesProportions (*dragged) && sizeOf (found.host) == dragged;
    })) << "the face grows in its proportions, and jalv's window with it";
    ASSERT_TRUE (dragged.has_value());
    runCommand ({ "xdotool", "mousemove", "1000", "700" });
    const auto grown = screenshotFolder().getChildFile ("lv2-in-jalv-corner-dragged.png");
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (found.face, grown), *dragged); })) << grown.getFullPathName();

    const EditorSize wider { dragged->width + 200, dragged->height };
    runCommand ({ "xdotool", "windowsize", found.host, std::to_string (wider.width), std::to_string (wider.height) });
    const auto widened = screenshotFolder().getChildFile ("lv2-in-jalv-window-wider.png");
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (found.face, widened), wider); }))
        << "the face whole in the middle of jalv's wider window, in " << widened.getFullPathName();

    host.getProcess().signal (SIGINT);
    EXPECT_EQ (host.end(), 0) << host.output();
}

// In jalv's window the reference can be typed: a click on its value opens the
// field, which takes the keyboard from GTK's window, steps with Up as a spin
// box does, and gives the keyboard back as it closes; the value typed reaches
// the processor (the tone's cents follow it); after a Tab into the face the
// keys step it.
TEST_F (PluginInJalv, TakesATypedReference)
{
    HostProgram host (bench, jalv ("jalv.gtk3"), jalvClient, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    const auto face = findFace ("^Quorvane$");
    ASSERT_FALSE (face.empty()) << "no face in jalv's window";
    EXPECT_TRUE (showsTheNote (face, screenshotFolder().getChildFile ("lv2-in-jalv-before-typing.png")));

    // A click on the value and Up: 441, taken with Enter.
    openTheField (face, screenshotFolder().getChildFile ("lv2-in-jalv-field-for-up.png"));
    runCommand ({ "xdotool", "key", "--delay", "100", "Up", "Return" });
    const auto up = screenshotFolder().getChildFile ("lv2-in-jalv-field-up-441.png");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, up), referenceControlAt (441.0f)); })) << up.getFullPathName();

    typeTheReference (face, "442", screenshotFolder().getChildFile ("lv2-in-jalv-field.png"));
    const auto typed = screenshotFolder().getChildFile ("lv2-in-jalv-typed-442.png");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, typed), referenceControlAt (442.0f)); })) << typed.getFullPathName();
    EXPECT_TRUE (showsTheNote (face, typed, centsAt442)) << "the processor tunes to 442 Hz";
    EXPECT_NE (keyboardHolder(), windowNumber (face)) << "the closed field gave the keyboard back";

    // Up without a Tab into the face is not the plug-in's (a step the face
    // took would show within a moment); after one, it steps.
    constexpr int aMomentMs = 300;
    keyOverTheFace (face, { "Up" });
    juce::Thread::sleep (aMomentMs);
    EXPECT_TRUE (showsReference (photograph (face, typed), referenceControlAt (442.0f)));
    keyOverTheFace (face, { "Tab", "Up" });
    const auto stepped = screenshotFolder().getChildFile ("lv2-in-jalv-up.png");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, stepped), referenceControlAt (443.0f)); })) << stepped.getFullPathName();

    host.getProcess().signal (SIGINT);
    EXPECT_EQ (host.end(), 0) << host.output();
}

//==============================================================================
// Our test host as a workstation on the JACK server, with the VST3 plug-in's
// editor in its window. (JUCE's LV2 host shows the LV2 plug-in's editor only
// now and then here: it leaves the window that holds it at 1 × 1 pixels.
// jalv.gtk3 shows that one.)
class PluginInOurWorkstation : public PluginOnTheBench
{
protected:
    static constexpr auto client = "quorvane-host";
    static constexpr auto in = "in_1";
    static constexpr auto out = "out_1";
    static constexpr auto window = "^Quorvane in the test host$";
    static constexpr int editorCycles = 50;

    static juce::File shot (const char* name)
    {
        return screenshotFolder().getChildFile (juce::String ("vst3-in-our-host-") + name + ".png");
    }
};

// The tone comes through unchanged and the face shows its note; MUTE, clicked
// in the editor, silences the output and tells the host that the session
// changed; the session, saved and opened again, keeps the mute; the editor's
// window, closed and opened again and again, still shows the note and the mute.
TEST_F (PluginInOurWorkstation, PlaysShowsMutesAndKeepsItsSession)
{
    HostProgram host (bench, { QUORVANE_HOST_PATH, "--workstation", "VST3" }, client, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);
    expectTheToneUnchanged();

    auto face = findFace (window);
    ASSERT_FALSE (face.empty()) << "no face in our host's window\n"
                                << host.output();
    EXPECT_TRUE (showsTheNote (face, shot ("a440")));

    clickMute (face, shot ("muted"));
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("gesture begins: Mute\nparameter changed: Mute On\ngesture ends: Mute\n"); }))
        << "the host hears the click as one change of its parameter\n"
        << host.output();

    // The click took no keyboard: Space over the host's own title bar is the host's.
    EXPECT_NE (keyboardHolder(), windowNumber (face));
    const auto hostWindow = runCommand ({ "xdotool", "search", "--name", window });
    runCommand ({ "xdotool", "mousemove", "--window", juce::String (hostWindow).trim().toStdString(), "100", "10", "key", "space" });
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("host key: spacebar"); })) << host.output();
    EXPECT_TRUE (silent()) << "MUTE stays on";

    const auto mute = muteButtonLook();
    host.send ("reload");
    ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 2; })) << host.output();
    EXPECT_TRUE (silent()) << "the session opened again keeps the mute";
    face = findFace (window);
    EXPECT_TRUE (waitUntil ([&] { return showsAsOn (photograph (face, shot ("reloaded")), mute); })) << "MUTE shows as on";

    // As a person opens and closes it: each window shown before it is closed.
    for (int i = 1; i <= editorCycles; ++i)
    {
        host.send ("reopen-editor");
        ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 2 + i; })) << host.output();
    }

    face = findFace (window);
    EXPECT_TRUE (showsTheNote (face, shot ("reopened")));
    EXPECT_TRUE (showsAsOn (photograph (face, shot ("reopened")), mute)) << "MUTE shows as on";
    EXPECT_TRUE (silent());
    EXPECT_TRUE (host.getProcess().isRunning());
    EXPECT_EQ (host.end(), 0) << "the workstation closes its session and ends in order\n"
                              << host.output();
}

// The tuner's settings as the host's parameters: listed with their ranges
// and units; set from the host's controls while the editor is open, the face
// follows within a poll (the reference control, the cents of the tone at the
// new reference, MUTE, the tuning's caption) and the output falls silent;
// saved and reloaded, all come back; and a session saved by an earlier
// Quorvane, which kept the two settings as state only, loads with its
// reference and mute, in equal temperament at concert pitch.
TEST_F (PluginInOurWorkstation, FollowsTheHostsParametersAndSessions)
{
    HostProgram host (bench, { QUORVANE_HOST_PATH, "--workstation", "VST3" }, client, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    host.send ("parameters");
    EXPECT_TRUE (waitUntil ([&] { return host.count ("parameter Reference in Hz: 410 to 480, default 440, automatable") == 1; })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return host.count ("parameter Mute in : Off to On, default Off, automatable") == 1; })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return host.count ("parameter Instrument in : C to B, default C, automatable") == 1; })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return host.count ("parameter Temperament in : Equal temperament to From a file, default Equal temperament, automatable") == 1; })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return host.count ("parameter Tonic in : C to B, default C, automatable") == 1; })) << host.output();

    auto face = findFace (window);
    ASSERT_FALSE (face.empty()) << host.output();
    EXPECT_TRUE (showsTheNote (face, shot ("before-parameters")));

    const auto at442 = referenceControlAt (442.0f);
    host.send ("set Reference 442");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, shot ("reference-442")), at442); })) << "the reference control follows the host";
    EXPECT_TRUE (showsTheNote (face, shot ("reference-442"), centsAt442)) << "the cents follow the new reference";

    const auto mute = muteButtonLook();
    host.send ("set Mute On");
    EXPECT_TRUE (waitUntil ([&] { return silent(); })) << "the output falls silent";
    EXPECT_TRUE (waitUntil ([&] { return showsAsOn (photograph (face, shot ("mute-from-host")), mute); })) << "MUTE follows the host";

    // The tuning's three choices from the host's controls: the face says them.
    const TunerFace::Caption tuned { "Bb instrument", "Werckmeister III on D" };
    host.send ("set Instrument Bb");
    host.send ("set Temperament Werckmeister III");
    host.send ("set Tonic D");
    EXPECT_TRUE (waitUntil ([&] { return showsCaption (photograph (face, shot ("tuning-from-host")), tuned); })) << host.output();

    host.send ("reload");
    ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 2; })) << host.output();
    face = findFace (window);
    EXPECT_TRUE (waitUntil ([&] {
        const auto image = photograph (face, shot ("parameters-reloaded"));
        return showsReference (image, at442) && showsAsOn (image, mute) && showsCaption (image, tuned);
    })) << "the session keeps them all";
    EXPECT_TRUE (silent());

    // The five bytes an earlier Quorvane saved: 415 Hz as a little-endian float, not muted.
    host.send ("restore 0080cf4300");
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, shot ("earlier-session")), referenceControlAt (415.0f)); })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return ! silent(); })) << "the earlier session was not muted";
    EXPECT_FALSE (showsAsOn (photograph (face, shot ("earlier-session")), mute));
    EXPECT_TRUE (waitUntil ([&] { return showsCaption (photograph (face, shot ("earlier-session")), {}); })) << "equal temperament at concert pitch";

    EXPECT_EQ (host.end(), 0) << host.output();
}

// In our host's window the reference can be typed and stepped from the
// keyboard: the host hears each as one change of its parameter, the
// processor tunes to it, and the session, saved and opened again, keeps it.
TEST_F (PluginInOurWorkstation, TakesATypedReferenceAndKeepsItInTheSession)
{
    HostProgram host (bench, { QUORVANE_HOST_PATH, "--workstation", "VST3" }, client, log());
    ASSERT_TRUE (waitForPort (host, out)) << host.output();
    connect (host, in, out);

    auto face = findFace (window);
    ASSERT_FALSE (face.empty()) << host.output();
    EXPECT_TRUE (showsTheNote (face, shot ("before-typing")));

    typeTheReference (face, "443,4", shot ("field"));
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("gesture begins: Reference\nparameter changed: Reference 443\ngesture ends: Reference\n"); }))
        << "the host hears the typed value as one change\n"
        << host.output();

    // Each key as one change: the second pressed once the host has heard the first.
    keyOverTheFace (face, { "Tab", "Down" });
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("gesture begins: Reference\nparameter changed: Reference 442\ngesture ends: Reference\n"); }))
        << "a key as one change\n"
        << host.output();
    keyOverTheFace (face, { "Down" });
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("gesture begins: Reference\nparameter changed: Reference 441\ngesture ends: Reference\n"); }))
        << "and the next as another\n"
        << host.output();

    // Up held down for a while, the keyboard repeating it: one change.
    const auto gesturesBefore = host.count ("gesture begins: Reference");
    runCommand ({ "xdotool", "keydown", "Up" });
    juce::Thread::sleep (1500);
    runCommand ({ "xdotool", "keyup", "Up" });
    EXPECT_TRUE (waitUntil ([&] { return host.count ("gesture ends: Reference") == gesturesBefore + 1; })) << host.output();
    EXPECT_EQ (host.count ("gesture begins: Reference"), gesturesBefore + 1) << "a held key is one gesture\n"
                                                                             << host.output();
    const auto heldTo = host.output().fromLastOccurrenceOf ("parameter changed: Reference ", false, false).getIntValue();
    EXPECT_GT (heldTo, 443) << "the key repeated as it was held\n"
                            << host.output();
    runCommand ({ "xdotool", "key", "--delay", "100", "Return", "BackSpace", "4", "4", "1", "Return" });
    EXPECT_TRUE (waitUntil ([&] { return host.output().contains ("parameter changed: Reference 441\ngesture ends: Reference\n"); })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, shot ("typed-and-stepped")), referenceControlAt (441.0f)); }));

    // A440 against an A of 441 Hz: 1200 log2 (440/441) cents.
    constexpr float centsAt441 = -3.93f;
    EXPECT_TRUE (showsTheNote (face, shot ("typed-and-stepped"), centsAt441)) << "the processor tunes to 441 Hz";

    host.send ("reload");
    ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 2; })) << host.output();
    face = findFace (window);
    EXPECT_TRUE (waitUntil ([&] { return showsReference (photograph (face, shot ("typed-reloaded")), referenceControlAt (441.0f)); })) << "the session keeps it";

    EXPECT_EQ (host.end(), 0) << host.output();
}

// In our host the workstation's window and the face's corner resize the
// editor in its proportions (a VST3 host asks the plug-in first); the
// session, saved and opened again, opens it at its size, and a session
// restored with another size resizes the open editor.
TEST_F (PluginInOurWorkstation, ResizesAndKeepsItsSizeInTheSession)
{
    HostProgram host (bench, { QUORVANE_HOST_PATH, "--workstation", "VST3" }, client, log());
    ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 1; })) << host.output();
    runCommand ({ "xdotool", "mousemove", "1000", "700" });

    // Asked for a window taller than the face's proportions: as tall as they allow.
    constexpr EditorSize fitted { 880, 700 };
    host.send ("resize 880 1000");
    EXPECT_TRUE (waitUntil ([&] { return host.count ("editor size 880x700") >= 1; })) << host.output();
    auto face = findFace (window, fitted);
    ASSERT_FALSE (face.empty()) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (face, shot ("resized-by-the-host")), fitted); })) << shot ("resized-by-the-host").getFullPathName();

    // The last size the host reports, once the window has it.
    const auto lastReported = [&] {
        const auto text = host.output().fromLastOccurrenceOf ("editor size ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return EditorSize { text.upToFirstOccurrenceOf ("x", false, false).getIntValue(), text.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
    };

    dragTheCorner (face, fitted, { -150, -50 });
    EditorSize dragged;
    EXPECT_TRUE (waitUntil ([&] {
        dragged = lastReported();
        return dragged.width < fitted.width && inTheFacesProportions (dragged) && sizeOf (face) == dragged;
    })) << "the corner makes it smaller, in its proportions\n"
        << host.output();
    runCommand ({ "xdotool", "mousemove", "1000", "700" });

    host.send ("reload");
    ASSERT_TRUE (waitUntil ([&] { return host.count ("editor shown") == 2; })) << host.output();
    face = findFace (window, dragged);
    ASSERT_FALSE (face.empty()) << "the session opens the editor at its size\n"
                                << host.output();
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (face, shot ("reloaded-at-its-size")), dragged); })) << shot ("reloaded-at-its-size").getFullPathName();

    constexpr EditorSize restored { 660, 525 };
    const auto state = stateWithTheSize (restored);
    host.send ("restore " + juce::String::toHexString (state.getData(), (int) state.getSize(), 0).toStdString());
    EXPECT_TRUE (waitUntil ([&] { return sizeOf (face) == restored; })) << host.output();
    EXPECT_TRUE (waitUntil ([&] { return showsThePluginsFaceAt (photograph (face, shot ("restored-size")), restored); })) << shot ("restored-size").getFullPathName();

    EXPECT_EQ (host.end(), 0) << host.output();
}

//==============================================================================
// Each plug-in in Ardour 7, run headless by ardour7-lua on the bench's JACK
// server as a workstation user sets it up (tests/e2e/ardour_session.lua): the
// host's own controls show the plug-in's values (the reference, the mute and
// the tuning's three choices) when it is inserted, after a change made from
// them (MUTE from the host silences the output), and after the session is
// saved and opened again.
class PluginInArdour : public PluginOnTheBench
{
protected:
    // The track's ports, as the session script names the track.
    static constexpr auto trackInput = "Tuner/audio_in 1";
    static constexpr auto trackOutput = "Tuner/audio_out 1";
    static constexpr auto commandTimeout = Milliseconds (60000);
    static constexpr auto controlsTimeout = Milliseconds (30000);

    void SetUp() override
    {
        PluginOnTheBench::SetUp();
        commands = folder.getChildFile ("commands");
        commands.create();
    }

    // What Ardour's control of the reference holds for so many hertz: a VST3
    // plug-in's controls run from 0 to 1, an LV2 plug-in's ports in its units.
    static double normalisedHz (float hz)
    {
        return (hz - ReferenceRange::lowestHz) / (ReferenceRange::highestHz - ReferenceRange::lowestHz);
    }

    static double plainHz (float hz) { return hz; }

    // The same for the choice of this index among so many.
    static double normalisedChoice (int index, int count) { return (double) index / (count - 1); }
    static double plainChoice (int index, int) { return index; }

    // The tuning's three choices, by index: the instrument's key, the temperament, the tonic.
    struct Tuned
    {
        int instrument = 0, temperament = 0, tonic = 0;
    };

    // What the host's control of this name showed when last asked.
    static std::optional<double> shown (const HostProgram& ardour, const juce::String& name)
    {
        const auto prefix = "control " + name + " ";
        const auto lines = juce::StringArray::fromLines (ardour.output());

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (prefix))
                return lines[i].fromFirstOccurrenceOf (prefix, false, false).getDoubleValue();

        return {};
    }

    // One line for the session to carry out; true once it says it has. A
    // host that hangs (Ardour has, closing a session) fails the test here.
    bool command (const HostProgram& ardour, const juce::String& line)
    {
        const auto word = line.upToFirstOccurrenceOf (" ", false, false);
        const auto doneBefore = ardour.count ("done " + word);
        commands.appendText (line + "\n");

        if (waitUntil ([&] { return ardour.count ("done " + word) > doneBefore; }, commandTimeout))
            return true;

        ADD_FAILURE() << "Ardour did not carry out \"" << line << "\" within " << commandTimeout.count() / 1000 << " s\n"
                      << ardour.output();
        return false;
    }

    struct HostUnits
    {
        double (*hz) (float);
        double (*choice) (int, int);
    };

    // The host's controls, asked again until they show these values (the
    // host passes a change on in its own time), then each one checked.
    void expectTheControls (const HostProgram& ardour, HostUnits units, float hz, bool muted, Tuned tuned, const char* when)
    {
        const std::vector<std::pair<juce::String, double>> expected { { "Reference", units.hz (hz) },
                                                                      { "Mute", muted ? 1.0 : 0.0 },
                                                                      { "Instrument", units.choice (tuned.instrument, 12) },
                                                                      { "Temperament", units.choice (tuned.temperament, 8) },
                                                                      { "Tonic", units.choice (tuned.tonic, 12) } };
        const auto showsThem = [&] {
            return std::all_of (expected.begin(), expected.end(), [&] (const auto& control) { return std::abs (shown (ardour, control.first).value_or (-1.0) - control.second) < 1.0e-4; });
        };

        waitUntil ([&] { return command (ardour, "controls") && showsThem(); }, controlsTimeout);

        for (const auto& [name, value] : expected)
            EXPECT_NEAR (shown (ardour, name).value_or (-1.0), value, 1.0e-4) << name << ", " << when << "\n"
                                                                              << ardour.output();
    }

    juce::File session() const { return folder.getChildFile ("session"); }

    // Ardour on the bench with a new session of one track, the plug-in on
    // it and the track's ports registered. On a loaded machine the JACK
    // server now and then drops Ardour while it sets up: the server misreads
    // one of Ardour's requests after a time-out ("CheckSize error" and
    // "Unknown request" in build/screenshots/jackd.log), and Ardour says
    // "JACK HALTED". That is the server's and Ardour's doing, not the
    // plug-in's, so Ardour is started again on a new session, twice at
    // most; anything else that goes wrong fails the test.
    std::unique_ptr<HostProgram> startArdour (const char* format, const std::string& plugin, const std::map<std::string, std::string>& environment)
    {
        static constexpr int tries = 3;
        static constexpr auto droppedByTheServer = "JACK HALTED";

        for (int attempt = 1; attempt <= tries; ++attempt)
        {
            session().deleteRecursively();
            commands.replaceWithText ({});

            // Ardour's client on JACK has no name of its own here: its ports are ":Tuner/...".
            auto ardour = std::make_unique<HostProgram> (bench,
                                                         std::vector<std::string> { "ardour7-lua", QUORVANE_TESTS_DIR "/e2e/ardour_session.lua", session().getFullPathName().toStdString(), format, plugin, commands.getFullPathName().toStdString() },
                                                         "",
                                                         folder.getChildFile ("ardour-" + juce::String (attempt) + ".log"),
                                                         environment);
            const auto settled = [&] { return ardour->output().contains (droppedByTheServer)
                                              || (ardour->count ("inserted") == 1 && probe.hasPort (ardour->port (trackOutput))); };

            if (! waitUntil (settled, Milliseconds (60000)))
            {
                ADD_FAILURE() << "Ardour did not set up its session within a minute\n"
                              << ardour->output();
                return nullptr;
            }

            if (! ardour->output().contains (droppedByTheServer))
                return ardour;

            std::cout << "The JACK server dropped Ardour as it set up (try " << attempt << " of " << tries << "):\n"
                      << ardour->output() << std::endl;
        }

        ADD_FAILURE() << "The JACK server dropped Ardour " << tries << " times as it set up";
        return nullptr;
    }

    // The session of one track with the plug-in on it, in Ardour on the bench;
    // whenSaved looks at the session as Ardour saved it.
    void tuneInASession (const char* format, const std::string& plugin, HostUnits units, const std::map<std::string, std::string>& environment, const std::function<void()>& whenSaved = {})
    {
        const auto started = startArdour (format, plugin, environment);
        ASSERT_NE (started, nullptr);
        auto& ardour = *started;
        expectTheControls (ardour, units, ReferenceRange::defaultHz, false, {}, "as inserted");

        connect (ardour, trackInput, trackOutput);
        EXPECT_TRUE (waitUntil ([&] { return ! silent(); })) << "the tone comes through";

        // A Bb instrument, Werckmeister III on D.
        const Tuned tuned { 10, 3, 2 };
        ASSERT_TRUE (command (ardour, "set Reference " + juce::String (units.hz (442.0f), 9)));
        ASSERT_TRUE (command (ardour, "set Mute 1"));
        ASSERT_TRUE (command (ardour, "set Instrument " + juce::String (units.choice (tuned.instrument, 12), 9)));
        ASSERT_TRUE (command (ardour, "set Temperament " + juce::String (units.choice (tuned.temperament, 8), 9)));
        ASSERT_TRUE (command (ardour, "set Tonic " + juce::String (units.choice (tuned.tonic, 12), 9)));
        expectTheControls (ardour, units, 442.0f, true, tuned, "set from the host");
        EXPECT_TRUE (waitUntil ([&] { return silent(); })) << "MUTE from the host silences the output";

        ASSERT_TRUE (command (ardour, "save"));

        if (whenSaved != nullptr)
            whenSaved();

        ASSERT_TRUE (command (ardour, "reload"));
        EXPECT_TRUE (waitUntil ([&] { return probe.areConnected (probe.tonePort(), ardour.port (trackInput)) && probe.areConnected (ardour.port (trackOutput), probe.meterPort()); }))
            << "the session opened again has its connections\n"
            << whatJackAndTheHostShow (ardour);
        expectTheControls (ardour, units, 442.0f, true, tuned, "after a reload");
        EXPECT_TRUE (silent()) << "the session opened again keeps the mute";

        ASSERT_TRUE (command (ardour, "set Mute 0"));
        EXPECT_TRUE (waitUntil ([&] { return ! silent(); })) << "and plays again when the host turns it off\n"
                                                             << whatJackAndTheHostShow (ardour);

        commands.appendText ("quit\n");
        EXPECT_EQ (ardour.getProcess().waitForExit (Milliseconds (30000)), std::optional<int> (0)) << ardour.output();
    }

    // The plug-in's own state as Ardour saved it for an LV2 plug-in: the
    // framework's base 64 of the reference (a float), the mute, and the
    // tuning's bytes after them.
    struct SavedState
    {
        float reference;
        bool muted;
        std::vector<juce::uint8> tuning;
    };

    std::optional<SavedState> savedLv2State() const
    {
        const auto files = session().findChildFiles (juce::File::findFiles, true, "state.ttl");

        if (files.isEmpty())
            return {};

        const auto text = files.getLast().loadFileAsString();
        const auto key = juce::String (lv2Uri) + ":StateString> \"";
        juce::MemoryBlock block;

        if (! text.contains (key) || ! block.fromBase64Encoding (text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false)))
            return {};

        juce::MemoryInputStream stream (block, false);
        SavedState saved;
        saved.reference = stream.readFloat();
        saved.muted = stream.readBool();

        while (! stream.isExhausted())
            saved.tuning.push_back ((juce::uint8) stream.readByte());

        return saved;
    }

    juce::File commands;
};

TEST_F (PluginInArdour, TheHostsControlsShowTheVst3PlugInsValues)
{
    const auto home = folder.getChildFile ("home");
    home.createDirectory();
    const auto bundle = juce::File (vst3Binary).getParentDirectory().getParentDirectory().getParentDirectory();
    const std::map<std::string, std::string> environment { { "HOME", home.getFullPathName().toStdString() },
                                                           { "VST3_PATH", bundle.getParentDirectory().getFullPathName().toStdString() } };

    // Ardour lists the VST3 plug-ins its scanner has seen.
    auto scannerEnvironment = environment;
    scannerEnvironment["LD_LIBRARY_PATH"] = "/usr/lib/ardour7";
    Process scanner ({ "/usr/lib/ardour7/ardour-vst3-scanner", "-f", bundle.getFullPathName().toStdString() }, scannerEnvironment, folder.getChildFile ("scan.log").getFullPathName().toStdString());
    ASSERT_EQ (scanner.waitForExit (Milliseconds (60000)), std::optional<int> (0)) << folder.getChildFile ("scan.log").loadFileAsString();

    tuneInASession ("VST3", "Quorvane", { normalisedHz, normalisedChoice }, environment);
}

// The LV2 plug-in's parameters are control ports, which Ardour sets and keeps
// (as patch properties Ardour 7 started them at 0 and took no value from the
// plug-in); the plug-in itself holds what the host set, in the state it saves.
TEST_F (PluginInArdour, TheHostsControlsShowTheLv2PlugInsValues)
{
    const auto home = folder.getChildFile ("home");
    home.createDirectory();
    auto environment = lv2Path();
    environment["HOME"] = home.getFullPathName().toStdString();

    tuneInASession ("LV2", lv2Uri, { plainHz, plainChoice }, environment, [this] {
        const auto saved = savedLv2State();
        ASSERT_TRUE (saved.has_value()) << "no state of the plug-in in the saved session";
        EXPECT_EQ (saved->reference, 442.0f);
        EXPECT_TRUE (saved->muted);
        EXPECT_EQ (saved->tuning, (std::vector<juce::uint8> { 1, 10, 2, 3, 0 })) << "the tuning after the earlier five bytes";
    });
}
