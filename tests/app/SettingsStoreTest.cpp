/*
 * Each test writes a settings file into a temporary folder of its own, opens a SettingsStore on
 * it, and then checks three things: the values read, the problems reported and the files left on
 * disk. Damaged input comes from a table that runs one test body per row, while links, a blocked
 * folder and file modes have tests of their own. The permission cases need root: a forked child
 * gives up its rights, works with the store and answers only through its exit status, and the
 * parent then inspects the files.
 */
#include "app/SettingsStore.h"
#include "app/QuorvaneStandaloneApp.h"

#include <gtest/gtest.h>

#include <string>

#if ! JUCE_WINDOWS
    #include <sys/stat.h>
    #include <sys/wait.h>
    #include <unistd.h>
#endif

namespace
{
    // The tests rely on windowX being 120 and on the device name "tone", which sits in XML nested
    // inside a value. The permission tests also compare the whole text after the store has run, so
    // any rewriting would show.
    const juce::String soundFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<PROPERTIES>\n"
                                   "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"tone\"/></VALUE>\n"
                                   "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
                                   "  <VALUE name=\"windowX\" val=\"120\"/>\n"
                                   "</PROPERTIES>\n";

    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    // The text as it is, without the framework's line-ending conversion.
    void writeText (const juce::File& file, const juce::String& text)
    {
        // The two false flags choose UTF-8 without a byte order mark, so the file holds just the
        // bytes of the text.
        file.replaceWithText (text, false, false, nullptr);
    }

    // The order of members matters: JUCE is up before the files are named and goes down last, and
    // file is derived from folder. A store declared after the fixture is destroyed before it, so
    // the folder still exists while the store shuts down.
    struct StoreFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File folder = juce::File::createTempFile ("settings");
        juce::File file = folder.getChildFile ("Quorvane.settings");

        StoreFixture() { folder.createDirectory(); }
        ~StoreFixture() { folder.deleteRecursively(); }

        static juce::PropertiesFile::Options options()
        {
            auto o = QuorvaneStandaloneApp::getStorageOptions();
            // A negative delay keeps juce::PropertiesFile from saving on a timer after a change,
            // so a test decides when saveIfNeeded writes.
            o.millisecondsBeforeSaving = -1;
            return o;
        }

#if ! JUCE_WINDOWS
        // Runs the body in a child process as the user "nobody", who owns the
        // folder: file modes bind it, as they do not bind root.
        template <typename Body>
        static int asOrdinaryUser (const juce::File& folderToGive, Body&& body)
        {
            constexpr uid_t nobody = 65534;
            chown (folderToGive.getFullPathName().toRawUTF8(), nobody, nobody);

            // lchown changes a link itself, where chown would follow it and change the owner of
            // its target.
            for (const auto& f : folderToGive.findChildFiles (juce::File::findFilesAndDirectories, true))
                lchown (f.getFullPathName().toRawUTF8(), nobody, nobody);

            // The child works on a copy of the parent's memory, so nothing the body changes in
            // captured variables comes back. Only files and the exit status do.
            const auto child = fork();

            if (child == 0)
            {
                // The group has to go first: once setuid has given up root, the process may no
                // longer change its group.
                if (setgid (nobody) != 0 || setuid (nobody) != 0)
                    _exit (99);

                // _exit skips the destructors of the objects copied from the parent. A normal
                // return would carry on with the test in the child, and its fixture would delete
                // the folder the parent still has to inspect.
                _exit (body());
            }

            int status = 0;
            waitpid (child, &status, 0);
            // The body's own result is 0 or 1 here, 99 means the change of user failed, and 100
            // means the child did not exit normally, for example because a signal ended it.
            return WIFEXITED (status) ? WEXITSTATUS (status) : 100;
        }
#endif
    };
}

//==============================================================================
struct DamagedCase
{
    // This becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of DamagedCase.
// Without it, a failure would print the row's contents, which can run to a million bytes.
static void PrintTo (const DamagedCase& row, std::ostream* os)
{
    *os << row.name;
}

class SettingsStoreDamage : public ::testing::TestWithParam<DamagedCase>
{
};

// A file that is no settings file is set aside whole, never parsed deeply and
// never overwritten; the store starts empty and writes a fresh file.
TEST_P (SettingsStoreDamage, IsKeptAsideAndTheDefaultsAreUsed)
{
    StoreFixture f;
    const auto& row = GetParam();
    // Written as raw bytes, since a row may hold broken UTF-8 that must reach the disk unchanged.
    f.file.replaceWithData (row.bytes.data(), row.bytes.size());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The time covers both the constructor and getUserSettings, so a slow parse counts in
    // whichever of them it happens.
    SettingsStore store (StoreFixture::options(), f.file);
    auto& settings = store.getUserSettings();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 15000.0) << "starts at once, not after a deep parse";

