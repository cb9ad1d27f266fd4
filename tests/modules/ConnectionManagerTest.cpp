/*
 * Tests the packed cable record, its stored form of eight 16-bit words, and the manager that keeps
 * up to 80 such records sorted by key. Cables are named by slot: storedCable turns them into
 * stored words for the decode and load tests, while Graph owns a record array, binds it and adds
 * cables through the manager. After an edit the tests read the tables derived from the list, such
 * as processing order, input counts, buffer needs and sound sources, and compare them with values
 * worked out by hand or recomputed from the records. A refused edit gives -1, and kNone stands for
 * a missing position or cable.
 */
#include "vocabulary/Connection.h"
#include "vocabulary/ConnectionManager.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Slots used below.
constexpr int kKeyboard = 0;
constexpr int kOscillator1 = 1;
constexpr int kOscillator2 = 2;
constexpr int kFilter1 = 10;
constexpr int kEnvelope1 = 14;
constexpr int kEnvelope2 = 15;
constexpr int kVca1 = 20;
constexpr int kLfo1 = 22;
constexpr int kProgInputs = 47;
constexpr int kEffect1 = 48;
// A shared destination for tests that care only about the sources: with the same slot and input in
// every key, the cables sort by sub-index, then source.
constexpr int kFakeDestination = 52;
constexpr int kKitStereoFilter = 74;
constexpr int kTopSpec = 75;
constexpr int kBeatRepeater = 76;

int kindOf (int slot, int port)
{
    // The kind belongs to the module type, not the slot, so the slot is mapped first. The result
    // goes into the record's low field and into the high byte of stored word 2.
    return modulePortKind (moduleTypeOfSlot (slot), port);
}

/** One cable in its stored form, the ends given as slots. */
std::array<int16_t, 8> storedCable (int srcSlot, int srcPort, int dstSlot, int dstInput, int subIndex = 0,
                                    int amount = 16256, int value = 0, int polarity = 0, int enabled = 1)
{
    // Packs two bytes, low one first. The masks keep a wide value from spilling into its
    // neighbour, and the step through uint16_t lets a high byte of 128 or more fill the sign bit.
    // Type 3 with instance 9 gives 3 | 9 << 8 = 2307.
    auto word = [] (int low, int high) { return static_cast<int16_t> (static_cast<uint16_t> ((low & 0xff) | ((high & 0xff) << 8))); };
    // The tests patch these words by index, so the order matters: word 1 names the source module,
    // word 3 starts with the polarity, word 4 names the destination module and word 5 starts with
    // its input.
    return { word (enabled, moduleKindOfSlot (srcSlot)),
             word (moduleTypeOfSlot (srcSlot), moduleInstanceOfSlot (srcSlot)),
             word (srcPort, kindOf (srcSlot, srcPort)),
             word (polarity, moduleKindOfSlot (dstSlot)),
             word (moduleTypeOfSlot (dstSlot), moduleInstanceOfSlot (dstSlot)),
             word (dstInput, subIndex),
             static_cast<int16_t> (amount),
             static_cast<int16_t> (value) };
}

// Lays the cables end to end with no header, so cable n starts at word 8 * n.
std::vector<int16_t> storedCables (std::initializer_list<std::array<int16_t, 8>> cables)
{
    std::vector<int16_t> words;
    for (const auto& c : cables)
        words.insert (words.end(), c.begin(), c.end());
    return words;
}

/** A manager bound to its own 80-record array, as a program holds it. */
struct Graph
{
    // Binds with a count of 0, so the list starts empty but already has room; without a bound
    // array each add would return -1.
    Graph() { manager.bindConnections (storage.get(), 0); }

    // Returns the index the cable got in the sorted list, or -1 if refused. Amount, value and mode
    // are fixed because the tests using this look at structure, which those three don't affect.
    int add (int srcSlot, int srcPort, int dstSlot, int dstInput, int subIndex = 0)
    {
        return manager.addConnection (kindOf (srcSlot, srcPort), srcSlot, srcPort, subIndex, dstSlot, dstInput, 16256, 0, 0);
    }

    // Reads the keys in list order and does not sort them, so that a caller can check the order
    // itself.
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> result;
        for (int i = 0; i < manager.getNumConnections(); ++i)
            result.push_back (connectionKey (manager.getConnections()[i]));
        return result;
    }

    // Declared before the manager so that it exists when the constructor binds it and is destroyed
    // after the manager that points into it. The braces zero all the records.
    std::unique_ptr<Connection[]> storage { new Connection[ConnectionManager::kMaxConnections] {} };
    ConnectionManager manager;
};
} // namespace

