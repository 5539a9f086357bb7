/*
 * Sorts the argument list into one action and supplies the texts that answer it. An empty list or
 * a single known option is accepted. For a refused list, complaint walks the arguments again, so
 * it must recognise the same options as parse.
 */
#include "app/CommandLine.h"

namespace
{
    constexpr auto helpOption = "--help";
    constexpr auto shortHelpOption = "-h";
    constexpr auto versionOption = "--version";

    bool asksForHelp (const juce::String& argument)
    {
        return argument == helpOption || argument == shortHelpOption;
    }
}

CommandLine::Action CommandLine::parse (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return Action::run;

    if (arguments.size() == 1 && asksForHelp (arguments[0]))
        return Action::help;

    if (arguments.size() == 1 && arguments[0] == versionOption)
        return Action::version;

    // Known options end here too when there are two of them, as in "--help --version".
    return Action::usageError;
}

juce::String CommandLine::usage()
{
    return "Usage: quorvane [--help | --version]\n"
           "Quorvane is a chromatic tuner: it listens to an audio input and shows the\n"
           "nearest note and how far off it is, in cents. Started while it already runs,\n"
           "it brings its window to the front.\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "The audio device and the reference pitch are chosen in the window; they are\n"
           "kept in ~/.Quorvane/Quorvane.settings.\n"
           "Exit status: 0 when it ends normally; 1 when it cannot start (no display, or\n"
           "another Quorvane of the same user that does not answer); 2 for a bad command\n"
           "line.\n";
}

juce::String CommandLine::version()
{
    return juce::String ("quorvane ") + JucePlugin_VersionString + "\n";
}

juce::String CommandLine::complaint (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        // Known options are passed over, so "--help tune" complains of "tune" as an unexpected
        // argument, and "--help -x" of "-x" as an unknown option.
        if (asksForHelp (argument) || argument == versionOption)
            continue;

        return juce::String ("quorvane: ") + (argument.startsWith ("-") ? "unknown option " : "unexpected argument ") + argument + "\n";
    }

    // Every argument was known, so what was wrong is their number.
    return "quorvane: give one option at most\n";
}
