/*
 * Runs a private PipeWire session out of one temporary folder, which holds its sockets,
 * configuration, state and logs. The constructor writes the devices' configuration, starts the bus
 * and then the server, waiting at each stage for what the next one connects to. The daemons get
 * their surroundings from sessionEnvironment(), while this process finds the server through a
 * variable set in its own environment, on which link() relies. The server can be stopped and
 * started repeatedly, since the bus and the folder stay until the destructor.
 */
#include "PipeWireBench.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

namespace e2e
{
    namespace
    {
        // PipeWire's own ALSA plug-in, unpacked by scripts/install-deps.sh:
        // installing its package would replace PulseAudio, which the Windows
        // tests use, and make PipeWire the default of every ALSA program.
        constexpr auto alsaPluginDir = QUORVANE_PIPEWIRE_ALSA_DIR "/usr/lib/x86_64-linux-gnu/alsa-lib";
        constexpr auto alsaPluginConfig = QUORVANE_PIPEWIRE_ALSA_DIR "/usr/share/alsa/alsa.conf.d/50-pipewire.conf";
        // Holds PipeWire's replacement for the JACK library. In LD_LIBRARY_PATH it is searched
        // before the system's library folders.
        constexpr auto jackLibraryDir = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";

        // A microphone that plays what reaches its input (a tone of ours), and
        // speakers that play nothing anywhere: no sound card is needed.
        constexpr auto devicesConfig = R"(context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "quorvane-microphone"
            node.description = "Quorvane test microphone"
            media.class      = Audio/Source/Virtual
            object.linger    = true
            audio.position   = [ MONO ]
        }
    }
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "quorvane-speakers"
            node.description = "Quorvane test speakers"
            media.class      = Audio/Sink
            object.linger    = true
            audio.position   = [ FL FR ]
        }
    }
]
)";

        // What a person's ~/.asoundrc holds to use PipeWire as ALSA's
        // default, with the plug-in named where this machine has it.
        std::string alsaConfig()
        {
            // The types name their libraries by full path because the plug-in lies outside ALSA's
            // own plug-in folder. The angle brackets include the plug-in's configuration file, and
            // the '!' replaces an existing default instead of merging with it.
            const std::string dir = alsaPluginDir;
            return "pcm_type.pipewire { lib \"" + dir + "/libasound_module_pcm_pipewire.so\" }\n"
                   + "ctl_type.pipewire { lib \"" + dir + "/libasound_module_ctl_pipewire.so\" }\n"
                   + "<" + alsaPluginConfig + ">\n"
                   + "pcm.!default { type pipewire playback_node \"-1\" capture_node \"-1\" hint { show on description \"Default ALSA Output (currently PipeWire Media Server)\" } }\n"
                   + "ctl.!default { type pipewire }\n";
        }

        // The longest each start-up wait may take; a wait ends as soon as its condition holds.
        constexpr auto startTimeout = Milliseconds (10000);
    }

    PipeWireBench::PipeWireBench()
    {
        folder = juce::File::createTempFile ("pipewire");
        runtime = folder.getChildFile ("runtime");
        runtime.createDirectory();
        // A runtime folder is meant to be open to its owner alone.
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        // Files in this folder add to PipeWire's main configuration rather than replace it. They
        // are read when the server starts, so the devices must be written before startServer().
        const auto dropIns = folder.getChildFile ("config/pipewire/pipewire.conf.d");
        dropIns.createDirectory();
        dropIns.getChildFile ("quorvane-test.conf").replaceWithText (devicesConfig);

        // This process's own JACK clients and pw-link reach the session too.
        setenv ("PIPEWIRE_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);

        // The same socket path is given to the daemons in sessionEnvironment(), so the two must
        // agree. --nofork keeps the daemon as our direct child, so that ending the Process ends
        // the bus.
        const auto busSocket = runtime.getChildFile ("bus");
        bus = std::make_unique<Process> (std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket.getFullPathName().toStdString() },
                                         sessionEnvironment(),
                                         folder.getChildFile ("dbus.log").getFullPathName().toStdString());
        waitUntil ([&] { return busSocket.exists(); }, startTimeout);

        startServer();
    }

    PipeWireBench::~PipeWireBench()
    {
        // A server left frozen by pauseServer() could not act on a request to end, so it is woken
        // first. The folder goes last because the processes keep their sockets and logs in it.
        resumeServer();
        stopServer();
        bus = nullptr;
        folder.deleteRecursively();
    }

    std::map<std::string, std::string> PipeWireBench::sessionEnvironment() const
    {
        const auto path = [this] (const char* child) { return folder.getChildFile (child).getFullPathName().toStdString(); };

        // Configuration, state and data all lie in the temporary folder, so whatever the session
        // manager remembers is deleted with it and never reaches the person's own settings.
        return { { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
                 { "PIPEWIRE_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", path ("config") },
                 { "XDG_STATE_HOME", path ("state") },
                 { "XDG_DATA_HOME", path ("data") },
                 { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.getChildFile ("bus").getFullPathName().toStdString() } };
    }

    void PipeWireBench::startServer()
    {
        const auto log = [this] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

        // WirePlumber is a client of this server, so the server's socket is waited for before
        // WirePlumber starts.
        pipewire = std::make_unique<Process> (std::vector<std::string> { "pipewire" }, sessionEnvironment(), log ("pipewire.log"));
        waitUntil ([this] { return runtime.getChildFile ("pipewire-0").exists(); }, startTimeout);

        wireplumber = std::make_unique<Process> (std::vector<std::string> { "wireplumber" }, sessionEnvironment(), log ("wireplumber.log"));

        // The session is ready when the devices' ports are there.
        waitUntil ([this] { return link ({ "--input" }).output.find (microphoneNode) != std::string::npos; }, startTimeout);
    }

    void PipeWireBench::stopServer()
    {
        // The client ends before its server. Resetting an empty pointer does nothing, so stopping
        // twice is harmless.
        wireplumber = nullptr;
        pipewire = nullptr;
    }

    void PipeWireBench::pauseServer()
    {
        // There is no process between stopServer() and startServer(). A stopped process keeps its
        // sockets open, so clients meet silence rather than a lost connection. WirePlumber is not
        // frozen.
        if (pipewire != nullptr)
            pipewire->signal (SIGSTOP);
    }

    void PipeWireBench::resumeServer()
    {
        if (pipewire != nullptr)
            pipewire->signal (SIGCONT);
    }

    std::map<std::string, std::string> PipeWireBench::environmentFor (Route route, const juce::File& home) const
    {
        // The program is told where the server is, but gets neither the session's XDG folders nor
        // its bus address from here.
        std::map<std::string, std::string> environment { { "PIPEWIRE_RUNTIME_DIR", runtime.getFullPathName().toStdString() } };

        if (route == Route::alsa)
        {
            // ALSA reads .asoundrc from HOME, so the program must be started with this same folder
            // as its HOME. The folder may not exist yet, and an earlier .asoundrc in it is
            // replaced.
            home.createDirectory();
            home.getChildFile (".asoundrc").replaceWithText (alsaConfig());
        }
        else
        {
            environment["LD_LIBRARY_PATH"] = jackLibraryDir;
        }

        return environment;
    }

    CommandResult PipeWireBench::link (const std::vector<std::string>& args) const
    {
        // The arguments are copied so that the program's name can go in front: { "--links" } runs
        // as "pw-link --links".
        auto command = args;
        command.insert (command.begin(), "pw-link");
        return runCommandWithStatus (command);
    }
}
