/*
 * Turns a module type name into a freshly written default chunk. KeyTrigg is written here word by
 * word; other names are looked up among the types that have a default record and passed to the
 * record writer. Both paths report through one status word, where 0 means that no chunk was made.
 */
#include "data/chunks/DefaultModuleChunk.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleRegistry.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kKeyTriggWords = KeyTriggWord::TrigState + 1;

    // The count sits above the low byte: 40 words give (40 << 8) | 1 = 10241.
    int success (int wordsWritten) noexcept { return (wordsWritten << 8) | 1; }
}

int buildDefaultModuleChunk (int16_t* outChunk, size_t capacityWords, const char* typeName, int instance, int level) noexcept
{
    if (outChunk == nullptr || typeName == nullptr || typeName[0] == 0)
        return 0;

    // KeyTrigg has no builder of its own: header, then -1, 0, -1.
    const int keyTrigg = typeCode (ModuleType::KeyTrigg);
    if (std::strcmp (typeName, moduleTypeName (keyTrigg)) == 0)
    {
        // Checked before the first write, so a short buffer stays untouched.
        if (capacityWords < static_cast<size_t> (kKeyTriggWords))
            return 0;
        writeChunkHeader (outChunk, level, moduleChunkVersion (keyTrigg), instance, keyTrigg, kKeyTriggWords);
        outChunk[ChunkWord::SynthType] = -1;
        outChunk[KeyTriggWord::ProcessOrder] = 0;
        outChunk[KeyTriggWord::TrigState] = -1;
        return success (kKeyTriggWords);
    }

    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        if (! hasDefaultModuleRecord (type) || std::strcmp (typeName, moduleTypeName (type)) != 0)
            continue;

        const int written = writeDefaultModuleRecord (type, outChunk, capacityWords, instance, level);
        return written > 0 ? success (written) : 0;
    }
    return 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
