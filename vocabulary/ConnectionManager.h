#pragma once

#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Orders an array of cables by key, without allocation; cables with equal
    keys keep their order. */
void sortConnections (Connection* array, int count) noexcept;

/** The pass of a voice's render that runs a sound module type: the
    modulators (Lfo, CVModulator) 0, the oscillators 1, the filters 2, the
    rest 3. */
constexpr int voiceRenderPass (int type) noexcept
{
    return type == typeCode (ModuleType::Lfo) || type == typeCode (ModuleType::CVModulator) ? 0
         : type == typeCode (ModuleType::Oscillator) ? 1
         : type == typeCode (ModuleType::Filter) ? 2 : 3;
}
constexpr int kVoiceRenderPasses = 4;

/** Counts of the last order rebuild. */
struct GraphCounts
{
    uint8_t orderedModules = 0;     // level 0 + level 1 + kit
    uint8_t keyboards = 0;          // 0 or 1
    uint8_t envelopes = 0;
    uint8_t vcas = 0;
    uint8_t level0Modules = 0;
    uint8_t level1Modules = 0;
    uint8_t kitModules = 0;
    uint8_t cablesIntoLevel0 = 0;
    uint8_t cablesIntoLevel0Or1 = 0;
    uint8_t vcaMask = 0;            // bit 0 slot 20, bit 1 slot 21
};

/** Buffers and instances one class of modules (level 0 or level 1) needs. */
struct GraphNeeds
{
    static constexpr int kPoolCounters = 8;

    uint16_t audioBuffers = 0;
    uint16_t controlBuffers = 0;
    uint8_t instancesPerPool[kPoolCounters] = {};
};

/** The cables of one program's generator graph, kept sorted by key, and what
    the engine derives from them: the processing order of the modules, the
    first cable and the cable count of every module input, and the buffers
    and instances the graph needs.

    The cable array belongs to the program data; the manager points at it.
    Every structural edit (load, add, insert, remove) rebuilds the order;
    field edits (amount, polarity, value) do not.

    Edited on the audio thread between blocks (engine commands) and on the
    message thread for the GUI's own copy of a program; one object is never
    shared between threads. */
class ConnectionManager
{
public:
    static constexpr int kMaxConnections = 80;
    static constexpr int kMaxOrderedModules = 36;
    /** Entries of a position remap: old position -> new position. */
    static constexpr int kRemapEntries = 80;
    static constexpr uint8_t kNone = 255;

    ConnectionManager() noexcept;
    virtual ~ConnectionManager();

    /** Derives the processing order, the per-input tables and the needs from
        the sorted list. With remapOut (kRemapEntries bytes), reports for
        every module that kept a position its new position at its old one
        (255 elsewhere). */
    virtual void rebuildOrder (uint8_t* remapOut) noexcept;

    /** One step of a chunked load: decodes `count` stored cables from
        wordIndex into `array` after the ones already gathered, dropping any
        whose ends name no slot and any past kMaxConnections. With isLast the
        list binds to `array` (which holds kMaxConnections records), takes
        the gathered cables, sorts them, clears source sub-indices 1 to 5,
        drops the cables that would bring in a module beyond the
        kMaxOrderedModules positions (walking in key order) and rebuilds the
        order. Returns the cables kept from this call, -1 with no array. */
    virtual int loadConnections (StoredWords words, int count, bool isLast, size_t wordIndex, Connection* array) noexcept;

    /** Puts a record at index (0..count), moving later ones up. Returns the
        index, or -1 (nothing changed) when the list is full or unbound, the
        index is outside 0..count, or the graph would then order more than
        kMaxOrderedModules modules. */
    virtual int insertConnectionAt (int index, const Connection& record, uint8_t* remapOut) noexcept;

    /** Adds a cable with enabled 0 before the first cable whose key is not
        below its own. Returns its index; -1 when the list holds
        kMaxConnections, is unbound, a field is out of range, or the cable
        would bring in a module beyond the kMaxOrderedModules positions. */
    virtual int addConnection (int kind, int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput,
                               int amount, int value, int polarity) noexcept;

    /** Removes the record at index, moving later ones down. Returns the
        index, -1 when there is no such record. */
    virtual int removeConnectionAt (int index, uint8_t* remapOut) noexcept;

