#include "AccessibilityBench.h"
#include "FaceShots.h"
#include "Harness.h"

#include "analysis/Tuning.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/StoredState.h"
#include "app/linux/InstanceChannel.h"
#include "support/Pixels.h"
#include "ui/TunerFace.h"
#include "ui/TuningMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

using namespace e2e;

namespace
{
    // Without a window manager JUCE draws its own frame: a 1-pixel border and a
    // 26-pixel title bar around the 440 × 350 editor.
    constexpr int windowWidth = 442;
    constexpr int windowHeight = 378;
    constexpr int barHeight = 30;
    constexpr int screenWidth = 1920;
    constexpr int screenHeight = 1080;

    // The program and its controls by the names the accessibility tree gives them.
    constexpr auto appName = "Quorvane";
    constexpr auto optionsButton = "Options";
    constexpr auto settingsButton = "Settings...";
    constexpr auto muteInputToggle = "Mute audio input";
    constexpr auto referenceControl = "Reference frequency";
    constexpr auto unitButton = "Read-out in cents";
    constexpr auto muteButton = "Mute output";
    constexpr auto pressAction = "click";
    constexpr auto submenuAction = "showmenu";

    constexpr int recordFrames = TestBench::sampleRate / 2;
    constexpr float toneAmplitude = 0.5f;
    constexpr auto appInputPort = "Quorvane:in_1";
    constexpr auto appOutputPort = "Quorvane:out_1";

    std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    std::vector<juce::uint8> storedStateBytes (const juce::File& home)
    {
        const auto settings = readSettings (home);
        const auto found = settings.find ("filterState");
        return found == settings.end() ? std::vector<juce::uint8> {} : bytesOf (decodeStoredState (found->second));
    }

    void expectAllFiveKeys (const juce::File& home)
    {
        const auto settings = readSettings (home);

        for (const auto* key : { "audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY" })
            EXPECT_EQ (settings.count (key), 1u) << key;
    }
}

class AppEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bench = std::make_unique<TestBench> (TestBench::Audio::jack, TestBench::Screen { screenWidth, screenHeight });
        probe = std::make_unique<JackProbe>();
    }

    static void TearDownTestSuite()
    {
        probe = nullptr;
        bench = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (bench->display(), ":");
        home = juce::File::createTempFile ("home");
        home.createDirectory();
        probe->setTone (440.0f, toneAmplitude);
    }

    void TearDown() override
    {
        session = nullptr;
        home.deleteRecursively();
    }

    // For the tests that find the program's controls by their names, as a
    // screen reader does: an accessibility session, which the apps started
    // from then on join.
    void openAccessibilitySession()
    {
        session = std::make_unique<AccessibilityBench> (*bench);
    }

    std::unique_ptr<App> startApp()
    {
        auto app = std::make_unique<App> (*bench, home, QUORVANE_APP_PATH, session != nullptr ? session->environment() : std::map<std::string, std::string> {});
        EXPECT_TRUE (app->waitForWindow());
        return app;
    }

    // Clicks the middle of the control of this name, where the program's
    // bridge places it on the screen.
    void clickNamed (const App& app, const juce::String& name) const
    {
        ASSERT_NE (session, nullptr);
        EXPECT_TRUE (session->click (app, appName, name)) << "no " << name << " shows";
    }

    // Invokes an action of the control of this name through the bridge.
    void actOn (const juce::String& name, const std::string& action) const
    {
        ASSERT_NE (session, nullptr);
        EXPECT_TRUE (session->act (appName, name, action)) << name << ": " << action;
    }

    // Where the control of this name is, in the window's coordinates (as
    // its screenshots have them).
    juce::Rectangle<int> areaInWindow (const App& app, const juce::String& name) const
    {
        const auto window = app.geometry();
        return screenAreaOf (session->waitForShowing (appName, name)).translated (-window.x, -window.y);
    }

    // What the app sends out while the tone plays, once its ports are wired up.
    JackProbe::Recording recordAppOutput()
    {
        EXPECT_TRUE (waitUntil ([] { return probe->connectMeterTo (appOutputPort); }));
        return probe->record (recordFrames);
    }

    static void closeAndWait (App& app)
    {
        app.clickCloseButton();
        EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
    }

    static std::unique_ptr<TestBench> bench;
    static std::unique_ptr<JackProbe> probe;
    std::unique_ptr<AccessibilityBench> session;
    juce::File home;
};

std::unique_ptr<TestBench> AppEndToEnd::bench;
std::unique_ptr<JackProbe> AppEndToEnd::probe;

//==============================================================================
TEST_F (AppEndToEnd, FirstStartIsCentredWithTheInputMutedAndSavesAllKeysOnClose)
{
    auto app = startApp();
    app->screenshot ("first-start");

    const auto geometry = app->geometry();
    EXPECT_EQ (geometry.width, windowWidth);
    EXPECT_EQ (geometry.height, windowHeight + barHeight);
    EXPECT_EQ (geometry.x, (screenWidth - geometry.width) / 2);
    EXPECT_EQ (geometry.y, (screenHeight - geometry.height) / 2);

    const auto icon = runCommand ({ "xprop", "-len", "8", "-id", app->windowId(), "_NET_WM_ICON" });
    EXPECT_NE (icon.find ("Icon (256 x 256)"), std::string::npos) << "the window carries the application icon";

    closeAndWait (*app);

    expectAllFiveKeys (home);

    const auto settings = readSettings (home);
    EXPECT_EQ (settings.at ("shouldMuteInput"), "1");
    EXPECT_EQ (settings.at ("faceSize"), "440x350") << "a file without the face's size opens at the first size";
    EXPECT_EQ (settings.at ("windowX"), std::to_string (geometry.x));
    EXPECT_EQ (storedStateBytes (home), (std::vector<juce::uint8> { 0x00, 0x00, 0xdc, 0x43, 0x00 }));
}

TEST_F (AppEndToEnd, ClearingTheInputMuteShowsTheInputAndRemovesTheBar)
{
    writeSettings (home, { toneDeviceSetup(), std::nullopt, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();

    EXPECT_EQ (JackProbe::peak (recordAppOutput().received), 0.0f) << "the muted input must reach the tuner as silence";

    clickNamed (*app, settingsButton);
    std::optional<std::string> dialog;
    ASSERT_TRUE (waitUntil ([&] { return (dialog = app->findWindow ("^Audio/MIDI Settings$")).has_value(); }));
    ASSERT_TRUE (app->waitUntilPainted (*dialog));
    app->screenshotOf (*dialog, "settings-dialog");

    clickNamed (*app, muteInputToggle);

    EXPECT_TRUE (waitUntil ([&] { return app->geometry().height == windowHeight; }));

    const auto output = recordAppOutput();
    EXPECT_NEAR (JackProbe::rms (output.received), toneAmplitude / std::sqrt (2.0f), 0.01f);

    // A quit request while the dialog is open: the dialog goes, the state is saved.
    app->process().signal (SIGTERM);
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
    EXPECT_EQ (readSettings (home).at ("shouldMuteInput"), "0");
    EXPECT_EQ (storedStateBytes (home), (std::vector<juce::uint8> { 0x00, 0x00, 0xdc, 0x43, 0x00 }));
}

TEST_F (AppEndToEnd, ToneFlowsThroughUnchangedAndTheStoredMuteSilencesIt)
{
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });

    {
        auto app = startApp();
        EXPECT_TRUE (app->waitUntilPainted (app->windowId()));
        app->screenshot ("input-unmuted");
        EXPECT_EQ (app->geometry().height, windowHeight);

        const auto output = recordAppOutput();
        EXPECT_NEAR (JackProbe::rms (output.received), toneAmplitude / std::sqrt (2.0f), 0.01f);
        EXPECT_EQ (JackProbe::bestMatchError (output, 4 * TestBench::periodSize), 0.0f)
            << "the tone must pass through sample for sample";

        closeAndWait (*app);
    }

    writeSettings (home, { toneDeviceSetup(), false, stateBlob (440.0f, true).toBase64Encoding().toStdString(), {} });

    auto app = startApp();
    EXPECT_EQ (JackProbe::peak (recordAppOutput().received), 0.0f);
    closeAndWait (*app);
}

