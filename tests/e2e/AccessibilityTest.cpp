#include "AccessibilityBench.h"
#include "FaceShots.h"
#include "Harness.h"

#include "app/StoredState.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace e2e;

namespace
{
    constexpr float toneAmplitude = 0.5f;
    constexpr auto appName = "Quorvane";
}

class AppAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("home");
        home.createDirectory();
        probe.setTone (440.0f, toneAmplitude);
        writeSettings (home, { toneDeviceSetup(), false, std::nullopt, {} });
    }

    void TearDown() override
    {
        home.deleteRecursively();
    }

    // The tree as the registry's client sees it, once it shows what is asked.
    template <typename Condition>
    juce::var treeWhen (Condition&& condition)
    {
        return session.treeWhen (appName, std::forward<Condition> (condition));
    }

    TestBench bench;
    JackProbe probe;
    AccessibilityBench session { bench };
    juce::File home;
};

// What a screen reader finds, through Debian's own AT-SPI client: the
// application and its frame; the reference as a named slider from 410 to
// 480 Hz at its value; the two buttons with their names and a press; the
// reading as text, for a known tone. The client sets the reference and
// presses MUTE, and both are stored as every other way of setting them is.
TEST_F (AppAccessibility, AClientOfTheRegistryFindsReadsAndDrivesTheTuner)
{
    App app (bench, home, QUORVANE_APP_PATH, session.environment());
    ASSERT_TRUE (app.waitForWindow());

    auto tree = treeWhen ([] (const juce::var& t) { return findNamed (t, "Reading")["text"].toString() == "A, in tune"; });
    ASSERT_TRUE (tree.isObject()) << "the tuner is in the registry's desktop";
    EXPECT_EQ (tree["role"].toString(), "application");

    const auto frame = tree["children"][0];
    EXPECT_EQ (frame["role"].toString(), "frame");
    EXPECT_EQ (frame["name"].toString(), appName);

    const auto reference = findNamed (tree, "Reference frequency");
    EXPECT_EQ (reference["role"].toString(), "slider");
    EXPECT_EQ ((double) reference["value"]["current"], 440.0);
    EXPECT_EQ ((double) reference["value"]["minimum"], 410.0);
    EXPECT_EQ ((double) reference["value"]["maximum"], 480.0);
    EXPECT_EQ ((double) reference["value"]["step"], 1.0);
    EXPECT_TRUE (lists (reference["states"], "focusable"));

    const auto unit = findNamed (tree, "Read-out in cents");
    EXPECT_EQ (unit["role"].toString(), "push button");
    EXPECT_TRUE (lists (unit["actions"], "click"));

    const auto mute = findNamed (tree, "Mute output");
    EXPECT_EQ (mute["role"].toString(), "toggle button");
    EXPECT_TRUE (lists (mute["actions"], "click"));
    EXPECT_FALSE (lists (mute["states"], "checked"));

    const auto reading = findNamed (tree, "Reading");
    EXPECT_EQ (reading["text"].toString(), "A, in tune");
    EXPECT_TRUE (lists (reading["states"], "focusable")) << "the reading is a stop of Tab";

    const auto tuning = findNamed (tree, "Tuning");
    EXPECT_EQ (tuning["role"].toString(), "push button");
    EXPECT_EQ (tuning["description"].toString(), "Concert pitch, equal temperament");
    EXPECT_TRUE (lists (tuning["actions"], "click"));

    // The window's place on the screen, as the registry's client reads it.
    const auto geometry = app.geometry();
    ASSERT_TRUE (frame["extents"].isArray());
    EXPECT_EQ ((int) frame["extents"][0], geometry.x);
    EXPECT_EQ ((int) frame["extents"][1], geometry.y);

    // The reference set through the value interface: the analysis follows.
    const auto set = session.probe ({ "set-value", appName, "Reference frequency", "442" });
    EXPECT_EQ (set.exitCode, 0) << set.output;
    tree = treeWhen ([] (const juce::var& t) { return findNamed (t, "Reading")["text"].toString() == "A, 8 cents flat"; });
    EXPECT_EQ ((double) findNamed (tree, "Reference frequency")["value"]["current"], 442.0);
    EXPECT_EQ (findNamed (tree, "Reading")["text"].toString(), "A, 8 cents flat");

    // A value that is not a finite number changes nothing (each set is
    // answered once the tuner has taken it).
    for (const auto* notANumber : { "nan", "-nan", "inf", "-inf" })
    {
        const auto refused = session.probe ({ "set-value", appName, "Reference frequency", notANumber });
        EXPECT_EQ (refused.exitCode, 0) << refused.output;
    }

    EXPECT_EQ ((double) findNamed (session.tree (appName), "Reference frequency")["value"]["current"], 442.0) << "nothing but a number sets it";

    // Any client on the bus can send the registry's word that the screen
    // reader's listeners left: the tuner goes on telling the one that listens.
    const auto forged = session.probe ({ "forged", appName, "Reference frequency", "443", "442" });
    EXPECT_EQ (forged.exitCode, 0) << forged.output;
    EXPECT_TRUE ((bool) jsonFrom (forged)["heard before"]) << forged.output;
    EXPECT_TRUE ((bool) jsonFrom (forged)["heard after"]) << "a forged departure silences nothing\n"
                                                          << forged.output;

    // The farthest points and text offsets a client can name are answered,
    // and the tuner goes on (built with the sanitizers, it would end at an
    // overflow in its bridge).
    for (const auto* object : { "Reading", "Reference frequency" })
    {
        const auto asked = session.probe ({ "extremes", appName, object });
        EXPECT_EQ (asked.exitCode, 0) << object << ": " << asked.output;
    }

    EXPECT_TRUE (app.process().isRunning());

    // MUTE pressed through the action interface.
    const auto pressed = session.probe ({ "do-action", appName, "Mute output", "click" });
    EXPECT_EQ (pressed.exitCode, 0) << pressed.output;
    tree = treeWhen ([] (const juce::var& t) { return lists (findNamed (t, "Mute output")["states"], "checked"); });
    EXPECT_TRUE (lists (findNamed (tree, "Mute output")["states"], "checked"));
    app.screenshot ("accessibility-client-set-442-and-muted");

    // The tuning's menu opened and a choice made through the client: a Bb
    // instrument, whose written note for the concert A is B.
    const auto opened = session.probe ({ "do-action", appName, "Tuning", "click" });
    EXPECT_EQ (opened.exitCode, 0) << opened.output;
    tree = treeWhen ([] (const juce::var& t) { return findNamed (t, "Instrument")["role"].toString().isNotEmpty(); });
    EXPECT_EQ (findNamed (tree, "Instrument")["role"].toString(), "menu item") << juce::JSON::toString (tree);
    const auto submenu = session.probe ({ "do-action", appName, "Instrument", "showmenu" });
    EXPECT_EQ (submenu.exitCode, 0) << submenu.output;
    tree = treeWhen ([] (const juce::var& t) { return findNamed (t, "Bb")["role"].toString().isNotEmpty(); });
    const auto chosen = session.probe ({ "do-action", appName, "Bb", "click" });
    EXPECT_EQ (chosen.exitCode, 0) << chosen.output;
    // The control's description follows the choice at once, the reading at the editor's next look at the analysis.
    tree = treeWhen ([] (const juce::var& t) { return findNamed (t, "Tuning")["description"].toString() == "Bb instrument, equal temperament"
                                                      && findNamed (t, "Reading")["text"].toString() == "B, 8 cents flat"; });
    EXPECT_EQ (findNamed (tree, "Tuning")["description"].toString(), "Bb instrument, equal temperament");
    EXPECT_EQ (findNamed (tree, "Reading")["text"].toString(), "B, 8 cents flat") << "the written note";
    app.screenshot ("accessibility-client-chose-a-bb-instrument");

    app.clickCloseButton();
    EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
    const auto settings = readSettings (home);
    ASSERT_EQ (settings.count ("filterState"), 1u);
    auto stored = stateBlob (442.0f, true);
    const juce::uint8 bbInstrument[] = { 1, 10, 0, 0, 0 };
    stored.append (bbInstrument, sizeof (bbInstrument));
    EXPECT_EQ (decodeStoredState (settings.at ("filterState")), stored) << "stored as every other way of setting them is";
}

