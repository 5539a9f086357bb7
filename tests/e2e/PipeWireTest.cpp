// The program on PipeWire, reached as most Linux desktops reach it: through
// ALSA's "default" device, or through PipeWire's JACK (pw-jack). This test
// program runs on PipeWire's JACK library itself, so that its tone and meter
// are clients of the same session.
#include "FaceShots.h"
#include "Harness.h"
#include "PipeWireBench.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace e2e;
using Route = PipeWireBench::Route;

namespace
{
    constexpr float toneAmplitude = 0.5f;

    // Memory and processor time of a running process.
    long residentKilobytes (pid_t pid)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));

        return -1;
    }

    double cpuSeconds (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());

        // The fields after the command's name, which may hold spaces.
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string field;
        long ticks = 0;

        for (int index = 3; fields >> field && index <= 15; ++index)
            if (index == 14 || index == 15) // user and system time
                ticks += std::stol (field);

        return (double) ticks / (double) sysconf (_SC_CLK_TCK);
    }

    // The set-up a person saves to listen to the tone under pw-jack.
    std::string jackSetup()
    {
        return std::string ("<DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"") + JackProbe::toneClientName + "\""
               + " audioOutputDeviceName=\"" + PipeWireBench::speakersName + "\""
               + " audioDeviceInChans=\"1\" audioDeviceOutChans=\"11\"/>";
    }

    std::string routeName (Route route)
    {
        return route == Route::alsa ? "ALSA" : "JACK";
    }
}

namespace e2e
{
    // How the tests' names show the route.
    void PrintTo (Route route, std::ostream* os)
    {
        *os << routeName (route);
    }
}

class OnPipeWire : public ::testing::TestWithParam<Route>
{
protected:
    static void SetUpTestSuite()
    {
        bench = std::make_unique<TestBench> (TestBench::Audio::none);
        pipewire = std::make_unique<PipeWireBench>();
    }

    static void TearDownTestSuite()
    {
        probe = nullptr;
        pipewire = nullptr;
        bench = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (bench->display(), ":");
        home = juce::File::createTempFile ("home");
        home.createDirectory();
        playTheTone();
    }

    void TearDown() override
    {
        home.deleteRecursively();
    }

    // Our tone, into the microphone.
    static void playTheTone()
    {
        probe = std::make_unique<JackProbe>();
        probe->setTone (440.0f, toneAmplitude);
        EXPECT_TRUE (waitUntil ([] { return probe->connectToneTo (PipeWireBench::microphoneInput); }));
    }

    // The ALSA route starts as a new user's first start does, on the default
    // device; the JACK route from a saved set-up with the tone as its input.
    std::unique_ptr<App> startApp()
    {
        if (GetParam() == Route::jack)
            writeSettings (home, { jackSetup(), false, std::nullopt, {} });
        else
            writeSettings (home, { "", false, std::nullopt, {} });

        auto app = std::make_unique<App> (*bench, home, QUORVANE_APP_PATH, pipewire->environmentFor (GetParam(), home));
        EXPECT_TRUE (app->waitForWindow());
        return app;
    }

    std::string shotName (const std::string& name) const
    {
        return "pipewire-" + routeName (GetParam()) + "-" + name;
    }

    juce::String appLog() const
    {
        return home.getChildFile ("app.log").loadFileAsString();
    }

    void expectInTune (App& app, const std::string& name, Milliseconds timeout = Milliseconds (5000))
    {
        EXPECT_TRUE (showsInTune (waitForFace (app, shotName (name), showsInTune, timeout)))
            << name << "\n"
            << appLog() << "links:\n"
            << pipewire->link ({ "--links" }).output;
    }

    void expectCleared (App& app, const std::string& name)
    {
        EXPECT_TRUE (showsTheIdleScreen (waitForFace (app, shotName (name), showsTheIdleScreen, Milliseconds (10000)))) << name << "\n"
                                                                                                                        << appLog();
    }

    void closeAndWait (App& app)
    {
        app.clickCloseButton();
        EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
        EXPECT_FALSE (appLog().contains ("killing thread")) << appLog();
    }

