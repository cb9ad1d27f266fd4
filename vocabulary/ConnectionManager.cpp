/*
 * Keeps a program's cables sorted by key in an array handed in from outside, and derives from them
 * the order of the modules, their buffer needs and the per-input tables. An array arrives through
 * bindConnections, or in parts through loadConnections; both sort it, drop what exceeds the
 * order's capacity and then call rebuildOrder. Inserting and removing a cable also end in a
 * rebuild, because positions and cable indices shift. Changes to amount, polarity or second value
 * skip it, since no derived table reads them. The tables rely on the key order, so an edit has to
 * preserve it.
 */
#include "vocabulary/ConnectionManager.h"

#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <bitset>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // The destination fills the key's top bits, so destination 1, input 15 (0x1F0000) sorts before
    // destination 2, input 0 (0x200000). Amount, value and polarity play no part.
    bool keyLess (const Connection& a, const Connection& b) noexcept
    {
        return connectionKey (a) < connectionKey (b);
    }

    bool fitsField (int value, ConnectionBits::Field field) noexcept
    {
        return value >= 0 && static_cast<uint32_t> (value) <= field.maxValue();
    }

    /** True when every field of an identity fits its bits, so its key
        cannot alias another identity's key. */
    bool identityFits (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) noexcept
    {
        // Without the range tests, source slot 0 with port 16 would give the same key bits as slot
        // 1 with port 0.
        return isModuleSlot (srcSlot) && isModuleSlot (dstSlot) && fitsField (srcPort, ConnectionBits::SourcePort)
            && fitsField (srcSubIndex, ConnectionBits::SubIndex) && fitsField (dstInput, ConnectionBits::DestInput);
    }

    int bitCount (uint16_t mask) noexcept
    {
        // The source port field is 4 bits wide, so ports 0 to 15 each have a bit in the mask.
        return static_cast<int> (std::bitset<16> (mask).count());
    }

    /** A list of slots of one class, in the order the walk met them. */
    struct SlotList
    {
        uint8_t slots[kModuleSlotCount];
        int count = 0;

        void append (int slot) noexcept
        {
            // One entry per module slot is enough because rebuildOrder's seen table lets a slot
            // into its lists just once.
            if (count < kModuleSlotCount)
                slots[count++] = static_cast<uint8_t> (slot);
        }
    };

    // Sources whose sub-index a load folds to 0.
    constexpr int kFirstFoldedSubIndex = 1;
    constexpr int kLastFoldedSubIndex = 5;

    /** The modules a rebuild orders: every source, and every level-0 Vca
        that a cable ends at. */
    struct OrderedSet
    {
        // mark() keeps count equal to the number of true entries here.
        bool member[kModuleSlotCount] = {};
        int count = 0;

        /** How many modules the cable would add to the set. */
        int added (const Connection& cable) const noexcept
        {
            const int src = connectionSourceSlot (cable);
            const int dst = connectionDestSlot (cable);
            if (! isModuleSlot (src) || ! isModuleSlot (dst))
                return 0;
            const bool newVca = isOrderedVca (dst) && ! member[dst];
            // A Vca cabled into itself must count once, not as both ends. A new Vca fed by another
            // new module adds 2.
            const bool newSource = ! member[src] && ! (newVca && src == dst);
            return (newVca ? 1 : 0) + (newSource ? 1 : 0);
        }

        void add (const Connection& cable) noexcept
        {
            const int src = connectionSourceSlot (cable);
            const int dst = connectionDestSlot (cable);
            if (! isModuleSlot (src) || ! isModuleSlot (dst))
                return;
            // A destination of another type is not marked; it joins the set when some cable has it
            // as its source.
            if (isOrderedVca (dst))
                mark (dst);
            mark (src);
        }

        static bool isOrderedVca (int slot) noexcept
        {
            return moduleTypeOfSlot (slot) == typeCode (ModuleType::Vca) && moduleKindOfSlot (slot) == kLevelProgramSound;
        }

        void mark (int slot) noexcept
        {
            if (! member[slot])
            {
                member[slot] = true;
                ++count;
            }
        }
    };

    /** Modules the list orders, with `extra` (may be null) added. */
    int orderedModuleCount (const Connection* list, int count, const Connection* extra) noexcept
    {
        // The set is built afresh from the list, so an extra cable between modules already in it
        // leaves the count unchanged.
        OrderedSet set;
        for (int i = 0; i < count; ++i)
            set.add (list[i]);
        if (extra != nullptr)
            set.add (*extra);
        return set.count;
    }
}