    /** Removes the first cable with that identity; returns its former index
        or -1. */
    virtual int removeConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) noexcept;

    // Field edits of the cable at index; an index without a cable is ignored.
    virtual void setConnectionAmountAt (int index, int amount) noexcept;
    virtual void setConnectionPolarityAt (int index, int polarity) noexcept;
    virtual void setConnectionValueAt (int index, int value) noexcept;

    /** Writes amount, value and polarity of the first cable with that
        identity; returns its index or -1. */
    virtual int updateConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput, int amount,
                                  int value, int polarity) noexcept;

    /** Removes, last to first, every cable from or to the slot. Returns 0. */
    int removeConnectionsOfSlot (int slot) noexcept;

    int findConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) const noexcept;
    const Connection* findConnectionByKey (uint32_t key) const noexcept;
    int indexOfConnectionKey (uint32_t key) const noexcept;

    int getNumConnections() const noexcept { return mNumConnections; }
    const Connection* getConnections() const noexcept { return mConnections; }
    const Connection* getConnection (int index) const noexcept;

    /** Empties the list and unbinds it; the order is cleared and the mode
        word set to 1. */
    void reset() noexcept;

    /** Binds the list to `array` (kMaxConnections records) holding `count`
        cables: drops those whose ends name no slot, sorts the rest, drops
        those beyond the order's capacity as a load does, and rebuilds the
        order. The kept cables are packed at the front of `array`. */
    void bindConnections (Connection* array, int count) noexcept;

    uint8_t getMode() const noexcept { return mMode; }
    void setMode (uint8_t mode) noexcept { mMode = mode; }

    //==============================================================================
    // Results of the last rebuild.
    const GraphCounts& getCounts() const noexcept { return mCounts; }
    const GraphNeeds& getLevel0Needs() const noexcept { return mLevel0Needs; }
    const GraphNeeds& getLevel1Needs() const noexcept { return mLevel1Needs; }

    // Inline: a voice's walk asks these for each of its modules every block.

    /** The slot at a processing position, 255 when none. */
    int getSlotAtPosition (int position) const noexcept
    {
        return (position >= 0 && position < kMaxOrderedModules) ? mOrder[position] : kNone;
    }

    /** The processing position of a slot, 255 when it is not ordered. */
    int getPositionOfSlot (int slot) const noexcept { return isModuleSlot (slot) ? mPositionOfSlot[slot] : kNone; }

    /** Index of the first cable into the slot, 255 when none. */
    int getFirstConnectionOfSlot (int slot) const noexcept
    {
        return isModuleSlot (slot) ? mFirstConnectionOfSlot[slot] : kNone;
    }

    /** The slot's per-input cable counts (moduleSlotInputCount (slot) of
        them), null for a slot without counted inputs. */
    const int32_t* getInputConnectionCounts (int slot) const noexcept
    {
        if (! isModuleSlot (slot))
            return nullptr;
        // Consecutive bases differ by the slot's input count.
        const int base = detail::kInputBase.base[slot];
        return detail::kInputBase.base[slot + 1] != base ? mInputConnectionCounts + base : nullptr;
    }

    /** The sound slots (bit s for slot s) that the slot's counted cables
        come from: the cables a module reads through its input counts, from
        its first cable on. A module none of whose cables comes from
        another's slot reads none of its outputs. */
    uint64_t getSoundSourcesOfSlot (int slot) const noexcept { return isModuleSlot (slot) ? mSoundSources[slot] : 0; }

    /** A sound module's place in a voice's walk. */
    struct PassEntry
    {
        uint8_t position;
        uint8_t pass;
    };

    /** The sound modules after the Vcas in the order a voice runs them:
        pass by pass (voiceRenderPass), in the processing order within
        each pass. getPassOrderCount() entries. */
    const PassEntry* getPassOrder() const noexcept { return mPassOrder; }
    int getPassOrderCount() const noexcept { return mPassOrderCount; }

private:
    void clearOrder() noexcept;
    int dropCablesBeyondOrderCapacity() noexcept;
    bool fitsOrderCapacity (const Connection& record) const noexcept;
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < mNumConnections; }

    uint8_t mMode = 1;
    GraphCounts mCounts;
    int32_t mNumConnections = 0;
    uint8_t mFirstConnectionOfSlot[kModuleSlotCount];
    uint8_t mOrder[kMaxOrderedModules];
    uint8_t mPositionOfSlot[kModuleSlotCount];
    Connection* mConnections = nullptr;
    int32_t mLoadAccumulated = 0;
    int32_t mInputConnectionCounts[kModuleInputCounterCount];
    uint64_t mSoundSources[kModuleSlotCount];
    PassEntry mPassOrder[kMaxOrderedModules];
    int32_t mPassOrderCount = 0;
    GraphNeeds mLevel0Needs;
    GraphNeeds mLevel1Needs;
};

} // namespace KORVANE_TAVIK_LOWBREL
