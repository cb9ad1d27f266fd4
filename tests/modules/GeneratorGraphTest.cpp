/*
 * Checks three pieces of the module graph: the connection manager that sorts cables and gives
 * modules their processing positions, the sums that turn a module's cables into four quarter
 * values per input, and the gate edges found from level changes. Graph wraps a manager around its
 * own cable array, while Buffers supplies signal sources whose addresses stay fixed. The sums walk
 * cables, source pointers and per-input counts in parallel, so these must line up entry for entry.
 * Gate edges keep their history in the module record, so the order of those calls matters.
 */
#include "modules/context/KernelGlobals.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/graph/GraphInputs.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Slot numbers for the ends of cables. The module type is looked up from the slot by
// moduleTypeOfSlot, so changing a number here can change the type and port kinds a test works
// with.
constexpr int kKeyboard = 0;
constexpr int kOscillator1 = 1;
constexpr int kOscillator2 = 2;
constexpr int kFilter1 = 10;
constexpr int kFilter2 = 11;
constexpr int kEnvelope1 = 14;
constexpr int kEnvelope2 = 15;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kLfo1 = 22;
constexpr int kLfo2 = 23;
constexpr int kKeyTrigg = 45;
constexpr int kProgInputs = 47;
constexpr int kEffect1 = 48;
// Takes cables as a destination but gets no position in the processing order, so tests can add
// sources one by one without a second module joining.
constexpr int kFakeDestination = 52;
constexpr int kKitStereoFilter = 74;

// The kind belongs to the output port of the slot's type, and is stored in the cable next to its
// source.
int kindOf (int slot, int port) { return modulePortKind (moduleTypeOfSlot (slot), port); }

// Source slot and output port, then destination slot and input.
struct Cable
{
    int src;
    int port;
    int dst;
    int input;
};

struct Graph
{
    // A count of 0 binds an empty list, so every cable in the graph comes from a later edit.
    Graph() { manager.bindConnections (storage.get(), 0); }

    // Returns a value of 0 or more when the cable goes in and -1 when it is refused. The default
    // amount 16256 is a factor of 1, and polarity 0 is unipolar.
    int add (const Cable& c, int amount = 16256, int polarity = 0, int subIndex = 0)
    {
        return manager.addConnection (kindOf (c.src, c.port), c.src, c.port, subIndex, c.dst, c.input, amount, 0, polarity);
    }

    // Reads positions from 0 until kNone or the end of the table. The bound is tested first, so a
    // full table is not read past its last position.
    std::vector<int> order() const
    {
        std::vector<int> slots;
        for (int p = 0; p < ConnectionManager::kMaxOrderedModules && manager.getSlotAtPosition (p) != ConnectionManager::kNone; ++p)
            slots.push_back (manager.getSlotAtPosition (p));
        return slots;
    }

    // Declared before the manager so that it is destroyed after it: the manager works on this
    // array and does not own it.
    std::unique_ptr<Connection[]> storage { new Connection[ConnectionManager::kMaxConnections] {} };
    ConnectionManager manager;
};

/** Block, four-value and single-value buffers with the samples behind them. */
struct Buffers
{
    // Each value fills eight samples, so four values make the 32 samples written, and a fifth
    // would write beyond them. The returned header lives inside blocks and is valid as long as
    // this object.
    SignalBuffer* block (std::initializer_list<float> quarters, float scalar = 0.5f)
    {
        auto& b = blocks.emplace_back();
        b.header.flags = signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit;
        b.header.scalar = scalar;
        int q = 0;
        for (float v : quarters)
        {
            // Mean v over the quarter, from samples that differ.
            for (int n = 0; n < 8; ++n)
                b.samples[q * 8 + n] = v + (n % 2 == 0 ? 0.25f : -0.25f);
            ++q;
        }
        return &b.header;
    }

    // The four values are stored as given, one per quarter. The scalar is the offset that unipolar
    // and inverted cables bring in.
    SignalBuffer* quarters (std::array<float, 4> values, float scalar = 0.5f)
    {
        auto& b = small.emplace_back();
        b.header.flags = signalBufferKindBits (kSignalQuarters) | SignalBuffer::kInUseBit;
        b.header.scalar = scalar;
        std::copy (values.begin(), values.end(), b.values);
        return &b.header;
    }