void sortConnections (Connection* array, int count) noexcept
{
    // An insertion sort: stable, so cables with one key keep their stored
    // order across loads, and free of allocation for at most 80 records.
    if (array == nullptr || count < 2)
        return;
    for (int i = 1; i < count; ++i)
    {
        // Copied out first, because the shift below overwrites this element.
        const Connection cable = array[i];
        int j = i;
        // Strictly less stops the shift at an equal key, which is what makes the sort stable. With
        // keys 3, 7, 5 the 5 moves past the 7 and stops at the 3.
        for (; j > 0 && keyLess (cable, array[j - 1]); --j)
            array[j] = array[j - 1];
        array[j] = cable;
    }
}

//==============================================================================
namespace
{
    // Checked while compiling: rebuildOrder shifts a 64-bit one by the slot number, and a shift of
    // 64 or more is undefined.
    constexpr bool soundSlotsFitAMask() noexcept
    {
        for (int slot = 0; slot < kModuleSlotCount; ++slot)
            if (moduleKindOfSlot (slot) == kLevelProgramSound && slot >= 64)
                return false;
        return true;
    }
    static_assert (soundSlotsFitAMask(), "a bit of the sound sources' mask for each sound slot");
}

ConnectionManager::ConnectionManager() noexcept
{
    clearOrder();
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::reset() noexcept
{
    // The array is let go, not freed.
    mConnections = nullptr;
    mNumConnections = 0;
    mLoadAccumulated = 0;
    // In mode 1 rebuildOrder adds the Vcas' stereo buffers to the level-1 needs.
    mMode = 1;
    clearOrder();
}

void ConnectionManager::clearOrder() noexcept
{
    mCounts = {};
    mLevel0Needs = {};
    mLevel1Needs = {};
    // These tables are filled with kNone and not 0, since 0 is a real position and a real cable
    // index.
    std::fill (std::begin (mOrder), std::end (mOrder), kNone);
    std::fill (std::begin (mPositionOfSlot), std::end (mPositionOfSlot), kNone);
    std::fill (std::begin (mFirstConnectionOfSlot), std::end (mFirstConnectionOfSlot), kNone);
    std::fill (std::begin (mInputConnectionCounts), std::end (mInputConnectionCounts), 0);
    std::fill (std::begin (mSoundSources), std::end (mSoundSources), 0);
    // The entries of mPassOrder stay as they are; a count of 0 is what makes them void.
    mPassOrderCount = 0;
}

void ConnectionManager::bindConnections (Connection* array, int count) noexcept
{
    mConnections = array;
    // A null array forces the count to 0, so the steps below work on an empty range.
    mNumConnections = array != nullptr ? std::clamp (count, 0, kMaxConnections) : 0;
    // Parts of a load that never reached its last call are forgotten.
    mLoadAccumulated = 0;
    // A cable naming no slot would sort into another module's run of cables
    // and hand that module its inputs shifted by one.
    mNumConnections = static_cast<int32_t> (
        std::remove_if (mConnections, mConnections + mNumConnections,
                        [] (const Connection& c) {
                            return ! isModuleSlot (connectionSourceSlot (c)) || ! isModuleSlot (connectionDestSlot (c));
                        })
        - mConnections);
    sortConnections (mConnections, mNumConnections);
    // Has to follow the sort, as the list order decides which cables stay, and precede the
    // rebuild, which gives no position to a module beyond the limit.
    dropCablesBeyondOrderCapacity();
    rebuildOrder (nullptr);
}

int ConnectionManager::dropCablesBeyondOrderCapacity() noexcept
{
    // Walks the sorted list and keeps a cable only while the modules it
    // brings in still have positions, so what stays is the list's prefix of
    // modules and every kept cable's ends are ordered.
    OrderedSet set;
    int kept = 0;
    for (int i = 0; i < mNumConnections; ++i)
    {
        const Connection cable = mConnections[i];
        // The walk goes on after a skipped cable: when the set is full, a later cable between
        // modules already in it adds 0 and is kept.
        if (set.count + set.added (cable) > kMaxOrderedModules)
            continue;
        set.add (cable);
        // kept never runs ahead of i, so the list can be packed in place.
        mConnections[kept++] = cable;
    }
    const int dropped = mNumConnections - kept;
    mNumConnections = kept;
    return dropped;
}

bool ConnectionManager::fitsOrderCapacity (const Connection& record) const noexcept
{
    return orderedModuleCount (mConnections, mNumConnections, &record) <= kMaxOrderedModules;
}

// Sorts the modules into classes in one walk over the cables, gives the classes consecutive
// positions, then adds up buffers and fills the per-input tables. When remapOut is not null it
// needs room for kRemapEntries bytes and receives the new position of each old one.
void ConnectionManager::rebuildOrder (uint8_t* remapOut) noexcept
{
    mCounts = {};
    mLevel0Needs = {};
    mLevel1Needs = {};

    bool seen[kModuleSlotCount] = {};
    // One bit per output port in use, so an output that feeds several cables needs one buffer:
    // cables from ports 0, 0 and 2 give binary 101, two buffers.
    uint16_t audioMask[kModuleSlotCount] = {};
    uint16_t controlMask[kModuleSlotCount] = {};
    int keyboardSlot = kNoModuleSlot;
    SlotList envelopes, vcas, level0, level1, kit;
    int cablesIntoLevel0 = 0;
    int cablesIntoLevel0Or1 = 0;

    for (int i = 0; i < mNumConnections; ++i)
    {
        const auto& cable = mConnections[i];
        const int src = connectionSourceSlot (cable);
        const int dst = connectionDestSlot (cable);
        if (! isModuleSlot (src) || ! isModuleSlot (dst))
            continue;

        const int dstLevel = moduleKindOfSlot (dst);
        if (dstLevel == kLevelProgramSound)
            ++cablesIntoLevel0;
        // This count includes the cables into level 0 counted just above.
        if (dstLevel == kLevelProgramSound || dstLevel == kLevelProgramInfrastructure)
            ++cablesIntoLevel0Or1;

        // A Vca is taken up as a destination, so it gets its position even if no cable leaves it.
        // Marking it seen keeps it out of the level0 list when it turns up later as a source.
        if (moduleTypeOfSlot (dst) == typeCode (ModuleType::Vca) && ! seen[dst])
        {
            seen[dst] = true;
            if (dstLevel == kLevelProgramSound)
                vcas.append (dst);
        }

        const int srcLevel = moduleKindOfSlot (src);
        if (srcLevel == kLevelProgramSound || srcLevel == kLevelProgramInfrastructure)
        {
            auto& mask = isAudioPortKind (connectionLowField (cable)) ? audioMask : controlMask;
            mask[src] = static_cast<uint16_t> (mask[src] | (1u << connectionSourcePort (cable)));
        }

        // Comes after the port masks on purpose: every cable of a source can add a port, but the
        // source itself is listed once.
        if (seen[src])
            continue;
        seen[src] = true;

        if (srcLevel == kLevelProgramSound)
        {
            const int type = moduleTypeOfSlot (src);
            // The first keyboard met gets the front position; a further one falls through to the
            // other sound modules.
            if (type == typeCode (ModuleType::Keyboard) && keyboardSlot == kNoModuleSlot)
                keyboardSlot = src;
            else if (type == typeCode (ModuleType::Envelope))
                envelopes.append (src);
            else
                level0.append (src);
        }
        else if (srcLevel == kLevelProgramInfrastructure)
        {
            level1.append (src);
        }
        else
        {
            kit.append (src);
        }
    }

    // Positions: keyboard, envelopes, Vcas, other sound modules, then the
    // program's infrastructure, then the kit. Loads and edits keep the graph
    // within the positions; the check in place() only guards the tables.
    uint8_t oldPosition[kModuleSlotCount];
    // The old positions are saved before the table is cleared, because the remap at the end needs
    // both.
    std::copy (std::begin (mPositionOfSlot), std::end (mPositionOfSlot), oldPosition);
    std::fill (std::begin (mPositionOfSlot), std::end (mPositionOfSlot), kNone);
    std::fill (std::begin (mOrder), std::end (mOrder), kNone);

    int position = 0;
    // Returns false when the positions are used up, so the callers count just the modules that
    // were placed. A null needs, as for the kit, leaves the pool counters alone.
    const auto place = [&] (int slot, GraphNeeds* needs) {
        if (position >= kMaxOrderedModules)
            return false;
        mOrder[position] = static_cast<uint8_t> (slot);
        mPositionOfSlot[slot] = static_cast<uint8_t> (position);
        ++position;
        const int pool = modulePool (moduleTypeOfSlot (slot));
        if (needs != nullptr && pool >= 0 && pool < GraphNeeds::kPoolCounters)
            ++needs->instancesPerPool[pool];
        return true;
    };

    if (keyboardSlot != kNoModuleSlot && place (keyboardSlot, &mLevel0Needs))
        mCounts.keyboards = 1;
    for (int i = 0; i < envelopes.count; ++i)
        if (place (envelopes.slots[i], &mLevel0Needs))
            ++mCounts.envelopes;
    for (int i = 0; i < vcas.count; ++i)
    {
        if (place (vcas.slots[i], &mLevel0Needs))
        {
            ++mCounts.vcas;
            // Instance 0 sets bit 0 and instance 2 sets bit 2, so those two together give 5.
            mCounts.vcaMask = static_cast<uint8_t> (mCounts.vcaMask | (1u << moduleInstanceOfSlot (vcas.slots[i])));
        }
    }
    for (int i = 0; i < level0.count; ++i)
        place (level0.slots[i], &mLevel0Needs);
    const int level0Count = position;

    for (int i = 0; i < level1.count; ++i)
        place (level1.slots[i], &mLevel1Needs);
    // Counts come from differences in position: if the sound modules end at 12 and the
    // infrastructure at 15, this is 3.
    const int level1Count = position - level0Count;

    for (int i = 0; i < kit.count; ++i)
        place (kit.slots[i], nullptr);
    const int kitCount = position - level0Count - level1Count;

    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        auto* needs = moduleKindOfSlot (slot) == kLevelProgramSound            ? &mLevel0Needs
                    : moduleKindOfSlot (slot) == kLevelProgramInfrastructure ? &mLevel1Needs
                                                                               : nullptr;
        // Kit slots are passed over; their masks were not filled either.
        if (needs == nullptr)
            continue;
        needs->audioBuffers = static_cast<uint16_t> (needs->audioBuffers + bitCount (audioMask[slot]));
        needs->controlBuffers = static_cast<uint16_t> (needs->controlBuffers + bitCount (controlMask[slot]));
    }
    // Each Vca's stereo output reaches the program level through two more
    // audio buffers.
    if (mMode == 1)
        mLevel1Needs.audioBuffers = static_cast<uint16_t> (mLevel1Needs.audioBuffers + 2 * mCounts.vcas);

    if (remapOut != nullptr)
    {
        std::fill (remapOut, remapOut + kRemapEntries, kNone);
        // Indexed by the old position. If the module at 3 goes and the others keep their order,
        // entry 3 stays kNone and entry 4 becomes 3. A module that is new has no old position and
        // so no entry.
        for (int slot = 0; slot < kModuleSlotCount; ++slot)
            if (mPositionOfSlot[slot] != kNone && oldPosition[slot] != kNone)
                remapOut[oldPosition[slot]] = mPositionOfSlot[slot];
    }

    mPassOrderCount = 0;
    // The outer loop groups the entries by pass and the inner one keeps position order within a
    // pass: positions 5, 6, 7 with passes 1, 0, 1 come out as 6, 5, 7. Keyboard, envelopes and
    // Vcas lie before the starting position and are left out.
    for (int pass = 0; pass < kVoiceRenderPasses; ++pass)
        for (int p = mCounts.keyboards + mCounts.envelopes + mCounts.vcas; p < level0Count; ++p)
            if (voiceRenderPass (moduleTypeOfSlot (mOrder[p])) == pass)
                mPassOrder[mPassOrderCount++] = { static_cast<uint8_t> (p), static_cast<uint8_t> (pass) };

    mCounts.level0Modules = static_cast<uint8_t> (level0Count);
    mCounts.level1Modules = static_cast<uint8_t> (level1Count);
    mCounts.kitModules = static_cast<uint8_t> (kitCount);
    mCounts.orderedModules = static_cast<uint8_t> (position);
    mCounts.cablesIntoLevel0 = static_cast<uint8_t> (cablesIntoLevel0);
    mCounts.cablesIntoLevel0Or1 = static_cast<uint8_t> (cablesIntoLevel0Or1);

    // Per-input tables. A cable into an input the module does not have is
    // not counted, so it can never reach another slot's counters.
    std::fill (std::begin (mFirstConnectionOfSlot), std::end (mFirstConnectionOfSlot), kNone);
    std::fill (std::begin (mInputConnectionCounts), std::end (mInputConnectionCounts), 0);
    for (int i = 0; i < mNumConnections; ++i)
    {
        const auto& cable = mConnections[i];
        const int dst = connectionDestSlot (cable);
        if (! isModuleSlot (dst) || ! isModuleSlot (connectionSourceSlot (cable)))
            continue;
        // The list is sorted by destination, so the first cable met for a slot begins that slot's
        // whole run.
        if (mFirstConnectionOfSlot[dst] == kNone)
            mFirstConnectionOfSlot[dst] = static_cast<uint8_t> (i);
        const int input = connectionDestInput (cable);
        if (input < moduleSlotInputCount (dst))
            ++mInputConnectionCounts[moduleInputBase (dst) + input];
    }

    std::fill (std::begin (mSoundSources), std::end (mSoundSources), 0);
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        const int first = mFirstConnectionOfSlot[slot];
        if (first == kNone)
            continue;
        // The run's length is the sum of its input counts: first 10 with counts 2, 0, 1 covers
        // cables 10 to 12. Cables into inputs the module lacks are not counted, but they sort
        // behind the valid inputs, so the counted ones still lie together at the front.
        int cables = 0;
        for (int j = 0; j < moduleSlotInputCount (slot); ++j)
            cables += std::max (mInputConnectionCounts[moduleInputBase (slot) + j], 0);
        for (int i = first; i < std::min (first + cables, mNumConnections); ++i)
        {
            const int src = connectionSourceSlot (mConnections[i]);
            // Only sound-level sources get a bit; their slot numbers are the ones known to be
            // below 64.
            if (moduleKindOfSlot (src) == kLevelProgramSound)
                mSoundSources[slot] |= uint64_t { 1 } << src;
        }
    }
}

