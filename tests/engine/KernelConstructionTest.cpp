/*
 * Builds software kernels and checks their state in stages: straight after create, after
 * initialise, and after later changes such as a new sample rate, a tempo parameter or a kit effect
 * sent through the proxy. Many expected numbers are pool sizes, ring lengths and start values, so
 * a changed constant fails here. Slots 55 to 76 belong to the kit, with no record at 72, while
 * program slots count from 0 within each of the 16 tracks. The tests create their own kernels and
 * bring them to the stage they need themselves.
 */
#include "KernelTestSupport.h"
#include "ProgramLoadSupport.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "modules/samples/SampleServer.h"
#include "engine/testing/TestProject.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ReservedMemory.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

TEST (KernelConstruction, BuildsAndFreesWithoutInitialiseOrRender)
{
    // The kernel is released at the end of each round, so three builds and three releases follow
    // one another with no initialise between them.
    for (int i = 0; i < 3; ++i)
    {
        KernelPtr kernel (QMXSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        // A remainder of 0 modulo 16 means the low four address bits are clear; the same is
        // required of the delay sample memory below.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (kernel.get()) % 16, 0u);
        EXPECT_TRUE (kernel->isBuilt());
        EXPECT_TRUE (kernel->kernelGlobals().hasDelaySamples());
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (kernel->kernelGlobals().delaySamples) % 16, 0u);
        EXPECT_EQ (kernel->kernelGlobals().delaySampleCount, 262144);
        EXPECT_EQ (kernel->commandFifo().freeCount(), 8191);
        EXPECT_EQ (kernel->kernelProxy().audioRing().count(), 512);
        EXPECT_EQ (kernel->kernelProxy().guiRing().count(), 1024);
        EXPECT_EQ (kernel->kernelProxy().eventRing().count(), 4096);
        // These are the full pools: the same 320 and 160 must appear as the initial resources once
        // initialise has run.
        EXPECT_EQ (kernel->signalBuffers().freeBlockCount(), 320);
        EXPECT_EQ (kernel->signalBuffers().freeSmallCount(), 160);
        EXPECT_FALSE (kernel->isEditorOpen());
        EXPECT_EQ (kernel->startPosition(), -1.0);
        // The rings already carry their track index here, before initialise.
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ (kernel->noteRing (t).track, t);
    }
}

TEST (KernelConstruction, InitialisePublishesTheKernelInItsGlobals)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    ASSERT_TRUE (kernel->initialise());
    auto& g = kernel->kernelGlobals();

    EXPECT_EQ (kernel->globals(), &g);
    // Two separate fields hold this kernel's address, and both have to be set.
    EXPECT_EQ (g.kernel, kernel.get());
    EXPECT_EQ (g.baseKernel, kernel.get());
    // An alias, not a copy: the pointer is the address of the slot 71 record, so a write to that
    // record is seen through the globals.
    EXPECT_EQ (g.kitLevels, kernel->moduleRecord (71));
    EXPECT_EQ (g.signalBuffers, &kernel->signalBuffers());
    EXPECT_EQ (g.moduleRecords, &kernel->modulePools());
    EXPECT_EQ (g.delayMemory, &kernel->delayMemory());
    EXPECT_EQ (g.delayBlocks, &kernel->delayBlocks());
    EXPECT_EQ (g.sampleServer, kernel->sampleServer());
    EXPECT_NE (g.sampleServer, nullptr);
    EXPECT_TRUE (kernel->delayMemory().isInitialised());
    EXPECT_EQ (g.voiceCount, 16);
    EXPECT_EQ (g.hostMode, 1);
    EXPECT_EQ (g.sampleRate, 44100.0f);
    EXPECT_EQ (g.tempo, 120.0f);
    EXPECT_EQ (g.masterGain, 1.0f);
    // An assert rather than an expect, because the loop indexes this array and a null pointer
    // would crash the test.
    ASSERT_NE (g.programs, nullptr);
    for (int t = 0; t < 16; ++t)
    {
        SCOPED_TRACE (t);
        ASSERT_NE (kernel->program (t), nullptr);
        EXPECT_EQ (g.programs[t], kernel->program (t));
        EXPECT_EQ (g.programStates[t], kernel->program (t)->stateTable());
        EXPECT_EQ (kernel->program (t)->track(), t);
        // With low and high key both equal to the track index, a new program spans a single key:
        // track 5 has key 5 at both ends.
        EXPECT_EQ (kernel->program (t)->lowKey(), t);
        EXPECT_EQ (kernel->program (t)->highKey(), t);
        // The table has no storage of its own. It begins inside the connections slot's state, at
        // word 6, so a write to that state from there on changes the table.
        EXPECT_EQ (kernel->program (t)->connectionTable(),
                   engineStateWordAddress (*kernel->program (t)->moduleState (QMXProgram::kConnectionsSlot), 6));
        // 31 lies outside the track indices 0 to 15, so it can't be mistaken for a real track; the
        // voice and the globals' table must hold the same mark.
        EXPECT_EQ (g.voiceTracks[t][0], 31);
        EXPECT_EQ (kernel->voice (t).track, 31);
    }
    // The initial free-resource row is what the pools hold.
    EXPECT_EQ (kernel->initialResources().blockBuffers, 320);
    EXPECT_EQ (kernel->initialResources().smallBuffers, 160);
    for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
        EXPECT_EQ (kernel->initialResources().pools[p], ModulePoolSet::kPoolSizes[p].elements);
}