    // The level sits in the first quarter only; the zeros behind it show that a gate is judged by
    // that value.
    SignalBuffer* gate (float value) { return quarters ({ value, 0.0f, 0.0f, 0.0f }); }

    std::vector<SignalBlockStorage> blocks = reserved<SignalBlockStorage>();
    std::vector<SignalQuarterStorage> small = reserved<SignalQuarterStorage>();

    // Addresses handed out must stay put.
    template <typename T>
    static std::vector<T> reserved()
    {
        // Room for 64 buffers of each sort. A 65th would make the vector reallocate and leave the
        // header pointers already handed out dangling.
        std::vector<T> v;
        v.reserve (64);
        return v;
    }
};

// A bare module record whose type word packs the voice number and the Filter type. All else is
// zero, so the gate history starts with no input high, and globals may be null for tests that need
// no voice values.
ModuleInstance voiceModule (int voice, KernelGlobals* globals = nullptr)
{
    ModuleInstance m {};
    m.globals = globals;
    m.typeWord = static_cast<uint32_t> (voice) << ModuleTypeWord::InstanceShift
               | static_cast<uint32_t> (typeCode (ModuleType::Filter)) << ModuleTypeWord::TypeShift;
    return m;
}
} // namespace

//==============================================================================
TEST (GeneratorGraph, ProcessingOrderByClass)
{
    // The expected order lists every positioned module; level0 and level1 are the expected counts
    // of the two levels.
    struct Case
    {
        const char* name;
        std::vector<Cable> cables;
        std::vector<int> order;
        int level0;
        int level1;
    };
    // Cables are given out of processing order on purpose. In the second row the oscillator's
    // cable comes first, yet keyboard, envelope and Vca take positions 0 to 2 and the oscillator
    // 3. Modules that only receive get no position unless they are Vcas: in the last row Filter1
    // and Envelope1 are absent. That row's four modules count as 1 and 2, as the kit filter falls
    // under neither level.
    const Case cases[] = {
        { "keyboard, envelope, vca", { { kKeyboard, 0, kEnvelope1, 0 }, { kEnvelope1, 0, kVca1, 1 } },
          { kKeyboard, kEnvelope1, kVca1 }, 3, 0 },
        { "other sources follow the vcas",
          { { kOscillator1, 0, kFilter1, 0 }, { kKeyboard, 1, kFilter1, 1 }, { kEnvelope1, 0, kVca1, 1 }, { kFilter1, 0, kVca1, 0 } },
          { kKeyboard, kEnvelope1, kVca1, kOscillator1, kFilter1 }, 5, 0 },
        { "envelopes in walk order, both vcas",
          { { kEnvelope2, 0, kVca1, 1 }, { kEnvelope1, 0, kVca2, 1 }, { kLfo1, 0, kOscillator2, 1 } },
          { kEnvelope2, kEnvelope1, kVca1, kVca2, kLfo1 }, 5, 0 },
        { "program level after the voice, kit last",
          { { kKitStereoFilter, 0, kFakeDestination, 0 }, { kProgInputs, 1, kFilter1, 2 }, { kKeyTrigg, 0, kEnvelope1, 0 },
            { kOscillator1, 0, kFilter1, 0 } },
          { kOscillator1, kProgInputs, kKeyTrigg, kKitStereoFilter }, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Graph g;
        // Stops at a refused cable, since the order of an incomplete graph would say nothing.
        for (const auto& cable : c.cables)
            ASSERT_GE (g.add (cable), 0);
        EXPECT_EQ (g.order(), c.order);
        EXPECT_EQ (g.manager.getCounts().level0Modules, c.level0);
        EXPECT_EQ (g.manager.getCounts().level1Modules, c.level1);
        // The lookup from slot to position must be the exact inverse of the list from position to
        // slot.
        for (size_t p = 0; p < c.order.size(); ++p)
            EXPECT_EQ (g.manager.getPositionOfSlot (c.order[p]), static_cast<int> (p));
    }
}

TEST (GeneratorGraph, InsertReportsWhereEveryModuleMoved)
{
    Graph g;
    g.add ({ kKeyboard, 0, kEnvelope1, 0 });
    g.add ({ kEnvelope1, 0, kVca1, 1 });
    g.add ({ kLfo1, 0, kOscillator1, 1 });
    // Fixes the old positions 0 to 3 that the remap table is checked against below.
    ASSERT_EQ (g.order(), (std::vector<int> { kKeyboard, kEnvelope1, kVca1, kLfo1 }));

    // A second envelope goes in before the Vca and the LFO.
    Connection record {};
    makeConnection (record, kindOf (kEnvelope2, 0), kEnvelope2, 0, 0, kVca1, 2, 16256, 0, 0, 0);
    // insertConnectionAt takes the index from its caller, so the test finds the first cable whose
    // key is not smaller than the new one's. That keeps the list sorted by connectionKey, which
    // the per-input walk relies on.
    int index = 0;
    while (index < g.manager.getNumConnections() && connectionKey (g.manager.getConnections()[index]) < connectionKey (record))
        ++index;
    // Indexed by old position, each entry gives the new one, so anything that holds positions can
    // be moved along after an edit.
    uint8_t remap[ConnectionManager::kRemapEntries];
    ASSERT_EQ (g.manager.insertConnectionAt (index, record, remap), index);
    EXPECT_EQ (g.order(), (std::vector<int> { kKeyboard, kEnvelope1, kEnvelope2, kVca1, kLfo1 }));
    // Keyboard and Envelope1 stay at 0 and 1. Envelope2 takes 2, which pushes the Vca from 2 to 3
    // and the LFO from 3 to 4.
    const uint8_t expected[] = { 0, 1, 3, 4 };
    // Old positions from 4 on held no module and must read kNone, not a leftover byte.
    for (int old = 0; old < ConnectionManager::kRemapEntries; ++old)
        EXPECT_EQ (remap[old], old < 4 ? expected[old] : ConnectionManager::kNone) << old;

    // The per-input tables follow the new list.
    EXPECT_EQ (g.manager.getFirstConnectionOfSlot (kVca1), index - 1);
    // One count per input of the Vca: input 1 has the Envelope1 cable, input 2 the new Envelope2
    // cable, inputs 0 and 3 have none.
    const int32_t* vcaInputs = g.manager.getInputConnectionCounts (kVca1);
    EXPECT_EQ (std::vector<int32_t> (vcaInputs, vcaInputs + 4), (std::vector<int32_t> { 0, 1, 1, 0 }));
}

TEST (GeneratorGraph, EditsRefuseAModuleBeyondThePositions)
{
    Graph g;
    std::vector<int> sources;
    // Vcas are left out because they get their positions as destinations below; a cable from one
    // of them would not add a module.
    for (int slot = 0; slot < 45; ++slot)
        if (moduleOutputCount (moduleTypeOfSlot (slot)) > 0 && moduleTypeOfSlot (slot) != typeCode (ModuleType::Vca))
            sources.push_back (slot);
    // Makes sure the filling loop cannot run off the list and that a fresh source remains to be
    // refused.
    ASSERT_GT (sources.size(), static_cast<size_t> (ConnectionManager::kMaxOrderedModules));

    // Both Vcas as destinations take two positions.
    ASSERT_GE (g.add ({ kEnvelope1, 0, kVca1, 1 }), 0);
    ASSERT_GE (g.add ({ kEnvelope1, 0, kVca2, 1 }), 0);
    size_t next = 0;
    // Counts positions, not cables, because Envelope1 is also among the sources and adds a cable
    // without a new module. With 3 of 36 positions taken, 33 new sources plus Envelope1 leave next
    // at 34.
    while (g.manager.getCounts().orderedModules < ConnectionManager::kMaxOrderedModules)
        ASSERT_GE (g.add ({ sources[next++], 0, kFakeDestination, 0 }), 0);
    ASSERT_EQ (g.order().size(), static_cast<size_t> (ConnectionManager::kMaxOrderedModules));

    // A 37th module is refused, whatever brings it in; the list is unchanged.
    const int count = g.manager.getNumConnections();
    // The same unplaced source is tried three ways: into the destination used so far, into another
    // module, and by a direct insert. Each must return -1.
    EXPECT_EQ (g.add ({ sources[next], 0, kFakeDestination, 0 }), -1);
    EXPECT_EQ (g.add ({ sources[next], 0, kOscillator1, 1 }), -1);
    Connection record {};
    makeConnection (record, kindOf (sources[next], 0), sources[next], 0, 0, kFilter1, 1, 100, 0, 0, 1);
    EXPECT_EQ (g.manager.insertConnectionAt (0, record, nullptr), -1);
    // A refused edit must leave no cable behind, even though the list itself still has room.
    EXPECT_EQ (g.manager.getNumConnections(), count);

    // A cable between modules that already have positions still goes in.
    EXPECT_GE (g.add ({ sources[0], 0, sources[1], 1 }), 0);
    EXPECT_GE (g.add ({ kEnvelope1, 0, kFakeDestination, 1 }), 0);
    EXPECT_EQ (g.manager.getCounts().orderedModules, ConnectionManager::kMaxOrderedModules);
}

TEST (GeneratorGraph, LoadAndBindDropCablesBeyondThePositions)
{
    // 39 sources, each into the fake destination, plus one cable from a
    // source that makes it in: the sorted walk keeps the first 36 modules.
    std::vector<Connection> records;
    // Vcas are included this time, as each source only has to claim a position by its own cable.
    for (int slot = 0; slot < 45; ++slot)
    {
        if (moduleOutputCount (moduleTypeOfSlot (slot)) == 0)
            continue;
        Connection c {};
        makeConnection (c, kindOf (slot, 0), slot, 0, 0, kFakeDestination, 0, 16256, 0, 0, 1);
        records.push_back (c);
    }
    // Its higher input number puts it after the others, so it stands behind the cables that get
    // dropped and must survive the closing of that gap.
    Connection late {};
    makeConnection (late, kindOf (kOscillator1, 0), kOscillator1, 0, 0, kFakeDestination, 3, 16256, 0, 0, 1);
    records.push_back (late);

    // Allocated at the manager's full capacity, not just for these 40 records, and declared first
    // so that it outlives the manager.
    auto storage = std::make_unique<Connection[]> (ConnectionManager::kMaxConnections);
    std::copy (records.begin(), records.end(), storage.get());
    ConnectionManager m;
    m.bindConnections (storage.get(), static_cast<int> (records.size()));

    EXPECT_EQ (m.getCounts().orderedModules, ConnectionManager::kMaxOrderedModules);
    // Of 40 cables, the 3 from sources without a position go; 36 first cables and the late one
    // remain, 37 in all.
    EXPECT_EQ (m.getNumConnections(), ConnectionManager::kMaxOrderedModules + 1);
    EXPECT_GE (m.findConnection (kOscillator1, 0, 0, kFakeDestination, 3), 0);
    for (int i = 0; i < m.getNumConnections(); ++i)
        EXPECT_NE (m.getPositionOfSlot (connectionSourceSlot (m.getConnections()[i])), ConnectionManager::kNone)
            << "every kept cable's source has a position";
    // The counts must describe the list after dropping: input 0 has 36 cables, not the 39 that
    // were loaded.
    const int32_t* counts = m.getInputConnectionCounts (kFakeDestination);
    ASSERT_NE (counts, nullptr);
    EXPECT_EQ (counts[0], ConnectionManager::kMaxOrderedModules);
}

namespace
{
/** The first quarter's sum alone is the full sums' first quarter, bit for
    bit, and the other quarters are not written; the inlined form gives the
    same bits. */
void expectFirstQuarterAlone (const ModuleInstance& module, const Connection* cable, SignalBuffer* const* source,
                              const int32_t* counts, const QuarterSums& full)
{
    // 7 is a marker that none of the sums produce: it must vanish from the first quarter and
    // survive in the other three.
    QuarterSums first[1] = { { 7.0f, 7.0f, 7.0f, 7.0f } };
    EXPECT_EQ (modulationFirstQuarterSums (module, cable, source, counts, 1, first), 1);
    // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and allows no rounding
    // difference between the two forms.
    EXPECT_EQ (std::memcmp (&first[0][0], &full[0], sizeof (float)), 0) << first[0][0] << " against " << full[0];
    for (int q = 1; q < 4; ++q)
        EXPECT_EQ (first[0][q], 7.0f) << q;
    float inlined[1] = { 7.0f };
    EXPECT_EQ (firstQuarterSumsOf (module, cable, source, counts, inlined), 1);
    EXPECT_EQ (std::memcmp (&inlined[0], &full[0], sizeof (float)), 0) << inlined[0] << " against " << full[0];
}
} // namespace

//==============================================================================
TEST (ModulationSums, FormsOfOneCable)
{
    // The scalar is the source buffer's own offset, and the amount is a factor that is turned into
    // the cable's integer form.
    struct Case
    {
        const char* name;
        int polarity;
        float amount;
        bool block;
        std::array<float, 4> values;
        float scalar;
        std::array<float, 4> expected;
    };
    // Unipolar gives (scalar + value) x amount, so 0.1 at half amount is (0.5 + 0.1) x 0.5 = 0.3.
    // Bipolar leaves out the scalar: 0.1 x 0.5 = 0.05. Inverted gives 1 - value - scalar, here 1 -
    // 0.1 - 0.5 = 0.4. A block source first comes down to one mean per quarter, then follows the
    // same rules.
    const Case cases[] = {
        { "unipolar four values", 0, 1.0f, false, { 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f, { 0.6f, 0.7f, 0.8f, 0.9f } },
        { "unipolar, half amount", 0, 0.5f, false, { 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f, { 0.3f, 0.35f, 0.4f, 0.45f } },
        { "bipolar has no offset", 1, 0.5f, false, { 0.1f, -0.2f, 0.3f, 0.4f }, 0.5f, { 0.05f, -0.1f, 0.15f, 0.2f } },
        { "inverted", 2, 1.0f, false, { 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f, { 0.4f, 0.3f, 0.2f, 0.1f } },
        { "polarity 3 counts as unipolar", 3, 1.0f, false, { 0.1f, 0.2f, 0.3f, 0.4f }, 0.5f, { 0.6f, 0.7f, 0.8f, 0.9f } },
        { "the source's own scalar", 0, 1.0f, false, { 0.1f, 0.2f, 0.3f, 0.4f }, 0.0f, { 0.1f, 0.2f, 0.3f, 0.4f } },
        { "negative amount", 0, -1.0f, false, { 0.0f, 0.0f, 0.0f, 0.0f }, 0.5f, { -0.5f, -0.5f, -0.5f, -0.5f } },
        { "block: quarter means", 1, 1.0f, true, { 0.1f, -0.2f, 0.3f, 0.8f }, 0.5f, { 0.1f, -0.2f, 0.3f, 0.8f } },
        { "block, unipolar", 0, 1.0f, true, { 0.1f, -0.2f, 0.3f, 0.8f }, 0.5f, { 0.6f, 0.3f, 0.8f, 1.3f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Buffers buffers;
        SignalBuffer* source = c.block ? buffers.block ({ c.values[0], c.values[1], c.values[2], c.values[3] }, c.scalar)
                                       : buffers.quarters (c.values, c.scalar);
        Connection cable {};
        // An amount of 0.5 is stored as 8128 and -1 as -16256. The kind is the same in every row,
        // so only the buffer's own flags tell a block source from a four-value one.
        makeConnection (cable, 3, kLfo1, 0, 0, kFilter1, 0, static_cast<int> (c.amount * 16256.0f), 0, c.polarity, 1);
        const int32_t counts[] = { 1 };
        QuarterSums out[1];
        const ModuleInstance module = voiceModule (0);
        // The return value is the number of cables consumed, not the number of inputs.
        EXPECT_EQ (modulationSums (module, &cable, &source, counts, 1, out), 1);
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR (out[0][q], c.expected[static_cast<size_t> (q)], 1e-6f) << q;
        expectFirstQuarterAlone (module, &cable, &source, counts, out[0]);
    }
}

TEST (ModulationSums, WalksInputsAndSumsCablesOfOneInput)
{
    // A Filter with cables into inputs 1 (two), 3 (one); then another
    // module's cable, which must not be read.
    Graph g;
    // The cables go in unsorted. The manager lists Filter1's audio cable first, then the two on
    // input 1, the one on input 3, and Filter2's last, so Filter1's counts are 1, 2, 0, 1.
    g.add ({ kLfo1, 0, kFilter1, 1 }, 8128);
    g.add ({ kLfo2, 0, kFilter1, 1 }, 16256, 1);
    g.add ({ kEnvelope1, 0, kFilter1, 3 }, 16256, 2);
    g.add ({ kOscillator1, 0, kFilter1, 0 });
    g.add ({ kLfo1, 0, kFilter2, 1 });
    const auto& m = g.manager;

    Buffers buffers;
    // Source pointers parallel to the cable list: entry i feeds cable i. The oscillator's 9 is far
    // from every expected sum, so reading the audio cable by mistake would show.
    std::vector<SignalBuffer*> sources (static_cast<size_t> (m.getNumConnections()));
    for (int i = 0; i < m.getNumConnections(); ++i)
    {
        const int src = connectionSourceSlot (m.getConnections()[i]);
        sources[static_cast<size_t> (i)] = src == kLfo1       ? buffers.quarters ({ 0.2f, 0.2f, 0.2f, 0.2f })
                                         : src == kLfo2       ? buffers.quarters ({ -0.1f, 0.0f, 0.1f, 0.2f })
                                         : src == kEnvelope1  ? buffers.quarters ({ 1.0f, 0.5f, 0.0f, 0.25f })
                                                              : buffers.block ({ 9.0f, 9.0f, 9.0f, 9.0f });
    }

    const int first = m.getFirstConnectionOfSlot (kFilter1);
    const int32_t* counts = m.getInputConnectionCounts (kFilter1);
    ASSERT_EQ (first, 0);
    ASSERT_NE (counts, nullptr);

    // The audio input's cable comes first; the modulation inputs after it.
    const ModuleInstance module = voiceModule (0);
    QuarterSums out[3];
    // Cables and sources both skip counts[0] entries while the counts skip one input. All three
    // must move together, or cables would be added to the wrong input; out[0] is then input 1.
    const int used = modulationSums (module, m.getConnections() + first + counts[0], sources.data() + first + counts[0],
                                     counts + 1, 3, out);
    // Two cables on input 1, none on input 2 and one on input 3. A result of 4 would mean
    // Filter2's cable was taken too.
    EXPECT_EQ (used, 3);
    const float input1[] = { 0.35f - 0.1f, 0.35f, 0.35f + 0.1f, 0.35f + 0.2f };   // (0.5 + 0.2) x 0.5, plus the bipolar one
    const float input3[] = { -0.5f, 0.0f, 0.5f, 0.25f };                          // inverted: 1 - v - 0.5
    for (int q = 0; q < 4; ++q)
    {
        EXPECT_NEAR (out[0][q], input1[q], 1e-6f) << q;
        EXPECT_EQ (out[1][q], 0.0f) << "input 2 has no cable";
        EXPECT_NEAR (out[2][q], input3[q], 1e-6f) << q;
    }

    // The inlined first-quarter form walks the inputs alike: the same cables
    // consumed and the same bits, a missing source adding nothing.
    for (const bool missing : { false, true })
    {
        SCOPED_TRACE (missing ? "a missing source" : "every source");
        // Index 2 is the LFO2 cable, the second on input 1. Without it only the first cable's (0.5
        // + 0.2) x 0.5 = 0.35 is left, not 0.25.
        if (missing)
            sources[static_cast<size_t> (first + counts[0] + 1)] = nullptr;
        QuarterSums sums[3];
        // A null source still counts as consumed, which keeps the later inputs lined up with their
        // cables.
        ASSERT_EQ (modulationFirstQuarterSums (module, m.getConnections() + first + counts[0],
                                               sources.data() + first + counts[0], counts + 1, 3, sums), 3);
        float inlined[3] = { 7.0f, 7.0f, 7.0f };
        EXPECT_EQ (firstQuarterSumsOf (module, m.getConnections() + first + counts[0], sources.data() + first + counts[0],
                                       counts + 1, inlined), 3);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (std::memcmp (&inlined[j], &sums[j][0], sizeof (float)), 0) << j << ": " << inlined[j];
        EXPECT_NEAR (inlined[0], missing ? 0.35f : input1[0], 1e-6f);
    }

    // No counts: zeros, nothing consumed.
    EXPECT_EQ (modulationSums (module, m.getConnections(), sources.data(), nullptr, 3, out), 0);
    for (auto& input : out)
        for (float v : input)
            EXPECT_EQ (v, 0.0f);
}

TEST (ModulationSums, ProgInputsPressureAddsTheVoiceValue)
{
    KernelGlobals globals;
    // One value per voice, found by the voice number in the module's type word. The globals only
    // point at this array, so it must live as long as they are used.
    float voiceValues[KernelGlobals::kVoices] = {};
    voiceValues[3] = 0.25f;
    voiceValues[4] = -0.5f;
    globals.voiceValuesB = voiceValues;

    Buffers buffers;
    SignalBuffer* pressure = buffers.quarters ({ 0.1f, 0.1f, 0.1f, 0.1f });
    const int32_t counts[] = { 1 };
    QuarterSums out[1];

    struct Case
    {
        const char* name;
        int port;
        int dst;
        int polarity;
        int voice;
        float expected;
    };
    // Voice 3 inverted: 0.1 + 0.75 = 0.85, then 1 - 0.85 - 0.5 = -0.35. The last two rows keep
    // voice 3 but get the plain 0.5 + 0.1 = 0.6, so both the source port and the cable's
    // destination decide whether the voice value is added.
    const Case cases[] = {
        // value 0.1 + (offset 0.5 + B 0.25), then (offset + value) x 1.
        { "unipolar into a voice module", 1, kFilter1, 0, 3, 0.5f + 0.1f + 0.5f + 0.25f },
        // B = -0.5 and the offset cancel.
        { "the fresh voice value", 1, kFilter1, 0, 4, 0.6f },
        { "bipolar: no offset", 1, kFilter1, 1, 3, 0.1f + 0.25f },
        { "inverted", 1, kFilter1, 2, 3, 1.0f - (0.1f + 0.75f) - 0.5f },
        { "another port", 0, kFilter1, 0, 3, 0.6f },
        { "into the program level", 1, kFakeDestination, 0, 3, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Connection cable {};
        makeConnection (cable, 3, kProgInputs, c.port, 0, c.dst, 0, 16256, 0, c.polarity, 1);
        const ModuleInstance module = voiceModule (c.voice, &globals);
        ASSERT_EQ (modulationSums (module, &cable, &pressure, counts, 1, out), 1);
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR (out[0][q], c.expected, 1e-6f);
        expectFirstQuarterAlone (module, &cable, &pressure, counts, out[0]);
    }

    // Without the kernel's values the voice adds nothing.
    globals.voiceValuesB = nullptr;
    Connection cable {};
    makeConnection (cable, 3, kProgInputs, 1, 0, kFilter1, 0, 16256, 0, 0, 1);
    const ModuleInstance module = voiceModule (3, &globals);
    modulationSums (module, &cable, &pressure, counts, 1, out);
    EXPECT_NEAR (out[0][0], 0.6f, 1e-6f);
}

//==============================================================================
TEST (GateEdges, OneInputRisesHoldsAndFalls)
{
    Buffers buffers;
    ModuleInstance module = voiceModule (0);
    std::vector<int> edges;
    // Results are 0 for no change, 1 for a rise and 2 for a fall. The closing 0.5 shows that a
    // gate need not reach 1 to count as high.
    for (float level : { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f })
    {
        // Every step uses a new buffer, so the previous level can only come from the module's
        // history bits.
        SignalBuffer* gate = buffers.gate (level);
        edges.push_back (gateEdges (module, &gate, 1));
    }
    EXPECT_EQ (edges, (std::vector<int> { 0, 1, 0, 2, 0, 1 }));
    // The sequence ends high, and with a single input "any high" and "all high" are the same, so
    // both bits are set.
    EXPECT_NE (module.typeWord & ModuleTypeWord::GateAnyBit, 0u);
    EXPECT_NE (module.typeWord & ModuleTypeWord::GateAllBit, 0u);
    EXPECT_EQ (moduleTypeCode (module), typeCode (ModuleType::Filter)) << "only the history bits change";
}

TEST (GateEdges, SeveralInputsAndBrokenLists)
{
    Buffers buffers;
    ModuleInstance module = voiceModule (0);
    // Feeds two fresh gates to the same module, so each result depends on the calls before it.
    auto step = [&] (float a, float b) {
        SignalBuffer* gates[] = { buffers.gate (a), buffers.gate (b) };
        return gateEdges (module, gates, 2);
    };
    // Two facts are tracked, whether any input is high and whether all are. Either one turning
    // true gives 1 and either turning false gives 2, so a second key rising while the first is
    // held still reports an edge.
    EXPECT_EQ (step (0, 0), 0);
    EXPECT_EQ (step (1, 0), 1) << "one rose";
    EXPECT_EQ (step (1, 1), 1) << "now all are high";
    EXPECT_EQ (step (0, 1), 2) << "not all any more";
    EXPECT_EQ (step (0, 1), 0);
    EXPECT_EQ (step (0, 0), 2) << "none left";

    // A null buffer: 0, and the history stays.
    EXPECT_EQ (step (1, 0), 1);
    const uint32_t history = module.typeWord;
    // The first gate is low here, so using it would clear the history. The next step of two low
    // gates must still report the fall, which proves that the broken list was ignored.
    SignalBuffer* broken[] = { buffers.gate (0.0f), nullptr };
    EXPECT_EQ (gateEdges (module, broken, 2), 0);
    EXPECT_EQ (module.typeWord, history);
    EXPECT_EQ (step (0, 0), 2);

    // No inputs: every input counts as high.
    ModuleInstance none = voiceModule (0);
    // With an empty list "all high" holds trivially, which is a rise on the first call and no
    // change on the second. The null list is allowed because no entry is read.
    EXPECT_EQ (gateEdges (none, nullptr, 0), 1);
    EXPECT_EQ (gateEdges (none, nullptr, 0), 0);
}

TEST (GeneratorGraph, FirstOrderedModuleValue)
{
    // Both a null list and a null first entry give 0, so callers may ask before any module is in
    // place.
    EXPECT_EQ (firstOrderedModuleValue (nullptr), 0.0f);
    ModuleInstance* empty[1] = { nullptr };
    EXPECT_EQ (firstOrderedModuleValue (empty), 0.0f);

    // A keyboard record: header, then its ten output pointers.
    struct KeyboardRecord
    {
        // The outputs must directly follow the header, since the value is reached from the header
        // pointer alone.
        ModuleInstance header;
        SignalBuffer* outputs[10];
    } keyboard {};
    setModuleType (&keyboard.header, typeCode (ModuleType::Keyboard));
    ModuleInstance* modules[1] = { &keyboard.header };
    // All ten output pointers are still null at this point, so an unconnected output reads as 0.
    EXPECT_EQ (firstOrderedModuleValue (modules), 0.0f) << "the shared default buffer holds 0";

    Buffers buffers;
    // Output 0 and its first quarter are what is read; the zeros in the other quarters would
    // expose a wrong index.
    keyboard.outputs[0] = buffers.quarters ({ 0.75f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (firstOrderedModuleValue (modules), 0.75f);
}
