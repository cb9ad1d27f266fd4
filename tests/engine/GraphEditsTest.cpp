/*
 * Edits the cable graph of a program while a note sounds and checks that the sounding voices, the
 * buffer references and the pool counts follow. The fixture loads a three-cable program into a
 * kernel and starts one note on two voices. Tests then edit in one of two ways: through the proxy,
 * which queues a command that a render carries out, or by calling the kernel directly when the
 * return code matters. Free counts read before an edit are compared with those after it, and
 * expectVoicesFollowTheOrder compares each voice with the graph. One test works on plain arrays
 * without a kernel.
 */
#include "ProgramLoadSupport.h"

#include "engine/kernel/GraphEdits.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/generators/Vca.h"
#include "modules/graph/GraphInputs.h"
#include "modules/program/ProgramHeader.h"
#include "modules/registry/ModuleOps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kTrack = 3;
// The same track as kTrack, counted from zero: load and cable commands take 3, while pushGuiMidi
// and the direct kernel calls take 2.
constexpr int kIndex = 2;
constexpr int kKeyTrigg = QMXProgram::kKeyTriggSlot;
constexpr int kOsc1 = 1;
constexpr int kOsc2 = 2;
constexpr int kFilter = 10;
constexpr int kEnv = 14;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kShift1 = 30;
constexpr int kShift2 = 31;

// Free counts are kept per pool, and the pool follows from the slot's module type, so a test has
// to go through the type to find the count its edit changes.
int poolOf (int slot)
{
    return modulePool (moduleTypeOfSlot (slot));
}

/** Track 3 loaded with key trigger -> envelope -> Vca 20 <- oscillator 1,
    two voices a note, and a note sounding. */
struct GraphEdits : ::testing::Test
{
    std::unique_ptr<LoadKernel> kernel = std::make_unique<LoadKernel>();
    // Must stay declared after kernel: members initialise in declaration order, and this reference
    // is taken from the kernel object.
    AudioKernelProxy& proxy = kernel->kernelProxy();

