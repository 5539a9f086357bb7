#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>

// Every link of the README and of docs/ leads somewhere: a file or folder of
// the tree, and a heading where it names one; and every path of the tree
// they name in backticks is there.
namespace
{
    const juce::File sourceTree { QUORVANE_SOURCE_DIR };

    // The tree's top-level folders and files, the only paths checked: the
    // others are a build's (build/...) or a machine's (/usr/..., ~/...).
    const juce::StringArray treeRoots { "analysis/", "ui/", "app/", "tools/", "resources/", "tests/", "bench/", "scripts/", "cmake/", "docs/" };
    const juce::StringArray treeFiles { "README.md", "LICENSE", "Makefile", "CMakeLists.txt" };

    juce::Array<juce::File> documents()
    {
        juce::Array<juce::File> files { sourceTree.getChildFile ("README.md") };
        files.addArray (sourceTree.getChildFile ("docs").findChildFiles (juce::File::findFiles, false, "*.md"));
        return files;
    }

    // A heading's anchor, as the forges make it: lower case, spaces to
    // hyphens, other punctuation dropped.
    juce::String anchorOf (const juce::String& heading)
    {
        juce::String anchor;

        for (const auto c : heading.trim().toLowerCase())
        {
            if (c == ' ')
                anchor << '-';
            else if (c == '-' || c == '_' || juce::CharacterFunctions::isLetterOrDigit (c))
                anchor << juce::String::charToString (c);
        }

        return anchor;
    }

    juce::StringArray anchorsIn (const juce::File& document)
    {
        juce::StringArray anchors;

        for (const auto& line : juce::StringArray::fromLines (document.loadFileAsString()))
            if (line.startsWith ("#"))
                anchors.add (anchorOf (line.trimCharactersAtStart ("#")));

        return anchors;
    }

    std::vector<std::string> matches (const std::string& text, const std::regex& pattern)
    {
        std::vector<std::string> found;

        for (auto it = std::sregex_iterator (text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            found.push_back ((*it)[1].str());

        return found;
    }
}

TEST (Docs, EveryLinkAndPathResolves)
{
    const auto files = documents();
    ASSERT_GE (files.size(), 2) << "the README and docs/";

    const std::regex link (R"(\]\(([^)\s]+)\))");
    const std::regex quoted ("`([^`\\n]+)`");

    for (const auto& document : files)
    {
        SCOPED_TRACE (document.getFileName());
        const auto text = document.loadFileAsString().toStdString();

        for (const auto& target : matches (text, link))
        {
            const juce::String href (target);

            if (href.startsWith ("http://") || href.startsWith ("https://"))
                continue;

            const auto path = href.upToFirstOccurrenceOf ("#", false, false);
            const auto anchor = href.fromFirstOccurrenceOf ("#", false, false);
            const auto linked = path.isEmpty() ? document : document.getParentDirectory().getChildFile (path);

            EXPECT_TRUE (linked.exists()) << href;

            if (anchor.isNotEmpty() && linked.existsAsFile())
            {
                EXPECT_TRUE (anchorsIn (linked).contains (anchor)) << href;
            }
        }

        for (const auto& quotedText : matches (text, quoted))
        {
            const auto path = juce::String (quotedText).upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (".,;:");
            const auto inTree = treeFiles.contains (path)
                                || std::any_of (treeRoots.begin(), treeRoots.end(), [&] (const auto& root) { return path.startsWith (root); });

            if (inTree)
            {
                EXPECT_TRUE (sourceTree.getChildFile (path).exists()) << path;
            }
        }
    }
}