//==============================================================================
TEST (Connection, RecordPacksEveryField)
{
    Connection c {};
    // Each field gets a different value, so that two swapped fields or a wrong shift show up. Port
    // 15 fills its four bits completely.
    makeConnection (c, 5, 76, 15, 9, 70, 14, -16256, 0xbeef, 2, 1);
    EXPECT_EQ (connectionLowField (c), 5);
    EXPECT_EQ (connectionEnabled (c), 1);
    EXPECT_EQ (connectionSourceSlot (c), 76);
    EXPECT_EQ (connectionSourcePort (c), 15);
    EXPECT_EQ (connectionSubIndex (c), 9);
    EXPECT_EQ (connectionDestSlot (c), 70);
    EXPECT_EQ (connectionDestInput (c), 14);
    EXPECT_EQ (connectionMode (c), 2);
    EXPECT_EQ (connectionAmount (c), -16256);
    EXPECT_EQ (connectionValue (c), 0xbeef);
    // An amount of 16256 is full scale, so -16256 reads as -1.0.
    EXPECT_FLOAT_EQ (connectionAmountValue (c), -1.0f);
    // The fields fill all 32 bits: low field 0-2, enabled 3, source slot 4-10, source port 11-14,
    // mode 15-16, destination slot 17-23, input 24-27, sub-index 28-31.
    EXPECT_EQ (c.routing, 5u | 1u << 3 | 76u << 4 | 15u << 11 | 2u << 15 | 70u << 17 | 14u << 24 | 9u << 28);
    // The key puts the destination slot highest, then input, sub-index, source slot and source
    // port. Sorting by it therefore groups cables by destination and, within that, by input. Low
    // field, enabled and mode are not in it, so changing them never moves a record.
    EXPECT_EQ (connectionKey (c), 70u << 20 | 14u << 16 | 9u << 12 | 76u << 4 | 15u);

    // One field's setter leaves the others alone.
    setConnectionAmount (c, 100);
    setConnectionMode (c, 1);
    EXPECT_EQ (connectionAmount (c), 100);
    // Amount and value share one word, so writing the amount must keep the other half.
    EXPECT_EQ (connectionValue (c), 0xbeef);
    EXPECT_EQ (connectionMode (c), 1);
    EXPECT_EQ (connectionDestSlot (c), 70);
}

TEST (Connection, StoredFormRoundTripsAtAnyByteOffset)
{
    Connection c {};
    // The low field has to be the source port's kind here, because the expected stored words hold
    // that kind and the decoded routing is compared bit for bit.
    makeConnection (c, kindOf (kEnvelope1, 0), kEnvelope1, 0, 6, kVca1, 1, 12000, 77, 1, 1);
    std::array<int16_t, 8> words {};
    ASSERT_TRUE (encodeConnection (c, words.data(), words.size(), 0));
    EXPECT_EQ (words, storedCable (kEnvelope1, 0, kVca1, 1, 6, 12000, 77, 1, 1));

    // Payload chunks start at odd byte offsets: read the words from there.
    std::vector<uint8_t> bytes (1 + 16);
    std::memcpy (bytes.data() + 1, words.data(), 16);
    Connection back {};
    // The length of 16 is in bytes, one cable of eight words; the calls that pass int16_t pointers
    // give it in words.
    ASSERT_TRUE (decodeConnection (back, StoredWords (bytes.data() + 1, 16), 0));
    EXPECT_EQ (back.routing, c.routing);
    EXPECT_EQ (back.amountAndValue, c.amountAndValue);

    // The capacity argument counts words, and a cable is written whole or refused.
    EXPECT_FALSE (encodeConnection (c, words.data(), 7, 0)) << "no room for eight words";
}

TEST (Connection, DecodeRefusesCablesThatNameNoSlotOrDoNotFit)
{
    auto cable = storedCable (kOscillator1, 0, kFilter1, 0);
    Connection out {};
    // The unchanged cable must decode first; otherwise the refusals below could come from
    // something other than the one word each case alters.
    ASSERT_TRUE (decodeConnection (out, StoredWords (cable.data(), cable.size()), 0));

    // Each case starts again from the good cable, so it carries exactly one bad field.
    auto bad = cable;
    bad[1] = static_cast<int16_t> (3 | 9 << 8);   // Oscillator instance 9: no such slot
    EXPECT_FALSE (decodeConnection (out, StoredWords (bad.data(), bad.size()), 0));
    bad = cable;
    bad[4] = static_cast<int16_t> (70);           // reserved type
    EXPECT_FALSE (decodeConnection (out, StoredWords (bad.data(), bad.size()), 0));
    bad = cable;
    bad[5] = static_cast<int16_t> (16);           // destination input wider than its 4 bits
    EXPECT_FALSE (decodeConnection (out, StoredWords (bad.data(), bad.size()), 0));
    bad = cable;
    bad[3] = static_cast<int16_t> (4);            // polarity wider than its 2 bits
    EXPECT_FALSE (decodeConnection (out, StoredWords (bad.data(), bad.size()), 0));

    // Seven words held: the eighth is never read.
    auto exact = std::make_unique<int16_t[]> (7);
    // The block on the heap is exactly seven words long, so a memory checker would report a read
    // of the eighth.
    std::copy (cable.begin(), cable.begin() + 7, exact.get());
    EXPECT_FALSE (decodeConnection (out, StoredWords (exact.get(), 7), 0));
    // The last argument is the word to start from: starting at 1, a cable would need words 1 to 8,
    // but only 0 to 7 are held.
    EXPECT_FALSE (decodeConnection (out, StoredWords (cable.data(), cable.size()), 1));
}