    void SetUp() override
    {
        ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack));
        // The load runs in stages. Images and cables are pushed only once the kernel has reported
        // the track loaded, and the note only after the ready event that follows the end of the
        // load.
        ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
        std::vector<uint8_t> header = stateImage (QMXProgram::kProgramHeaderSlot);
        // Puts 2 in the bits from 16 up of the Settings word; the check that ends SetUp expects
        // two voices from one note.
        setEngineStateWord (*reinterpret_cast<ModuleEngineState*> (header.data()), ProgramHeaderState::Settings,
                            2u << 16);
        pushImage (proxy, kTrack, QMXProgram::kProgramHeaderSlot, header);
        pushImage (proxy, kTrack, kKeyTrigg, stateImage (kKeyTrigg));
        // kOsc2, kFilter and kVca2 get their state here but no cable below, so they are ready for
        // a test to connect; kOsc2 and kVca2 have no position in the graph's order until then.
        for (int slot : { kOsc1, kOsc2, kFilter, kEnv, kVca1, kVca2 })
            pushImage (proxy, kTrack, slot, stateImage (slot));
        pushCables (proxy, kTrack, { cable (kKeyTrigg, 0, kEnv, 0), cable (kEnv, 0, kVca1, 1), cable (kOsc1, 0, kVca1, 0) });
        ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack));
        ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);

        ASSERT_TRUE (proxy.pushGuiMidi (0x90, kIndex, 100));
        kernel->render (4);
        ASSERT_EQ (voices().size(), 2u) << "two voices sounding for the note";
    }

    QMXProgram& program() { return *kernel->program (kIndex); }
    const ConnectionManager& graph() { return program().graph(); }

    // Collects the indices afresh on each call. A voice counts only if it is on this track and
    // also points at the track's current program.
    std::vector<int> voices()
    {
        std::vector<int> list;
        for (int v = 0; v < KernelBase::kVoices; ++v)
            if (kernel->voice (v).trackOf() == kIndex && kernel->voice (v).program == &program())
                list.push_back (v);
        return list;
    }

    // Reads the voice's buffer area as an array with one pointer per cable, in the order of the
    // graph's cable list. The index is therefore a cable index, and it goes stale when an edit
    // shifts the list.
    SignalBuffer* voiceSource (int v, int index)
    {
        return reinterpret_cast<SignalBuffer* const*> (kernel->voice (v).buffers)[index];
    }

    // Goes from slot to position to instance. The bound check turns a position outside the voice's
    // list into null, which is what a slot that has left the graph must give.
    ModuleInstance* voiceModule (int v, int slot)
    {
        const int position = graph().getPositionOfSlot (slot);
        return position < kernel->voice (v).moduleCount ? kernel->voice (v).modules[position] : nullptr;
    }

    /** Where the cable goes in the sorted list. */
    int sortedIndex (const Connection& c)
    {
        // Stops at the first cable with a larger key. Equal keys are passed over, so a duplicate
        // goes behind its twins, and a cable with the largest key gets the index one past the end.
        int i = 0;
        while (i < graph().getNumConnections() && connectionKey (*graph().getConnection (i)) <= connectionKey (c))
            ++i;
        return i;
    }

    /** Adds through ring 1, as the GUI side does. */
    void addCable (const Connection& c)
    {
        // The encoder fills signed words and the command takes unsigned ones, so each is converted
        // with its 16 bits kept. A failed ASSERT here leaves only this helper, and the calling
        // test carries on.
        int16_t words[kStoredConnectionWords] {};
        ASSERT_TRUE (encodeConnection (c, words, kStoredConnectionWords, 0));
        uint16_t packed[kStoredConnectionWords];
        for (int i = 0; i < kStoredConnectionWords; ++i)
            packed[i] = static_cast<uint16_t> (words[i]);
        ASSERT_TRUE (proxy.pushSetConnection (kTrack, sortedIndex (c), packed));
        kernel->render();
    }

    // The index is the cable's place in the list at the moment of the call. The render lets the
    // kernel carry out the queued command before the caller looks at the result.
    void removeCable (int index)
    {
        ASSERT_TRUE (proxy.pushRemoveConnection (kTrack, index));
        kernel->render();
    }

    /** Every voice holds an instance of the right type at every position. */
    void expectVoicesFollowTheOrder()
    {
        // Voice-level modules take the first level0 positions of the order, so each voice must
        // have exactly that many instances and null pointers from there to the end of its array.
        const int level0 = graph().getCounts().level0Modules;
        for (int v : voices())
        {
            const KernelVoice& voice = kernel->voice (v);
            ASSERT_EQ (voice.moduleCount, level0) << "voice " << v;
            for (int p = 0; p < level0; ++p)
            {
                ASSERT_NE (voice.modules[p], nullptr) << "voice " << v << " position " << p;
                EXPECT_EQ (moduleTypeCode (*voice.modules[p]), moduleTypeOfSlot (graph().getSlotAtPosition (p)));
            }
            for (int p = level0; p < KernelBase::kVoiceModulePointers; ++p)
                EXPECT_EQ (voice.modules[p], nullptr);
            for (int i = 0; i < graph().getNumConnections(); ++i)
            {
                // Each cable's buffer pointer must be the very output buffer of its source
                // instance in the same voice. Cables from sources at another level are skipped, as
                // those sources are not looked up among the voice's modules.
                const Connection& c = *graph().getConnection (i);
                if (moduleKindOfSlot (connectionSourceSlot (c)) != kLevelProgramSound)
                    continue;
                ModuleInstance* source = voiceModule (v, connectionSourceSlot (c));
                ASSERT_NE (source, nullptr);
                EXPECT_EQ (voiceSource (v, i), moduleOutput (source, connectionSourcePort (c))) << "cable " << i;
            }
        }
    }
};
} // namespace

//==============================================================================
TEST_F (GraphEdits, ASecondCableFromTheSameOutputSharesItsBuffer)
{
    const int blocksBefore = kernel->signalBuffers().freeBlockCount();
    const Connection c = cable (kOsc1, 0, kFilter, 0);
    const int index = sortedIndex (c);
    addCable (c);
    ASSERT_EQ (graph().getNumConnections(), 4);
    EXPECT_EQ (kernel->signalBuffers().freeBlockCount(), blocksBefore) << "no new buffer";
    for (int v : voices())
    {
        SignalBuffer* out = moduleOutput (voiceModule (v, kOsc1), 0);
        EXPECT_EQ (voiceSource (v, index), out);
        // One reference per cable: the first goes to kVca1, the second to the filter.
        EXPECT_EQ (out->refCount(), 2);
    }
    // Bits 6 to 11 of typeInstance hold the number of cables leaving the module, kept in the
    // program's state apart from the per-voice reference counts.
    EXPECT_EQ ((program().moduleState (kOsc1)->typeInstance >> 6) & 0x3Fu, 2u) << "two cables leave it";
    expectVoicesFollowTheOrder();

    removeCable (index);
    for (int v : voices())
        EXPECT_EQ (moduleOutput (voiceModule (v, kOsc1), 0)->refCount(), 1);
    expectVoicesFollowTheOrder();
}