TEST_F (AppEndToEnd, RestartRestoresStateDeviceAndPosition)
{
    writeSettings (home, { toneDeviceSetup(), false, stateBlob (432.0f, true).toBase64Encoding().toStdString(), { { "windowX", "100" }, { "windowY", "120" } } });

    auto app = startApp();
    const auto geometry = app->geometry();
    EXPECT_EQ (geometry.x, 100);
    EXPECT_EQ (geometry.y, 120);
    closeAndWait (*app);

    const auto settings = readSettings (home);
    EXPECT_EQ (storedStateBytes (home), (std::vector<juce::uint8> { 0x00, 0x00, 0xd8, 0x43, 0x01 }));
    EXPECT_EQ (settings.at ("windowX"), "100");
    EXPECT_EQ (settings.at ("windowY"), "120");
    EXPECT_EQ (settings.at ("shouldMuteInput"), "0");

    const auto setup = juce::parseXML (settings.at ("audioSetup"));
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), JackProbe::toneClientName);
}

TEST_F (AppEndToEnd, SavedPositionOffTheScreenIsPulledBackInside)
{
    writeSettings (home, { {}, std::nullopt, std::nullopt, { { "windowX", "5000" }, { "windowY", "-400" } } });

    auto app = startApp();
    const auto geometry = app->geometry();
    EXPECT_EQ (geometry.x, screenWidth - geometry.width);
    EXPECT_EQ (geometry.y, 0);
    closeAndWait (*app);
}

TEST_F (AppEndToEnd, SecondLaunchBringsTheRunningWindowForwardAndExits)
{
    auto app = startApp();

    // Another client's window on top of ours, holding the keyboard focus.
    Process cover ({ "xmessage", "-geometry", "800x600+200+100", "cover" });
    std::optional<std::string> coverWindow;
    ASSERT_TRUE (waitUntil ([&] { return (coverWindow = app->findWindow ("^xmessage$")).has_value(); }));
    runCommand ({ "xdotool", "windowfocus", *coverWindow });

    const auto focusedWindow = [] { return juce::String (runCommand ({ "xdotool", "getwindowfocus" })).trim().toStdString(); };
    ASSERT_EQ (focusedWindow(), *coverWindow);

    const auto start = std::chrono::steady_clock::now();
    App second (*bench, home);
    EXPECT_EQ (second.waitForExit (Milliseconds (5000)), std::optional<int> (0));
    EXPECT_LT (std::chrono::steady_clock::now() - start, Milliseconds (InstanceChannel::confirmTimeoutMs)) << "answered, not given up on";

    // Raising is the window manager's part of the request, and this display
    // has none; the keyboard focus moving to the tuner shows that the running
    // instance heard the second launch and asked to come forward.
    EXPECT_TRUE (waitUntil ([&] { return focusedWindow() == app->windowId(); }));
    EXPECT_EQ (app->countWindows ("^Quorvane$"), 1);
    EXPECT_TRUE (app->process().isRunning());

    cover.signal (SIGTERM);
    closeAndWait (*app);
}

TEST_F (AppEndToEnd, ResetToDefaultStateKeepsDeviceAndMuteAndDropsTheState)
{
    writeSettings (home, { toneDeviceSetup(), false, stateBlob (432.0f, true).toBase64Encoding().toStdString(), {} });

    openAccessibilitySession();
    auto app = startApp();
    EXPECT_EQ (JackProbe::peak (recordAppOutput().received), 0.0f) << "the stored state mutes the output";

    clickNamed (*app, optionsButton);
    std::optional<std::string> menu;
    ASSERT_TRUE (waitUntil ([&] { return (menu = app->findWindow ("^menu$")).has_value(); }));
    ASSERT_TRUE (app->waitUntilPainted (*menu));
    app->screenshotOf (*menu, "options-menu");

    actOn ("Reset to default state", pressAction);

    EXPECT_TRUE (waitUntil ([&] { return readSettings (home).count ("filterState") == 0; },
                            Milliseconds (6000)))
        << "the stored state is deleted at once and written out within the save delay";

    EXPECT_NEAR (JackProbe::rms (recordAppOutput().received), toneAmplitude / std::sqrt (2.0f), 0.01f)
        << "the fresh processor does not mute, and the device and the input mute stay";
    EXPECT_EQ (app->geometry().height, windowHeight);

    closeAndWait (*app);
    EXPECT_EQ (storedStateBytes (home), (std::vector<juce::uint8> { 0x00, 0x00, 0xdc, 0x43, 0x00 }));
}

