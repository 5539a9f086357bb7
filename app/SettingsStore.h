#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The program's settings: the user's file, with the all-users file consulted
// for any key the user's lacks and never written. It works as
// juce::ApplicationProperties does, with the care a file on disk needs:
//  - a file too large, too deeply nested or not a settings file at all is
//    moved aside (kept beside as "<name>.damaged") and the program starts
//    with its defaults, instead of overflowing the framework's recursive
//    parser or being overwritten;
//  - a file that cannot be read is never overwritten, and only a file of
//    data is read at all (never a device or a pipe);
//  - a symbolic link to a sound settings file is written through to it; a
//    link to anything else is moved aside as a link, and what it leads to is
//    never touched;
//  - what a save killed half-way left behind is removed;
//  - whatever keeps the settings from being saved is described, so that the
//    program can say so.
// Message thread only.
class SettingsStore final
{
public:
    // A settings file is a few kilobytes. These bounds keep the framework's
    // loader fast and its recursion shallow, for the file and for every value.
    static constexpr juce::int64 largestFileBytes = 64 * 1024;
    static constexpr int mostTags = 1000;
    static constexpr auto damagedSuffix = ".damaged";

    // Why these bytes cannot be a settings file, or an empty string when they can.
    static juce::String findDamage (const juce::MemoryBlock& fileBytes);

    // The user's file is the one the options name, unless another is given.
    explicit SettingsStore (const juce::PropertiesFile::Options& options, const juce::File& userFile = {});
    ~SettingsStore();

    // Opens both files on first use.
    juce::PropertiesFile& getUserSettings();

    // Writes the user's file if anything changed; false when it could not be written.
    bool saveIfNeeded();

    // Where the user's settings are written: the settings file, or the target of its link.
    juce::File getUserFile() const { return userFile; }

    // What went wrong when the files were opened (a damaged file moved aside,
    // settings that cannot be saved), one sentence each; empty when nothing did.
    juce::StringArray getProblems() const { return problems; }

private:
    //==============================================================================
    void openFiles();
    void setAsideUnusableFile();
    void removeLeftTemporaryFiles();
    void checkWritable();

    juce::PropertiesFile::Options options;
    juce::File userFile;
    juce::StringArray problems;
    bool userFileProtected { false };
    bool userFileUnusable { false };
    std::unique_ptr<juce::PropertiesFile> commonProps;
    std::unique_ptr<juce::PropertiesFile> userProps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
