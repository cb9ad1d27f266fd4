// The host state chunk (effSetChunk's bytes) into a working copy: any bytes
// are refused or read, and reading never leaves the bytes given.

#include "fuzz/ReaderFuzzEntry.h"

#include "data/preset/ZlibStreams.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/HostStateChunk.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef QMX_LIBFUZZER
  #include <juce_events/juce_events.h>
#endif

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

namespace
{
using Input = std::vector<uint8_t>;

/** The chunk's content with its project header (after the id, the format
    word and the container's "XML" tag and length) replaced, deflated again
    into a chunk; empty when the content is not laid out so. */
Input withHeader (const juce::MemoryBlock& chunk, const std::string& header)
{
    juce::MemoryInputStream compressed (chunk, false);
    juce::MemoryBlock state;
    if (inflateZlibStream (compressed, state, HostStateChunk::kMaxStateBytes).failed())
        return {};
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    const auto* idEnd = static_cast<const uint8_t*> (std::memchr (bytes, 0, state.getSize()));
    if (idEnd == nullptr)
        return {};
    const size_t tag = static_cast<size_t> (idEnd - bytes) + 1 + 2;
    if (tag + 8 > state.getSize() || std::memcmp (bytes + tag, "XML", 4) != 0)
        return {};
    const auto oldLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + tag + 4));
    if (tag + 8 + oldLength > state.getSize())
        return {};

    juce::MemoryBlock rebuilt;
    {
        juce::MemoryOutputStream out (rebuilt, false);
        ZlibDeflateStream deflater (out, HostStateChunk::kOuterLevel);
        deflater.write (bytes, tag + 4);
        deflater.writeInt (static_cast<int> (header.size() + 1));
        deflater.write (header.c_str(), header.size() + 1);
        deflater.write (bytes + tag + 8 + oldLength, state.getSize() - tag - 8 - oldLength);
        deflater.finish();
        out.flush();
        rebuilt.setSize (out.getDataSize());
    }
    const auto* r = static_cast<const uint8_t*> (rebuilt.getData());
    return Input (r, r + rebuilt.getSize());
}
} // namespace

std::vector<std::vector<uint8_t>> hostChunkSeeds()
{
    // Our own chunk, cut copies of it, and chunks whose project header holds
    // the documents that once hung the XML parser (the plug-in hung in
    // effSetChunk) or overran it.
    const auto chunk = hostChunkOfTarget();
    const auto* bytes = static_cast<const uint8_t*> (chunk.getData());
    std::vector<Input> seeds;
    seeds.emplace_back (bytes, bytes + chunk.getSize());
    for (size_t cut : { size_t (0), size_t (2), size_t (11), chunk.getSize() / 2, chunk.getSize() - 1 })
        seeds.emplace_back (bytes, bytes + std::min (cut, chunk.getSize()));
    for (const auto& header : { std::string ("<PRESET name=\"a\"><?x?>y</PRESET>"), std::string ("<PRESET>y<?x?>z</PRESET>"),
                                std::string ("<PRESET>y<?never closed</PRESET>"), std::string ("<S>\xf6") })
        if (auto seed = withHeader (chunk, header); ! seed.empty())
            seeds.push_back (std::move (seed));
    return seeds;
}

#ifdef QMX_LIBFUZZER
/** The libFuzzer binary's working copy, in folders of its own for the run. */
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MessageManager::getInstance();
    runInPrivateFolders ("host-chunk", openHostChunkTarget, closeHostChunkTarget);
    return 0;
}
#endif

QMX_READER_FUZZ_ENTRY (fuzzHostChunk)
{
    if (target == nullptr || size > HostStateChunk::kMaxChunkBytes)
        return 0;
    HostStateChunk::read (target->projects, target->copy, data, size, juce::File());
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