    static std::unique_ptr<TestBench> bench;
    static std::unique_ptr<PipeWireBench> pipewire;
    static std::unique_ptr<JackProbe> probe;
    juce::File home;
};

std::unique_ptr<TestBench> OnPipeWire::bench;
std::unique_ptr<PipeWireBench> OnPipeWire::pipewire;
std::unique_ptr<JackProbe> OnPipeWire::probe;

//==============================================================================
TEST_P (OnPipeWire, ShowsTheNoteForMinutes)
{
    constexpr int minutes = 2;
    constexpr auto lookEvery = Milliseconds (10000);

    auto app = startApp();

    for (auto looked = Milliseconds (0); looked < std::chrono::minutes (minutes); looked += lookEvery)
    {
        expectInTune (*app, "for-minutes");
        ASSERT_TRUE (app->process().isRunning()) << appLog();
        juce::Thread::sleep ((int) lookEvery.count());
    }

    closeAndWait (*app);
}

// The capture stops delivering while the program runs: for the ALSA route
// the stream is cut from its source (its thread then waits inside ALSA for
// ever), for either route the whole server freezes for a while. The cut is
// found as a stall, the device closed (which clears the reading, for as long
// as the device takes to open again) and reopened; after the freeze the
// reading is back; no thread is killed.
TEST_P (OnPipeWire, AStalledCaptureIsClosedAndReopened)
{
    constexpr int frozenMs = 5000;
    const auto stallsLogged = [this] {
        const auto log = appLog();
        int count = 0;

        for (auto at = log.indexOf ("stalled"); at >= 0; at = log.indexOf (at + 1, "stalled"))
            ++count;

        return count;
    };

    auto app = startApp();
    expectInTune (*app, "before-stall");

    if (GetParam() == Route::alsa)
    {
        const auto cut = pipewire->link ({ "--disconnect", std::string (PipeWireBench::microphoneNode) + ":capture_MONO", "ALSA Capture:input_MONO" });
        EXPECT_EQ (cut.exitCode, 0) << cut.output;
        EXPECT_TRUE (waitUntil ([&] { return stallsLogged() == 1; }, Milliseconds (10000))) << appLog();
        expectInTune (*app, "after-cut", Milliseconds (15000));
    }

    pipewire->pauseServer();
    juce::Thread::sleep (frozenMs);
    pipewire->resumeServer();
    expectInTune (*app, "after-freeze", Milliseconds (15000));

    closeAndWait (*app);
}

INSTANTIATE_TEST_SUITE_P (Routes,
                          OnPipeWire,
                          ::testing::Values (Route::alsa, Route::jack),
                          [] (const auto& paramInfo) { return routeName (paramInfo.param); });

//==============================================================================
// PipeWire stopped and started again after a while: the reading clears while
// it is away, the program stays small and idle, and it is back with the server.
TEST_P (OnPipeWire, RejoinsTheServerAfterARestart)
{
    constexpr long rssLimitKilobytes = 100 * 1024;
    constexpr double idleCpuShare = 0.1;
    constexpr int noticeMs = 500;

    auto app = startApp();
    expectInTune (*app, "before-restart");

    for (const auto awayMs : { 1000, 3000, 8000 })
    {
        const auto pid = app->process().pid();
        pipewire->stopServer();
        probe = nullptr; // its clients went with the server

        // The processor time is counted once the program has had the time
        // to find the loss.
        juce::Thread::sleep (noticeMs);
        const auto startCpu = cpuSeconds (pid);
        long largestRss = residentKilobytes (pid);

        for (int waited = noticeMs; waited < awayMs; waited += noticeMs)
        {
            juce::Thread::sleep (noticeMs);
            largestRss = std::max (largestRss, residentKilobytes (pid));
        }

        const auto cpuShare = (cpuSeconds (pid) - startCpu) / ((awayMs - noticeMs) / 1000.0);
        expectCleared (*app, "server-away-" + std::to_string (awayMs));

        pipewire->startServer();
        playTheTone();
        expectInTune (*app, "server-back-after-" + std::to_string (awayMs), Milliseconds (15000));

        EXPECT_LT (largestRss, rssLimitKilobytes) << "away for " << awayMs << " ms";
        EXPECT_LT (cpuShare, idleCpuShare) << "away for " << awayMs << " ms";
        RecordProperty ("rss_kb_away_" + std::to_string (awayMs), (int) largestRss);
        RecordProperty ("cpu_percent_away_" + std::to_string (awayMs), (int) (cpuShare * 100.0));
    }

    closeAndWait (*app);
}