TEST (KernelConstruction, AfterInitialiseOutputsAreSilentAndStatesZero)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    // Dirty the states first: initialise must clear what is there.
    std::memset (static_cast<void*> (kernel->program (3)->moduleState (1)), 0x55, 32);
    // Word 4 is the first word the kit loops below look at, since they start after words 0 to 3.
    engineStateWordAddress (*kernel->moduleRecord (73), 4)[0] = 0x77;
    kernel->initialise();

    // Compares addresses, not samples: each of the 64 outputs has to point at the one shared
    // silent block.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (kernel->output (i), sharedSilentBlock()) << i;

    for (int t = 0; t < 16; ++t)
        for (int slot = 0; slot < QMXProgram::kProgramSlots; ++slot)
        {
            const ModuleEngineState* state = kernel->program (t)->moduleState (slot);
            ASSERT_NE (state, nullptr) << slot;
            // Program states are checked from byte 0, so their header words must be zero as well,
            // unlike the kit records below.
            const auto* bytes = reinterpret_cast<const unsigned char*> (state);
            for (int b = 0; b < getModuleEngineStateSize (moduleTypeOfSlot (slot)); ++b)
                ASSERT_EQ (bytes[b], 0) << "track " << t << " slot " << slot;
        }

    // Kit states hold their start values (the filters start open, the effect
    // slots hold their empty effect); a dirty kit is brought back to exactly
    // what a fresh kernel's initialise gives.
    KernelPtr fresh (QMXSoftwareKernel::create());
    ASSERT_NE (fresh, nullptr);
    fresh->initialise();
    for (int slot = 55; slot < 77; ++slot)
    {
        ModuleEngineState* state = kernel->moduleRecord (slot);
        // Slot 72 is a hole in the kit range: the lookup gives null and there are no words to
        // compare.
        if (slot == 72)
        {
            EXPECT_EQ (state, nullptr);
            continue;
        }
        ASSERT_NE (state, nullptr) << slot;
        // The effect slots keep the address of their held record: per kernel.
        if (slot >= 66 && slot <= 69)
            continue;
        // The size is in bytes, so dividing by 4 gives the word count at which the loop ends.
        for (int w = 4; w < getModuleEngineStateSize (moduleTypeOfSlot (slot)) / 4; ++w)
            ASSERT_EQ (engineStateWord (*state, w), engineStateWord (*fresh->moduleRecord (slot), w))
                << "slot " << slot << " word " << w;
    }
    // Settings and levels start from zero words until a project is loaded.
    for (int slot : { 71, 73 })
        for (int w = 4; w < getModuleEngineStateSize (moduleTypeOfSlot (slot)) / 4; ++w)
            ASSERT_EQ (engineStateWord (*kernel->moduleRecord (slot), w), 0u) << "slot " << slot << " word " << w;

    for (int t = 0; t < 16; ++t)
    {
        EXPECT_FALSE (kernel->isProgramLoaded (t));
        EXPECT_FALSE (kernel->isTrackEnabled (t));
        EXPECT_FALSE (kernel->isTrackBusy (t));
        EXPECT_FALSE (kernel->isNotePending (t));
        EXPECT_EQ (kernel->noteRing (t).count, 0);
        EXPECT_EQ (kernel->loadState (t), 1); // empty, never loaded
    }
    // One entry for each 7-bit opcode; no command has run yet, so none has a longest time.
    for (int op = 0; op < 128; ++op)
        EXPECT_EQ (kernel->maxCommandTime (op), 0.0f);
}