namespace
{
    // Orca on a loaded machine may take seconds to speak after a key.
    constexpr auto speechTimeout = Milliseconds (30000);

    // How long the musician holds a note, to hear that it is not said again.
    constexpr int heldNoteMs = 3000;

    int countOf (const juce::StringArray& spoken, const juce::String& words)
    {
        int count = 0;

        for (const auto& line : spoken)
            if (line.contains (words))
                ++count;

        return count;
    }

    // Where the first utterance with these words comes, after a position.
    int indexOf (const juce::StringArray& spoken, const juce::String& words, int after = -1)
    {
        for (int i = after + 1; i < spoken.size(); ++i)
            if (spoken[i].contains (words))
                return i;

        return -1;
    }
}

// A client that asks the tuner all it can answer, as a runaway screen reader
// would: meanwhile the face goes on following the tone, and the client goes
// on being answered.
TEST_F (AppAccessibility, AFloodOfCallsLeavesTheFaceFollowingTheTone)
{
    App app (bench, home, QUORVANE_APP_PATH, session.environment());
    ASSERT_TRUE (app.waitForWindow());
    ASSERT_TRUE (showsInTune (waitForFace (app, "flood-before", showsInTune)));

    constexpr auto longestFloodSeconds = "120";
    const auto floodLog = home.getChildFile ("flood.log");
    Process flood ({ QUORVANE_ATSPI_FLOOD_PATH, appName, longestFloodSeconds }, session.environment(), floodLog.getFullPathName().toStdString());
    ASSERT_TRUE (waitUntil ([&] { return floodLog.loadFileAsString().contains ("flooding") || ! flood.isRunning(); }));
    ASSERT_TRUE (flood.isRunning()) << floodLog.loadFileAsString();

    const auto sharp = [] (const juce::File& shot) { return ! showsInTune (shot) && ! showsTheIdleScreen (shot); };
    probe.setTone (452.0f, toneAmplitude);
    EXPECT_TRUE (sharp (waitForFace (app, "flood-sharp", sharp))) << "the face follows the tone";
    probe.setTone (440.0f, toneAmplitude);
    EXPECT_TRUE (showsInTune (waitForFace (app, "flood-in-tune", showsInTune)));

    flood.signal (SIGTERM);
    EXPECT_EQ (flood.waitForExit (Milliseconds (10000)), std::optional<int> (0));
    const auto counts = juce::StringArray::fromTokens (floodLog.loadFileAsString().fromFirstOccurrenceOf ("sent ", false, false), " ", {});
    EXPECT_GT (counts[2].getLargeIntValue(), 1000) << "and the client is answered: " << floodLog.loadFileAsString();

    app.clickCloseButton();
    EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
}