//==============================================================================
// A quit while the capture's thread waits inside ALSA for data that never
// comes (its stream cut from its source, before the watch has seen a
// stall): the program ends at once and in order, its thread brought out of
// the driver rather than killed, and what the person set is in the file.
// (A JACK client's thread waits on its server, not inside ALSA: the ALSA
// route alone.)
class StuckCapture : public OnPipeWire
{
};

TEST_P (StuckCapture, AQuitWhileItWaitsInsideTheDriverLosesNothing)
{
    constexpr int stuckMs = 500;
    auto app = startApp();
    expectInTune (*app, "before-stuck-quit");

    // A change of the person's own, from the keyboard: the reference to 441 Hz.
    for (const auto* key : { "Tab", "Up" })
        app->pressKeyIn (app->windowId(), key);

    const auto at441 = referenceControlAt (441.0f);
    const auto shows441 = [&] (const juce::File& shot) { return showsReference (faceIn (shot), at441); };
    EXPECT_TRUE (shows441 (waitForFace (*app, shotName ("stuck-quit-441"), shows441)));

    const auto cut = pipewire->link ({ "--disconnect", std::string (PipeWireBench::microphoneNode) + ":capture_MONO", "ALSA Capture:input_MONO" });
    ASSERT_EQ (cut.exitCode, 0) << cut.output;
    juce::Thread::sleep (stuckMs);

    const auto closedAt = std::chrono::steady_clock::now();
    app->clickCloseButton();
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0)) << appLog();
    EXPECT_LT (std::chrono::steady_clock::now() - closedAt, Milliseconds (3000)) << "no six-second wait for a stuck thread";
    EXPECT_FALSE (appLog().contains ("killing thread")) << appLog();
    EXPECT_FALSE (appLog().contains ("stalled")) << "quit before the watch saw the stall\n"
                                                 << appLog();

    const auto settings = readSettings (home);
    EXPECT_EQ (settings.count ("windowX"), 1u);
    ASSERT_EQ (settings.count ("filterState"), 1u);
    EXPECT_EQ (settings.at ("filterState"), stateBlob (441.0f, false).toBase64Encoding().toStdString());
}

INSTANTIATE_TEST_SUITE_P (Alsa, StuckCapture, ::testing::Values (Route::alsa), [] (const auto&) { return std::string ("ALSA"); });

//==============================================================================
// Under pw-jack with other sources present (our microphone, and a second
// JACK client), the saved input is the one opened, start after start, and
// the stored set-up keeps its channels.
class SavedJackInput : public OnPipeWire
{
};

TEST_P (SavedJackInput, IsRestoredStartAfterStartWithOtherSourcesPresent)
{
    JackProbe otherSource ("another tone", "another meter"); // an E, were it heard
    otherSource.setTone (330.0f, toneAmplitude);

    writeSettings (home, { jackSetup(), false, std::nullopt, {} });

    for (int start = 1; start <= 3; ++start)
    {
        App app (*bench, home, QUORVANE_APP_PATH, pipewire->environmentFor (Route::jack, home));
        ASSERT_TRUE (app.waitForWindow());
        expectInTune (app, "saved-input-start-" + std::to_string (start), Milliseconds (10000));
        closeAndWait (app);

        const auto setup = juce::parseXML (readSettings (home)["audioSetup"]);
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), JackProbe::toneClientName);
        EXPECT_EQ (setup->getStringAttribute ("audioDeviceInChans"), "1") << "start " << start;
    }
}

INSTANTIATE_TEST_SUITE_P (PwJack, SavedJackInput, ::testing::Values (Route::jack), [] (const auto&) { return std::string ("JACK"); });
