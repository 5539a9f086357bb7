/*
 * Runs the programs an end-to-end test needs and watches them from outside. A TestBench comes
 * first: it starts a virtual X display and, if asked, a JACK server with a dummy driver, and puts
 * their names in this process's environment, from which later children and JACK clients take them.
 * An App then starts the program in a home folder of its own and works its windows through
 * command-line tools and Xlib. A JackProbe plays a tone and records what comes back, sharing
 * atomics with JACK's process thread. Process owns each long-lived child and ends it on
 * destruction.
 */
#include "Harness.h"

#include <jack/jack.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is the environment handed on to children.
extern char** environ;

namespace e2e
{
    namespace
    {
        constexpr auto screenshotPath = QUORVANE_SCREENSHOT_DIR;

        // The close button of the title bar that the framework draws: found
        // by its place, as the framework's title-bar buttons take no
        // keyboard focus and so have no place in the accessibility tree.
        constexpr int closeButtonFromRight = 17;
        constexpr int closeButtonFromTop = 13;
        // A fifth of a second: at 48000 frames a second it would be 9600 frames.
        constexpr int startupLeadFrames = 2 * TestBench::sampleRate / 10;

        // Inherited entries whose name is in the extra ones are dropped before the extra ones are
        // added, so no name appears twice. With HOME=/a inherited and HOME=/b given, the child
        // sees just HOME=/b.
        std::vector<std::string> environmentWith (const std::map<std::string, std::string>& extra)
        {
            std::vector<std::string> result;

            for (auto** entry = environ; *entry != nullptr; ++entry)
            {
                const std::string text (*entry);
                // An entry without '=' is taken whole as its name, since substr accepts npos as a
                // length.
                const auto name = text.substr (0, text.find ('='));

                if (extra.count (name) == 0)
                    result.push_back (text);
            }

            for (const auto& [name, value] : extra)
                result.push_back (name + "=" + value);

            return result;
        }

        // The result points into the given strings, so they must outlive it and stay unchanged
        // while it is in use.
        std::vector<char*> pointersTo (std::vector<std::string>& strings)
        {
            std::vector<char*> result;

            for (auto& s : strings)
                result.push_back (s.data());

            // The exec family finds the end of its argument and environment lists by this null
            // pointer.
            result.push_back (nullptr);
            return result;
        }

        // One name for every run, so that a server left behind by a crashed run
        // is taken over instead of filling up JACK's registry of servers.
        constexpr auto jackServerNameForTests = "quorvane-test";

        void ignoreJackMessage (const char*) {}

        juce::File jackLog()
        {
            return screenshotFolder().getChildFile ("jackd.log");
        }
    }