// Orca 43 as a blind musician hears the tuner, driven by real key events:
// Tab to the reference speaks its name and value, Up the new value; the
// typing field is read as it opens and says why it refuses a value; Tab to
// MUTE speaks its name and state, Tab to the reading the note and cents; a
// new note is spoken unasked while the reading has the focus, a steady one
// is not repeated, and Space speaks it again. After each key the test waits
// for what Orca says of it, in the order a person hears it.
TEST_F (AppAccessibility, OrcaSpeaksTheControlsAndTheReadingAsAMusicianPlays)
{
    ASSERT_TRUE (session.startOrca()) << session.spoken().joinIntoString ("\n");

    App app (bench, home, QUORVANE_APP_PATH, session.environment());
    ASSERT_TRUE (app.waitForWindow());
    const auto window = app.windowId();

    // Waits until Orca says these words, after what it said last; returns where.
    int heard = -1;
    const auto hear = [&] (const juce::String& words, const char* why) {
        int found = -1;
        waitUntil ([&] { return (found = indexOf (session.spoken(), words, heard)) > heard; }, speechTimeout);
        EXPECT_GT (found, heard) << why << ": \"" << words << "\" not said; Orca said:\n"
                                 << session.spoken().joinIntoString ("\n");
        heard = std::max (heard, found);
        return found;
    };
    const auto press = [&] (const char* key) { app.pressKeyIn (window, key); };

    // Orca hears the tuner's events once the tuner is in the registry; the
    // window itself is presented as the first key gives it the keyboard.
    ASSERT_TRUE (waitUntil ([&] { return session.probe ({ "tree", appName }).exitCode == 0; }, speechTimeout)) << "the tuner is in the registry";

    press ("Tab");
    hear ("Quorvane frame", "the window is presented");
    const auto reference = hear ("Reference frequency", "Tab to the reference");
    EXPECT_TRUE (session.spoken()[reference].contains ("slider") && session.spoken()[reference].contains ("440")) << session.spoken()[reference];
    press ("Up");
    hear ("441", "Up speaks the new value");

    // The typing field: read as it opens; a refused value says why.
    press ("Return");
    const auto field = hear ("Reference frequency in hertz", "the field is read as it opens");
    EXPECT_TRUE (session.spoken()[field].contains ("441")) << session.spoken()[field];
    for (const auto* key : { "5", "0", "0", "Return" })
        press (key);
    hear ("Type a reference from 410 to 480 Hz", "a refused value says why");
    press ("Escape");
    hear ("Reference frequency horizontal slider 441", "the keyboard back on the reference");

    press ("Tab");
    hear ("Read-out in cents push button", "Tab to the read-out's button");
    press ("Tab");
    hear ("Mute output toggle button not pressed", "Tab to MUTE");
    press ("Tab");
    const auto reading = hear ("A, 4 cents flat", "Tab to the reading speaks the note and cents");

    // At 441 Hz, 465 Hz is a B flat 8 cents flat: said unasked, in the
    // words of the moment the note starts (the reading still settling);
    // held, it is not said again; Space says the settled reading.
    probe.setTone (465.0f, toneAmplitude);
    const auto newNote = hear ("B flat", "a new note is spoken unasked");
    juce::Thread::sleep (heldNoteMs);
    app.screenshot ("orca-at-the-reading");
    press ("space");
    const auto asked = hear ("B flat, 8 cents flat", "Space speaks the reading");

    const auto spoken = session.stopOrca();
    screenshotFolder().getChildFile ("orca-spoken.txt").replaceWithText (spoken.joinIntoString ("\n") + "\n");

    EXPECT_LT (reading, newNote);
    EXPECT_LT (newNote, asked);
    EXPECT_EQ (countOf (spoken, "A, 4 cents flat"), 1) << "a steady note is said once\n"
                                                       << spoken.joinIntoString ("\n");
    EXPECT_EQ (countOf (spoken, "B flat"), 2) << "once unasked, once for Space, never in between\n"
                                              << spoken.joinIntoString ("\n");
}