// The tuning set as a musician sets it: a Bb instrument from the Options
// menu, by the menu's keys; then, from the keyboard alone, quarter-comma
// meantone on A through the tuning's control (Shift+Tab, Space) and
// Shift+F10. The face names the written notes, a pure major third over A
// reads in tune (equal temperament would put it 14 cents flat), and it all
// comes back after a restart. A settings file of an earlier version loads
// and is written back unchanged, with no caption on the face.
TEST_F (AppEndToEnd, TheTuningFromTheOptionsMenuAndTheKeyboardIsKeptAfterARestart)
{
    constexpr int bFlat = 10, a = 9;
    const TunerFace::Caption bFlatInstrument { "Bb instrument", "" };
    const TunerFace::Caption meantoneOnA { "Bb instrument", "Quarter-comma meantone on A" };
    // An open menu walked with its keys to the items of these names: Down
    // as often as the bridge lists items before each (a menu's first Down
    // reaches its first item; a submenu opens on its first), Right into
    // each submenu, Return on the last. An open menu takes the keys that
    // reach the program's window.
    const auto walkMenu = [this] (App& app, std::initializer_list<const char*> names) {
        std::optional<std::string> menu;
        ASSERT_TRUE (waitUntil ([&] { return (menu = app.findWindow ("^menu$")).has_value(); })) << "the menu opens";
        ASSERT_TRUE (app.waitUntilPainted (*menu));

        for (auto name = names.begin(); name != names.end(); ++name)
        {
            const auto tree = session->treeWhen (appName, [name] (const juce::var& t) { return positionOfShowing (t, *name) >= 0; });
            const auto position = positionOfShowing (tree, *name);
            ASSERT_GE (position, 0) << *name << " shows in the menu";

            const auto downs = position + (name == names.begin() ? 1 : 0);

            for (int i = 0; i < downs; ++i)
                app.pressKeyIn (app.windowId(), "Down");

            app.pressKeyIn (app.windowId(), name + 1 == names.end() ? "Return" : "Right");
        }
    };
    const auto faceShows = [] (int note, float cents, const TunerFace::Caption& caption) {
        return [=] (const juce::File& shot) { return showsNote (faceIn (shot), note, cents) && showsCaption (faceIn (shot), caption) && showsInTune (shot); };
    };

    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();
    ASSERT_TRUE (showsInTune (waitForFace (*app, "tuning-concert-a", showsInTune)));

    // Options, Instrument, Bb: the concert A is a written B.
    clickNamed (*app, optionsButton);
    walkMenu (*app, { "Instrument", "Bb" });
    const auto written = waitForFace (*app, "tuning-bb-instrument", faceShows (a + 2, 0.0f, bFlatInstrument));
    EXPECT_TRUE (faceShows (a + 2, 0.0f, bFlatInstrument) (written)) << written.getFullPathName();

    // From the keyboard: the tuning's control, its menu, Temperament, meantone.
    app->pressKeyIn (app->windowId(), "shift+Tab");
    app->pressKeyIn (app->windowId(), "space");
    walkMenu (*app, { "Temperament", "Quarter-comma meantone" });

    // Shift+F10, Tonic, A.
    app->pressKeyIn (app->windowId(), "shift+F10");
    walkMenu (*app, { "Tonic", "A" });

    // C# a pure third (5/4) over A: written D#, which the face names Eb.
    probe->setTone (550.0f, toneAmplitude);
    const auto third = waitForFace (*app, "tuning-meantone-on-a-pure-third", faceShows (a + 4 + 2, 0.0f, meantoneOnA));
    EXPECT_TRUE (faceShows (a + 4 + 2, 0.0f, meantoneOnA) (third)) << third.getFullPathName();

    closeAndWait (*app);
    const auto tuned = bytesOf (stateBlob (440.0f, false));
    auto expected = tuned;
    expected.insert (expected.end(), { 1, bFlat, a, 2, 0 });
    EXPECT_EQ (storedStateBytes (home), expected) << "the key, the tonic and the temperament after the earlier five bytes";

    // After a restart the same.
    app = startApp();
    const auto again = waitForFace (*app, "tuning-after-restart", faceShows (a + 4 + 2, 0.0f, meantoneOnA));
    EXPECT_TRUE (faceShows (a + 4 + 2, 0.0f, meantoneOnA) (again)) << again.getFullPathName();
    closeAndWait (*app);
    EXPECT_EQ (storedStateBytes (home), expected);

    // An earlier version's settings: equal temperament at concert pitch, written back as they were.
    probe->setTone (440.0f, toneAmplitude);
    writeSettings (home, { toneDeviceSetup(), false, stateBlob (432.0f, false).toBase64Encoding().toStdString(), {} });
    app = startApp();
    const auto earlier = waitForFace (*app, "tuning-earlier-settings", [] (const juce::File& shot) { return showsCaption (faceIn (shot), {}) && showsNote (faceIn (shot), 69, 31.8f); });
    EXPECT_TRUE (showsCaption (faceIn (earlier), {})) << earlier.getFullPathName();
    EXPECT_TRUE (showsNote (faceIn (earlier), 69, 31.8f)) << "an A, 32 cents sharp of 432 Hz";
    closeAndWait (*app);
    EXPECT_EQ (storedStateBytes (home), bytesOf (stateBlob (432.0f, false)));
}

// A Scala file loaded as a person loads one: Options, Temperament, Load a
// Scala file..., its path typed into the file chooser. A file of seven notes
// is refused in an alert that says why, and nothing changes; a file that
// makes E a pure third over C is taken, named on the face, and a pure third
// reads in tune; the settings keep it whole.
TEST_F (AppEndToEnd, AScalaFileIsLoadedFromTheOptionsMenuOrRefused)
{
    const auto pelog = home.getChildFile ("pelog.scl");
    pelog.replaceWithText ("Pelog\n7\n120.0\n270.0\n540.0\n670.0\n785.0\n950.0\n1200.0\n");
    const auto pureThird = home.getChildFile ("pure-third.scl");
    pureThird.replaceWithText ("! pure-third.scl\nA pure third\n12\n100.0\n200.0\n300.0\n5/4\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");

    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();
    ASSERT_TRUE (showsInTune (waitForFace (*app, "scala-concert-a", showsInTune)));

    constexpr auto fileBoxLabel = "file:";
    constexpr auto fileBoxRole = "entry";

    // Options, Temperament, Load a Scala file..., the path, Return twice.
    const auto chooseTheFile = [&] (const juce::File& file, const std::string& shot) {
        clickNamed (*app, optionsButton);
        ASSERT_TRUE (waitUntil ([&] { return app->findWindow ("^menu$").has_value(); }));
        actOn ("Temperament", submenuAction);
        actOn ("Load a Scala file...", pressAction);

        std::optional<std::string> chooser;
        ASSERT_TRUE (waitUntil ([&] { return (chooser = app->findWindow ("^Load a Scala scale file$")).has_value(); })) << "the file chooser opens";
        ASSERT_TRUE (app->waitUntilPainted (*chooser));
        app->screenshotOf (*chooser, shot);

        // Its "file:" box, which the label names, once the chooser has the
        // keyboard: the file's name (the chooser opens in the home folder,
        // where both files are), and Return opens it.
        const auto box = findLabelled (session->treeWhen (appName, [] (const juce::var& t) { return findLabelled (t, fileBoxLabel, fileBoxRole).isObject(); }), fileBoxLabel, fileBoxRole);
        ASSERT_TRUE (box.isObject()) << "a field beside \"" << fileBoxLabel << "\"";
        const auto middle = screenAreaOf (box).getCentre();
        app->clickOnScreen (middle.x, middle.y);
        ASSERT_TRUE (waitUntil ([&] { return juce::String (runCommand ({ "xdotool", "getwindowfocus" })).trim().toStdString() == *chooser; })) << "the chooser takes the keyboard";
        runCommand ({ "xdotool", "type", "--delay", "20", file.getFileName().toStdString() });
        runCommand ({ "xdotool", "key", "Return" });
    };

    chooseTheFile (pelog, "scala-chooser");
    std::optional<std::string> alert;
    ASSERT_TRUE (waitUntil ([&] { return (alert = app->findWindow (std::string ("^") + ScalaFileLoader::refusedTitle + "$")).has_value(); })) << "the refusal is shown";
    ASSERT_TRUE (app->waitUntilPainted (*alert));
    app->screenshotOf (*alert, "scala-refused");
    runCommand ({ "xdotool", "windowfocus", *alert, "key", "Return" });
    EXPECT_TRUE (waitUntil ([&] { return ! app->findWindow (std::string ("^") + ScalaFileLoader::refusedTitle + "$").has_value(); }));
    EXPECT_TRUE (showsCaption (faceIn (app->screenshot ("scala-after-refusal")), {})) << "nothing changed";

    chooseTheFile (pureThird, "scala-chooser-again");
    const TunerFace::Caption loaded { "", "A pure third on C" };
    probe->setTone ((float) (440.0 * std::pow (2.0, -9.0 / 12.0) * 5.0 / 4.0), toneAmplitude);
    const auto shown = waitForFace (*app, "scala-pure-third", [&] (const juce::File& shot) { return showsCaption (faceIn (shot), loaded) && showsInTune (shot) && showsNote (faceIn (shot), 64, 0.0f); });
    EXPECT_TRUE (showsCaption (faceIn (shown), loaded) && showsInTune (shown)) << shown.getFullPathName();

    closeAndWait (*app);
    const auto stored = storedStateBytes (home);
    const std::vector<juce::uint8> tuning { 1, 0, 0, Tuning::fromFile, 1, 12, 'A', ' ', 'p', 'u', 'r', 'e', ' ', 't', 'h', 'i', 'r', 'd' };
    ASSERT_GE (stored.size(), 5 + tuning.size() + 48);
    EXPECT_EQ (std::vector<juce::uint8> (stored.begin() + 5, stored.begin() + 5 + (std::ptrdiff_t) tuning.size()), tuning) << "the file's temperament kept whole";
    probe->setTone (440.0f, toneAmplitude);
}

