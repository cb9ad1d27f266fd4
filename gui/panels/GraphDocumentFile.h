#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkInterface;
class QMXProgramPreset;

/** A graph document on disk is a whole project in the preset file layout;
    what the graph editor takes of it is every track's program with its
    module positions and connections. Files come from outside: a file is
    checked whole before anything is read from it into the working copy. */
namespace GraphDocumentFile
{
    /** A preset file container whose payload the working copy would take
        whole; the reason otherwise. Changes nothing. */
    juce::Result check (juce::InputStream& stream, const QMXPresetChunkInterface& project);
    juce::Result check (const juce::File& file, const QMXPresetChunkInterface& project);

    /** A module the graph editor shows, with its box's bottom-right corner
        in canvas pixels. */
    struct PlacedModule
    {
        int slot;
        int x;
        int y;
        bool operator== (const PlacedModule& o) const noexcept { return slot == o.slot && x == o.x && y == o.y; }
    };

    /** The corner a connected module without a stored position gets. */
    constexpr int kDefaultCorner = 100;

    /** The modules of a program that get a node, in the order a reload makes
        them: every sound slot (0..44) with a stored position of 0 or more on
        both axes, then, in list order, each end of a connection that has no
        node yet, at the default corner. Only slots holding a module (a
        record whose first data word is 0 or more) are taken, each once. */
    std::vector<PlacedModule> modulesOfProgram (QMXProgramPreset& program);
} // namespace GraphDocumentFile

} // namespace KORVANE_TAVIK_LOWBREL