//==============================================================================
TEST (ConnectionManager, AddKeepsKeyOrderAndRefusesThe81st)
{
    Graph g;
    // Added out of order; the list stays sorted by key.
    EXPECT_GE (g.add (kEnvelope1, 0, kVca1, 1), 0);
    EXPECT_GE (g.add (kOscillator1, 0, kFilter1, 0), 0);
    EXPECT_GE (g.add (kKeyboard, 1, kFilter1, 1), 0);
    // The list is now Oscillator 1 into input 0, Keyboard into input 1, then the Vca cable. Input
    // outranks source in the key, so this cable goes between the first two, although the Keyboard
    // has the lower slot number.
    EXPECT_EQ (g.add (kOscillator2, 0, kFilter1, 0), 1) << "after the cable with the lower key into the same input";
    const auto sorted = g.keys();
    EXPECT_TRUE (std::is_sorted (sorted.begin(), sorted.end()));
    // addConnection takes no enabled argument, and the record it makes has that bit clear.
    EXPECT_EQ (connectionEnabled (g.manager.getConnections()[0]), 0);

    // Fill to 80 with distinct cables (from fewer sources than there are
    // positions), then the 81st is refused.
    for (int sub = 0; sub < 16 && g.manager.getNumConnections() < ConnectionManager::kMaxConnections; ++sub)
        for (int src = 0; src < 20 && g.manager.getNumConnections() < ConnectionManager::kMaxConnections; ++src)
        {
            // Port 0 is used, so modules without outputs are skipped. The sub-index is part of the
            // key, which makes a repeated source a new cable in each outer round.
            if (moduleOutputCount (moduleTypeOfSlot (src)) > 0)
            {
                ASSERT_GE (g.add (src, 0, kFakeDestination, 0, sub), 0);
            }
        }
    ASSERT_EQ (g.manager.getNumConnections(), ConnectionManager::kMaxConnections);
    // Both ways of adding are tried on the full list. Comparing the keys before and after shows
    // that a refusal shifts no record.
    const auto before = g.keys();
    EXPECT_EQ (g.add (kLfo1, 0, kFilter1, 2), -1);
    EXPECT_EQ (g.manager.insertConnectionAt (0, g.manager.getConnections()[0], nullptr), -1);
    EXPECT_EQ (g.keys(), before);
    EXPECT_TRUE (std::is_sorted (before.begin(), before.end()));
}

TEST (ConnectionManager, AddRefusesFieldsOutOfRangeAndAnUnboundList)
{
    Graph g;
    // Each call breaks one field. Slot 77 would fit the seven bits of its field, so it has to be
    // refused as a slot number; 16, 8 and 4 are the first values too wide for four, three and two
    // bits.
    EXPECT_EQ (g.manager.addConnection (1, 77, 0, 0, kFilter1, 0, 0, 0, 0), -1);
    EXPECT_EQ (g.manager.addConnection (1, kOscillator1, 16, 0, kFilter1, 0, 0, 0, 0), -1);
    EXPECT_EQ (g.manager.addConnection (1, kOscillator1, 0, 0, kFilter1, 16, 0, 0, 0), -1);
    EXPECT_EQ (g.manager.addConnection (1, kOscillator1, 0, 16, kFilter1, 0, 0, 0, 0), -1);
    EXPECT_EQ (g.manager.addConnection (8, kOscillator1, 0, 0, kFilter1, 0, 0, 0, 0), -1);
    EXPECT_EQ (g.manager.addConnection (1, kOscillator1, 0, 0, kFilter1, 0, 0, 0, 4), -1);
    EXPECT_EQ (g.manager.getNumConnections(), 0);

    ConnectionManager unbound;
    // All the fields are valid here, so the missing array is the only cause of the refusal.
    EXPECT_EQ (unbound.addConnection (1, kOscillator1, 0, 0, kFilter1, 0, 0, 0, 0), -1);
    EXPECT_EQ (unbound.removeConnectionAt (0, nullptr), -1);
}