//==============================================================================
namespace
{
    const juce::Colour amber { TunerFace::amber };
    const juce::Colour red { TunerFace::red };
    const juce::Colour markerColour { 0xff0c1012 };
    constexpr float centsPerOctave = 1200.0f;
}

TEST_F (AppEndToEnd, TheFaceFollowsATuneAndTheControlsWork)
{
    const auto flatColour = green.interpolatedWith (amber, 7.8f / 12.0f);
    const auto sharpColour = amber.interpolatedWith (red, 8.0f / 38.0f);

    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();

    const auto inTune = waitForFace (*app, "tuner-a440", showsInTune);
    EXPECT_TRUE (showsInTune (inTune)) << "a green bead over the centre";

    // 20 cents sharp: the bead moves right and takes the colour between amber and red.
    probe->setTone (440.0f * std::pow (2.0f, 20.0f / centsPerOctave), toneAmplitude);
    const auto sharp = waitForFace (*app, "tuner-20-cents-sharp", [&] (const juce::File& shot) { return distance (pixelOf (shot, beadAt (20.0f)), sharpColour) < 40; });
    EXPECT_LT (distance (pixelOf (sharp, beadAt (20.0f)), sharpColour), 40);
    EXPECT_LT (distance (pixelOf (sharp, beadAt (0.0f)), markerColour), 12) << "the centre is free";

    // The reference control dragged 8 pixels up from its middle: 442 Hz,
    // so the A reads about 7.8 cents flat.
    probe->setTone (440.0f, toneAmplitude);
    const auto control = screenAreaOf (session->waitForShowing (appName, referenceControl)).getCentre();
    app->dragOnScreen (control.x, control.y, control.x, control.y - 8);
    const auto flat = waitForFace (*app, "tuner-reference-442", [&] (const juce::File& shot) { return distance (pixelOf (shot, beadAt (-7.8f)), flatColour) < 40; });
    EXPECT_LT (distance (pixelOf (flat, beadAt (-7.8f)), flatColour), 40);

    // "Ct" switches the read-out to hertz.
    constexpr int captionWidth = 30, captionHeight = 16;
    const auto unitCaption = areaInWindow (*app, unitButton).withSizeKeepingCentre (captionWidth, captionHeight);
    clickNamed (*app, unitButton);
    const auto hertz = waitForFace (*app, "tuner-hertz", [&] (const juce::File& shot) { return regionsDiffer (flat, shot, unitCaption); });
    EXPECT_TRUE (regionsDiffer (flat, hertz, unitCaption)) << "the button now reads Hz";

    // MUTE silences the output while the face still follows the tone.
    clickNamed (*app, muteButton);
    EXPECT_EQ (JackProbe::peak (recordAppOutput().received), 0.0f);
    const auto muted = app->screenshot ("tuner-muted");
    EXPECT_LT (distance (pixelOf (muted, beadAt (-7.8f)), flatColour), 40);

    // When the tone stops, the reading is held for a moment and then fades away.
    probe->setTone (440.0f, 0.0f);
    const auto gone = [] (const juce::File& shot) { return showsTheIdleScreen (shot); };
    const auto silent = waitForFace (*app, "tuner-after-tone", gone, Milliseconds (1500));
    EXPECT_TRUE (gone (silent)) << "the screen is back to its idle look soon after the tone stops";

    closeAndWait (*app);
    EXPECT_EQ (storedStateBytes (home), bytesOf (stateBlob (442.0f, true)));
}

namespace
{
    // The face's size in points, and its pixels at its first size.
    constexpr int faceWidth = 440, faceHeight = 350;

    // The face in a screenshot of the window, wherever the editor lies in it
    // and however large it draws the face.
    struct ShownFace
    {
        juce::Rectangle<int> area; // in the window
        float scale = 1.0f;

        static ShownFace inEditor (juce::Point<int> editorOrigin, int editorWidth, int editorHeight)
        {
            const auto scale = juce::jmin ((float) editorWidth / faceWidth, (float) editorHeight / faceHeight);
            const auto size = juce::Rectangle<int> (juce::roundToInt (faceWidth * scale), juce::roundToInt (faceHeight * scale));
            return { size.withCentre (juce::Rectangle<int> (editorWidth, editorHeight).getCentre()) + editorOrigin, scale };
        }

        juce::Point<int> at (juce::Point<float> point) const
        {
            return (point * scale).roundToInt() + area.getPosition();
        }

        bool showsInTune (const juce::File& shot) const
        {
            constexpr int slack = 40;
            return distance (pixelOf (shot, at (TunerFace::beadCentre (TunerFace::meterPosition (0.0f), faceWidth))), green) < slack;
        }

        // How many rows of the note's box hold the note's green.
        int noteHeight (const juce::File& shot) const
        {
            constexpr int slack = 60;
            const auto image = juce::ImageFileFormat::loadFrom (shot);
            const auto box = (TunerFace::piecesFor (faceWidth, faceHeight).note.toFloat() * scale).getSmallestIntegerContainer() + area.getPosition();
            int top = -1, bottom = -1;

            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    if (distance (image.getPixelAt (x, y), green) < slack)
                    {
                        top = top < 0 ? y : top;
                        bottom = y;
                        break;
                    }

            return top < 0 ? 0 : bottom - top + 1;
        }
    };
}