// Takes one part of a stored list per call and finishes the list when isLast is set. Returns the
// cables decoded by this call, before any are dropped for capacity, or -1 for a null array.
int ConnectionManager::loadConnections (StoredWords words, int count, bool isLast, size_t wordIndex,
                                        Connection* array) noexcept
{
    if (array == nullptr)
        return -1;

    // Each part is written behind the earlier ones, so all parts of a load must be given the same
    // array. Once it is full, further parts keep nothing.
    const int kept = decodeConnections (words, std::max (count, 0), wordIndex, array + mLoadAccumulated,
                                        kMaxConnections - mLoadAccumulated);
    mLoadAccumulated += kept;
    if (! isLast)
        return kept;

    mConnections = array;
    mNumConnections = mLoadAccumulated;
    mLoadAccumulated = 0;
    // This first sort puts cables that differ only in sub-index in sub-index order; the stable
    // second sort preserves that order when folding makes their keys equal.
    sortConnections (mConnections, mNumConnections);
    for (int i = 0; i < mNumConnections; ++i)
    {
        const int subIndex = connectionSubIndex (mConnections[i]);
        if (subIndex >= kFirstFoldedSubIndex && subIndex <= kLastFoldedSubIndex)
            setConnectionSubIndex (mConnections[i], 0);
    }
    // Folding changes keys. At one input, slot 9 with sub-index 0 sorts before slot 4 with
    // sub-index 2, but after folding slot 4 has to come first.
    sortConnections (mConnections, mNumConnections);
    dropCablesBeyondOrderCapacity();
    rebuildOrder (nullptr);
    return kept;
}

