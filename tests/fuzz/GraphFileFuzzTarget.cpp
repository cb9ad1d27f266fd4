// The graph editor's documents on any bytes. A document file (it starts as
// a preset file does) is checked whole; when the check passes, its project
// goes into a working copy and every track's program is walked as the
// graph editor walks it. Any other bytes are one track program's stored
// payload, read and walked the same way. Nothing may read past the bytes,
// and every module and cable the walk yields names a slot of the program.

#include "fuzz/ReaderFuzzEntry.h"

#include "data/preset/KorvanePreset.h"
#include "data/program/QMXProgramPreset.h"
#include "gui/panels/GraphDocumentFile.h"
#include "gui/panels/GraphPorts.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/Connection.h"

#include <cstring>
#include <memory>

#ifdef QMX_LIBFUZZER
  #include <juce_events/juce_events.h>
#endif

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
namespace
{
/** A working copy kept between inputs (making one is far slower than a read). */
struct GraphFileTarget
{
    explicit GraphFileTarget (const juce::File& folder)
        : handler (1, folder.getChildFile ("plugin.prefs")), copy (&handler)
    {
    }
    QMXParameterHandler handler;
    QMXPresetChunkManager copy;
    QMXProgramPreset program;
};

std::unique_ptr<GraphFileTarget> graphTarget;

/** What the graph editor takes of a program: its modules' nodes and the
    cables between them, each looked up as the canvas looks them up. */
void walkProgram (QMXProgramPreset& program)
{
    const auto placed = GraphDocumentFile::modulesOfProgram (program);
    require (placed.size() <= static_cast<size_t> (QMXProgramPreset::kProgramSlots));
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto& m = placed[i];
        require (m.slot >= 0 && m.slot < QMXProgramPreset::kProgramSlots);
        require (m.x >= 0 && m.x <= 32767 && m.y >= 0 && m.y <= 32767);
        for (size_t j = 0; j < i; ++j)
            require (placed[j].slot != m.slot);
        const int type = moduleTypeOfSlot (m.slot);
        require (visibleInputCount (type) >= 0 && visibleInputCount (type) <= 40);
        require (visibleOutputCount (type) >= 0 && visibleOutputCount (type) <= 10);
    }

    const auto& list = program.getConnectionManager();
    const int count = list.getNumConnections();
    require (count >= 0 && count <= QMXProgramPreset::kMaxConnections);
    for (int i = 0; i < count; ++i)
    {
        const Connection* c = list.getConnection (i);
        require (c != nullptr);
        const int source = connectionSourceSlot (*c), destination = connectionDestSlot (*c);
        require (isModuleSlot (source) && isModuleSlot (destination));
        const int pin = outputPortToPin (moduleTypeOfSlot (source), connectionSourcePort (*c));
        require (pin >= -1 && pin < 16);
        require (list.findConnectionByKey (connectionKey (*c)) != nullptr);
        const int found = list.findConnection (source, connectionSourcePort (*c), 0, destination, connectionDestInput (*c));
        require (found < count);
    }
    require (list.getConnection (count) == nullptr);
}
} // namespace

void openGraphFileTarget (const juce::File& folder)
{
    graphTarget = std::make_unique<GraphFileTarget> (folder);
}

void closeGraphFileTarget()
{
    graphTarget.reset();
}

std::vector<std::vector<uint8_t>> graphFileSeeds()
{
    // A program with modules placed on and off the canvas and cables, then
    // the working copy's project holding it, as a document file.
    auto& program = *graphTarget->copy.getTrackProgramPreset (1);
    program.addModule (1, 0, 400, 300);
    program.addModule (10, 0, -1, -1);
    program.addModule (22, 0, 1600, 1200);
    program.addModule (14, 0, -5, 20);
    program.addConnection (22, 0, 10, 1, 4064, 0, 0, 0);
    program.addConnection (1, 0, 10, 0, 16256, 0, 0, 0);
    program.addConnection (0, 5, 14, 0, 16256, 0, 0, 0);

    std::vector<std::vector<uint8_t>> seeds;
    const auto add = [&seeds] (const juce::MemoryOutputStream& out) {
        const auto* b = static_cast<const uint8_t*> (out.getData());
        seeds.emplace_back (b, b + out.getDataSize());
    };
    for (const int track : { 1, 2 })
    {
        juce::MemoryOutputStream out;
        graphTarget->copy.getTrackProgramPreset (track)->writeToStream (out);
        add (out);
    }

    juce::MemoryOutputStream chunk;
    graphTarget->copy.writeChunk (chunk);
    const std::string header = "<PRESET name=\"Graph\" id=\"1\"/>";
    juce::MemoryOutputStream file;
    file.write ("XML", 4);
    file.writeInt (static_cast<int> (header.size() + 1));
    file.write (header.c_str(), header.size() + 1);
    file.write ("DATA", 5);
    file.writeInt (1);
    {
        juce::GZIPCompressorOutputStream zipper (file, 9);
        zipper.write (chunk.getData(), chunk.getDataSize());
    }
    add (file);
    {
        // The document seed must pass the check, or no mutation of it reaches the walk.
        juce::MemoryInputStream in (file.getData(), file.getDataSize(), false);
        require (GraphDocumentFile::check (in, graphTarget->copy).wasOk());
    }
    // Cut copies of each.
    const size_t whole = seeds.size();
    for (size_t i = 0; i < whole; ++i)
        for (const size_t part : { size_t (1), size_t (2) })
            seeds.emplace_back (seeds[i].begin(), seeds[i].begin() + static_cast<long> (seeds[i].size() * part / 3));
    return seeds;
}

#ifdef QMX_LIBFUZZER
/** The libFuzzer binary's working copy, in folders of its own for the run. */
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MessageManager::getInstance();
    runInPrivateFolders ("graph-file", openGraphFileTarget, closeGraphFileTarget);
    return 0;
}
#endif

QMX_READER_FUZZ_ENTRY (fuzzGraphFile)
{
    if (graphTarget == nullptr)
        return 0;
    if (size >= 4 && std::memcmp (data, "XML", 4) == 0)
    {
        juce::MemoryInputStream in (data, size, false);
        if (GraphDocumentFile::check (in, graphTarget->copy).failed())
            return 0;
        // Checked: the project goes into the working copy, as the canvas's load has it.
        juce::MemoryInputStream again (data, size, false);
        KorvanePreset::Container container;
        require (KorvanePreset::readContainer (again, container, true).wasOk());
        juce::MemoryInputStream payload (container.payload.getData(), container.payload.getSize(), false);
        graphTarget->copy.readChunk (&payload);
        for (int track = 1; track <= QMXPresetChunkManager::kTracks; ++track)
            walkProgram (*graphTarget->copy.getTrackProgramPreset (track));
        return 0;
    }
    juce::MemoryInputStream in (data, size, false);
    if (graphTarget->program.loadFromStream (&in) == 0)
        walkProgram (graphTarget->program);
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