TEST_F (GraphEdits, RemovingTheLastCableOfAnOscillatorReleasesItInEveryVoice)
{
    const int oscillatorsFree = kernel->modulePools().freeCount (poolOf (kOsc1));
    const int blocksFree = kernel->signalBuffers().freeBlockCount();
    // Oscillator 1 has a single cable in the loaded program, so the search finds that one; -1 left
    // over means the load differed.
    int index = -1;
    for (int i = 0; i < graph().getNumConnections(); ++i)
        if (connectionSourceSlot (*graph().getConnection (i)) == kOsc1)
            index = i;
    ASSERT_GE (index, 0);

    removeCable (index);
    EXPECT_EQ (graph().getPositionOfSlot (kOsc1), ConnectionManager::kNone);
    // One instance for each of the two sounding voices goes back to the pool.
    EXPECT_EQ (kernel->modulePools().freeCount (poolOf (kOsc1)), oscillatorsFree + 2);
    EXPECT_EQ (kernel->signalBuffers().freeBlockCount(), blocksFree + 2) << "both voices' outputs back";
    expectVoicesFollowTheOrder();
    kernel->render (4);     // the voices keep playing on the new order
    EXPECT_EQ (voices().size(), 2u);
}

TEST_F (GraphEdits, ACableIntoAnUnusedVcaCreatesItInEveryVoice)
{
    ASSERT_EQ (graph().getPositionOfSlot (kVca2), ConnectionManager::kNone);
    const int vcasFree = kernel->modulePools().freeCount (poolOf (kVca2));
    addCable (cable (kEnv, 0, kVca2, 1));
    ASSERT_NE (graph().getPositionOfSlot (kVca2), ConnectionManager::kNone);
    // Two voices sound, so one new slot costs two instances.
    EXPECT_EQ (kernel->modulePools().freeCount (poolOf (kVca2)), vcasFree - 2);
    for (int v : voices())
    {
        ModuleInstance* vca = voiceModule (v, kVca2);
        ASSERT_NE (vca, nullptr);
        EXPECT_TRUE (isModuleBound (*vca));
    }
    expectVoicesFollowTheOrder();
    EXPECT_EQ (kernel->boundOutputPairs (kIndex), 3) << "the second amplifier's pair";
    kernel->render (4);

    // And a new voice-level source with it: a second oscillator into the Vca.
    addCable (cable (kOsc2, 0, kVca2, 0));
    expectVoicesFollowTheOrder();
    kernel->render (4);
}

//==============================================================================
TEST_F (GraphEdits, AnEightyFirstCableIsRefused)
{
    const Connection c = cable (kEnv, 0, kFilter, 1);
    // Calls the kernel directly to see the return code. ASSERT matters inside this loop: a refused
    // cable leaves the count unchanged, and with EXPECT the loop would never end.
    while (graph().getNumConnections() < ConnectionManager::kMaxConnections)
        ASSERT_EQ (kernel->setCableLive (kIndex, sortedIndex (c), c), 0);
    // The loaded program has 3 cables, one of them from the envelope. Filling up to 80 adds 77
    // more from the same output, which makes 77 + 1 = 78 references.
    for (int v : voices())
        EXPECT_EQ (moduleOutput (voiceModule (v, kEnv), 0)->refCount(), 78);
    EXPECT_EQ (kernel->setCableLive (kIndex, sortedIndex (c), c), -1);
    EXPECT_EQ (graph().getNumConnections(), 80);
    expectVoicesFollowTheOrder();
    kernel->render (2);
}

TEST_F (GraphEdits, AnEditThePoolsCannotServeChangesNothing)
{
    // Every block buffer taken: a new oscillator has no output buffer.
    std::vector<SignalBuffer*> taken;
    // Allocates until the kernel returns null, keeping each pointer so that the buffers can be
    // handed back further down.
    while (SignalBuffer* b = kernel->signalBuffers().allocBlockBuffer())
        taken.push_back (b);
    const int oscillatorsFree = kernel->modulePools().freeCount (poolOf (kOsc2));
    const Connection c = cable (kOsc2, 0, kVca1, 0);
    // -2 reports that the pools could not serve the edit, as distinct from -1 for a cable that is
    // refused. The counts below show that no oscillator instance stayed taken and no cable was
    // listed.
    EXPECT_EQ (kernel->setCableLive (kIndex, sortedIndex (c), c), -2);
    EXPECT_EQ (graph().getNumConnections(), 3);
    EXPECT_EQ (graph().getPositionOfSlot (kOsc2), ConnectionManager::kNone);
    EXPECT_EQ (kernel->modulePools().freeCount (poolOf (kOsc2)), oscillatorsFree);
    expectVoicesFollowTheOrder();
    for (SignalBuffer* b : taken)
        kernel->signalBuffers().release (b);

    // The same edit goes through once the buffers are back, so the failed attempt left nothing
    // behind that blocks it.
    EXPECT_EQ (kernel->setCableLive (kIndex, sortedIndex (c), c), 0);
    expectVoicesFollowTheOrder();
}

