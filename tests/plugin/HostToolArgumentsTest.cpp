// The command-line host refuses what it cannot use with a message that says
// what was wrong, and a non-zero exit, instead of rendering something else.

#include "support/TempSettings.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// The exit code starts at -1 and stays there when the tool cannot be started or has not finished
// in time. The tests expect 0 or 1, so such a run fails them instead of passing as a refusal.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs the tool to its end and returns what it printed with its exit code. The output is read
// before the wait, since a child that fills its pipe while nobody reads would block and not exit.
// The 120 seconds therefore start after the output has ended.
Run runHost (const juce::StringArray& arguments)
{
    juce::StringArray command { QMX_HOST_TOOL_PATH };
    command.addArray (arguments);
    juce::ChildProcess tool;
    Run run;
    // Both streams land in one string, so a test finds a message whichever stream the tool wrote
    // it to.
    if (! tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = tool.readAllProcessOutput();
    if (tool.waitForProcessToFinish (120000))
        run.exitCode = static_cast<int> (tool.getExitCode());
    return run;
}
} // namespace

TEST (HostToolArguments, HelpIsShownWhereverItIsAsked)
{
    // Help is asked alone, after a plug-in path and after a complete option, and has to win with
    // exit code 0 in the three places.
    for (const auto& args : { juce::StringArray { "--help" }, juce::StringArray { QMX_VST_PATH, "--help" },
                              juce::StringArray { QMX_VST_PATH, "--seconds", "1", "-h" } })
    {
        const auto run = runHost (args);
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains ("usage: qmxhost PLUGIN.so")) << run.output;
    }
}

TEST (HostToolArguments, MalformedValuesUnknownIdsAndBadFilesAreRefusedWithTheReason)
{
    TempSettings temp;
    // The two output paths are only names here. Nothing in the test creates them, so the checks
    // after the loop can tell whether a refused command wrote a file after all.
    const auto out = temp.root().getChildFile ("out.wav").getFullPathName();
    const auto png = temp.root().getChildFile ("editor.png").getFullPathName();
    const auto garbage = temp.root().getChildFile ("garbage.fxb");
    garbage.replaceWithText ("this is not a stored state");
    const auto notPlugin = temp.root().getChildFile ("notaplugin.so");
    notPlugin.replaceWithText ("text, not a shared library");
    struct Case
    {
        juce::StringArray args;
        // A part of the message that has to appear somewhere in the output. The texts for
        // parameter 99999 stop at "0 to", so they do not depend on how many parameters the plug-in
        // has.
        const char* says;
    };
    const std::vector<Case> cases {
        { { QMX_VST_PATH, "--render", out, "--seconds", "abc" }, "--seconds takes a number, not \"abc\"" },
        { { QMX_VST_PATH, "--render", out, "--rate", "44k" }, "--rate takes a number" },
        { { QMX_VST_PATH, "--render", out, "--block", "25.5" }, "--block takes a whole number" },
        { { QMX_VST_PATH, "--timesig", "7" }, "--timesig takes N/D" },
        { { QMX_VST_PATH, "--timesig", "7/5" }, "D a power of two" },
        { { QMX_VST_PATH, "--tempo", "0" }, "--tempo must be above 0" },
        { { QMX_VST_PATH, "--set", "99999=1" }, "--set 99999: the plug-in's parameters are 0 to" },
        { { QMX_VST_PATH, "--set", "3=loud" }, "--set takes a number, not \"loud\"" },
        { { QMX_VST_PATH, "--load-state", garbage.getFullPathName() }, "is no state the plug-in stored" },
        { { QMX_VST_PATH, "--load-state", temp.root().getChildFile ("none.fxb").getFullPathName() }, "cannot read" },
        { { notPlugin.getFullPathName() }, "cannot load " },
        { { QMX_VST_PATH, "--frobnicate" }, "unknown option --frobnicate" },
        { { QMX_VST_PATH, "--editor-snapshot", png, "--render", out }, "--editor-snapshot takes --project, --set, --report, --click and --settle only" },
        { { QMX_VST_PATH, "--report", "3247=1" }, "--report and --click go with --editor-snapshot" },
        { { QMX_VST_PATH, "--editor-snapshot", png, "--click", "20" }, "--click takes X,Y" },
        { { QMX_VST_PATH, "--editor-snapshot", png, "--report", "3247" }, "--report takes ID=VALUE" },
        { { QMX_VST_PATH, "--editor-snapshot", png, "--settle", "-5" }, "--settle takes 0 to 600000 milliseconds" },
        { { QMX_VST_PATH, "--editor-snapshot", png, "--set", "99999=1" }, "--set 99999: the plug-in's parameters are 0 to" },
    };
    for (const auto& c : cases)
    {
        const auto run = runHost (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.args.joinIntoString (" ") << "\n" << run.output;
    }
    // One check after the loop covers the whole table, because a file left by an earlier case
    // would still be there.
    EXPECT_FALSE (juce::File (out).exists()) << "nothing was rendered";
    EXPECT_FALSE (juce::File (png).exists()) << "no snapshot was taken";
    // The loader's own reason and the file it was about.
    const auto run = runHost ({ notPlugin.getFullPathName() });
    EXPECT_TRUE (run.output.contains (notPlugin.getFullPathName())) << run.output;
}
