/*
 * Puts a real file, link, pipe or folder where the settings belong, opens a SettingsStore on it,
 * and checks the values read, the problems reported, the result of a save and what is left on
 * disk. StoreFixture gives each test its own temporary folder and options without timed saving, so
 * a test decides when a write happens. A typical case prepares the path, calls getUserSettings,
 * reads getProblems, changes a value and calls saveIfNeeded. The cases about file modes run their
 * store in a forked child without root's rights and bring the verdict back as an exit status.
 */
#include "app/SettingsStore.h"
#include "app/QuorvaneStandaloneApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
    #include <sys/stat.h>
    #include <sys/wait.h>
    #include <unistd.h>
#endif

namespace
{
    // The healthy baseline: windowX is 120, and audioSetup holds a nested element rather than a
    // val attribute, so both forms of value get read. Later tests compare files with this text
    // exactly, so a file that has been rewritten shows up even when its values are unchanged.
    const juce::String soundFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<PROPERTIES>\n"
                                   "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"tone\"/></VALUE>\n"
                                   "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
                                   "  <VALUE name=\"windowX\" val=\"120\"/>\n"
                                   "</PROPERTIES>\n";

    // Builds the very deep or very long inputs of the damage table: repeated ("<a>", 3) gives
    // "<a><a><a>", and zero times gives an empty text.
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
        // The two false arguments choose UTF-8 without a byte order mark, so the file begins with
        // the text's own first character.
        file.replaceWithText (text, false, false, nullptr);
    }

    // Members are built in the order they are declared, and file is derived from folder, so folder
    // has to stay above it.
    struct StoreFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File folder = juce::File::createTempFile ("settings");
        // Only a path: nothing is created here, so each test decides what stands under the name,
        // or leaves it empty.
        juce::File file = folder.getChildFile ("Quorvane.settings");

        StoreFixture() { folder.createDirectory(); }
        // Links met on the way are deleted as links and not followed, which matters for the tests
        // that plant them here.
        ~StoreFixture() { folder.deleteRecursively(); }

        static juce::PropertiesFile::Options options()
        {
            auto o = QuorvaneStandaloneApp::getStorageOptions();
            // A negative delay turns off the framework's timed saving. A changed value then stays
            // in memory until a save is asked for or the properties are destroyed, so no timer can
            // write between two checks.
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

            // The call for the contents is lchown, which changes a link itself and leaves the
            // owner of its target alone.
            for (const auto& f : folderToGive.findChildFiles (juce::File::findFilesAndDirectories, true))
                lchown (f.getFullPathName().toRawUTF8(), nobody, nobody);

            // The child gets a copy of the whole process, so the body can use the caller's fixture
            // by reference, but whatever it changes in memory is lost to the parent.
            const auto child = fork();

            if (child == 0)
            {
                // The group goes first: once the user is no longer root, the process may not
                // change its group.
                if (setgid (nobody) != 0 || setuid (nobody) != 0)
                    _exit (99);

                // _exit skips destructors and exit handlers. A normal return would run the rest of
                // the test a second time in the child and let its copy of the fixture delete the
                // folder the parent still has to inspect.
                _exit (body());
            }

            int status = 0;
            waitpid (child, &status, 0);
            // The body's own result comes back as it is, 0 or 1 in the tests here. 99 means the
            // change of user failed and 100 that the child did not exit normally, for example
            // after a crash, so the three are told apart in a failed check.
            return WIFEXITED (status) ? WEXITSTATUS (status) : 100;
        }
#endif
    };
}

//==============================================================================
struct DamagedCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter; a row
// can hold a megabyte of bytes, so only the name is shown.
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
    // Written as raw bytes, because a row may end in the middle of a UTF-8 character, which a
    // juce::String could not carry unchanged.
    f.file.replaceWithData (row.bytes.data(), row.bytes.size());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    SettingsStore store (StoreFixture::options(), f.file);
    auto& settings = store.getUserSettings();
    // The limit is wide so that a loaded machine passes; it is there to catch parsing time that
    // explodes with depth or size.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 15000.0) << "starts at once, not after a deep parse";

    EXPECT_FALSE (settings.containsKey ("windowX"));
    // This one must be an ASSERT: the next line takes the first entry and would mean nothing on an
    // empty list.
    ASSERT_EQ (store.getProblems().size(), 1);
    EXPECT_TRUE (store.getProblems()[0].contains ("Quorvane.settings.damaged")) << store.getProblems()[0];

    juce::MemoryBlock kept;
    f.folder.getChildFile ("Quorvane.settings.damaged").loadFileAsData (kept);
    EXPECT_EQ (kept, juce::MemoryBlock (row.bytes.data(), row.bytes.size())) << "what the user had is kept as it was";

    // Gives the store a change to write, so that the bytes read back below come from a new save.
    settings.setValue ("windowX", 7);
    EXPECT_TRUE (store.saveIfNeeded());
    juce::MemoryBlock written;
    f.file.loadFileAsData (written);
    EXPECT_EQ (SettingsStore::findDamage (written), juce::String());
}

