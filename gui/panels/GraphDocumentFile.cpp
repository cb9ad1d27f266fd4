/*
 * Checks a project file before it is loaded and works out which modules of a program the graph
 * editor shows. The checks go from the container inward to the payload and stop at the first
 * failure. The module list is built from stored positions first and from connection ends second.
 */
#include "gui/panels/GraphDocumentFile.h"

#include "data/preset/KorvanePreset.h"
#include "data/preset/PresetChunkInterface.h"
#include "data/program/QMXProgramPreset.h"
#include "vocabulary/Connection.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace GraphDocumentFile
{
namespace file_records
{
constexpr int kFirstDataWord = 3;

// The slot is range checked before the record is asked for; a missing record and a negative first
// data word both count as empty.
bool holdsModule (QMXProgramPreset& program, int slot)
{
    if (slot < 0 || slot >= QMXProgramPreset::kProgramSlots)
        return false;
    const int16_t* word = program.getRecordWordPointer (slot, kFirstDataWord);
    return word != nullptr && *word >= 0;
}
} // namespace file_records

using namespace file_records;

juce::Result check (juce::InputStream& stream, const QMXPresetChunkInterface& project)
{
    KorvanePreset::Container container;
    const auto read = KorvanePreset::readContainer (stream, container, true);
    if (read.failed())
        return read;
    if (container.header == nullptr)
        return juce::Result::fail ("The file holds no preset header");
    if (! container.hasPayload || container.payload.getSize() == 0)
        return juce::Result::fail ("The file holds no project");
    // Asked last, since the project can judge the payload only once the container has delivered
    // one that is not empty.
    if (! project.isReadableChunk (container.payload.getData(), container.payload.getSize()))
        return juce::Result::fail ("The file's project cannot be read");
    return juce::Result::ok();
}

juce::Result check (const juce::File& file, const QMXPresetChunkInterface& project)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return juce::Result::fail ("Unable to open " + file.getFullPathName());
    return check (in, project);
}

std::vector<PlacedModule> modulesOfProgram (QMXProgramPreset& program)
{
    std::vector<PlacedModule> placed;
    const auto has = [&placed] (int slot) {
        return std::any_of (placed.begin(), placed.end(), [slot] (const PlacedModule& m) { return m.slot == slot; });
    };

    for (int slot = 0; slot < QMXProgramPreset::kSoundSlots; ++slot)
    {
        // Starting at -1 makes a slot whose position is left unset fail the test below.
        int x = -1, y = -1;
        program.getModulePosition (slot, x, y);
        // Narrowed before the sign test, so 65535 becomes -1 and counts as no position.
        const auto sx = static_cast<int16_t> (x), sy = static_cast<int16_t> (y);
        if (sx >= 0 && sy >= 0 && holdsModule (program, slot) && ! has (slot))
            placed.push_back ({ slot, sx, sy });
    }

    const auto& list = program.getConnectionManager();
    const Connection* records = list.getConnections();
    // The count is limited to the size of the list, so a wrong number in the program cannot carry
    // the loop past it.
    const int count = std::clamp (list.getNumConnections(), 0, QMXProgramPreset::kMaxConnections);
    // Placed modules are already listed, so the default corner never replaces a stored position.
    // The source end comes before the destination, and holdsModule also rejects slots out of
    // range.
    for (int i = 0; records != nullptr && i < count; ++i)
        for (const int slot : { connectionSourceSlot (records[i]), connectionDestSlot (records[i]) })
            if (! has (slot) && holdsModule (program, slot))
                placed.push_back ({ slot, kDefaultCorner, kDefaultCorner });
    return placed;
}
} // namespace GraphDocumentFile

} // namespace KORVANE_TAVIK_LOWBREL