TEST_F (GraphEdits, ACableOutOfOrderOrWithoutATargetIsRefused)
{
    const Connection c = cable (kOsc1, 0, kFilter, 0);
    const int right = sortedIndex (c);
    // Picks an index that is wrong whichever place is right: the end of the three-cable list if
    // the cable belongs first, otherwise the front.
    EXPECT_EQ (kernel->setCableLive (kIndex, right == 0 ? 3 : 0, c), -1);
    // With three cables the highest place to insert at is 3, so 7 would leave a gap.
    EXPECT_EQ (kernel->setCableLive (kIndex, 7, c), -1);
    EXPECT_EQ (graph().getNumConnections(), 3);
    EXPECT_EQ (kernel->removeCableLive (kIndex, 40), 0) << "no cable there: nothing happens";
    EXPECT_EQ (graph().getNumConnections(), 3);
    expectVoicesFollowTheOrder();
}

TEST (GraphEditArrays, HolesAndRemapsMoveTheEntries)
{
    SignalBuffer a {}, b {}, c {};
    SignalBuffer* array[5] = { &a, &b, &c, nullptr, nullptr };
    // Entries from index 1 on move up by one and the opened place is cleared: a, b, c becomes a,
    // null, b, c.
    GraphEdit::openHole (array, 5, 1, 4);
    EXPECT_EQ (array[0], &a);
    EXPECT_EQ (array[1], nullptr);
    EXPECT_EQ (array[2], &b);
    EXPECT_EQ (array[3], &c);
    // Entry 0 is dropped and the rest move down: a, null, b, c becomes null, b, c, null. The null
    // from the hole moves like any other entry.
    GraphEdit::closeHole (array, 5, 0, 4);
    EXPECT_EQ (array[0], nullptr);
    EXPECT_EQ (array[1], &b);
    EXPECT_EQ (array[2], &c);
    EXPECT_EQ (array[3], nullptr);

    ModuleInstance m0 {}, m1 {}, m2 {};
    ModuleInstance* pointers[4] = { &m0, &m1, &m2, nullptr };
    uint8_t remap[ConnectionManager::kRemapEntries];
    // The fill has to be kNone, since 0 is a real position. Entry 1 keeps it, so m1 is dropped
    // while m0 and m2 change places.
    std::fill (std::begin (remap), std::end (remap), ConnectionManager::kNone);
    remap[0] = 2;
    remap[2] = 0;
    GraphEdit::remapPointers (pointers, 4, remap, 3, 0);
    EXPECT_EQ (pointers[0], &m2);
    EXPECT_EQ (pointers[1], nullptr) << "dropped";
    EXPECT_EQ (pointers[2], &m0);
    EXPECT_EQ (pointers[3], nullptr);
}

// A note played again reuses the voices' instances; their outputs still
// carry one reference per cable, so removing the cable frees the buffer.
TEST_F (GraphEdits, VoicesStartedAgainKeepOneReferencePerCable)
{
    // Voices whose envelope ends with their key, started afresh.
    pushImage (proxy, kTrack, kEnv, envelopeImage());
    ASSERT_TRUE (kernel->queueCommand (0x2D));
    kernel->render();
    // The note from SetUp must be gone first, so that the voices counted below were started with
    // the new envelope image.
    ASSERT_TRUE (voices().empty());
    ASSERT_TRUE (proxy.pushGuiMidi (0x90, kIndex, 100));
    kernel->render (4);
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (proxy.pushGuiMidi (0x80, kIndex, 0));
        kernel->render (8);
        // A voice has to be back in the ready state before the next note, or the rounds would not
        // test the reuse of finished voices.
        for (int v : voices())
            ASSERT_EQ (kernel->voice (v).state(), KernelVoice::ready) << "voice " << v;
        ASSERT_TRUE (proxy.pushGuiMidi (0x90, kIndex, 100));
        kernel->render (4);
    }
    const std::vector<int> sounding = voices();
    ASSERT_EQ (sounding.size(), 2u) << "the same two voices, reused";
    const int index = graph().findConnection (kOsc1, 0, 0, kVca1, 0);
    ASSERT_GE (index, 0);
    for (int v : sounding)
    {
        const SignalBuffer* buffer = voiceSource (v, index);
        ASSERT_NE (buffer, nullptr);
        // The voices have been started four times by now, once before the loop and three times in
        // it. A start that added a reference without giving up the old one would show 4 here.
        EXPECT_EQ (buffer->refCount(), 1) << "voice " << v;
    }

    const int freeBlocks = kernel->signalBuffers().freeBlockCount();
    removeCable (index);
    EXPECT_EQ (kernel->signalBuffers().freeBlockCount(), freeBlocks + 2) << "each voice's oscillator output";
    for (int v : sounding)
        EXPECT_EQ (voiceModule (v, kOsc1), nullptr);
}