// The window grows from its corner, to twice its size, and to full screen
// (F11, and the Options menu's "Full Screen", named for a screen reader;
// Escape, the menu or F11 again leave it);
// the face grows with it as a whole, and its controls are where a screen
// reader is told they are. Full screen, the face is the first face scaled:
// shrunk back (each pixel the mean of those it covers) it lies on average
// within 3 of 255 steps of the first, and fewer than 2 in 100 pixels differ
// by more than 32 (a live tone's reading moves its bead and text a little
// between the shots). Quit while it is on, the window comes back at the
// size it had before.
TEST_F (AppEndToEnd, TheFaceGrowsToFullScreenAndComesBackAtItsSize)
{
    constexpr int frame = 2, titleBar = 26;
    constexpr int twiceWidth = 2 * faceWidth, twiceHeight = 2 * faceHeight;

    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();

    const auto first = ShownFace::inEditor (inWindow (0.0f, 0.0f), faceWidth, faceHeight);
    const auto small = waitForFace (*app, "face-first-size", [&] (const juce::File& shot) { return first.showsInTune (shot); });
    ASSERT_TRUE (first.showsInTune (small));

    // The corner, dragged as far again as the window is large.
    const auto start = app->geometry();
    app->dragOnScreen (start.x + start.width - 3, start.y + start.height - 3, start.x + start.width - 3 + faceWidth, start.y + start.height - 3 + faceHeight);
    EXPECT_TRUE (waitUntil ([&] { return app->geometry().width == twiceWidth + frame && app->geometry().height == twiceHeight + titleBar + frame; }))
        << app->geometry().width << "x" << app->geometry().height;

    const auto twice = ShownFace::inEditor (inWindow (0.0f, 0.0f), twiceWidth, twiceHeight);
    const auto large = waitForFace (*app, "face-twice-the-size", [&] (const juce::File& shot) { return twice.showsInTune (shot); });
    EXPECT_TRUE (twice.showsInTune (large));
    EXPECT_EQ (areaInWindow (*app, muteButton), (muteButtonLook().bounds * 2) + twice.area.getPosition()) << "where the screen reader is told it is";

    // F11: the whole screen.
    app->pressKeyIn (app->windowId(), "F11");
    EXPECT_TRUE (waitUntil ([&] { const auto g = app->geometry(); return g.width == screenWidth && g.height == screenHeight; }));
    const auto whole = ShownFace::inEditor ({}, screenWidth, screenHeight);
    const auto fullScreen = waitForFace (*app, "face-full-screen", [&] (const juce::File& shot) { return whole.showsInTune (shot); });
    ASSERT_TRUE (whole.showsInTune (fullScreen));

    const auto shrunk = areaAveraged (juce::ImageFileFormat::loadFrom (fullScreen).getClippedImage (whole.area), faceWidth, faceHeight);
    const auto apart = distanceBetween (shrunk, faceIn (small));
    EXPECT_LT (apart.meanStep, 3.0);
    EXPECT_LT (apart.shareFarApart, 0.02);

    const auto letter = whole.noteHeight (fullScreen);
    std::cout << "full screen " << screenWidth << "x" << screenHeight << ": the face " << whole.area.getWidth() << "x" << whole.area.getHeight()
              << ", its note " << letter << " px high (first size " << first.noteHeight (small) << " px); shrunk back, "
              << apart.meanStep << " steps apart on average, " << 100.0 * apart.shareFarApart << "% over " << PictureDistance::farApart << "\n";
    EXPECT_GE (letter, 3 * first.noteHeight (small));

    // Out and in again from the Options menu, by the item's name (its
    // button stays in the corner, full screen), then out by Escape.
    const auto fromTheMenu = [&] (int width) {
        clickNamed (*app, optionsButton);
        actOn (MainWindow::fullScreenText, pressAction);
        EXPECT_TRUE (waitUntil ([&] { return app->geometry().width == width; })) << "to " << width;
    };

    fromTheMenu (twiceWidth + frame);
    fromTheMenu (screenWidth);
    app->pressKeyIn (app->windowId(), "Escape");
    EXPECT_TRUE (waitUntil ([&] { return app->geometry().width == twiceWidth + frame; }));

    app->pressKeyIn (app->windowId(), "F11");
    EXPECT_TRUE (waitUntil ([&] { return app->geometry().width == screenWidth; }));

    app->sendCloseRequest();
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));
    EXPECT_EQ (readSettings (home).at ("faceSize"), std::to_string (twiceWidth) + "x" + std::to_string (twiceHeight));

    auto again = startApp();
    EXPECT_TRUE (waitUntil ([&] { return again->geometry().width == twiceWidth + frame && again->geometry().height == twiceHeight + titleBar + frame; }));
    const auto back = waitForFace (*again, "face-twice-the-size-after-a-restart", [&] (const juce::File& shot) { return twice.showsInTune (shot); });
    EXPECT_TRUE (twice.showsInTune (back));
    closeAndWait (*again);
}

// A bass's low strings, below the 55 Hz where the tuner's search once ended:
// a four-string bass's E (41.2 Hz) reads E in tune, and a five-string bass's
// low B (30.87 Hz) reads B, each in green over the centre.
TEST_F (AppEndToEnd, ABassesLowEAndLowBReadOnTheFace)
{
    constexpr int e = 4, b = 11;

    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    auto app = startApp();
    ASSERT_TRUE (showsInTune (waitForFace (*app, "low-strings-a440", showsInTune)));

    for (const auto& [frequency, note, name] : { std::tuple { 41.2f, e, "low-strings-e1-41hz" }, std::tuple { 30.87f, b, "low-strings-b0-31hz" } })
    {
        probe->setTone (frequency, toneAmplitude);
        const auto shows = [note = note] (const juce::File& shot) { return showsNote (faceIn (shot), note, 0.0f) && showsInTune (shot); };
        const auto shot = waitForFace (*app, name, shows);
        EXPECT_TRUE (shows (shot)) << frequency << " Hz: " << shot.getFullPathName();
    }

    closeAndWait (*app);
}

// A workstation's export: the JACK server freewheels for five seconds,
// running every client as fast as it can, and comes back. The program stays
// connected through it (its device is never closed, nor the tone's
// connection lost) and shows the note before and after.
TEST_F (AppEndToEnd, StaysConnectedWhileTheJackServerFreewheels)
{
    constexpr int exportMs = 5000;
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    auto app = startApp();
    const auto appLog = [&] { return home.getChildFile ("app.log").loadFileAsString(); };

    EXPECT_TRUE (showsInTune (waitForFace (*app, "freewheel-before", showsInTune)));
    ASSERT_EQ (runCommandWithStatus ({ "jack_freewheel", "y" }).exitCode, 0);
    juce::Thread::sleep (exportMs);
    ASSERT_EQ (runCommandWithStatus ({ "jack_freewheel", "n" }).exitCode, 0);
    EXPECT_TRUE (showsInTune (waitForFace (*app, "freewheel-after", showsInTune)));

    EXPECT_FALSE (appLog().contains ("it is closed")) << appLog();
    EXPECT_NE (runCommand ({ "jack_lsp", "-c" }).find (std::string (JackProbe::toneClientName) + ":out\n   " + appInputPort), std::string::npos)
        << runCommand ({ "jack_lsp", "-c" });

    closeAndWait (*app);
}

