/*
 * Converts cables between the packed two-word record and the eight-word stored form, one at a time
 * or as a run. Decoding rebuilds each end's slot from its level, type and instance bytes and
 * checks the fields before packing them; encoding takes the slots apart again. The single-cable
 * functions test everything before they write, and the run functions build on that to pass over a
 * refused cable and keep their output dense.
 */
#include "vocabulary/Connection.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "vocabulary/ModuleSlot.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Positions of the fields in the stored form, each a word's low or high byte.
    namespace StoredCable
    {
        constexpr int EnabledAndSourceLevel = 0;
        constexpr int SourceTypeAndInstance = 1;
        constexpr int SourcePortAndKind = 2;
        constexpr int PolarityAndDestLevel = 3;
        constexpr int DestTypeAndInstance = 4;
        constexpr int DestInputAndSubIndex = 5;
        constexpr int Amount = 6;
        constexpr int Value = 7;
    }

    // A 3-bit field takes 0 to 7; 8 is refused here, where the setters would cut it to 0.
    bool fits (int value, ConnectionBits::Field field) noexcept
    {
        return value >= 0 && static_cast<uint32_t> (value) <= field.maxValue();
    }
}

bool decodeConnection (Connection& out, StoredWords words, size_t wordIndex) noexcept
{
    // The first test keeps the subtraction from wrapping below zero. With 20 words, index 12
    // leaves just enough and index 13 is refused.
    if (wordIndex > words.size() || words.size() - wordIndex < static_cast<size_t> (kStoredConnectionWords))
        return false;

    const auto word = [&] (int offset) { return words[wordIndex + static_cast<size_t> (offset)]; };
    using namespace StoredCable;

    const int srcSlot = moduleSlotOf (highByteOf (word (EnabledAndSourceLevel)), lowByteOf (word (SourceTypeAndInstance)),
                                      highByteOf (word (SourceTypeAndInstance)));
    const int dstSlot = moduleSlotOf (highByteOf (word (PolarityAndDestLevel)), lowByteOf (word (DestTypeAndInstance)),
                                      highByteOf (word (DestTypeAndInstance)));
    if (srcSlot < 0 || dstSlot < 0)
        return false;

    const int srcPort = lowByteOf (word (SourcePortAndKind));
    const int kind = highByteOf (word (SourcePortAndKind));
    const int polarity = lowByteOf (word (PolarityAndDestLevel));
    const int dstInput = lowByteOf (word (DestInputAndSubIndex));
    const int subIndex = highByteOf (word (DestInputAndSubIndex));
    // A stored byte can exceed its field. Without this test source port 17 would be cut to 1 and
    // the cable would come from another output.
    if (! fits (srcPort, ConnectionBits::SourcePort) || ! fits (kind, ConnectionBits::PortKind)
        || ! fits (polarity, ConnectionBits::Polarity) || ! fits (dstInput, ConnectionBits::DestInput)
        || ! fits (subIndex, ConnectionBits::SubIndex))
        return false;

    // Any nonzero enabled byte becomes 1. The second value goes through uint16_t so that a stored
    // -1 arrives as 65535, the same 16 bits.
    makeConnection (out, kind, srcSlot, srcPort, subIndex, dstSlot, dstInput, word (Amount),
                    static_cast<uint16_t> (word (Value)), polarity, lowByteOf (word (EnabledAndSourceLevel)) != 0 ? 1 : 0);
    return true;
}

bool encodeConnection (const Connection& c, int16_t* words, size_t wordCount, size_t wordIndex) noexcept
{
    if (words == nullptr || wordIndex > wordCount || wordCount - wordIndex < static_cast<size_t> (kStoredConnectionWords))
        return false;

    const int src = connectionSourceSlot (c);
    const int dst = connectionDestSlot (c);
    // Tested before the first write, so a refused cable leaves the words as they were.
    if (! isModuleSlot (src) || ! isModuleSlot (dst))
        return false;

    using namespace StoredCable;
    int16_t* out = words + wordIndex;
    out[EnabledAndSourceLevel] = chunkWord (connectionEnabled (c), moduleKindOfSlot (src));
    out[SourceTypeAndInstance] = chunkWord (moduleTypeOfSlot (src), moduleInstanceOfSlot (src));
    out[SourcePortAndKind] = chunkWord (connectionSourcePort (c), connectionLowField (c));
    out[PolarityAndDestLevel] = chunkWord (connectionMode (c), moduleKindOfSlot (dst));
    out[DestTypeAndInstance] = chunkWord (moduleTypeOfSlot (dst), moduleInstanceOfSlot (dst));
    out[DestInputAndSubIndex] = chunkWord (connectionDestInput (c), connectionSubIndex (c));
    out[Amount] = connectionAmount (c);
    out[Value] = static_cast<int16_t> (connectionValue (c));
    return true;
}

int encodeConnections (const Connection* records, int count, int16_t* words, size_t wordCount) noexcept
{
    // A cable that does not encode is left out rather than written as garbage.
    int written = 0;
    for (int i = 0; i < count && records != nullptr; ++i)
    {
        // The position follows the cables written, not i, so a refused record leaves no gap: if
        // records 0 and 2 encode, they start at words 0 and 8.
        const size_t at = static_cast<size_t> (written) * kStoredConnectionWords;
        if (at + kStoredConnectionWords > wordCount)
            break;
        if (encodeConnection (records[i], words, wordCount, at))
            ++written;
    }
    return written;
}

int decodeConnections (StoredWords words, int count, size_t wordIndex, Connection* out, int outCapacity) noexcept
{
    int kept = 0;
    for (int i = 0; i < count && kept < outCapacity && out != nullptr; ++i)
    {
        // Here the position follows i, because a stored cable that is skipped still takes up its
        // eight words. Its place in out is used again for the next one.
        const size_t at = wordIndex + static_cast<size_t> (i) * kStoredConnectionWords;
        // Ends the loop when count promises more than the words hold; a cable cut short at the end
        // passes this test and is refused by decodeConnection.
        if (at >= words.size())
            break;
        if (decodeConnection (out[kept], words, at))
            ++kept;
    }
    return kept;
}

} // namespace KORVANE_TAVIK_LOWBREL