// Depth and size are tried separately. 5000 nested elements take only 35,025 bytes, so a size
// limit alone would not catch them, while 40,000 entries of 26 bytes exceed a megabyte without
// nesting. The escaped row is shallow as a file, but its value unescapes to 5000 opening tags,
// which would hurt only when that value is itself parsed as XML.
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
        DamagedCase { "external_entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/etc/passwd\">\n<PROPERTIES><VALUE name=\"x\" val=\"&root;\"/></PROPERTIES>" },
        DamagedCase { "cdata_section", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"x\"><![CDATA[<a>]]></VALUE></PROPERTIES>" }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (SettingsStore, SaysWhatIsWrongWithAFile)
{
    // Hands the bytes straight to findDamage, so the wording is checked without a store or a file.
    const auto damageOf = [] (const std::string& text) { return SettingsStore::findDamage (juce::MemoryBlock (text.data(), text.size())); };

    EXPECT_EQ (damageOf ("<PROPERTIES><VALUE name=\"x\"><![CDATA[<a>]]></VALUE></PROPERTIES>"), "it holds a CDATA section");
    EXPECT_EQ (damageOf ("<!DOCTYPE PROPERTIES><PROPERTIES/>"), "it declares a document type");
    EXPECT_EQ (damageOf ("<!-- a note --><PROPERTIES/>"), "");
}

TEST (SettingsStore, ASoundFileIsReadAndASecondDamagedOneDoesNotReplaceTheFirst)
{
    StoreFixture f;
    writeText (f.file, soundFile);

    {
        // The inner scope ends this store before the loop below overwrites its file.
        SettingsStore store (StoreFixture::options(), f.file);
        EXPECT_EQ (store.getUserSettings().getIntValue ("windowX"), 120);
        EXPECT_EQ (store.getUserSettings().getXmlValue ("audioSetup")->getStringAttribute ("audioInputDeviceName"), "tone");
        EXPECT_TRUE (store.getProblems().isEmpty());
    }

    // The name is free in the first round and taken in the second, so the second file has to get a
    // number, "damaged-2", instead of replacing what was kept first.
    for (const auto* text : { "first damage", "second damage" })
    {
        writeText (f.file, text);
        SettingsStore store (StoreFixture::options(), f.file);
        // The settings themselves are not needed; the call makes sure the file has been opened
        // before the store goes out of scope.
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
    // The object is what the link points to and the argument is the link to create, so f.file
    // becomes the link here.
    ASSERT_TRUE (target.createSymbolicLink (f.file, false));

    {
        SettingsStore store (StoreFixture::options(), f.file);
        EXPECT_EQ (store.getUserSettings().getIntValue ("windowX"), 120);
        store.getUserSettings().setValue ("windowX", 300);
        EXPECT_TRUE (store.saveIfNeeded());
    }

    // Renaming a new file over f.file would have replaced the link with a plain file and left the
    // target at 120.
    EXPECT_TRUE (f.file.isSymbolicLink()) << "the link stays a link";
    EXPECT_TRUE (target.loadFileAsString().contains ("val=\"300\"")) << "its target holds the new value";
}
#endif

#if ! JUCE_WINDOWS
namespace
{
    // Every name below the folder with what it is, and a file's text.
    juce::String describe (const juce::File& folder)
    {
        juce::StringArray entries;

        // Hidden entries are left out of the description.
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true))
        {
            struct stat info
            {};
            // lstat looks at the entry itself, where stat would report a link's target. Links and
            // pipes are recognised before the last branch, which opens the entry: reading a pipe
            // that has no writer would block the test.
            lstat (entry.getFullPathName().toRawUTF8(), &info);
            const auto what = S_ISLNK (info.st_mode)    ? "link to " + entry.getLinkedTarget().getFullPathName()
                              : S_ISDIR (info.st_mode)  ? juce::String ("folder")
                              : S_ISFIFO (info.st_mode) ? juce::String ("pipe")
                                                        : "file: " + entry.loadFileAsString();
            entries.add (entry.getRelativePathFrom (folder) + " " + what);
        }

        // A folder is listed in no particular order, so two descriptions can be compared only once
        // sorted.
        entries.sort (false);
        return entries.joinIntoString ("\n");
    }
}