// Lookup by fields must check ranges before it builds a key. Slot 0 with port 16 would give 0 << 4
// | 16 = 16, the same source bits as slot 1 with port 0, whose cable into the filter is in this
// list.
TEST (ConnectionManager, FindUpdateAndRemove)
{
    Graph g;
    g.add (kOscillator1, 0, kFilter1, 0);
    g.add (kEnvelope1, 0, kVca1, 1);
    g.add (kLfo1, 0, kFilter1, 1);

    // Sorted by destination, both filter cables come before the Vca cable, so this index is 2
    // although the cable was added second.
    const int index = g.manager.findConnection (kEnvelope1, 0, 0, kVca1, 1);
    ASSERT_GE (index, 0);
    EXPECT_EQ (g.manager.indexOfConnectionKey (connectionKeyOf (kEnvelope1, 0, 0, kVca1, 1)), index);
    // The key lookup gives a pointer to the record in the bound array itself, not to a copy.
    EXPECT_EQ (g.manager.findConnectionByKey (connectionKeyOf (kEnvelope1, 0, 0, kVca1, 1)), g.manager.getConnection (index));
    EXPECT_EQ (g.manager.findConnection (kEnvelope1, 0, 0, kVca1, 2), -1);
    EXPECT_EQ (g.manager.findConnectionByKey (1), nullptr);
    // A port too wide for its bits would alias another cable's key.
    EXPECT_EQ (g.manager.findConnection (kOscillator1 - 1, 16, 0, kFilter1, 0), -1);

    // Amount, value and mode are not part of the key, so the record keeps its index.
    EXPECT_EQ (g.manager.updateConnection (kEnvelope1, 0, 0, kVca1, 1, -500, 9, 2), index);
    EXPECT_EQ (connectionAmount (*g.manager.getConnection (index)), -500);
    EXPECT_EQ (connectionValue (*g.manager.getConnection (index)), 9);
    EXPECT_EQ (connectionMode (*g.manager.getConnection (index)), 2);
    // An update never adds: a cable that is not in the list gives -1.
    EXPECT_EQ (g.manager.updateConnection (kEnvelope2, 0, 0, kVca1, 1, 0, 0, 0), -1);

    EXPECT_EQ (g.manager.removeConnection (kEnvelope1, 0, 0, kVca1, 1), index);
    EXPECT_EQ (g.manager.getNumConnections(), 2);
    EXPECT_EQ (g.manager.removeConnection (kEnvelope1, 0, 0, kVca1, 1), -1);
    EXPECT_EQ (g.manager.findConnection (kOscillator1, 0, 0, kFilter1, 0), 0);

    // All three cables now touch Filter 1, two as destination and one as source, so removing by
    // slot has to match both ends to empty the list.
    g.add (kFilter1, 0, kVca1, 0);
    EXPECT_EQ (g.manager.removeConnectionsOfSlot (kFilter1), 0);
    EXPECT_EQ (g.manager.getNumConnections(), 0) << "cables from and to the slot are gone";

    g.manager.reset();
    EXPECT_EQ (g.manager.getNumConnections(), 0);
    // A reset also lets go of the array, which Graph still owns; the manager must be bound again
    // before cables can be added.
    EXPECT_EQ (g.manager.getConnections(), nullptr);
    EXPECT_EQ (g.manager.getMode(), 1);
}

//==============================================================================
TEST (ConnectionManager, ProcessingOrderAndInputTables)
{
    Graph g;
    g.add (kOscillator1, 0, kFilter1, 0);
    g.add (kKeyboard, 1, kFilter1, 1);
    g.add (kFilter1, 0, kVca1, 0);
    g.add (kEnvelope1, 0, kVca1, 1);
    g.add (kVca1, 0, kEffect1, 0);
    g.add (kProgInputs, 2, kOscillator1, 0);
    // By key the sources come up as ProgInputs, Oscillator, Keyboard, Filter, Envelope, Vca. The
    // groups put in front and the program level put last turn that into the order below.
    const auto& m = g.manager;

    // Keyboard, envelopes, Vcas, then the other sound modules in the order
    // the sorted walk met them; then the program level.
    const int expected[] = { kKeyboard, kEnvelope1, kVca1, kOscillator1, kFilter1, kProgInputs };
    // Position to slot and slot to position are separate lookups and must stay inverses of each
    // other.
    for (int position = 0; position < 6; ++position)
    {
        EXPECT_EQ (m.getSlotAtPosition (position), expected[position]) << position;
        EXPECT_EQ (m.getPositionOfSlot (expected[position]), position);
    }
    EXPECT_EQ (m.getSlotAtPosition (6), ConnectionManager::kNone);
    EXPECT_EQ (m.getPositionOfSlot (kEffect1), ConnectionManager::kNone) << "a destination only is not ordered";

    const auto& counts = m.getCounts();
    EXPECT_EQ (counts.orderedModules, 6);
    EXPECT_EQ (counts.keyboards, 1);
    EXPECT_EQ (counts.envelopes, 1);
    EXPECT_EQ (counts.vcas, 1);
    EXPECT_EQ (counts.level0Modules, 5);
    EXPECT_EQ (counts.level1Modules, 1);
    EXPECT_EQ (counts.kitModules, 0);
    // The cable into the effect ends at the program level, so it is missing from the first count
    // and included in the second, which is cumulative.
    EXPECT_EQ (counts.cablesIntoLevel0, 5);
    EXPECT_EQ (counts.cablesIntoLevel0Or1, 6);
    EXPECT_EQ (counts.vcaMask, 1);

    // Audio outputs: Oscillator 0, Filter 0, Vca 0; control: Keyboard 1,
    // Envelope 0; the program level: ProgInputs 2, plus two per Vca.
    EXPECT_EQ (m.getLevel0Needs().audioBuffers, 3);
    EXPECT_EQ (m.getLevel0Needs().controlBuffers, 2);
    // The two audio buffers are the Vca's, the control buffer is for ProgInputs port 2.
    EXPECT_EQ (m.getLevel1Needs().audioBuffers, 2);
    EXPECT_EQ (m.getLevel1Needs().controlBuffers, 1);
    // The pool counts add up to the five level 0 modules: 1 + 1 + 3.
    const uint8_t pools0[8] = { 1, 0, 1, 3, 0, 0, 0, 0 };   // Oscillator; Envelope; Keyboard, Filter, Vca
    EXPECT_TRUE (std::equal (std::begin (pools0), std::end (pools0), m.getLevel0Needs().instancesPerPool));
    EXPECT_EQ (m.getLevel1Needs().instancesPerPool[2], 1);  // ProgInputs

    // Each destination's cables are contiguous; first cable and per-input counts.
    EXPECT_EQ (m.getFirstConnectionOfSlot (kOscillator1), 0);
    // A module's cables follow each other from its first index. The filter starts at 1 and its
    // input counts below add up to two, so the Vca starts at 3.
    EXPECT_EQ (m.getFirstConnectionOfSlot (kFilter1), 1);
    EXPECT_EQ (m.getFirstConnectionOfSlot (kVca1), 3);
    EXPECT_EQ (m.getFirstConnectionOfSlot (kEffect1), 5);
    EXPECT_EQ (m.getFirstConnectionOfSlot (kKeyboard), ConnectionManager::kNone);
    const int32_t* filterInputs = m.getInputConnectionCounts (kFilter1);
    ASSERT_NE (filterInputs, nullptr);
    EXPECT_EQ (std::vector<int32_t> (filterInputs, filterInputs + 4), (std::vector<int32_t> { 1, 1, 0, 0 }));
    // A nullptr differs from a row of zeros, so callers have to test the pointer before they index
    // it.
    EXPECT_EQ (m.getInputConnectionCounts (kKeyboard), nullptr);

    // The rebuild comes after the mode change so that the needs are worked out for the new mode.
    // In mode 0 the two program-level buffers for the Vca are not asked for.
    g.manager.setMode (0);
    g.manager.rebuildOrder (nullptr);
    EXPECT_EQ (m.getLevel1Needs().audioBuffers, 0);
}