// Puts the cable exactly at index without checking its key, so the caller must pass the place that
// keeps the list sorted. An index equal to the count appends.
int ConnectionManager::insertConnectionAt (int index, const Connection& record, uint8_t* remapOut) noexcept
{
    if (mConnections == nullptr || mNumConnections >= kMaxConnections || index < 0 || index > mNumConnections
        || ! isModuleSlot (connectionSourceSlot (record)) || ! isModuleSlot (connectionDestSlot (record))
        || ! fitsOrderCapacity (record))
        return -1;

    // Copied from the back because the ranges overlap and move up by one; a forward copy would
    // overwrite cables not yet moved.
    std::copy_backward (mConnections + index, mConnections + mNumConnections, mConnections + mNumConnections + 1);
    mConnections[index] = record;
    ++mNumConnections;
    rebuildOrder (remapOut);
    return index;
}

int ConnectionManager::addConnection (int kind, int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput,
                                      int amount, int value, int polarity) noexcept
{
    if (mConnections == nullptr || mNumConnections >= kMaxConnections
        || ! identityFits (srcSlot, srcPort, srcSubIndex, dstSlot, dstInput) || ! fitsField (kind, ConnectionBits::PortKind)
        || ! fitsField (polarity, ConnectionBits::Polarity))
        return -1;

    Connection record {};
    // The final 0 leaves the enabled bit clear on a cable added this way. Amount and value are not
    // range-checked and are cut to 16 bits.
    makeConnection (record, kind, srcSlot, srcPort, srcSubIndex, dstSlot, dstInput, amount, value, polarity, 0);

    const uint32_t key = connectionKey (record);
    int index = 0;
    // Stops at the first key that is not smaller, so a cable with an identity already present is
    // not refused but goes in front of the older one.
    while (index < mNumConnections && connectionKey (mConnections[index]) < key)
        ++index;
    return insertConnectionAt (index, record, nullptr);
}