    // The row cut short in the middle of windowX is the one that matters here: half a value must
    // not be salvaged.
    EXPECT_FALSE (settings.containsKey ("windowX"));
    ASSERT_EQ (store.getProblems().size(), 1);
    EXPECT_TRUE (store.getProblems()[0].contains ("Quorvane.settings.damaged")) << store.getProblems()[0];

    juce::MemoryBlock kept;
    f.folder.getChildFile ("Quorvane.settings.damaged").loadFileAsData (kept);
    EXPECT_EQ (kept, juce::MemoryBlock (row.bytes.data(), row.bytes.size())) << "what the user had is kept as it was";

    settings.setValue ("windowX", 7);
    EXPECT_TRUE (store.saveIfNeeded());
    juce::MemoryBlock written;
    f.file.loadFileAsData (written);
    EXPECT_EQ (SettingsStore::findDamage (written), juce::String());
}

// The rows differ in what they strain. 30000 nested tags take 210025 bytes, but 5000 take only
// 35025, so a limit on size alone could miss the smaller one. The 40000 flat entries of 26 bytes
// make 1040027 bytes with no depth at all. The escaped row looks flat until its value is unescaped
// into 5000 nested tags.
INSTANTIATE_TEST_SUITE_P (
    Table,
    SettingsStoreDamage,
    ::testing::Values (
        DamagedCase { "not_xml", "this is { not xml" },
        DamagedCase { "utf8_cut_short", "<PROPERTIES><VALUE name=\"windowX\" val=\"1\xc3" },
        DamagedCase { "not_a_settings_file", "<?xml version=\"1.0\"?>\n<html><body/></html>\n" },
        DamagedCase { "nested_30000_deep", "<PROPERTIES>" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</PROPERTIES>" },
        DamagedCase { "nested_deep_but_small", "<PROPERTIES>" + repeated ("<a>", 5000) + repeated ("</a>", 5000) + "</PROPERTIES>" },
        DamagedCase { "unclosed_200000_tags", "<PROPERTIES>" + repeated ("<a>", 200000) },
        DamagedCase { "a_megabyte_of_entries", "<PROPERTIES>\n" + repeated ("<VALUE name=\"k\" val=\"v\"/>\n", 40000) + "</PROPERTIES>\n" },
        DamagedCase { "deep_xml_inside_a_value", "<PROPERTIES><VALUE name=\"x\" val=\"" + repeated ("&lt;a&gt;", 5000) + "\"/></PROPERTIES>" },
        DamagedCase { "text_beside_elements_inside_a_value", "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>text<MIDIINPUT><a/></MIDIINPUT></DEVICESETUP></VALUE></PROPERTIES>" },
        DamagedCase { "processing_instruction_before_text", "<?xml version=\"1.0\"?>\n<PROPERTIES> <?pi?> text</PROPERTIES>" },
        DamagedCase { "recursive_entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;\">]>\n<PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>" },
        DamagedCase { "external_entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/etc/passwd\">\n<PROPERTIES><VALUE name=\"x\" val=\"&root;\"/></PROPERTIES>" }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (SettingsStore, ASoundFileIsReadAndASecondDamagedOneDoesNotReplaceTheFirst)
{
    StoreFixture f;
    writeText (f.file, soundFile);

    {
        SettingsStore store (StoreFixture::options(), f.file);
        EXPECT_EQ (store.getUserSettings().getIntValue ("windowX"), 120);
        EXPECT_EQ (store.getUserSettings().getXmlValue ("audioSetup")->getStringAttribute ("audioInputDeviceName"), "tone");
        EXPECT_TRUE (store.getProblems().isEmpty());
    }

    for (const auto* text : { "first damage", "second damage" })
    {
        writeText (f.file, text);
        SettingsStore store (StoreFixture::options(), f.file);
        // Called for its effect only: the settings are asked for before the store goes, so the
        // damage has been met by then.
        store.getUserSettings();
    }

    EXPECT_EQ (f.folder.getChildFile ("Quorvane.settings.damaged").loadFileAsString(), "first damage");
    EXPECT_EQ (f.folder.getChildFile ("Quorvane.settings.damaged-2").loadFileAsString(), "second damage");
}

// Links and file modes are the Unix side's; Windows links need privileges.
#if ! JUCE_WINDOWS
TEST (SettingsStore, ALinkedFileIsWrittenThroughToItsTarget)
{
    StoreFixture f;
    const auto target = f.folder.getChildFile ("dotfiles").getChildFile ("quorvane.xml");
    target.getParentDirectory().createDirectory();
    writeText (target, soundFile);
    // The link is made at f.file and points to target. A save that renamed a new file over f.file
    // would replace the link and leave 120 in the target, which the two checks at the end would
    // catch.
    ASSERT_TRUE (target.createSymbolicLink (f.file, false));

    {
        SettingsStore store (StoreFixture::options(), f.file);
        EXPECT_EQ (store.getUserSettings().getIntValue ("windowX"), 120);
        store.getUserSettings().setValue ("windowX", 300);
        EXPECT_TRUE (store.saveIfNeeded());
    }

    EXPECT_TRUE (f.file.isSymbolicLink()) << "the link stays a link";
    EXPECT_TRUE (target.loadFileAsString().contains ("val=\"300\"")) << "its target holds the new value";
}
#endif

TEST (SettingsStore, AFolderThatIsAFileMeansNothingIsSavedAndSaysSo)
{
    StoreFixture f;
    const auto blocked = f.folder.getChildFile ("blocked");
    writeText (blocked, "a file where the settings folder belongs");

    SettingsStore store (StoreFixture::options(), blocked.getChildFile ("Quorvane.settings"));
    // The change is accepted in memory even though the path runs through a plain file; the failure
    // shows in the problems and in the result of saveIfNeeded.
    store.getUserSettings().setValue ("windowX", 5);

    ASSERT_EQ (store.getProblems().size(), 1);
    EXPECT_TRUE (store.getProblems()[0].contains ("not a folder"));
    EXPECT_FALSE (store.saveIfNeeded());
}

#if ! JUCE_WINDOWS
// File modes do not bind root, so these run as an ordinary user.
TEST (SettingsStore, AnUnreadableFileIsKeptAndAReadOnlyOneIsNeverReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as an ordinary user";

    {
        StoreFixture f;
        writeText (f.file, soundFile);
        // With mode 0 even the owner cannot read the file, but renaming it needs only write access
        // to the folder, which the child's user owns.
        chmod (f.file.getFullPathName().toRawUTF8(), 0);

        const auto status = StoreFixture::asOrdinaryUser (f.folder, [&] {
            SettingsStore store (StoreFixture::options(), f.file);
            store.getUserSettings().setValue ("windowX", 5);
            return store.getProblems().size() == 1 && store.saveIfNeeded() ? 0 : 1;
        });

        EXPECT_EQ (status, 0);
        EXPECT_EQ (f.folder.getChildFile ("Quorvane.settings.damaged").loadFileAsString(), soundFile) << "moved aside, not overwritten";
    }

    {
        StoreFixture f;
        writeText (f.file, soundFile);
        // The folder stays writable, so the system would allow a new file to be renamed over this
        // one. The mode alone does not protect it; the store has to decline.
        chmod (f.file.getFullPathName().toRawUTF8(), 0444);

        const auto status = StoreFixture::asOrdinaryUser (f.folder, [&] {
            SettingsStore store (StoreFixture::options(), f.file);
            auto& settings = store.getUserSettings();
            // Read before setValue, which would make it 5. The child reports through its exit
            // status because a failed GoogleTest check there would not reach the parent.
            const auto readIt = settings.getIntValue ("windowX") == 120;
            settings.setValue ("windowX", 5);
            return readIt && store.getProblems().size() == 1 && ! store.saveIfNeeded() ? 0 : 1;
        });

        EXPECT_EQ (status, 0) << "read, reported and not saved";
        EXPECT_EQ (f.file.loadFileAsString(), soundFile);
    }
}
#endif