TEST (ConnectionManager, CablesIntoOneInputAreCountedTogether)
{
    // The two cables into input 0 are added with another one between them. Sorting brings them
    // together at 0 and 1, so a first index and a count are enough to find them.
    Graph g;
    g.add (kOscillator2, 0, kFilter1, 0);
    g.add (kLfo1, 0, kFilter1, 1);
    g.add (kOscillator1, 0, kFilter1, 0);
    EXPECT_EQ (connectionSourceSlot (g.manager.getConnections()[0]), kOscillator1);
    EXPECT_EQ (connectionSourceSlot (g.manager.getConnections()[1]), kOscillator2);
    const int32_t* inputs = g.manager.getInputConnectionCounts (kFilter1);
    EXPECT_EQ (inputs[0], 2);
    EXPECT_EQ (inputs[1], 1);
}

TEST (ConnectionManager, EmptyListOrdersNothing)
{
    // No array is bound, so the tables must already read as empty after construction.
    ConnectionManager m;
    EXPECT_EQ (m.getCounts().orderedModules, 0);
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        EXPECT_EQ (m.getFirstConnectionOfSlot (slot), ConnectionManager::kNone);
        EXPECT_EQ (m.getPositionOfSlot (slot), ConnectionManager::kNone);
        // Slots without counted inputs give nullptr and are passed over; the others must hold
        // zeros.
        if (const int32_t* counts = m.getInputConnectionCounts (slot))
        {
            for (int input = 0; input < moduleSlotInputCount (slot); ++input)
                EXPECT_EQ (counts[input], 0);
        }
    }
}

TEST (ConnectionManager, RemapReportsMovedPositions)
{
    Graph g;
    g.add (kOscillator1, 0, kFilter1, 0);
    g.add (kLfo1, 0, kOscillator2, 1);
    g.add (kOscillator2, 0, kFilter1, 1);
    // Order: Lfo (walk meets its cable into slot 2 first), Oscillator 1, Oscillator 2.
    ASSERT_EQ (g.manager.getSlotAtPosition (0), kLfo1);
    ASSERT_EQ (g.manager.getSlotAtPosition (1), kOscillator1);
    ASSERT_EQ (g.manager.getSlotAtPosition (2), kOscillator2);

    // Indexed by the old position, each entry gives the new one, so data kept per position can
    // follow its module after an edit. Here the Lfo leaves position 0 and both Oscillators move
    // down by one.
    uint8_t remap[ConnectionManager::kRemapEntries];
    const int index = g.manager.findConnection (kLfo1, 0, 0, kOscillator2, 1);
    ASSERT_EQ (g.manager.removeConnectionAt (index, remap), index);
    EXPECT_EQ (remap[0], ConnectionManager::kNone) << "the Lfo lost its position";
    EXPECT_EQ (remap[1], 0);
    EXPECT_EQ (remap[2], 1);
    // No module stood at position 3 before the removal, so there is nothing to map.
    EXPECT_EQ (remap[3], ConnectionManager::kNone);
}