int ConnectionManager::removeConnectionAt (int index, uint8_t* remapOut) noexcept
{
    if (! isValidIndex (index))
        return -1;

    // The cables behind move down by one, so the returned index now names the next cable, if there
    // is one.
    std::copy (mConnections + index + 1, mConnections + mNumConnections, mConnections + index);
    --mNumConnections;
    rebuildOrder (remapOut);
    return index;
}

int ConnectionManager::removeConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) noexcept
{
    // With several cables of one identity, the first in the list is the one removed.
    const int index = findConnection (srcSlot, srcPort, srcSubIndex, dstSlot, dstInput);
    if (index < 0)
        return -1;
    return removeConnectionAt (index, nullptr);
}

void ConnectionManager::setConnectionAmountAt (int index, int amount) noexcept
{
    if (isValidIndex (index))
        setConnectionAmount (mConnections[index], amount);
}

void ConnectionManager::setConnectionPolarityAt (int index, int polarity) noexcept
{
    // The polarity is not range-checked: it is cut to two bits, so 4 is stored as 0.
    if (isValidIndex (index))
        setConnectionMode (mConnections[index], polarity);
}

void ConnectionManager::setConnectionValueAt (int index, int value) noexcept
{
    if (isValidIndex (index))
        setConnectionValue (mConnections[index], value);
}