TEST (KernelConstruction, ModuleRecordLookups)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    // 54 and 77 lie one step beyond each end of the kit range, and 72 is the hole inside it.
    EXPECT_EQ (kernel->moduleRecord (72), nullptr);
    EXPECT_EQ (kernel->moduleRecord (54), nullptr);
    EXPECT_EQ (kernel->moduleRecord (77), nullptr);
    // Slot 73 has a record, yet this lookup gives null for it, so the two lookups can't be swapped
    // for one another.
    EXPECT_EQ (kernel->engineModuleRecord (73), nullptr);
    EXPECT_NE (kernel->moduleRecord (55), nullptr);
    EXPECT_NE (kernel->moduleRecord (76), nullptr);

    // The first argument is a track number as commands use it: 0 selects the kit and 1 to 16 the
    // programs, so 16 leads to program 15. A kit slot asked of a program track gives null, as do
    // the track numbers 17 and -1.
    EXPECT_EQ (kernel->moduleAt (0, 73), kernel->moduleRecord (73));
    EXPECT_EQ (kernel->moduleAt (16, 20), kernel->program (15)->moduleState (20));
    EXPECT_EQ (kernel->moduleAt (1, 55), nullptr);
    EXPECT_EQ (kernel->moduleAt (17, 20), nullptr);
    EXPECT_EQ (kernel->moduleAt (-1, 20), nullptr);
}

TEST (KernelConstruction, BlockBufferPoolRefusesThe321st)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    SignalBufferPool& pool = kernel->signalBuffers();
    for (int i = 0; i < 320; ++i)
        ASSERT_NE (pool.allocBlockBuffer(), nullptr);
    // The 320 buffers were not given back, so the pool is empty: the next request gets null and
    // the free count stays at 0 instead of going negative. Small buffers have their own count,
    // which doesn't move.
    EXPECT_EQ (pool.allocBlockBuffer(), nullptr);
    EXPECT_EQ (pool.freeBlockCount(), 0);
    EXPECT_EQ (pool.freeSmallCount(), 160);
}

TEST (KernelConstruction, SampleRateChangeReloadsTheProjectFirst)
{
    auto kernel = std::make_unique<RecordingKernel>();
    auto& g = kernel->kernelGlobals();
    // The project is rebuilt while the engine still runs at the old rate;
    // the new rate is set after it.
    std::vector<float> ratesAtReload;
    // Runs during the reload and reads the globals through the reference, so each entry is the
    // rate in force at that moment.
    kernel->processor.onReload = [&] { ratesAtReload.push_back (g.sampleRate); };
    kernel->setSampleRate (48000.0);
    EXPECT_EQ (kernel->processor.reloads, 1);
    EXPECT_EQ (ratesAtReload, (std::vector<float> { 44100.0f }));
    EXPECT_EQ (g.sampleRate, 48000.0f);
    EXPECT_EQ (g.doubleRate, 96000.0f);
    EXPECT_FLOAT_EQ (g.inverseDoubleRate, 1.0f / 96000.0f);
    EXPECT_EQ (g.rateIndex, 1);
    kernel->setSampleRate (48000.0);
    EXPECT_EQ (kernel->processor.reloads, 1) << "same rate: nothing to reload";
    kernel->setSampleRate (22050.0);
    EXPECT_EQ (kernel->processor.reloads, 2);
    // Each reload saw the rate being left: 44100 on the way to 48000, then 48000 on the way to
    // 22050.
    EXPECT_EQ (ratesAtReload, (std::vector<float> { 44100.0f, 48000.0f }));
    EXPECT_EQ (g.sampleRate, 22050.0f);
}