TEST (ConnectionManager, CablesIntoMissingInputsTouchNoOtherCounter)
{
    // Slot 75 (QMXTopSpec) has no counted inputs and its counters would start
    // past the end of the table; slot 74 has five.
    Graph g;
    g.add (kOscillator1, 0, kTopSpec, 0);
    g.add (kOscillator1, 0, kBeatRepeater, 3);
    // With five counted inputs, 0 to 4, input 15 is stored in the list but not counted, while
    // input 4 in the next line is the last one that is.
    g.add (kOscillator1, 0, kKitStereoFilter, 15);
    g.add (kOscillator1, 0, kKitStereoFilter, 4);
    EXPECT_EQ (g.manager.getInputConnectionCounts (kTopSpec), nullptr);
    EXPECT_EQ (g.manager.getInputConnectionCounts (kBeatRepeater), nullptr);

    int total = 0;
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        if (const int32_t* counts = g.manager.getInputConnectionCounts (slot))
            total = std::accumulate (counts, counts + moduleSlotInputCount (slot), total);
    // The sum runs over the counters of all slots, so a count written into another slot's row
    // would show here.
    EXPECT_EQ (total, 1);
    EXPECT_EQ (g.manager.getInputConnectionCounts (kKitStereoFilter)[4], 1);
    // Four cables leave the same Oscillator output, and they share one buffer.
    EXPECT_EQ (g.manager.getLevel0Needs().audioBuffers, 1);
}

TEST (ConnectionManager, MoreModulesThanPositionsAreRefused)
{
    Graph g;
    for (int src = 0; src < 45; ++src)
    {
        if (moduleOutputCount (moduleTypeOfSlot (src)) > 0)
        {
            // Read before the add, since a successful add changes it. At most 45 cables are tried,
            // well below 80, so a refusal here comes from the positions and not from a full list.
            const bool fits = g.manager.getCounts().orderedModules < ConnectionManager::kMaxOrderedModules;
            ASSERT_EQ (g.add (src, 0, kFakeDestination, 0) >= 0, fits) << src;
        }
    }
    const auto& counts = g.manager.getCounts();
    EXPECT_EQ (counts.orderedModules, ConnectionManager::kMaxOrderedModules);
    EXPECT_EQ (counts.level0Modules, ConnectionManager::kMaxOrderedModules);
    // Counts positions from the slot side too, which shows that a refused module was not left with
    // one.
    int ordered = 0;
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        if (g.manager.getPositionOfSlot (slot) != ConnectionManager::kNone)
            ++ordered;
    EXPECT_EQ (ordered, ConnectionManager::kMaxOrderedModules);
}

//==============================================================================
TEST (ConnectionManager, ChunkedLoadFoldsSubIndicesSortsAndDropsUnknownSlots)
{
    // The Vca cable comes before the filter cable on purpose, so the load has to sort what it
    // reads.
    const auto first = storedCables ({ storedCable (kEnvelope1, 0, kVca1, 1, 3),
                                       storedCable (kOscillator1, 0, kFilter1, 0, 7) });
    auto unknown = storedCable (kLfo1, 0, kFilter1, 1);
    unknown[1] = static_cast<int16_t> (8 | 2 << 8);   // Lfo instance 2: no such slot
    // The unknown cable comes first, so the one after it must still be read from its own eight
    // words.
    const auto second = storedCables ({ unknown, storedCable (kKeyboard, 1, kFilter1, 1, 5) });

    auto storage = std::make_unique<Connection[]> (ConnectionManager::kMaxConnections);
    ConnectionManager m;
    EXPECT_EQ (m.loadConnections (StoredWords (first.data(), first.size()), 2, false, 0, storage.get()), 2);
    EXPECT_EQ (m.getNumConnections(), 0) << "not bound before the last piece";
    // Each call returns the number of cables its own piece gave, here one of two. Every piece must
    // be given the same storage, since the records pile up there until the last one binds them.
    EXPECT_EQ (m.loadConnections (StoredWords (second.data(), second.size()), 2, true, 0, storage.get()), 1);

    ASSERT_EQ (m.getNumConnections(), 3);
    EXPECT_EQ (m.getConnections(), storage.get());
    EXPECT_GE (m.findConnection (kEnvelope1, 0, 0, kVca1, 1), 0) << "sub-index 3 becomes 0";
    EXPECT_GE (m.findConnection (kOscillator1, 0, 7, kFilter1, 0), 0) << "sub-index 7 stays";
    EXPECT_GE (m.findConnection (kKeyboard, 1, 0, kFilter1, 1), 0) << "sub-index 5 becomes 0";
    std::vector<uint32_t> keys;
    for (int i = 0; i < 3; ++i)
        keys.push_back (connectionKey (m.getConnections()[i]));
    EXPECT_TRUE (std::is_sorted (keys.begin(), keys.end()));
    // The order is available right after the last piece, with no separate rebuild by the caller.
    EXPECT_EQ (m.getSlotAtPosition (0), kKeyboard);
}