int ConnectionManager::updateConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput,
                                         int amount, int value, int polarity) noexcept
{
    const int index = findConnection (srcSlot, srcPort, srcSubIndex, dstSlot, dstInput);
    if (index < 0)
        return -1;
    // None of these three fields is part of the key, so the cable keeps its place in the list.
    setConnectionAmount (mConnections[index], amount);
    setConnectionValue (mConnections[index], value);
    setConnectionMode (mConnections[index], polarity);
    return index;
}

int ConnectionManager::removeConnectionsOfSlot (int slot) noexcept
{
    // Runs from the back because a removal shifts just the cables behind it, which were already
    // looked at. Each removal rebuilds the order, and the result is 0 however many went.
    for (int i = mNumConnections - 1; i >= 0; --i)
        if (connectionSourceSlot (mConnections[i]) == slot || connectionDestSlot (mConnections[i]) == slot)
            removeConnectionAt (i, nullptr);
    return 0;
}

int ConnectionManager::findConnection (int srcSlot, int srcPort, int srcSubIndex, int dstSlot, int dstInput) const noexcept
{
    if (! identityFits (srcSlot, srcPort, srcSubIndex, dstSlot, dstInput))
        return -1;
    return indexOfConnectionKey (connectionKeyOf (srcSlot, srcPort, srcSubIndex, dstSlot, dstInput));
}

int ConnectionManager::indexOfConnectionKey (uint32_t key) const noexcept
{
    // A plain scan that returns the first match, so among equal keys the lowest index wins.
    for (int i = 0; i < mNumConnections; ++i)
        if (connectionKey (mConnections[i]) == key)
            return i;
    return -1;
}

const Connection* ConnectionManager::findConnectionByKey (uint32_t key) const noexcept
{
    const int index = indexOfConnectionKey (key);
    // The pointer leads into the live array; after an insertion or removal it may show a different
    // cable.
    return index >= 0 ? mConnections + index : nullptr;
}

const Connection* ConnectionManager::getConnection (int index) const noexcept
{
    return isValidIndex (index) ? mConnections + index : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
