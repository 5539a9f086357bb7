#pragma once

#include <juce_core/juce_core.h>

// What the program's command line asks for. The program takes no arguments
// but --help and --version, which it answers on standard output without a
// display, without its settings and without the running instance; anything
// else is a usage error. The texts are the manual page's too
// (resources/linux/quorvane.1.in).
struct CommandLine final
{
    enum class Action
    {
        run,
        help,
        version,
        usageError
    };

    static constexpr int usageErrorStatus = 2;

    static Action parse (const juce::StringArray& arguments);

    // The answer to --help; a usage error prints it on standard error after its complaint.
    static juce::String usage();
    static juce::String version();

    // The complaint about the first argument that is not understood.
    static juce::String complaint (const juce::StringArray& arguments);
};