TEST (ConnectionManager, LoadTakesNoMoreThanTheStorageAndTheWordsHold)
{
    // 90 stored cables in exactly sized memory, into exactly 80 records.
    std::vector<int16_t> words;
    for (int i = 0; i < 90; ++i)
    {
        // Cables 30 to 44 repeat 0 to 14 exactly, leaving only 60 different keys among the 90. The
        // expected count of 80 therefore also shows that a load does not merge duplicates.
        const int src = i % 30;
        const auto cable = storedCable (src, 0, kFakeDestination, 0, i / 45 == 0 ? 0 : 6);
        words.insert (words.end(), cable.begin(), cable.end());
    }
    auto exactWords = std::make_unique<int16_t[]> (words.size());
    std::copy (words.begin(), words.end(), exactWords.get());
    auto storage = std::make_unique<Connection[]> (ConnectionManager::kMaxConnections);

    ConnectionManager m;
    m.loadConnections (StoredWords (exactWords.get(), words.size()), 50, false, 0, storage.get());
    // The offset counts words, so cable 50 starts at word 400. After the first 50 records only 30
    // of these 40 still fit.
    m.loadConnections (StoredWords (exactWords.get(), words.size()), 40, true, 50 * 8, storage.get());
    EXPECT_EQ (m.getNumConnections(), ConnectionManager::kMaxConnections);

    // A count beyond the words held reads only the whole cables there.
    ConnectionManager partial;
    // 29 words hold three whole cables and five words of a fourth, which is not read.
    EXPECT_EQ (partial.loadConnections (StoredWords (exactWords.get(), 8 * 3 + 5), 10, true, 0, storage.get()), 3);
    EXPECT_EQ (partial.getNumConnections(), 3);
    EXPECT_EQ (partial.loadConnections (StoredWords (exactWords.get(), 8), 1, true, 0, nullptr), -1);
}

TEST (ConnectionManager, EncodeConnectionsLeavesOutBrokenRecords)
{
    Connection records[3] {};
    makeConnection (records[0], 1, kOscillator1, 0, 0, kFilter1, 0, 100, 0, 0, 1);
    makeConnection (records[1], 1, 100, 0, 0, kFilter1, 0, 100, 0, 0, 1);   // no slot 100
    makeConnection (records[2], 0, kEnvelope1, 0, 0, kVca1, 1, 200, 0, 0, 1);
    // The filler shows where writing stopped: two cables take words 0 to 15, so word 16 must be
    // unchanged.
    std::vector<int16_t> words (24, 0x5a5a);
    ASSERT_EQ (encodeConnections (records, 3, words.data(), words.size()), 2);
    EXPECT_EQ (words[16], 0x5a5a);

    Connection back[3] {};
    ASSERT_EQ (decodeConnections (StoredWords (words.data(), 16), 2, 0, back, 3), 2);
    EXPECT_EQ (back[0].routing, records[0].routing);
    // The records are written without a gap: the third one takes the place of the one left out. A
    // reader therefore has to use the returned count, not the number of records passed in.
    EXPECT_EQ (back[1].routing, records[2].routing);
    // 15 words hold one cable of eight; the second would need 16.
    EXPECT_EQ (encodeConnections (records, 3, words.data(), 15), 1) << "room for one only";
}

namespace
{
/** The sound modules after the Vcas, put pass by pass with a stable sort
    of the processing order: the order a voice walks them in. */
std::vector<int> slotsInPassOrder (const ConnectionManager& m)
{
    const GraphCounts& counts = m.getCounts();
    std::vector<int> slots;
    // Keyboards, envelopes and Vcas take the front positions and have no entry in the pass order,
    // and level0Modules ends the range before the program level.
    for (int p = counts.keyboards + counts.envelopes + counts.vcas; p < counts.level0Modules; ++p)
        slots.push_back (m.getSlotAtPosition (p));
    // Only the pass is compared, so modules in the same pass count as equal and keep their
    // processing order.
    std::stable_sort (slots.begin(), slots.end(), [] (int a, int b) {
        return voiceRenderPass (moduleTypeOfSlot (a)) < voiceRenderPass (moduleTypeOfSlot (b));
    });
    return slots;
}

// Reads the manager's own pass table and turns its positions back into slots. It also checks each
// stored pass against the module type, without stopping, so the full list is still there to
// compare.
std::vector<int> passOrderSlots (const ConnectionManager& m)
{
    std::vector<int> slots;
    for (int k = 0; k < m.getPassOrderCount(); ++k)
    {
        const ConnectionManager::PassEntry entry = m.getPassOrder()[k];
        const int slot = m.getSlotAtPosition (entry.position);
        EXPECT_EQ (entry.pass, voiceRenderPass (moduleTypeOfSlot (slot))) << "entry " << k;
        slots.push_back (slot);
    }
    return slots;
}
} // namespace

TEST (ConnectionManager, PassOrderRunsModulatorsOscillatorsFiltersThenTheRestInGraphOrder)
{
    constexpr int kRingMod = 28, kShifter1 = 30, kShifter2 = 31, kCvModulator = 38, kFilter2 = 11;
    Graph g;
    // Processing order: the keyboard, the envelope and the Vca first, then
    // the sources as the sorted list meets them.
    for (int src : { kShifter1, kOscillator1, kLfo1, kRingMod, kFilter1, kCvModulator, kOscillator2, kShifter2, kFilter2 })
        ASSERT_GE (g.add (src, 0, kFakeDestination, 0), 0);
    g.add (kEnvelope1, 0, kVca1, 1);
    g.add (kKeyboard, 0, kFakeDestination, 0);
    const std::vector<int> graphOrder = [&] {
        std::vector<int> slots;
        for (int p = 0; p < g.manager.getCounts().level0Modules; ++p)
            slots.push_back (g.manager.getSlotAtPosition (p));
        return slots;
    }();
    // Vca 1 has a position although no cable leaves it here; the Envelope cable into it is enough,
    // unlike an effect that is only a destination.
    ASSERT_EQ (graphOrder, (std::vector<int> { kKeyboard, kEnvelope1, kVca1, kOscillator1, kOscillator2, kFilter1, kFilter2,
                                               kLfo1, kRingMod, kShifter1, kShifter2, kCvModulator }));
    // Nine of the twelve modules remain. The Lfo and the CvModulator move up from positions 7 and
    // 11 and keep their order relative to each other, as do the modules within each later pass.
    EXPECT_EQ (passOrderSlots (g.manager), (std::vector<int> { kLfo1, kCvModulator, kOscillator1, kOscillator2, kFilter1,
                                                              kFilter2, kRingMod, kShifter1, kShifter2 }));
}