// The reference without the mouse: Tab reaches it, with a ring that shows
// only once the keyboard is used; the keys step, jump and reset it; typed
// values are taken or refused in place, with the limits said; Space presses
// MUTE; a click on the value opens the field too; what was set is stored
// and comes back at the next start.
TEST_F (AppEndToEnd, TheReferenceByKeyboardAndByTyping)
{
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    openAccessibilitySession();
    auto app = startApp();
    const auto window = app->windowId();

    // The ring around the value's box.
    const auto ringAt = inWindow (328 + 10 - 3, 296 + 14);
    const auto isTeal = [&] (const juce::File& shot, juce::Point<int> p) { return distance (pixelOf (shot, p), juce::Colour (0xff58d8d0)) < 60; };
    const auto saysTheLimits = [] (const juce::Image& face) {
        const juce::Rectangle<int> label { 234, 296, 94, 29 };
        auto amberPixels = 0;

        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                amberPixels += distance (face.getPixelAt (x, y), juce::Colour (TunerFace::amber)) < 90 ? 1 : 0;

        return amberPixels > 20;
    };
    const auto shows = [&] (float hz, const std::string& name) {
        const auto drawn = referenceControlAt (hz);
        juce::File shot;
        const auto shown = waitUntil ([&] { shot = app->screenshot (name); return showsReference (faceIn (shot), drawn); });
        return shown ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not " << hz << " Hz in " << shot.getFullPathName();
    };
    const auto keys = [&] (std::initializer_list<const char*> names) {
        for (const auto* name : names)
            app->pressKeyIn (window, name);
    };
    const auto fieldOpen = [&] (const std::string& name) { return waitUntil ([&] { return showsReferenceField (faceIn (app->screenshot (name))); }); };
    const auto fieldClosed = [&] (const std::string& name) { return waitUntil ([&] { return ! showsReferenceField (faceIn (app->screenshot (name))); }); };

    ASSERT_TRUE (shows (440.0f, "keyboard-start"));
    EXPECT_FALSE (isTeal (app->screenshot ("keyboard-start"), ringAt)) << "no ring before a key";

    keys ({ "Tab" });
    EXPECT_TRUE (waitUntil ([&] { return isTeal (app->screenshot ("keyboard-focus-mark"), ringAt); })) << "Tab reaches the reference, with its ring";

    keys ({ "Up", "Up" });
    EXPECT_TRUE (shows (442.0f, "keyboard-up-twice"));
    keys ({ "Next", "Next", "Next" });
    EXPECT_TRUE (shows (412.0f, "keyboard-page-down-three-times"));
    keys ({ "End" });
    EXPECT_TRUE (shows (480.0f, "keyboard-end"));
    keys ({ "Home" });
    EXPECT_TRUE (shows (410.0f, "keyboard-home"));
    keys ({ "Delete" });
    EXPECT_TRUE (shows (440.0f, "keyboard-reset"));

    // Typed: Enter opens the field with the value selected.
    keys ({ "Return" });
    ASSERT_TRUE (fieldOpen ("reference-field"));
    runCommand ({ "xdotool", "type", "--delay", "50", "443,4" });
    keys ({ "Return" });
    EXPECT_TRUE (fieldClosed ("reference-typed"));
    EXPECT_TRUE (shows (443.0f, "reference-typed"));

    // Refused, and Escape: nothing changes; the limits are said beside the field.
    for (const auto* typed : { "abc", "500", "470" })
    {
        keys ({ "Return" });
        ASSERT_TRUE (fieldOpen (std::string ("reference-field-") + typed));
        runCommand ({ "xdotool", "type", "--delay", "50", typed });

        if (juce::String (typed) != "470")
        {
            keys ({ "Return" });
            const auto refused = faceIn (app->screenshot (std::string ("reference-refused-") + typed));
            EXPECT_TRUE (showsReferenceRefused (refused)) << typed << ": the field stays open, outlined in amber";
            EXPECT_TRUE (saysTheLimits (refused)) << typed << ": and the label says what is taken";
        }

        keys ({ "Escape" });
        EXPECT_TRUE (fieldClosed (std::string ("reference-cancelled-") + typed)) << typed;
        EXPECT_TRUE (shows (443.0f, std::string ("reference-cancelled-") + typed)) << typed;
    }

    // An empty field changes nothing either.
    keys ({ "Return", "BackSpace", "Return" });
    EXPECT_TRUE (fieldClosed ("reference-empty"));
    EXPECT_TRUE (shows (443.0f, "reference-empty"));

    // A click on the value (the middle of the control) opens the field
    // too; a click elsewhere closes it.
    clickNamed (*app, referenceControl);
    ASSERT_TRUE (fieldOpen ("reference-field-clicked"));
    runCommand ({ "xdotool", "type", "--delay", "50", "445" });
    keys ({ "Return" });
    EXPECT_TRUE (shows (445.0f, "reference-typed-after-click"));
    clickNamed (*app, referenceControl);
    ASSERT_TRUE (fieldOpen ("reference-field-clicked-again"));
    const auto face = inWindow (200, 200);
    app->click (face.x, face.y);
    EXPECT_TRUE (fieldClosed ("reference-field-clicked-away"));
    EXPECT_FALSE (isTeal (app->screenshot ("reference-field-clicked-away"), ringAt)) << "the mouse hides the ring";

    // The click left the keyboard on the reference: Tab on to the unit and
    // MUTE, and Space presses it.
    keys ({ "Tab", "Tab", "space" });
    const auto mute = muteButtonLook();
    EXPECT_TRUE (waitUntil ([&] { return showsAsOn (faceIn (app->screenshot ("keyboard-mute")), mute); })) << "Space presses MUTE";

    // Once the mouse has hidden the ring, Space presses nothing: it only
    // brings the ring back (and once the ring shows, Space has been handled).
    const auto muteRing = inWindow (79 - 3, 296 + 14);
    app->click (face.x, face.y);
    EXPECT_TRUE (waitUntil ([&] { return ! isTeal (app->screenshot ("keyboard-ring-hidden"), muteRing); })) << "the click hides MUTE's ring";
    keys ({ "space" });
    EXPECT_TRUE (waitUntil ([&] { return isTeal (app->screenshot ("keyboard-space-brings-the-ring"), muteRing); })) << "Space brought MUTE's ring back";
    EXPECT_TRUE (showsAsOn (faceIn (app->screenshot ("keyboard-space-without-ring")), mute)) << "and left MUTE on";

    closeAndWait (*app);
    EXPECT_EQ (storedStateBytes (home), bytesOf (stateBlob (445.0f, true)));

    app = startApp();
    EXPECT_TRUE (shows (445.0f, "keyboard-after-restart"));
    closeAndWait (*app);
}

class QuitSignal : public AppEndToEnd
    , public ::testing::WithParamInterface<int>
{
};

TEST_P (QuitSignal, SavesTheStateAndQuitsCleanly)
{
    // Nothing but a quit request writes "filterState" here: the file starts without it.
    auto app = startApp();
    app->process().signal (GetParam());
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0));

    EXPECT_EQ (storedStateBytes (home), bytesOf (stateBlob (440.0f, false)));
    EXPECT_EQ (readSettings (home).count ("windowX"), 1u) << "a quit request shuts down in order";
}

