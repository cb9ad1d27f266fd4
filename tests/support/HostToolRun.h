#pragma once

#include <juce_core/juce_core.h>

/** Runs the command-line host (QMX_HOST_TOOL_PATH) with the arguments and
    waits for it; empty when it exited with 0, else why not and what it said. */
inline juce::String runHostTool (const juce::StringArray& arguments)
{
    juce::StringArray command { QMX_HOST_TOOL_PATH };
    command.addArray (arguments);
    juce::ChildProcess tool;
    if (! tool.start (command, juce::ChildProcess::wantStdErr))
        return "the host tool did not start";
    const auto output = tool.readAllProcessOutput();
    if (! tool.waitForProcessToFinish (120000))
        return "the host tool did not finish";
    return tool.getExitCode() == 0 ? juce::String() : "exit code " + juce::String (tool.getExitCode()) + ": " + output;
}