// What may stand under the settings' name instead of a settings file: each is
// kept aside beside it as it is (a link as a link), what a link leads to is
// left as it was, nothing else is made outside the settings' folder, nothing
// blocks, and a fresh file is saved in its place.
TEST (SettingsStore, WhatIsNoSettingsFileIsKeptAsideAsItIsAndWhatALinkLeadsToIsLeftAlone)
{
    struct Case
    {
        const char* name;
        // Puts the odd thing under the settings' name; what it leads to goes into elsewhere, which
        // is described before and after.
        std::function<void (const juce::File& file, const juce::File& elsewhere)> make;
        // A fragment of the problem's text that tells this cause from the others.
        const char* says;
        bool keptAsALink;
    };

    const std::vector<Case> cases {
        { "a link to a folder", [] (const juce::File& file, const juce::File& elsewhere) {
             elsewhere.getChildFile ("Music").createDirectory();
             writeText (elsewhere.getChildFile ("Music/song.txt"), "la");
             elsewhere.getChildFile ("Music").createSymbolicLink (file, false); }, "which is a folder", true },
        { "a link to a pipe", [] (const juce::File& file, const juce::File& elsewhere) {
             mkfifo (elsewhere.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600);
             elsewhere.getChildFile ("pipe").createSymbolicLink (file, false); }, "a device, a pipe or a socket", true },
        { "a link to a text that is no settings file", [] (const juce::File& file, const juce::File& elsewhere) {
             writeText (elsewhere.getChildFile ("notes.txt"), "my notes");
             elsewhere.getChildFile ("notes.txt").createSymbolicLink (file, false); }, "is not XML", true },
        { "a link to nothing", [] (const juce::File& file, const juce::File& elsewhere) { elsewhere.getChildFile ("gone.settings").createSymbolicLink (file, false); }, "which is not there", true },
        { "a loop of links", [] (const juce::File& file, const juce::File& elsewhere) {
             // The first link is made while its target does not exist yet; the second closes the
             // circle, so file leads to back and back to file.
             file.createSymbolicLink (elsewhere.getChildFile ("back"), false);
             elsewhere.getChildFile ("back").createSymbolicLink (file, false); }, "a loop of links, or in a chain of more than 8", true },
        { "a chain of nine links", [] (const juce::File& file, const juce::File& elsewhere) {
             writeText (elsewhere.getChildFile ("end.settings"), soundFile);
             // The loop makes link1 to link8, each pointing at the one before, and file then
             // points at link8: nine links in all, one over the limit of 8. The end holds sound
             // settings, so only the length of the chain can be the reason for refusal.
             auto next = elsewhere.getChildFile ("end.settings");
             for (int i = 1; i < 9; ++i)
             {
                 const auto link = elsewhere.getChildFile ("link" + juce::String (i));
                 next.createSymbolicLink (link, false);
                 next = link;
             }
             next.createSymbolicLink (file, false); }, "a loop of links, or in a chain of more than 8", true },
        { "a pipe", [] (const juce::File& file, const juce::File&) { mkfifo (file.getFullPathName().toRawUTF8(), 0600); }, "a device, a pipe or a socket", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each case, so the name ending in ".damaged" is free every time and no
        // number is added.
        StoreFixture f;
        const auto elsewhere = f.folder.getChildFile ("elsewhere");
        elsewhere.createDirectory();
        c.make (f.file, elsewhere);
        const auto before = describe (elsewhere);

        SettingsStore store (StoreFixture::options(), f.file);
        auto& settings = store.getUserSettings();
        ASSERT_EQ (store.getProblems().size(), 1);
        EXPECT_TRUE (store.getProblems()[0].contains (c.says)) << store.getProblems()[0];
        EXPECT_TRUE (store.getProblems()[0].contains ("kept as " + f.file.getFullPathName() + ".damaged")) << store.getProblems()[0];

        const auto aside = f.folder.getChildFile ("Quorvane.settings.damaged");
        struct stat info
        {};
        // Asking whether the file exists would follow the link and fail for the one that leads to
        // nothing, though the link itself was kept.
        ASSERT_EQ (lstat (aside.getFullPathName().toRawUTF8(), &info), 0) << "kept aside";
        EXPECT_EQ (S_ISLNK (info.st_mode), c.keptAsALink);

        settings.setValue ("windowX", 7);
        EXPECT_TRUE (store.saveIfNeeded());
        EXPECT_FALSE (f.file.isSymbolicLink());
        EXPECT_EQ (SettingsStore::findDamage ([&] { juce::MemoryBlock b; f.file.loadFileAsData (b); return b; }()), juce::String());
        EXPECT_EQ (describe (elsewhere), before) << "what the link led to is as it was";
    }
}

// A save killed between writing its temporary file and renaming it over the
// settings leaves that file behind; the next start removes it, and only it.
TEST (SettingsStore, TheTemporaryFileOfASaveKilledHalfWayIsRemovedAtTheNextStart)
{
    StoreFixture f;
    writeText (f.file, soundFile);
    const auto leftBehind = f.folder.getChildFile ("Quorvane_temp5a3c91f0.settings");
    writeText (leftBehind, soundFile);
    // Shares the beginning and the ending of the leftover's name but has "-notes" where that has
    // hexadecimal digits, so matching on the beginning alone would delete a user's file.
    const auto someoneElses = f.folder.getChildFile ("Quorvane_temp-notes.settings");
    writeText (someoneElses, "mine");

    SettingsStore store (StoreFixture::options(), f.file);
    EXPECT_EQ (store.getUserSettings().getIntValue ("windowX"), 120);
    EXPECT_FALSE (leftBehind.exists());
    EXPECT_TRUE (someoneElses.exists());
}
#endif

TEST (SettingsStore, AFolderThatIsAFileMeansNothingIsSavedAndSaysSo)
{
    StoreFixture f;
    const auto blocked = f.folder.getChildFile ("blocked");
    writeText (blocked, "a file where the settings folder belongs");

    // The parent of this path is a plain file, so the folder can be neither used nor created.
    SettingsStore store (StoreFixture::options(), blocked.getChildFile ("Quorvane.settings"));
    // Setting a value still works in memory; it leaves something unsaved, which the failing save
    // at the end needs.
    store.getUserSettings().setValue ("windowX", 5);

    ASSERT_EQ (store.getProblems().size(), 1);
    EXPECT_TRUE (store.getProblems()[0].contains ("not a folder"));
    EXPECT_FALSE (store.saveIfNeeded());
}

#if ! JUCE_WINDOWS
// File modes do not bind root, so these run as an ordinary user.
TEST (SettingsStore, AnUnreadableFileIsKeptAndAReadOnlyOneIsNeverReplaced)
{
    // Root is needed to give files away and to change user; the skip leaves the test at once.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as an ordinary user";

    {
        StoreFixture f;
        writeText (f.file, soundFile);
        // Not even the owner may read it now. Renaming needs write permission on the folder and
        // not on the file, so it can still be moved aside.
        chmod (f.file.getFullPathName().toRawUTF8(), 0);

        const auto status = StoreFixture::asOrdinaryUser (f.folder, [&] {
            SettingsStore store (StoreFixture::options(), f.file);
            store.getUserSettings().setValue ("windowX", 5);
            // A failed EXPECT in the child would not reach the parent's results, so the conditions
            // are folded into the exit status. The conditional binds last: 0 only if both hold.
            return store.getProblems().size() == 1 && store.saveIfNeeded() ? 0 : 1;
        });

        EXPECT_EQ (status, 0);
        EXPECT_EQ (f.folder.getChildFile ("Quorvane.settings.damaged").loadFileAsString(), soundFile) << "moved aside, not overwritten";
    }

    {
        StoreFixture f;
        writeText (f.file, soundFile);
        // The folder stays writable, so the system would allow a new file to be renamed over this
        // one; the refusal has to come from the store.
        chmod (f.file.getFullPathName().toRawUTF8(), 0444);

        const auto status = StoreFixture::asOrdinaryUser (f.folder, [&] {
            SettingsStore store (StoreFixture::options(), f.file);
            auto& settings = store.getUserSettings();
            const auto readIt = settings.getIntValue ("windowX") == 120;
            settings.setValue ("windowX", 5);
            return readIt && store.getProblems().size() == 1 && ! store.saveIfNeeded() ? 0 : 1;
        });

        EXPECT_EQ (status, 0) << "read, reported and not saved";
        EXPECT_EQ (f.file.loadFileAsString(), soundFile);
    }

    {
        // A save writes beside the file: a folder that cannot be written to
        // keeps a writable file from being saved, and that is said at start.
        StoreFixture f;
        writeText (f.file, soundFile);
        // The reverse of the case above: the file keeps its write permission, but nothing can be
        // created or renamed beside it.
        chmod (f.folder.getFullPathName().toRawUTF8(), 0555);

        const auto status = StoreFixture::asOrdinaryUser (f.folder, [&] {
            SettingsStore store (StoreFixture::options(), f.file);
            store.getUserSettings().setValue ("windowX", 5);
            return store.getProblems().size() == 1 && store.getProblems()[0].contains ("cannot be written") && ! store.saveIfNeeded() ? 0 : 1;
        });

        // Gives the write permission back before the fixture deletes the folder.
        chmod (f.folder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (status, 0) << "reported at start and not saved";
        EXPECT_EQ (f.file.loadFileAsString(), soundFile);
    }
}
#endif