INSTANTIATE_TEST_SUITE_P (Signals,
                          QuitSignal,
                          ::testing::Values (SIGTERM, SIGINT, SIGHUP),
                          [] (const auto& paramInfo) { return std::string (sigabbrev_np (paramInfo.param)); });

TEST (AppWithoutDisplay, ExitsWithStatusOneAndOneLine)
{
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    const auto log = home.getChildFile ("stderr.txt");

    Process app ({ QUORVANE_APP_PATH },
                 { { "HOME", home.getFullPathName().toStdString() }, { "DISPLAY", ":4999" } },
                 log.getFullPathName().toStdString());

    EXPECT_EQ (app.waitForExit (Milliseconds (10000)), std::optional<int> (1));

    juce::StringArray lines;
    lines.addLines (log.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].containsIgnoreCase ("display"));

    home.deleteRecursively();
}

// --help, --version and a bad command line are answered without a display,
// without a settings file or an instance lock in the home folder, with
// nothing but the answer on the stream it belongs to.
TEST (AppCommandLine, AnswersWithoutADisplayAndTouchesNothing)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        juce::String out;
        juce::String err;
    };

    const auto usage = CommandLine::usage();
    const auto version = CommandLine::version();
    ASSERT_TRUE (version.startsWith ("quorvane 1."));

    const Case cases[] = {
        { { "--help" }, 0, usage, {} },
        { { "-h" }, 0, usage, {} },
        { { "--version" }, 0, version, {} },
        { { "--frobnicate" }, 2, {}, "quorvane: unknown option --frobnicate\n" + usage },
        { { "tune.wav" }, 2, {}, "quorvane: unexpected argument tune.wav\n" + usage },
        { { "--help", "--version" }, 2, {}, "quorvane: give one option at most\n" + usage },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.arguments.front());
        const auto home = juce::File::createTempFile ("home");
        home.createDirectory();
        const auto out = juce::File::createTempFile ("out");
        const auto err = juce::File::createTempFile ("err");

        std::vector<std::string> command { "sh", "-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"", QUORVANE_APP_PATH };
        command.insert (command.end(), row.arguments.begin(), row.arguments.end());
        command.insert (command.begin(), { "env", "-u", "DISPLAY", "HOME=" + home.getFullPathName().toStdString(), "OUT=" + out.getFullPathName().toStdString(), "ERR=" + err.getFullPathName().toStdString() });

        EXPECT_EQ (runCommandWithStatus (command).exitCode, row.status);
        EXPECT_EQ (out.loadFileAsString(), row.out);
        EXPECT_EQ (err.loadFileAsString(), row.err);
        EXPECT_TRUE (home.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << "nothing written in the home folder";

        home.deleteRecursively();
        out.deleteFile();
        err.deleteFile();
    }
}

//==============================================================================
struct BadSettingsCase
{
    const char* name;
    std::string fileText;
    std::vector<juce::uint8> expectedState;
    bool expectBar;
    bool damaged = false; // not a settings file at all: kept aside, and the user is told
};

static void PrintTo (const BadSettingsCase& row, std::ostream* os)
{
    *os << row.name;
}

class BadSettingsFile : public AppEndToEnd
    , public ::testing::WithParamInterface<BadSettingsCase>
{
};

TEST_P (BadSettingsFile, StartsWithDefaultsAndWritesASoundFileOnClose)
{
    const auto& row = GetParam();
    const auto file = settingsFileIn (home);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (row.fileText);

    const auto original = file.loadFileAsString();
    const auto aside = file.getSiblingFile ("Quorvane.settings.damaged");

    auto app = startApp();
    EXPECT_EQ (app->geometry().height, windowHeight + (row.expectBar ? barHeight : 0));

    if (row.damaged)
    {
        std::optional<std::string> notice;
        ASSERT_TRUE (waitUntil ([&] { return (notice = app->findWindow ("^Quorvane settings$")).has_value(); }));
        app->screenshotOf (*notice, std::string ("settings-notice-") + row.name);
        app->pressKeyIn (*notice, "Return");
        EXPECT_TRUE (waitUntil ([&] { return ! app->findWindow ("^Quorvane settings$").has_value(); }));

        EXPECT_EQ (aside.loadFileAsString(), original) << "what the user had is kept beside";
        EXPECT_TRUE (home.getChildFile ("app.log").loadFileAsString().contains ("Quorvane.settings.damaged"));
    }
    else
    {
        EXPECT_FALSE (aside.exists());
        EXPECT_FALSE (app->findWindow ("^Quorvane settings$").has_value());
    }

    closeAndWait (*app);

    expectAllFiveKeys (home);
    EXPECT_EQ (storedStateBytes (home), row.expectedState);
}

namespace
{
    const std::vector<juce::uint8> defaultState { 0x00, 0x00, 0xdc, 0x43, 0x00 };