    //==============================================================================
    Process::Process (const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extraEnvironment,
                      const std::string& logFile,
                      int inheritedFd,
                      int inputFd)
    {
        // Copies, since the argument list takes pointers to writable characters; they live until
        // the spawn below is done.
        auto argStrings = args;
        auto envStrings = environmentWith (extraEnvironment);
        auto argv = pointersTo (argStrings);
        auto envp = pointersTo (envStrings);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Without an input descriptor the child reads end of file at once and cannot wait on the
        // test's own terminal.
        if (inputFd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, inputFd, 0);
        else
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

        // Appending keeps the earlier lines when a second process, such as a restarted JACK
        // server, writes to the same log. The child applies these actions in the order they are
        // added, so output must be opened before descriptor 2 is made a copy of it.
        posix_spawn_file_actions_addopen (&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        // The child finds the descriptor under the fixed number 3, which the arguments for Xvfb
        // name.
        if (inheritedFd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, inheritedFd, 3);

        // The program is looked up in PATH. After a failure the id is -1, which isRunning and
        // signal both take as no process.
        if (posix_spawnp (&processId, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            processId = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    Process::~Process()
    {
        // Politely first: a JACK server killed outright leaves its entry in
        // the shared registry, which holds only a handful of servers.
        if (isRunning())
        {
            // Waiting also collects the exit status, so that no zombie is left behind.
            signal (SIGTERM);
            waitForExit (Milliseconds (3000));
        }

        if (isRunning())
        {
            // This works on a stopped process too: one halted with SIGSTOP does not act on SIGTERM
            // until it is continued.
            signal (SIGKILL);
            waitForExit (Milliseconds (5000));
        }
    }

    bool Process::isRunning()
    {
        // Once the status is collected the system may give the id to another process, so it must
        // not be asked about again.
        if (processId <= 0 || exitStatus.has_value())
            return false;

        int status = 0;

        if (waitpid (processId, &status, WNOHANG) == processId)
        {
            // The shell's convention: an exit with 3 gives 3, and death by SIGKILL, signal 9,
            // gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return false;
        }

        return true;
    }

    void Process::signal (int sig) const
    {
        // The check matters: kill with an id of -1 would signal every process this user may
        // signal.
        if (processId > 0)
            kill (processId, sig);
    }

    std::optional<int> Process::waitForExit (Milliseconds timeout)
    {
        // Polling goes through isRunning, which is what stores the status returned below. The
        // result is empty when the process outlives the timeout, and at once when it was never
        // started.
        waitUntil ([this] { return ! isRunning(); },
                   timeout);
        return exitStatus;
    }

    namespace
    {
        // A command that hangs (a screenshot of a window that goes away as it
        // is taken) fails the test instead of holding it for ever.
        CommandResult run (const std::vector<std::string>& args, int streams)
        {
            constexpr auto commandTimeout = "60";
            // The timeout tool sends SIGTERM after 60 seconds, and SIGKILL 5 seconds later if the
            // command is still there.
            juce::StringArray arguments { "timeout", "--kill-after=5", commandTimeout };

            for (const auto& arg : args)
                arguments.add (arg);

            juce::ChildProcess child;
            CommandResult result;

            // A command that cannot be started gives the result as it was initialised, with no
            // output.
            if (! child.start (arguments, streams))
                return result;

            // Output is read to its end before waiting for the exit; the other way round, a child
            // with more output than the pipe holds would block while this side waits for it.
            result.output = child.readAllProcessOutput().toStdString();
            child.waitForProcessToFinish (60000);
            result.exitCode = (int) child.getExitCode();
            return result;
        }
    }

    std::string runCommand (const std::vector<std::string>& args)
    {
        // Error output is not captured and the exit code is dropped, so a failed command shows
        // here just by what it did not print.
        return run (args, juce::ChildProcess::wantStdOut).output;
    }

    CommandResult runCommandWithStatus (const std::vector<std::string>& args)
    {
        // Both streams come back mixed in one output text.
        return run (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    //==============================================================================
    TestBench::TestBench (Audio audio, Screen screen)
    {
        // Width, height and colour depth, for example 1280x800x24.
        const auto screenGeometry = std::to_string (screen.width) + "x" + std::to_string (screen.height) + "x24";

        int fds[2];

        // Xvfb picks a free display by itself and writes its number and a newline to the
        // descriptor named by -displayfd, so no number is fixed here.
        if (pipe (fds) == 0)
        {
            // No reset when the last client leaves, so that the atoms below stay.
            xvfb = std::make_unique<Process> (std::vector<std::string> { "Xvfb", "-displayfd", "3", "-screen", "0", screenGeometry, "-nolisten", "tcp", "-noreset" },
                                              std::map<std::string, std::string> {},
                                              "/dev/null",
                                              fds[1]);
            // With this copy of the writing end closed, the read below meets end of file if Xvfb
            // dies, instead of waiting for the poll to run out.
            close (fds[1]);

            pollfd readable { fds[0], POLLIN, 0 };
            std::string number;

            // Up to 10 seconds for each byte. The server writes the number once it is ready, so
            // this also waits for it to come up.
            while (poll (&readable, 1, 10000) > 0)
            {
                char c = 0;

                // The bytes "9", "9", newline make the display ":99"; end of file or a read error
                // ends the loop as well.
                if (read (fds[0], &c, 1) != 1 || c == '\n')
                    break;

                number += c;
            }

            close (fds[0]);
            displayName = ":" + number;
        }

        // Set for this whole process: the command-line tools and the program under test inherit
        // it.
        setenv ("DISPLAY", displayName.c_str(), 1);

        // A window manager interns these; a program only announces the
        // protocols whose atoms already exist.
        if (auto* x = XOpenDisplay (displayName.c_str()))
        {
            for (const auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE" })
                XInternAtom (x, atom, False);

            XCloseDisplay (x);
        }

        if (audio == Audio::none)
            return;

        jackServerName = jackServerNameForTests;
        // Clients that name no server, such as the probe and the program under test, connect to
        // the one called this.
        setenv ("JACK_DEFAULT_SERVER", jackServerName.c_str(), 1);
        // Keeps jackd from asking over D-Bus for the audio device.
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

        // Polling for the server to come up makes libjack complain on every try.
        jack_set_error_function (ignoreJackMessage);
        jack_set_info_function (ignoreJackMessage);

        // The server's own log of this test, the last test's on disk.
        jackLog().deleteFile();
        // The log is deleted above and not in startJack, so a stop and restart within one test go
        // on in the same log.
        startJack();
    }

    void TestBench::stopJack()
    {
        // Destroying the Process sends the signals and waits, so in the normal case the server is
        // gone on return and its name is free for startJack.
        jackd = nullptr;
    }

    // Call stopJack first if a server runs: the new process is started before the assignment lets
    // go of the old one, and both would use the same name.
    void TestBench::startJack()
    {
        // What the server says (a client it gave up on, say) is kept beside the screenshots.
        jackd = std::make_unique<Process> (std::vector<std::string> { "jackd", "--no-realtime", "-n", jackServerName, "-d", "dummy", "-r", std::to_string (sampleRate), "-p", std::to_string (periodSize), "-C", "2", "-P", "2" },
                                           std::map<std::string, std::string> {},
                                           jackLog().getFullPathName().toStdString());

        // Opening a client is the test of readiness, as the process exists well before it accepts
        // any.
        waitUntil ([] {
                       jack_status_t status;
                       // Without JackNoStartServer, libjack could start a server of its own while
                       // this one is still coming up.
                       auto* client = jack_client_open ("probe", JackNoStartServer, &status);

                       if (client == nullptr)
                           return false;

                       jack_client_close (client);
                       return true; },
                   Milliseconds (10000));
    }

    void TestBench::freezeJack() const
    {
        // The stopped server keeps its sockets and shared memory, so its clients see one that has
        // gone silent, not one that has left. thawJack lets it go on.
        if (jackd != nullptr)
            jackd->signal (SIGSTOP);
    }

    void TestBench::thawJack() const
    {
        if (jackd != nullptr)
            jackd->signal (SIGCONT);
    }

    TestBench::~TestBench()
    {
        // Each assignment waits for its process to end, so the JACK server is stopped while the
        // display still exists.
        jackd = nullptr;
        xvfb = nullptr;
    }

    //==============================================================================
    struct JackProbe::Client
    {
        Client (const char* name, bool isSource)
            : source (isSource)
        {
            jack_status_t status;
            // With JackUseExactName a taken name is a failure; otherwise JACK would pick a
            // different one, and ports are looked up by name here.
            client = jack_client_open (name, JackOptions (JackNoStartServer | JackUseExactName), &status);

            if (client == nullptr)
                return;

            port = jack_port_register (client, isSource ? "out" : "in", JACK_DEFAULT_AUDIO_TYPE, isSource ? JackPortIsOutput : JackPortIsInput, 0);
            jack_set_process_callback (client, &Client::processCallback, this);
            // Comes last: from here on the process thread may call back, and it uses the port and
            // the members set up before this.
            jack_activate (client);
        }

        ~Client()
        {
            if (client != nullptr)
            {
                // After this no callback runs any more, so the members can be destroyed.
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        static int processCallback (jack_nframes_t numFrames, void* arg)
        {
            static_cast<Client*> (arg)->process (numFrames);
            return 0;
        }

        // JACK's process thread.
        void process (jack_nframes_t numFrames)
        {
            // Nothing here locks or allocates, as a late return would hold up the audio cycle.
            // Everything shared with the test's thread is atomic, save the samples, which record
            // guards by its order of steps.
            auto* samples = static_cast<float*> (jack_port_get_buffer (port, numFrames));
            // The server's count for the start of this cycle, which is the same for both clients
            // and so puts their recordings on one time line.
            const auto firstFrame = (juce::int64) jack_last_frame_time (client);

            if (source)
            {
                // The phase gained per frame: 440 Hz at 48000 frames a second gives about 0.0576
                // radians. Frequency and level are read once, so a change takes effect at a
                // cycle's start.
                const auto step = juce::MathConstants<double>::twoPi * (double) frequency.load() / TestBench::sampleRate;
                const auto level = amplitude.load();

                for (jack_nframes_t i = 0; i < numFrames; ++i)
                {
                    samples[i] = (float) (level * std::sin (phase));
                    // The phase carries over from one cycle to the next, so the tone has no jump
                    // between them, and stays below a full turn so that it loses no precision over
                    // time.
                    phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                }
            }

            // Read before the length. The record method stores them in the opposite order, so a
            // new start seen here comes with its new length.
            const auto start = recordStart.load();
            const auto length = (juce::int64) recordLength.load();

            for (jack_nframes_t i = 0; i < numFrames; ++i)
            {
                // With a start of 1000 and a cycle beginning at frame 896, i = 104 gives index 0;
                // the frames before it have negative indexes and are skipped.
                const auto index = firstFrame + (juce::int64) i - start;

                if (start >= 0 && index >= 0 && index < length)
                {
                    // The source stores what it just wrote to its port, the meter what it
                    // received. The index stays below the length, which record caps at the
                    // buffer's size.
                    recorded[(size_t) index] = samples[i];
                    // Counted after the sample is stored, so a reader that sees the full count
                    // also sees the samples.
                    recordedCount.fetch_add (1);
                }
            }

            // Counted at the end, when this cycle has finished with the recording;
            // waitForAFullCycle relies on that.
            cycles.fetch_add (1);
        }

        // Waits until a whole process cycle has run since the call: one that
        // began before it has then finished.
        void waitForAFullCycle() const
        {
            // Two counts are needed: the first may come from a cycle that was under way at the
            // call, the second is from one that began later. From 7, it waits for 9.
            const auto seen = cycles.load();
            waitUntil ([&] { return cycles.load() >= seen + 2; }, Milliseconds (10000));
        }

        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        const bool source;
        // Used by the process thread alone, so it needs no atomic.
        double phase = 0.0;
        std::atomic<float> frequency { 440.0f };
        std::atomic<float> amplitude { 0.0f };
        // Given its full size at once, so that the process thread never has to make it grow.
        std::vector<float> recorded = std::vector<float> ((size_t) JackProbe::maxRecordFrames, 0.0f);
        // Negative means that nothing is recorded.
        std::atomic<juce::int64> recordStart { -1 };
        std::atomic<int> recordLength { 0 };
        std::atomic<int> recordedCount { 0 };
        std::atomic<juce::int64> cycles { 0 };
    };

    JackProbe::JackProbe (const std::string& toneName, const std::string& meterName)
        : tone (std::make_unique<Client> (toneName.c_str(), true))
        , meter (std::make_unique<Client> (meterName.c_str(), false))
    {
    }

    JackProbe::~JackProbe() = default;

    void JackProbe::setTone (float frequencyHz, float amplitude)
    {
        // Two separate stores: a cycle that runs between them may use the new frequency at the old
        // level.
        tone->frequency = frequencyHz;
        tone->amplitude = amplitude;
    }

    bool JackProbe::hasPort (const std::string& name) const
    {
        // Takes the full name, with the client before the colon, as tonePort and meterPort give
        // it.
        return jack_port_by_name (meter->client, name.c_str()) != nullptr;
    }

    bool JackProbe::areConnected (const std::string& source, const std::string& destination) const
    {
        const auto* port = jack_port_by_name (meter->client, source.c_str());
        return port != nullptr && jack_port_connected_to (port, destination.c_str()) != 0;
    }

    std::string JackProbe::tonePort() const
    {
        return std::string (jack_get_client_name (tone->client)) + ":out";
    }

    std::string JackProbe::meterPort() const
    {
        return std::string (jack_get_client_name (meter->client)) + ":in";
    }

    bool JackProbe::connectMeterTo (const std::string& sourcePort)
    {
        const auto result = jack_connect (meter->client, sourcePort.c_str(), meterPort().c_str());
        // EEXIST means the two were connected already, which is as good, so the call can be
        // repeated.
        return result == 0 || result == EEXIST;
    }

    bool JackProbe::connectToneTo (const std::string& destinationPort)
    {
        const auto result = jack_connect (tone->client, tonePort().c_str(), destinationPort.c_str());
        return result == 0 || result == EEXIST;
    }

    JackProbe::Recording JackProbe::record (int numFrames)
    {
        // The buffers are not resized, so a longer request is cut to what they hold.
        numFrames = std::min (numFrames, maxRecordFrames);

        for (auto* client : { tone.get(), meter.get() })
            client->recordStart = -1;

        // Let any process cycle that still saw the previous recording finish.
        for (auto* client : { tone.get(), meter.get() })
            client->waitForAFullCycle();

        for (auto* client : { tone.get(), meter.get() })
        {
            // Plain memory can be cleared here because recording is off and the cycles that saw it
            // on have finished.
            std::fill (client->recorded.begin(), client->recorded.end(), 0.0f);
            client->recordedCount = 0;
            client->recordLength = numFrames;
        }

        // A start in the future, so that both clients have it before that frame arrives and miss
        // none of the first samples. Both get the same one, which makes sent and received samples
        // with equal indexes belong to the same frame.
        const auto start = (juce::int64) jack_frame_time (tone->client) + startupLeadFrames;
        tone->recordStart = start;
        meter->recordStart = start;

        // Both counts must be reached, as the two clients run one after the other within a cycle.
        waitUntil ([&] { return tone->recordedCount.load() >= numFrames && meter->recordedCount.load() >= numFrames; },
                   Milliseconds (10000));

        // Recording is turned off and a full cycle waited for before the copy, so that nothing
        // writes to the buffers while they are read.
        tone->recordStart = -1;
        meter->recordStart = -1;

        for (auto* client : { tone.get(), meter.get() })
            client->waitForAFullCycle();

        // Frames that did not arrive in time are still zero from the clearing above.
        return { { tone->recorded.begin(), tone->recorded.begin() + numFrames },
                 { meter->recorded.begin(), meter->recorded.begin() + numFrames } };
    }

    float JackProbe::peak (const std::vector<float>& samples)
    {
        // The largest distance from zero on either side; an empty recording gives 0.
        auto result = 0.0f;

        for (auto s : samples)
            result = std::max (result, std::abs (s));

        return result;
    }

    float JackProbe::rms (const std::vector<float>& samples)
    {
        // Summed in double, as a float would lose small squares against a large sum. The samples 1
        // and -1 give an rms of 1.
        double sum = 0.0;

        for (auto s : samples)
            sum += (double) s * s;

        return samples.empty() ? 0.0f : (float) std::sqrt (sum / (double) samples.size());
    }

    // For each delay it finds the largest difference between the received samples and the sent
    // ones shifted by that delay, and returns the smallest of these. Sent 1, 2, 3, 4 and received
    // 0, 1, 2, 3 differ by 1 at lag 0 and by nothing at lag 1, so the result is 0.
    float JackProbe::bestMatchError (const Recording& recording, int maxLag)
    {
        // Returned as it is when there are fewer than two samples to compare, so an empty
        // recording never passes for a match.
        auto best = std::numeric_limits<float>::max();
        const auto length = (int) std::min (recording.sent.size(), recording.received.size());

        // Lags stay below half the length, so that more than half of the samples take part in each
        // comparison.
        for (int lag = 0; lag <= maxLag && lag < length / 2; ++lag)
        {
            auto worst = 0.0f;

            // Stops as soon as this lag can no longer beat the best one.
            for (int i = lag; i < length && worst < best; ++i)
                worst = std::max (worst, std::abs (recording.received[(size_t) i] - recording.sent[(size_t) (i - lag)]));

            best = std::min (best, worst);
        }

        return best;
    }

    //==============================================================================
    App::App (const TestBench& benchToUse,
              const juce::File& home,
              const std::string& executable,
              const std::map<std::string, std::string>& environment)
        : bench (benchToUse)
    {
        home.createDirectory();

        // A session's private runtime folder, so that no test leaves anything in /tmp.
        const auto runtime = home.getChildFile (".runtime");
        runtime.createDirectory();
        // The XDG rules want this folder open to its owner alone; createDirectory leaves the mode
        // to the umask.
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        const auto log = home.getChildFile ("app.log").getFullPathName().toStdString();
        auto appEnvironment = environment;
        // Set after the caller's values are copied, so these two replace any given there.
        appEnvironment["HOME"] = home.getFullPathName().toStdString();
        appEnvironment["XDG_RUNTIME_DIR"] = runtime.getFullPathName().toStdString();
        // This returns as soon as the process is started. Call waitForWindow before clicks, keys
        // or screenshots of the main window, as its id is empty until then.
        app = std::make_unique<Process> (std::vector<std::string> { executable }, appEnvironment, log);
    }

    App::~App()
    {
        app = nullptr;
    }

    std::string App::xdotool (std::vector<std::string> args) const
    {
        args.insert (args.begin(), "xdotool");
        return runCommand (args);
    }

    bool App::waitForWindow (Milliseconds timeout)
    {
        return waitUntil ([this] {
                              // The pattern is anchored at both ends, so windows that merely
                              // contain the name are not taken.
                              if (auto window = findWindow ("^Quorvane$"))
                              {
                                  mainWindow = *window;
                                  // A window that xwininfo cannot describe has a width of 0, and
                                  // the wait goes on.
                                  return geometry().width > 0;
                              }

                              return false; },
                          timeout);
    }

    namespace
    {
        // An X error (a window that went away as it is looked at) is an
        // answer here, not the end of the test program.
        int ignoreXError (Display*, XErrorEvent*) { return 0; }

        bool showsMoreThanOneColour (const std::string& display, const std::string& window)
        {
            // A connection of its own for each look, so that nothing is left over from a window
            // that has gone.
            auto* x = XOpenDisplay (display.c_str());

            if (x == nullptr)
                return false;

            // Xlib's default handler ends the program. The handler belongs to the whole process,
            // not to this connection, hence the old one is put back below.
            auto* previousHandler = XSetErrorHandler (ignoreXError);
            auto result = false;
            XWindowAttributes attributes {};

            // The window must be viewable before its image is asked for: XGetImage fails on one
            // that is not mapped. The id is read as a decimal number, the form xdotool prints.
            if (XGetWindowAttributes (x, (Window) std::stoul (window), &attributes) != 0 && attributes.map_state == IsViewable)
            {
                if (auto* image = XGetImage (x, (Window) std::stoul (window), 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap))
                {
                    // One pixel unlike the corner's is enough; a window still filled with its
                    // background has none.
                    const auto first = XGetPixel (image, 0, 0);

                    for (int y = 0; y < attributes.height && ! result; ++y)
                        for (int px = 0; px < attributes.width && ! result; ++px)
                            result = XGetPixel (image, px, y) != first;

                    XDestroyImage (image);
                }
            }

            // Waits until the server has answered everything, so that a late error still reaches
            // the quiet handler and not the restored one.
            XSync (x, False);
            XSetErrorHandler (previousHandler);
            XCloseDisplay (x);
            return result;
        }
    }

    bool App::waitUntilPainted (const std::string& window, Milliseconds timeout) const
    {
        return waitUntil ([&] { return showsMoreThanOneColour (bench.display(), window); }, timeout);
    }

    std::vector<std::string> App::visibleWindows (const std::string& namePattern) const
    {
        std::vector<std::string> windows;

        // The search prints one window id per line; blank lines are skipped, so no match gives an
        // empty list.
        for (const auto& line : juce::StringArray::fromLines (xdotool ({ "search", "--onlyvisible", "--name", namePattern })))
            if (line.trim().isNotEmpty())
                windows.push_back (line.trim().toStdString());

        return windows;
    }

    std::optional<std::string> App::findWindow (const std::string& namePattern) const
    {
        const auto windows = visibleWindows (namePattern);
        // With several matches, the first that xdotool lists is taken.
        return windows.empty() ? std::nullopt : std::optional<std::string> (windows.front());
    }

    int App::countWindows (const std::string& namePattern) const
    {
        return (int) visibleWindows (namePattern).size();
    }

    WindowGeometry App::geometry() const
    {
        return geometryOf (mainWindow);
    }

    WindowGeometry App::geometryOf (const std::string& window) const
    {
        WindowGeometry result;
        const auto info = juce::StringArray::fromLines (runCommand ({ "xwininfo", "-id", window }));

        const auto valueOf = [&info] (const char* label) {
            // The first line starting with the label counts, and the number after its colon:
            // "Width: 442" gives 442. A label that is not found gives 0, so all four values are 0
            // when xwininfo fails.
            for (const auto& line : info)
                if (line.trim().startsWith (label))
                    return line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

            return 0;
        };

        result.x = valueOf ("Absolute upper-left X");
        result.y = valueOf ("Absolute upper-left Y");
        result.width = valueOf ("Width");
        result.height = valueOf ("Height");
        return result;
    }

    std::vector<std::string> App::pointerTo (const std::string& window, int x, int y)
    {
        // An empty window id means that x and y count from the screen's corner, which is how
        // clickOnScreen and dragOnScreen use it.
        if (window.empty())
            return { "mousemove", std::to_string (x), std::to_string (y) };

        return { "mousemove", "--window", window, std::to_string (x), std::to_string (y) };
    }

    void App::click (int x, int y) const
    {
        clickIn (mainWindow, x, y);
    }

    void App::clickOnScreen (int x, int y) const
    {
        clickIn ({}, x, y);
    }

    void App::clickIn (const std::string& window, int x, int y) const
    {
        xdotool (pointerTo (window, x, y));
        // Lets the program handle the pointer's arrival before the press; the pause after the
        // click lets it react before the caller looks.
        juce::Thread::sleep (100);
        xdotool ({ "click", "1" });
        juce::Thread::sleep (150);
    }

    void App::drag (int x, int y, int toX, int toY) const
    {
        dragBetween (mainWindow, x, y, toX, toY);
    }

    void App::dragOnScreen (int x, int y, int toX, int toY) const
    {
        dragBetween ({}, x, y, toX, toY);
    }

    void App::dragBetween (const std::string& window, int x, int y, int toX, int toY) const
    {
        // The whole drag is one chain of commands in a single xdotool call, so the button stays
        // down between the steps. The intermediate moves let the program see a drag and not just a
        // jump.
        constexpr int steps = 4;
        auto args = pointerTo (window, x, y);
        args.insert (args.end(), { "mousedown", "1" });

        for (int i = 1; i <= steps; ++i)
        {
            // Multiplied before it is divided, so the last step lands exactly on the target: from
            // 0 to 10 the steps are 2, 5, 7 and 10.
            const auto px = x + (toX - x) * i / steps;
            const auto py = y + (toY - y) * i / steps;
            args.insert (args.end(), { "sleep", "0.05" });

            for (auto& word : pointerTo (window, px, py))
                args.push_back (std::move (word));
        }

        // The pause lets the program see the pointer at the target before the button goes up.
        args.insert (args.end(), { "sleep", "0.05", "mouseup", "1" });
        xdotool (args);
        juce::Thread::sleep (150);
    }

    void App::clickCloseButton (double desktopScale) const
    {
        // Distances from the right and top edges grow with the scale: in a window 442 wide, scale
        // 1 clicks at (425, 13), and scale 2 clicks 34 from the right and 26 from the top.
        click (geometry().width - (int) std::lround (closeButtonFromRight * desktopScale), (int) std::lround (closeButtonFromTop * desktopScale));
    }

    // Sends the message with which a window manager asks a program to close its window, as the
    // bench starts no window manager to do so. The program may still refuse or ask first.
    void App::sendCloseRequest() const
    {
        auto* x = XOpenDisplay (bench.display().c_str());

        if (x == nullptr)
            return;

        const auto window = (Window) std::stoul (mainWindow);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (x, "WM_PROTOCOLS", False);
        // The data is passed as 32-bit items, which Xlib takes from an array of longs.
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (x, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent (x, window, False, NoEventMask, &event);
        XFlush (x);
        XCloseDisplay (x);
    }

    void App::pressKeyIn (const std::string& window, const std::string& key) const
    {
        // Sets the input focus directly, which needs no window manager. The key below names no
        // window, so it goes to whichever has the focus.
        xdotool ({ "windowfocus", window });
        juce::Thread::sleep (100);
        xdotool ({ "key", key });
        juce::Thread::sleep (150);
    }

    juce::File App::screenshot (const std::string& name) const
    {
        return screenshotOf (mainWindow, name);
    }

    juce::File App::screenshotOf (const std::string& window, const std::string& name) const
    {
        // The name decides the file, so a later screenshot with the same name replaces this one.
        auto file = screenshotFolder().getChildFile (name + ".png");
        runCommand ({ "import", "-window", window, file.getFullPathName().toStdString() });
        return file;
    }

    //==============================================================================
    juce::File settingsFileIn (const juce::File& home)
    {
        return home.getChildFile (".Quorvane").getChildFile ("Quorvane.settings");
    }

    std::string toneDeviceSetup()
    {
        // The tone's JACK client is named as the input device, so the program listens to the probe
        // as soon as it opens its audio.
        const std::string input = JackProbe::toneClientName;
        const std::string rate = std::to_string (TestBench::sampleRate);
        const std::string period = std::to_string (TestBench::periodSize);

        // Rate and buffer size match those the server is started with. The channel values are bit
        // masks, where "1" is the first channel.
        return "<DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"" + input + "\""
               + " audioOutputDeviceName=\"system\" audioDeviceRate=\"" + rate + "\""
               + " audioDeviceBufferSize=\"" + period + "\" audioDeviceInChans=\"1\" audioDeviceOutChans=\"1\"/>";
    }

    void writeSettings (const juce::File& home, const SettingsText& settings)
    {
        // The settings are put in as they are, without escaping, so the values must already be fit
        // for XML. Write them before the App starts, as the program's own file is replaced as a
        // whole.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";

        // This value is an element inside VALUE and not an attribute like the others; readSettings
        // tells the two forms apart by that.
        if (! settings.audioSetup.empty())
            text += "  <VALUE name=\"audioSetup\">" + settings.audioSetup + "</VALUE>\n";

        // An unset option leaves no entry at all, which is not the same to a reader as one saved
        // as "0".
        if (settings.muteInput.has_value())
            text += std::string ("  <VALUE name=\"shouldMuteInput\" val=\"") + (*settings.muteInput ? "1" : "0") + "\"/>\n";

        if (settings.filterState.has_value())
            text += "  <VALUE name=\"filterState\" val=\"" + *settings.filterState + "\"/>\n";

        for (const auto& [name, value] : settings.extra)
            text += "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n";

        text += "</PROPERTIES>\n";

        const auto file = settingsFileIn (home);
        // A fresh home has no settings folder yet.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    std::map<std::string, std::string> readSettings (const juce::File& home)
    {
        std::map<std::string, std::string> result;
        const auto xml = juce::XmlDocument::parse (settingsFileIn (home));

        // A missing or unreadable file gives an empty map, just like one without any values.
        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return result;

        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = value->getStringAttribute ("name").toStdString();

            // A nested element comes back as its XML on one line, without the header; otherwise
            // the val attribute is taken, or an empty text when there is none. A name that occurs
            // twice keeps its last value.
            if (auto* child = value->getFirstChildElement())
                result[name] = child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
            else
                result[name] = value->getStringAttribute ("val").toStdString();
        }

        return result;
    }

    juce::MemoryBlock stateBlob (float reference, bool muted)
    {
        juce::MemoryOutputStream stream;
        // Five bytes in this order: the float in four, low byte first, then one byte of 1 or 0 for
        // the mute.
        stream.writeFloat (reference);
        stream.writeBool (muted);
        return stream.getMemoryBlock();
    }

    juce::File screenshotFolder()
    {
        juce::File folder (screenshotPath);
        // Does nothing when the folder is there already, so each caller can ask for it without a
        // check.
        folder.createDirectory();
        return folder;
    }
}
