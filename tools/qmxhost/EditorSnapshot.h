#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace qmxhost
{

struct SnapshotOptions
{
    /** The plug-in's chunk to set before the editor opens (a project), or empty. */
    juce::MemoryBlock chunk;
    /** Host parameters set before the editor opens. */
    std::vector<std::pair<int, float>> parameters;
    /** How long the editor runs before its pixels are taken, in milliseconds;
        also after each step. */
    int settleMs = 1500;

    /** What happens once the editor has settled, in order: the engine's
        report of a parameter to the editor (a test build's hook), or a left
        click at a point of the window. */
    struct Step
    {
        bool click = false;
        int id = 0;
        float value = 0.0f;
        int x = 0, y = 0;
    };
    std::vector<Step> steps;
};

/** Opens the plug-in's editor as a host's GUI thread does (effEditGetRect,
    effEditOpen into a window of the host's on the current X display,
    effEditIdle while it settles) and returns the window's pixels; a null
    image with `error` set when there is no display or no editor. */
juce::Image snapshotEditor (const juce::File& plugin, const SnapshotOptions& options, juce::String& error);

} // namespace qmxhost