TEST (ConnectionManager, SoundSourcesAndPassOrderFollowEveryStructuralEdit)
{
    // What the sources must be: the sound slots of the cables into each
    // counted input, from the list as it stands; and the pass order of the
    // modules the list orders.
    auto expectTablesOfTheList = [] (const ConnectionManager& m, const char* step) {
        SCOPED_TRACE (step);
        EXPECT_EQ (passOrderSlots (m), slotsInPassOrder (m));
        for (int slot = 0; slot < kModuleSlotCount; ++slot)
        {
            // Recomputed from the records alone, so a table that an edit failed to update shows up
            // as a difference.
            uint64_t sources = 0;
            for (int i = 0; i < m.getNumConnections(); ++i)
            {
                const Connection& c = m.getConnections()[i];
                const int src = connectionSourceSlot (c);
                // Slot numbers go up to 76 but the mask has 64 bits, so the level of the source is
                // tested before the shift.
                if (connectionDestSlot (c) == slot && connectionDestInput (c) < moduleSlotInputCount (slot)
                    && moduleKindOfSlot (src) == kLevelProgramSound)
                    sources |= uint64_t { 1 } << src;
            }
            EXPECT_EQ (m.getSoundSourcesOfSlot (slot), sources) << "slot " << slot;
        }
    };
    const uint64_t osc1 = uint64_t { 1 } << kOscillator1, osc2 = uint64_t { 1 } << kOscillator2,
                   lfo = uint64_t { 1 } << kLfo1;

    Graph g;
    ConnectionManager& m = g.manager;
    g.add (kOscillator1, 0, kFilter1, 0);
    g.add (kLfo1, 0, kFilter1, 1);
    expectTablesOfTheList (m, "added");
    EXPECT_EQ (m.getSoundSourcesOfSlot (kFilter1), osc1 | lfo);

    uint8_t remap[ConnectionManager::kRemapEntries];
    Connection record {};
    makeConnection (record, kindOf (kOscillator2, 0), kOscillator2, 0, 0, kFilter1, 0, 16256, 0, 0, 1);
    int index = 0;
    // insertConnectionAt takes the index from its caller, so the first record with a key not lower
    // is looked up here. Oscillator 2 goes to 1, between Oscillator 1 into input 0 and the Lfo
    // into input 1.
    while (index < m.getNumConnections() && connectionKey (m.getConnections()[index]) < connectionKey (record))
        ++index;
    ASSERT_EQ (m.insertConnectionAt (index, record, remap), index);
    expectTablesOfTheList (m, "inserted");
    EXPECT_EQ (m.getSoundSourcesOfSlot (kFilter1), osc1 | osc2 | lfo);

    ASSERT_GE (m.removeConnection (kOscillator1, 0, 0, kFilter1, 0), 0);
    g.add (kProgInputs, 1, kFilter1, 2);
    // The input number equals the count, one past the last counted input, so Oscillator 1 must
    // stay out of the filter's mask.
    g.add (kOscillator1, 0, kFilter1, moduleSlotInputCount (kFilter1));
    expectTablesOfTheList (m, "removed; a program source and a cable into no input added");
    EXPECT_EQ (m.getSoundSourcesOfSlot (kFilter1), osc2 | lfo);

    m.removeConnectionsOfSlot (kLfo1);
    ASSERT_GE (m.removeConnectionAt (0, remap), 0);
    expectTablesOfTheList (m, "a slot's cables removed, then one by index");

    const auto stored = storedCables ({ storedCable (kLfo1, 0, kOscillator2, 1), storedCable (kOscillator2, 0, kFilter1, 3) });
    // Loads into the array already bound. The masks below hold only the new cables, so the old
    // list is replaced, not extended.
    ASSERT_EQ (m.loadConnections (StoredWords (stored.data(), stored.size()), 2, true, 0, g.storage.get()), 2);
    expectTablesOfTheList (m, "loaded");
    EXPECT_EQ (m.getSoundSourcesOfSlot (kOscillator2), lfo);
    EXPECT_EQ (m.getSoundSourcesOfSlot (kFilter1), osc2);

    // Changes the array without the manager knowing, then binds only one record. Just the cable
    // from Oscillator 2 into the filter counts now, and the Lfo bit must be gone from Oscillator
    // 2's mask.
    std::swap (g.storage[0], g.storage[1]);
    m.bindConnections (g.storage.get(), 1);
    expectTablesOfTheList (m, "bound");

    m.reset();
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        EXPECT_EQ (m.getSoundSourcesOfSlot (slot), 0u) << "slot " << slot << " after a reset";
    EXPECT_EQ (m.getPassOrderCount(), 0);
}
