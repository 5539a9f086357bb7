#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <vector>

// The tree keeps to the table of docs/layout.md: each folder's sources
// include only the folders its row names, the face reaches the processor
// only through its model, and no two units include each other.
namespace
{
    const juce::File sourceTree { QUORVANE_SOURCE_DIR };

    // The folder of a path of the tree, as the table names it: "ui/linux/"
    // for "ui/linux/HostKeyboard.h"; the deepest row that holds it.
    juce::String rowOf (const juce::String& path, const std::map<juce::String, std::set<juce::String>>& rows)
    {
        juce::String found;

        for (const auto& [folder, allowed] : rows)
            if (path.startsWith (folder) && folder.length() > found.length())
                found = folder;

        return found;
    }

    // Folder -> the folders it may include, from the table's rows.
    std::map<juce::String, std::set<juce::String>> tableRows()
    {
        const std::regex code ("`([a-z]+/(?:[a-z]+/)?)`");
        std::map<juce::String, std::set<juce::String>> rows;
        juce::StringArray lines;
        lines.addLines (sourceTree.getChildFile ("docs/layout.md").loadFileAsString());

        for (const auto& line : lines)
        {
            juce::StringArray cells;
            cells.addTokens (line, "|", {});

            if (! line.startsWith ("| `") || cells.size() < 4)
                continue;

            const auto folder = cells[1].trim().unquoted().removeCharacters ("`");
            const auto mayInclude = cells[3].toStdString();
            auto& allowed = rows[folder];

            for (std::sregex_iterator it (mayInclude.begin(), mayInclude.end(), code), end; it != end; ++it)
                allowed.insert (juce::String ((*it)[1].str()));
        }

        return rows;
    }

    struct Include
    {
        juce::String from, to;
    };

    // Every include of a file of the tree by a source of these folders.
    std::vector<Include> includesOf (const juce::StringArray& folders)
    {
        const std::regex quoted ("^\\s*#\\s*include\\s+\"([^\"]+/[^\"]+)\"");
        std::vector<Include> found;

        for (const auto& folder : folders)
        {
            for (const auto& file : sourceTree.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.h;*.cpp"))
            {
                juce::StringArray lines;
                lines.addLines (file.loadFileAsString());

                for (const auto& line : lines)
                {
                    std::smatch match;
                    const auto text = line.toStdString();

                    if (std::regex_search (text, match, quoted))
                        found.push_back ({ file.getRelativePathFrom (sourceTree), juce::String (match[1].str()) });
                }
            }
        }

        return found;
    }

    juce::String unitOf (const juce::String& path)
    {
        return path.upToLastOccurrenceOf (".", false, false);
    }

    const Include createEditor { "analysis/VelkaroAudioProcessor.cpp", "ui/VelkaroAudioProcessorEditor.h" };
}

TEST (Layout, TheIncludesKeepToTheTable)
{
    const auto rows = tableRows();
    ASSERT_EQ (rows.count ("analysis/"), 1u) << "the table in docs/layout.md";
    ASSERT_EQ (rows.count ("app/linux/"), 1u);

    const auto includes = includesOf ({ "analysis", "ui", "app", "tools", "bench" });
    ASSERT_GT (includes.size(), 100u);

    for (const auto& include : includes)
    {
        const auto isCreateEditor = include.from == createEditor.from && include.to == createEditor.to;
        const auto& allowed = rows.at (rowOf (include.from, rows));
        const auto target = rowOf (include.to, rows);

        if (! target.isEmpty() && ! isCreateEditor)
        {
            EXPECT_EQ (allowed.count (target), 1u) << include.from << " includes " << include.to;
        }

        if (include.from.startsWith ("ui/"))
        {
            EXPECT_NE (include.to, "analysis/VelkaroAudioProcessor.h") << include.from << " reaches past the model";
        }
    }

    // No circle among the units, but for the framework's createEditor.
    std::map<juce::String, std::set<juce::String>> uses;

    for (const auto& include : includes)
        if (! (include.from == createEditor.from && include.to == createEditor.to) && unitOf (include.from) != unitOf (include.to))
            uses[unitOf (include.from)].insert (unitOf (include.to));

    std::map<juce::String, int> state; // 1 on the path, 2 done
    std::vector<juce::String> path;
    std::function<void (const juce::String&)> visit = [&] (const juce::String& unit) {
        state[unit] = 1;
        path.push_back (unit);

        for (const auto& next : uses[unit])
        {
            if (state[next] == 1)
                ADD_FAILURE() << "a circle of includes: " << juce::StringArray (path.data(), (int) path.size()).joinIntoString (" -> ") << " -> " << next;
            else if (state[next] == 0)
                visit (next);
        }

        path.pop_back();
        state[unit] = 2;
    };

    for (const auto& [unit, used] : std::map<juce::String, std::set<juce::String>> (uses))
        if (state[unit] == 0)
            visit (unit);
}
