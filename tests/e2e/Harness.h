#pragma once

// Drives the real program the way a person does: a virtual X display, a JACK
// server with a dummy sound card, a tone source and a meter on that server,
// and the app itself started with its own HOME, clicked with xdotool and
// photographed with ImageMagick.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e
{
    using Milliseconds = std::chrono::milliseconds;

    //==============================================================================
    // A child process started with posix_spawn; killed on destruction if still running.
    class Process final
    {
    public:
        // The process reads standard input from inputFd if given, else from nothing.
        Process (const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnvironment = {},
                 const std::string& logFile = "/dev/null",
                 int inheritedFd = -1,
                 int inputFd = -1);
        ~Process();

        pid_t pid() const noexcept { return processId; }
        bool isRunning();
        void signal (int sig) const;

        // The exit status, or nothing when the process is still running after the timeout.
        std::optional<int> waitForExit (Milliseconds timeout);

    private:
        pid_t processId { -1 };
        std::optional<int> exitStatus;
    };

    // Runs a command to its end and returns its standard output.
    std::string runCommand (const std::vector<std::string>& args);

    struct CommandResult
    {
        int exitCode = -1;
        std::string output;
    };

    // Runs a command to its end; the output holds standard output and error.
    CommandResult runCommandWithStatus (const std::vector<std::string>& args);

    // Polls until the condition holds or the timeout passes; returns the last answer.
    template <typename Condition>
    bool waitUntil (Condition&& condition, Milliseconds timeout = Milliseconds (20000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return condition();

            juce::Thread::sleep (20);
        }

        return true;
    }

    //==============================================================================
    // Xvfb on a free display number and a JACK server with the dummy back end,
    // both private to this test process.
    class TestBench final
    {
    public:
        static constexpr int sampleRate = 48000;
        static constexpr int periodSize = 512;

        // The display alone, for tests that bring a sound server of their own.
        enum class Audio
        {
            jack,
            none
        };

        // The screen's size in pixels.
        struct Screen
        {
            int width, height;
        };

        static constexpr Screen laptopScreen { 1280, 800 };

        explicit TestBench (Audio audio = Audio::jack, Screen screen = laptopScreen);
        ~TestBench();

        std::string display() const { return displayName; }
        std::string jackServer() const { return jackServerName; }

        // Stops the JACK server the way a crashing or restarted server goes,
        // and starts it again; the probe's clients die with it.
        void stopJack();
        void startJack();

        // Stops the JACK server in its tracks, as a hung server is, and lets
        // it go on.
        void freezeJack() const;
        void thawJack() const;

    private:
        std::unique_ptr<Process> xvfb;
        std::unique_ptr<Process> jackd;
        std::string displayName;
        std::string jackServerName;
    };

    //==============================================================================
    // Two JACK clients of our own: "tone" plays a sine on its output port, and
    // "meter" records what arrives at its input port. Both record the same
    // stretch of JACK frames, so input and output can be compared sample by sample.
    class JackProbe final
    {
    public:
        static constexpr auto toneClientName = "tone";

        static constexpr int maxRecordFrames = 4 * TestBench::sampleRate;

        // Clients of other names make a second probe beside the first.
        explicit JackProbe (const std::string& toneName = toneClientName, const std::string& meterName = "meter");
        ~JackProbe();

        void setTone (float frequencyHz, float amplitude);

        // True when some program on our server offers a port by this full
        // name. The probe's own client answers it from the server's shared
        // memory: nothing is asked of the server, and no client is opened.
        bool hasPort (const std::string& name) const;

        // Whether these two ports are connected, looked up the same way.
        bool areConnected (const std::string& source, const std::string& destination) const;

        // The tone's output port and the meter's input port, as others name them.
        std::string tonePort() const;
        std::string meterPort() const;

        // Connects the app's output port to the meter.
        bool connectMeterTo (const std::string& sourcePort);

        // Connects the tone's output port to another client's input port.
        bool connectToneTo (const std::string& destinationPort);

        struct Recording
        {
            std::vector<float> sent, received;
        };

        // Records the given number of frames, starting a little from now.
        Recording record (int numFrames);

        static float peak (const std::vector<float>& samples);
        static float rms (const std::vector<float>& samples);

        // The largest difference between received and sent at the best lag.
        static float bestMatchError (const Recording& recording, int maxLag);

    private:
        struct Client;
        std::unique_ptr<Client> tone, meter;
    };

    //==============================================================================
    struct WindowGeometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // The real app, started with HOME pointing at a folder of its own.
    class App final
    {
    public:
        App (const TestBench& bench,
             const juce::File& home,
             const std::string& executable = QUORVANE_APP_PATH,
             const std::map<std::string, std::string>& environment = {});
        ~App();

        bool waitForWindow (Milliseconds timeout = Milliseconds (30000));

        // Until the window shows what its program painted in it: more than
        // the one colour of a window not painted yet.
        bool waitUntilPainted (const std::string& window, Milliseconds timeout = Milliseconds (20000)) const;

        std::string windowId() const { return mainWindow; }
        WindowGeometry geometry() const;
        WindowGeometry geometryOf (const std::string& window) const;

        void click (int x, int y) const;
        void drag (int x, int y, int toX, int toY) const;
        void clickIn (const std::string& window, int x, int y) const;
        // On a scaled desktop the title bar, and the button in it, are as
        // many times as large.
        void clickCloseButton (double desktopScale = 1.0) const;

        // The same at a point of the screen, where an accessibility client
        // says a control is (clickIn takes no window for the screen).
        void clickOnScreen (int x, int y) const;
        void dragOnScreen (int x, int y, int toX, int toY) const;

        // What a window manager sends when the user closes the window from
        // its frame or task bar: WM_DELETE_WINDOW through WM_PROTOCOLS.
        void sendCloseRequest() const;

        // Focuses the window and presses a key, as a person at the keyboard.
        void pressKeyIn (const std::string& window, const std::string& key) const;

        // Saves a PNG of the window under the build folder and returns its path.
        juce::File screenshot (const std::string& name) const;
        juce::File screenshotOf (const std::string& window, const std::string& name) const;

        std::optional<std::string> findWindow (const std::string& namePattern) const;
        int countWindows (const std::string& namePattern) const;

        Process& process() noexcept { return *app; }
        std::optional<int> waitForExit (Milliseconds timeout = Milliseconds (10000)) { return app->waitForExit (timeout); }

    private:
        std::string xdotool (std::vector<std::string> args) const;

        // xdotool's words that move the pointer to a point of the window,
        // or of the screen when no window is given.
        static std::vector<std::string> pointerTo (const std::string& window, int x, int y);
        void dragBetween (const std::string& window, int x, int y, int toX, int toY) const;
        std::vector<std::string> visibleWindows (const std::string& namePattern) const;

        const TestBench& bench;
        std::unique_ptr<Process> app;
        std::string mainWindow;
    };

    //==============================================================================
    // The settings file of a test HOME.
    juce::File settingsFileIn (const juce::File& home);

    struct SettingsText
    {
        std::string audioSetup;
        std::optional<bool> muteInput;
        std::optional<std::string> filterState;
        std::map<std::string, std::string> extra;
    };

    // A set-up that makes the app listen to the tone client and play to the dummy card.
    std::string toneDeviceSetup();

    void writeSettings (const juce::File& home, const SettingsText& settings);

    // The keys and values of a settings file; empty when it is not a settings file.
    std::map<std::string, std::string> readSettings (const juce::File& home);

    juce::MemoryBlock stateBlob (float reference, bool muted);

    juce::File screenshotFolder();
}
