// The host state chunk (effSetChunk's bytes) into a working copy: any bytes
// are refused or read, and reading never leaves the bytes given.

#include "fuzz/ReaderFuzzEntry.h"

#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/HostStateChunk.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
/** One instance's working copy and project manager, kept between inputs:
    the library scan and the working copy are far slower than a read. */
struct HostChunkTarget
{
    explicit HostChunkTarget (const juce::File& folder)
        : handler (1, folder.getChildFile ("plugin.prefs")), copy (&handler)
    {
        projects.setup (&copy, QMXPresetManager::getInstance(), 0,
                        QMXPresetManager::getInstance()->getPreferredPreset (&copy));
        handler.setPresetFilterManager (&projects);
    }

    QMXParameterHandler handler;
    QMXPresetChunkManager copy;
    QMXPresetFilterManager projects;
};

namespace
{
std::unique_ptr<HostChunkTarget> target;
}

void openHostChunkTarget (const juce::File& folder)
{
    QMXPresetManager::createInstance();
    target = std::make_unique<HostChunkTarget> (folder);
}

void closeHostChunkTarget()
{
    target.reset();
    QMXPresetManager::deleteInstance();
}

juce::MemoryBlock hostChunkOfTarget()
{
    return HostStateChunk::write (target->projects, target->copy);
}

QMX_READER_FUZZ_ENTRY (fuzzHostChunk)
{
    if (target == nullptr || size > HostStateChunk::kMaxChunkBytes)
        return 0;
    HostStateChunk::read (target->projects, target->copy, data, size, juce::File());
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
