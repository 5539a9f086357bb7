/*
 * Checks what the build hands to a user, by running the platform's own tools on the install tree,
 * the package and the manual pages and judging their exit status and output. The tests share only
 * the build folder and the package search, and need no order among themselves. Those that need a
 * package skip when none is found. The last test changes the machine itself, so it passes several
 * skips before it installs, and the file list it reads from the archive beforehand is what it
 * looks for again after the purge.
 */
#include "Harness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace e2e;

namespace
{
    const juce::File buildFolder { QUORVANE_BUILD_DIR };
    constexpr auto appId = "org.quorvane.Quorvane";

    // Looks in the build folder itself, not below it. With no match it returns a default File, for
    // which existsAsFile() is false, so callers test that before using the path.
    juce::File findPackage()
    {
        const auto debs = buildFolder.findChildFiles (juce::File::findFiles, false, "quorvane_*.deb");
        return debs.isEmpty() ? juce::File() : debs.getFirst();
    }
}

TEST (Install, DesktopEntryAndMetainfoAreValid)
{
    // createTempFile only picks an unused name; the folder comes into being when cmake installs
    // into it.
    const auto prefix = juce::File::createTempFile ("prefix");
    const auto install = runCommandWithStatus ({ "cmake", "--install", buildFolder.getFullPathName().toStdString(), "--prefix", prefix.getFullPathName().toStdString() });
    ASSERT_EQ (install.exitCode, 0) << install.output;

    const auto share = prefix.getChildFile ("share");
    const auto desktop = runCommandWithStatus ({ "desktop-file-validate", share.getChildFile ("applications").getChildFile (juce::String (appId) + ".desktop").getFullPathName().toStdString() });
    EXPECT_EQ (desktop.exitCode, 0) << desktop.output;

    // --no-net keeps the validator from looking up the URLs in the file, so the result does not
    // depend on a network.
    const auto metainfo = runCommandWithStatus ({ "appstreamcli", "validate", "--no-net", share.getChildFile ("metainfo").getChildFile (juce::String (appId) + ".metainfo.xml").getFullPathName().toStdString() });
    EXPECT_EQ (metainfo.exitCode, 0) << metainfo.output;

    for (const auto* path : { "bin/quorvane", "bin/quorvane-analyze", "share/icons/hicolor/16x16/apps/quorvane.png", "share/icons/hicolor/256x256/apps/quorvane.png", "share/icons/hicolor/scalable/apps/quorvane.svg", "share/doc/quorvane/copyright", "share/doc/quorvane/fonts-OFL.txt" })
        EXPECT_TRUE (prefix.getChildFile (path).existsAsFile()) << path;

    // A missing or unreadable picture gives a null Image, whose width and height are 0, so it
    // fails the two checks below rather than stopping the test.
    const auto icon = juce::ImageFileFormat::loadFrom (share.getChildFile ("icons/hicolor/48x48/apps/quorvane.png"));
    EXPECT_EQ (icon.getWidth(), 48);
    EXPECT_EQ (icon.getHeight(), 48);

    prefix.deleteRecursively();
}

// Debian's own checker finds nothing to complain of: stripped binaries, a
// changelog, a machine-readable copyright file, manual pages.
TEST (Package, LintianFindsNoErrorsAndNoWarnings)
{
    const auto package = findPackage();

    if (! package.existsAsFile())
        GTEST_SKIP() << "no package built (make package)";

    // --fail-on turns errors and warnings into a failing exit status; the loop below then reports
    // each such line as a failure of its own.
    const auto checked = runCommandWithStatus ({ "lintian", "--fail-on", "error,warning", package.getFullPathName().toStdString() });
    EXPECT_EQ (checked.exitCode, 0) << checked.output;

    for (const auto& line : juce::StringArray::fromLines (checked.output))
        EXPECT_FALSE (line.startsWith ("E: ") || line.startsWith ("W: ")) << line;
}