    std::string settingsWith (const std::string& values)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
    }

    std::string stateValue (const juce::String& encoded)
    {
        return "<VALUE name=\"filterState\" val=\"" + encoded.toStdString() + "\"/>\n";
    }

    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    std::string nanState()
    {
        juce::MemoryOutputStream stream;
        stream.writeFloat (std::nanf (""));
        stream.writeBool (true);
        return stateValue (stream.getMemoryBlock().toBase64Encoding());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    BadSettingsFile,
    ::testing::Values (
        BadSettingsCase { "not_xml", "this is { not xml", defaultState, true, true },
        BadSettingsCase { "nested_30000_deep", settingsWith (repeated ("<a>", 30000) + repeated ("</a>", 30000)), defaultState, true, true },
        BadSettingsCase { "unclosed_200000_tags", "<PROPERTIES>" + repeated ("<a>", 200000), defaultState, true, true },
        BadSettingsCase { "a_megabyte_of_entries", settingsWith (repeated ("<VALUE name=\"k\" val=\"v\"/>\n", 40000)), defaultState, true, true },
        BadSettingsCase { "keys_in_wrong_case", settingsWith ("<VALUE name=\"ShouldMuteInput\" val=\"0\"/>\n<VALUE name=\"FILTERSTATE\" val=\"5....2CA.\"/>\n"), defaultState, true },
        BadSettingsCase { "state_not_base64", settingsWith (stateValue ("hello world")), defaultState, true },
        BadSettingsCase { "state_decodes_to_nothing", settingsWith (stateValue ("0.")), defaultState, true },
        BadSettingsCase { "state_claims_huge_size", settingsWith (stateValue ("2000000000....2CA.")), defaultState, true },
        BadSettingsCase { "state_nan_reference", settingsWith (nanState()), { 0x00, 0x00, 0xdc, 0x43, 0x01 }, true },
        BadSettingsCase { "setup_not_devicesetup", settingsWith ("<VALUE name=\"audioSetup\"><SOMETHING deviceType=\"JACK\"/></VALUE>\n"), defaultState, true },
        BadSettingsCase { "setup_names_gone_device", settingsWith ("<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"gone\" audioOutputDeviceName=\"gone\"/></VALUE>\n<VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"), defaultState, false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// The tuner tried as a hostile user and a bad day would.
class HostileUse : public AppEndToEnd
{
};

TEST_F (HostileUse, AWindowManagerCloseWithTheSettingsDialogOpenSavesAndQuits)
{
    openAccessibilitySession();
    auto app = startApp();
    clickNamed (*app, settingsButton);
    ASSERT_TRUE (waitUntil ([&] { return app->findWindow ("^Audio/MIDI Settings$").has_value(); }));

    app->sendCloseRequest();
    EXPECT_EQ (app->waitForExit(), std::optional<int> (0)) << "the dialog goes first, then the window, then the program";
    expectAllFiveKeys (home);
}

// The audio server goes away and comes back: at once, or a few seconds later
// as when a person restarts it, after the tuner has tried to reopen it.
class AudioServerRestart : public HostileUse
    , public ::testing::WithParamInterface<int>
{
};

TEST_P (AudioServerRestart, TheFaceClearsWhenTheServerDiesAndTheReadingReturnsWithIt)
{
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    auto app = startApp();

    ASSERT_TRUE (showsInTune (waitForFace (*app, "server-before", showsInTune)));

    bench->stopJack();
    probe = nullptr; // its clients went with the server

    EXPECT_TRUE (showsTheIdleScreen (waitForFace (*app, "server-gone", showsTheIdleScreen, Milliseconds (10000)))) << "no reading without audio";

    juce::Thread::sleep (GetParam());
    bench->startJack();
    probe = std::make_unique<JackProbe>();
    probe->setTone (440.0f, toneAmplitude);
    EXPECT_TRUE (showsInTune (waitForFace (*app, "server-back", showsInTune, Milliseconds (15000))))
        << "the tuner reconnects by itself\n"
        << home.getChildFile ("app.log").loadFileAsString();

    closeAndWait (*app);
}

INSTANTIATE_TEST_SUITE_P (HostileUse,
                          AudioServerRestart,
                          ::testing::Values (0, 3000),
                          [] (const auto& paramInfo) { return "back_after_" + std::to_string (paramInfo.param) + "_ms"; });

// The audio server hangs (stopped in its tracks, as a server stuck in its
// driver is): the face clears as for every other loss of the sound, the
// program goes on answering the keyboard and a quit, and the reading comes
// back when the server goes on.
TEST_F (HostileUse, AFrozenAudioServerClearsTheFaceAndNeverHoldsTheProgram)
{
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    auto app = startApp();
    const auto appLog = [&] { return home.getChildFile ("app.log").loadFileAsString(); };
    const auto waitForTheIdleScreen = [&] (const std::string& name) {
        return showsTheIdleScreen (waitForFace (*app, name, showsTheIdleScreen, Milliseconds (10000)));
    };

    ASSERT_TRUE (showsInTune (waitForFace (*app, "frozen-server-before", showsInTune)));

    bench->freezeJack();
    EXPECT_TRUE (waitForTheIdleScreen ("frozen-server")) << "no reading without audio";
    bench->thawJack();
    EXPECT_TRUE (showsInTune (waitForFace (*app, "frozen-server-thawed", showsInTune, Milliseconds (15000))))
        << "the tuner opens its device again when the server goes on\n"
        << appLog();

    // Frozen again: a reference set meanwhile is kept by a quit that comes
    // while the server is still stopped.
    bench->freezeJack();
    EXPECT_TRUE (waitForTheIdleScreen ("frozen-server-again"));
    app->pressKeyIn (app->windowId(), "Tab");
    app->pressKeyIn (app->windowId(), "Up");
    const auto raised = referenceControlAt (441.0f);
    EXPECT_TRUE (waitUntil ([&] { return showsReference (faceIn (app->screenshot ("frozen-server-reference")), raised); }))
        << "the keyboard is answered";

    app->process().signal (SIGTERM);
    const auto status = app->waitForExit();
    bench->thawJack();

    EXPECT_EQ (status, std::optional<int> (0)) << "a quit does not wait for the server\n"
                                               << appLog();
    EXPECT_EQ (storedStateBytes (home), bytesOf (stateBlob (441.0f, false)));
}

// The program the tuner listens to quits and starts again, as an
// interface's JACK client does when it is restarted: JACK does not connect
// it again by itself, the tuner does.
TEST_F (HostileUse, AJackInputThatLeavesAndComesBackIsListenedToAgain)
{
    writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    auto app = startApp();

    ASSERT_TRUE (showsInTune (waitForFace (*app, "input-before", showsInTune)));

    probe = nullptr;
    EXPECT_TRUE (showsTheIdleScreen (waitForFace (*app, "input-gone", showsTheIdleScreen, Milliseconds (10000))));

    probe = std::make_unique<JackProbe>();
    probe->setTone (440.0f, toneAmplitude);
    EXPECT_TRUE (showsInTune (waitForFace (*app, "input-back", showsInTune, Milliseconds (15000))))
        << home.getChildFile ("app.log").loadFileAsString();

    closeAndWait (*app);
    EXPECT_NE (readSettings (home)["audioSetup"].find ("audioInputDeviceName=\"tone\""), std::string::npos) << "and keeps its set-up";
}

TEST_F (HostileUse, ASecondLaunchThatCannotReachTheRunningTunerSaysSoAndFails)
{
    auto app = startApp();
    app->process().signal (SIGSTOP);

    const auto start = std::chrono::steady_clock::now();
    App second (*bench, home);
    const auto status = second.waitForExit (Milliseconds (8000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    app->process().signal (SIGCONT);

    EXPECT_EQ (status, std::optional<int> (1));
    EXPECT_LT (elapsed, Milliseconds (5000));
    EXPECT_TRUE (home.getChildFile ("app.log").loadFileAsString().contains ("does not answer"));

    closeAndWait (*app);
}

TEST_F (HostileUse, ASettingsFolderThatCannotBeUsedIsReportedAndStillOneTunerRuns)
{
    home.getChildFile (".Quorvane").replaceWithText ("a file where the settings folder belongs");
    auto app = startApp();

    std::optional<std::string> notice;
    ASSERT_TRUE (waitUntil ([&] { return (notice = app->findWindow ("^Quorvane settings$")).has_value(); }));
    app->screenshotOf (*notice, "settings-notice-folder-unusable");

    App second (*bench, home);
    EXPECT_EQ (second.waitForExit (Milliseconds (5000)), std::optional<int> (0)) << "the running tuner was reached";
    EXPECT_EQ (app->countWindows ("^Quorvane$"), 1);

    app->pressKeyIn (*notice, "Return");
    ASSERT_TRUE (waitUntil ([&] { return ! app->findWindow ("^Quorvane settings$").has_value(); }));

    app->clickCloseButton();
    EXPECT_EQ (app->waitForExit(), std::optional<int> (1)) << "the settings could not be saved";
    EXPECT_TRUE (home.getChildFile ("app.log").loadFileAsString().contains ("could not be saved"));
}