TEST_F (GraphEdits, ShiftersJoinedByACableWhilePlayingReadEachOtherFromTheNextBlock)
{
    // The walk runs two shifters side by side unless the graph says one
    // reads the other: what it says must be what the voices' buffers say.
    addCable (cable (kOsc1, 0, kShift1, BodShiftInput::Audio));
    addCable (cable (kOsc1, 0, kShift2, BodShiftInput::Audio));
    addCable (cable (kShift1, 2, kVca2, 0));
    addCable (cable (kShift2, 2, kVca2, 0));
    auto callOf = [this] (int v, int slot) {
        // The cable list and the voice's buffer pointers share one index, so both are advanced by
        // the same first cable of the slot. The call is built anew for each check because an edit
        // can move cables and positions.
        const int first = graph().getFirstConnectionOfSlot (slot);
        return ModuleCall { voiceModule (v, slot), graph().getConnections() + first,
                            reinterpret_cast<SignalBuffer* const*> (kernel->voice (v).buffers) + first,
                            graph().getInputConnectionCounts (slot) };
    };
    auto expectJoined = [&] (bool joined, const char* step) {
        SCOPED_TRACE (step);
        // The source mask has one bit per slot: bit 30 in the mask of slot 31 says that the second
        // shifter reads the first. The opposite direction must stay clear at each step.
        EXPECT_EQ ((graph().getSoundSourcesOfSlot (kShift2) >> kShift1) & 1u, joined ? 1u : 0u);
        EXPECT_EQ ((graph().getSoundSourcesOfSlot (kShift1) >> kShift2) & 1u, 0u);
        ASSERT_EQ (voices().size(), 2u);
        for (int v : voices())
        {
            ModuleInstance* first = voiceModule (v, kShift1);
            ModuleInstance* second = voiceModule (v, kShift2);
            ASSERT_NE (first, nullptr);
            ASSERT_NE (second, nullptr);
            // The same question answered from the voice's own buffer pointers; it has to agree
            // with the graph's mask.
            EXPECT_EQ (readsOutputOf (callOf (v, kShift2), *first), joined) << "voice " << v;
            EXPECT_FALSE (readsOutputOf (callOf (v, kShift1), *second)) << "voice " << v;
        }
    };
    expectJoined (false, "fed from the oscillator");

    addCable (cable (kShift1, 2, kShift2, BodShiftInput::FM));
    expectJoined (true, "the first shifter's output into the second's FM");

    removeCable (graph().findConnection (kShift1, 2, 0, kShift2, BodShiftInput::FM));
    expectJoined (false, "that cable removed");
}

TEST_F (GraphEdits, AModuleACableBringsInWhilePlayingRunsFromTheNextBlock)
{
    // The walk takes its modules from the graph's pass order: oscillator 2,
    // new to the graph, must be in it from the block after the edit on.
    auto outputsOfOscillator2 = [this] {
        std::vector<std::vector<float>> blocks;
        for (int v : voices())
        {
            const SignalBuffer* out = moduleOutput (voiceModule (v, kOsc2), 0);
            if (out == nullptr)
                return std::vector<std::vector<float>> {};
            // Copies the samples, because the buffer may hold other values after the next render.
            blocks.emplace_back (out->samples(), out->samples() + kSignalBlockSamples);
        }
        return blocks;
    };
    addCable (cable (kOsc2, 0, kVca1, VcaInput::AM));
    const auto first = outputsOfOscillator2();
    ASSERT_EQ (first.size(), 2u) << "each voice's oscillator 2 with its output";
    kernel->render();
    const auto second = outputsOfOscillator2();
    ASSERT_EQ (second.size(), 2u);
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_NE (first[i], second[i]) << "voice " << i << ": the oscillator ran the second block";
        EXPECT_NE (second[i], std::vector<float> (kSignalBlockSamples, 0.0f)) << "voice " << i;
    }
}