// Each manual page says of the options and of the exit status what the
// program's --help says.
TEST (ManualPages, SayWhatHelpSays)
{
    for (const auto& [program, page] : { std::pair { QUORVANE_APP_PATH, "quorvane.1" }, std::pair { QUORVANE_ANALYZE_PATH, "quorvane-analyze.1" } })
    {
        SCOPED_TRACE (page);
        const auto help = runCommandWithStatus ({ program, "--help" });
        ASSERT_EQ (help.exitCode, 0) << help.output;

        // -l takes the page from the given path instead of the installed manual, and cat stands in
        // for the pager. The very wide MANWIDTH keeps sentences from being broken or hyphenated at
        // line ends, which would spoil the text search below.
        const auto manual = runCommandWithStatus ({ "env", "LC_ALL=C", "MANWIDTH=1000", "man", "-l", "-P", "cat", buildFolder.getChildFile ("man").getChildFile (page).getFullPathName().toStdString() });
        ASSERT_EQ (manual.exitCode, 0) << manual.output;
        // Splits at white space and joins with spaces, so a line break or tab counts as a space.
        // Both texts go through it, which lets a sentence that breaks in one match the same
        // sentence on one line in the other.
        const auto spoken = [] (const juce::String& text) { return juce::StringArray::fromTokens (text, false).joinIntoString (" "); };
        const auto manualWords = spoken (manual.output);

        const auto helpLines = juce::StringArray::fromLines (help.output);
        int options = 0;

        for (const auto& line : helpLines)
        {
            // An option line starts with exactly two spaces and a dash; headings and
            // deeper-indented lines are passed over.
            if (! line.startsWith ("  -"))
                continue;

            ++options;
            // The first double space divides the trimmed line. For example, "--name VALUE  Sets
            // it" gives the option "--name VALUE" and the meaning "Sets it"; single spaces do not
            // split.
            const auto option = line.trim().upToFirstOccurrenceOf ("  ", false, false);
            const auto meaning = line.trim().fromFirstOccurrenceOf ("  ", false, false).trim();
            EXPECT_TRUE (manualWords.contains (spoken (option))) << option;
            EXPECT_TRUE (manualWords.contains (spoken (meaning))) << meaning;
        }

        // Without this, a help text whose layout had changed would match no line above and the
        // test would pass having compared nothing.
        EXPECT_GE (options, 1);

        // Takes everything from the label to the end of the help. If the label is missing the
        // result is empty, and an empty string is contained in any text, hence the check that it
        // is not empty.
        const auto exitStatus = spoken (juce::String (help.output).fromFirstOccurrenceOf ("Exit status: ", false, false));
        EXPECT_TRUE (exitStatus.isNotEmpty());
        EXPECT_TRUE (manualWords.contains (exitStatus)) << exitStatus;
    }
}

// Installs the package into this machine, starts the installed tuner, and
// removes the package again: only where that is safe to do.
TEST (Package, InstallsStartsAndRemovesWithoutATrace)
{
    const auto package = findPackage();

    if (! package.existsAsFile())
        GTEST_SKIP() << "no package built (make package)";

    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";

    // Exit status 0 means dpkg knows the package. Going on would overwrite that installation and
    // purge it at the end.
    if (runCommandWithStatus ({ "dpkg", "-s", "quorvane" }).exitCode == 0)
        GTEST_SKIP() << "a quorvane package is installed here already; leaving it alone";

    const auto listing = juce::StringArray::fromLines (runCommand ({ "dpkg-deb", "-c", package.getFullPathName().toStdString() }));
    juce::StringArray files;

    // The listing looks like that of tar: a leading '-' marks a regular file, and
    // "./usr/bin/quorvane" at the end of the line is kept as "usr/bin/quorvane". Folders are left
    // out because shared ones such as usr/bin outlive the package.
    for (const auto& line : listing)
        if (line.startsWithChar ('-'))
            files.add (line.fromFirstOccurrenceOf ("./", false, false).trim());

    for (const auto* expected : { "usr/bin/quorvane", "usr/bin/quorvane-analyze", "usr/share/applications/org.quorvane.Quorvane.desktop", "usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml", "usr/share/icons/hicolor/16x16/apps/quorvane.png", "usr/share/icons/hicolor/32x32/apps/quorvane.png", "usr/share/icons/hicolor/48x48/apps/quorvane.png", "usr/share/icons/hicolor/256x256/apps/quorvane.png", "usr/share/icons/hicolor/scalable/apps/quorvane.svg", "usr/share/doc/quorvane/copyright", "usr/share/doc/quorvane/changelog.gz", "usr/share/doc/quorvane/fonts-OFL.txt", "usr/share/man/man1/quorvane.1.gz", "usr/share/man/man1/quorvane-analyze.1.gz", "usr/lib/vst3/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so", "usr/lib/lv2/Quorvane.lv2/libQuorvane.so", "usr/lib/lv2/Quorvane.lv2/manifest.ttl", "usr/lib/lv2/Quorvane.lv2/dsp.ttl", "usr/lib/lv2/Quorvane.lv2/ui.ttl" })
        EXPECT_TRUE (files.contains (expected)) << expected;

    const auto installed = runCommandWithStatus ({ "dpkg", "-i", package.getFullPathName().toStdString() });
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    // Where hosts look without being told: LV2's default path, and VST3's folder.
    EXPECT_NE (runCommand ({ "env", "-u", "LV2_PATH", "lv2ls" }).find (QUORVANE_LV2_URI), std::string::npos);
    EXPECT_TRUE (juce::File ("/usr/lib/vst3/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so").existsAsFile());

    {
        // The block ends the app before the bench it refers to, and both before the purge, so no
        // installed program is still running when its files go. The explicit path starts the
        // installed program instead of the one in the build folder.
        TestBench bench;
        const auto home = juce::File::createTempFile ("home");
        App app (bench, home, "/usr/bin/quorvane");
        EXPECT_TRUE (app.waitForWindow());
        app.screenshot ("installed-tuner");
        app.clickCloseButton();
        EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
        home.deleteRecursively();
    }

    // Purging also removes configuration files, which a plain removal would leave behind.
    const auto removed = runCommandWithStatus ({ "dpkg", "--purge", "quorvane" });
    EXPECT_EQ (removed.exitCode, 0) << removed.output;

    // The names were stored without their leading slash, so it is put back here.
    for (const auto& file : files)
        EXPECT_FALSE (juce::File ("/" + file).exists()) << file;
}
