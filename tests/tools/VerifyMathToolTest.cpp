#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The verifier of log2 and 2^y takes the name of one function or none; any
// other word is a mistake, reported before anything is checked.
TEST (VerifyMathTool, RefusesWhatItDoesNotKnow)
{
    for (const auto& args : { juce::StringArray { "log" }, juce::StringArray { "exp2", "log2" }, juce::StringArray { "--all" } })
    {
        juce::StringArray command { QUORVANE_VERIFY_MATH_PATH };
        command.addArray (args);

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000)) << args.joinIntoString (" ");

        EXPECT_EQ (child.getExitCode(), 2u) << args.joinIntoString (" ");
        EXPECT_TRUE (output.contains ("usage")) << output;
        EXPECT_FALSE (output.contains ("correctly rounded")) << output;
    }
}