TEST (KernelConstruction, ModuleParameterOfTheKitKeepsTheTempo)
{
    auto kernel = std::make_unique<RecordingKernel>();
    ModuleParameterReport report;
    // 4: tempo; raw values in 16256 steps, the unit's own mapping.
    EXPECT_EQ (kernel->setModuleParameter (0, 73, 4, 8128, report), 0);
    // 8128 is half of 16256, the middle of the raw range. The test reads back whatever tempo the
    // mapping gave and requires the kept tempo and the globals to match it exactly.
    const float tempo = engineStateFloat (*kernel->moduleRecord (73), 4);
    EXPECT_EQ (kernel->keptTempo(), tempo);
    EXPECT_EQ (kernel->kernelGlobals().tempo, tempo);
    // The result tells the cases apart: -1 for a track number past 16, 3 for a track without a
    // bound program, and 0 for slot 72 although it has no record.
    EXPECT_EQ (kernel->setModuleParameter (17, 1, 0, 0, report), -1);
    EXPECT_EQ (kernel->setModuleParameter (3, 1, 0, 0, report), 3) << "program not bound";
    EXPECT_EQ (kernel->setModuleParameter (0, 72, 0, 0, report), 0);
}

//==============================================================================
// A kit effect's unit is committed on the sending side, before the engine
// sees the image: the plate reverb's record is ready when the last piece
// arrives, and a unit from a small pool commits nothing.
TEST (KernelConstruction, SendingAKitEffectCommitsItsLargeUnitBeforeTheEngineLoadsIt)
{
    struct Case
    {
        ModuleType unit;
        // Serves as the expected count and, further down, as the factor that switches the size and
        // pool checks between the two units.
        int readyAfterSend;
    };
    for (const Case c : { Case { ModuleType::PlateReverb, 1 }, Case { ModuleType::Delay, 0 } })
    {
        SCOPED_TRACE (static_cast<int> (c.unit));
        LoadKernel k;
        // Pool 5 supplies the plate reverb's record. It must start with nothing ready, or a count
        // of 1 after the send would prove nothing.
        ModulePool& reverbs = *k.modulePools().pool (5);
        ASSERT_EQ (reverbs.readyCount(), 0);
        const size_t residentBefore = reverbs.residentBytes();

        constexpr int kEffectSlot = 66;
        QMXProjectPreset project;
        int16_t* record = project.getSectionRecord (kEffectSlot);
        ASSERT_NE (record, nullptr);
        initEffectRecord (record, moduleInstanceOfSlot (kEffectSlot), typeCode (c.unit), kLevelKit);
        const std::vector<uint8_t> image
            = loadedImage (kEffectSlot, record, QMXProjectPreset::getSectionRecordLength (kEffectSlot), 0);
        ASSERT_FALSE (image.empty());
        ASSERT_TRUE (k.kernelProxy().pushModuleData (typeCode (ModuleType::Effect), kLevelKit, 0,
                                                      moduleInstanceOfSlot (kEffectSlot), image.data(),
                                                      static_cast<int> (image.size()), false));
        EXPECT_EQ (reverbs.readyCount(), c.readyAfterSend) << "prepared before any block";
        // For the reverb the resident size must grow by at least one stride less a page; for the
        // delay the bound is 0.
        EXPECT_GE (reverbs.residentBytes() - residentBefore,
                   c.readyAfterSend * (reverbs.stride() - ReservedMemory::kPageBytes));

        k.render (2);
        const EffectSlotRun& run = effectSlotRun (*k.engineModuleRecord (kEffectSlot));
        EXPECT_EQ (run.heldType, typeCode (c.unit));
        ASSERT_NE (run.held, nullptr);
        // The held record comes from pool 5 exactly when the reverb was sent. That pool has 4
        // records, so 3 stay free after the reverb and all 4 after the delay.
        EXPECT_EQ (ModulePool::poolIndexOf (run.held) == 5, c.readyAfterSend == 1);
        EXPECT_EQ (reverbs.freeCount(), 4 - c.readyAfterSend);
    }
}
