/*
 * Counts heap allocations while modules are loaded, set, initialised, processed and released the
 * way the audio thread does it. Everything that may allocate, such as pools, default chunks and
 * rigs, is built before an AllocationCounter::Scope opens, and the count must still be zero at the
 * end of the work. The first test takes the type codes in turn through one life cycle; the second
 * renders a few cabled modules repeatedly.
 */
#include "support/AllocationCounter.h"
#include "ModuleRig.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/DelayMemory.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"
#include "data/chunks/DefaultModuleChunk.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

// Everything the audio thread does with modules, pools, buffers and delay
// memory runs without touching the heap.
TEST (ModuleRealtime, NoAllocationOnTheAudioPaths)
{
    auto pools = std::make_unique<ModulePoolSet>();
    auto buffers = std::make_unique<SignalBufferPool>();
    auto delays = std::make_unique<DelayMemory>();
    auto blocks = std::make_unique<DelayBlockPool>();
    ASSERT_EQ (delays->initialise (nullptr), 0);
    // Large records must be ready beforehand: allocate would return null for them, and the loop
    // below would pass over their types without a failure.
    pools->prepareAll();
    delays->commitArea (1);
    blocks->commit();

    // Default chunks of every type, made before counting.
    std::vector<std::vector<int16_t>> chunks (kModuleTypeCount);
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        // Types that have no default chunk keep these zeros, so every type has readable words to
        // load from.
        chunks[static_cast<size_t> (type)].assign (kMaxModuleRecordWords, 0);
        buildDefaultModuleChunk (chunks[static_cast<size_t> (type)].data(), kMaxModuleRecordWords, moduleTypeName (type), 0, 0);
    }
    EngineStateStorage<1024> state;
    float left[kSignalBlockSamples], right[kSignalBlockSamples];
    // A sawtooth of seven steps from -0.9 to 0.9, so the kernels get a signal that is not silent.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        left[i] = right[i] = 0.3f * static_cast<float> (i % 7) - 0.9f;
    const float* const input[2] = { left, right };

    AllocationCounter::Scope scope;
    // A SCOPED_TRACE inside this loop would store its text on the heap and be counted.
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        const auto& chunk = chunks[static_cast<size_t> (type)];
        // A length below the record makes the loads fall back to defaults.
        callModuleLoad (type, StoredWords (chunk.data(), chunk.size()), 5, &state.state(), nullptr);
        for (int id = 0; id < 30; ++id)
        {
            ModuleParameterReport report;
            callModuleSetParameter (type, 8128, id, report, &state.state(), nullptr);
        }

        // Null means the type has no pool or its pool has no ready record; load and set have still
        // been exercised.
        ModuleInstance* instance = pools->allocate (type);
        if (instance == nullptr)
            continue;
        if (SignalBuffer** outputs = moduleOutputs (instance))
            for (int port = 0; port < moduleOutputCount (type); ++port)
                outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? buffers->allocBlockBuffer()
                                                                             : buffers->allocSmallBuffer();
        initModule (instance, type, &state.state(), 0, nullptr);
        processModule (instance, nullptr, nullptr, nullptr);
        // The effect kernels, as an effect slot runs them.
        for (int block = 0; moduleHasOperation (type, kOpEffectKernel) && block < 4; ++block)
            processEffectKernel (*instance, input, effectUnityGains());
        // Must come before free, which can wipe the record and with it the output pointers.
        releaseModule (instance, buffers.get());
        pools->free (instance);
    }

    const int slot = delays->reserve (DelayMemory::kLongBuffer, 1, 0);
    EXPECT_GE (slot, 0);
    delays->release (slot);
    float* run = blocks->allocBlocks (10);
    EXPECT_NE (run, nullptr);
    // The length of the run is passed again and has to match the allocation.
    blocks->freeBlocks (run, 10);

    EXPECT_EQ (scope.count(), 0u);
}

// The voice filter, the modulators and the spectral processors, every input
// cabled, render without touching the heap.
TEST (ModuleRealtime, CabledVoiceModulesRenderWithoutAllocating)
{
    for (const ModuleType t : { ModuleType::Filter, ModuleType::Lfo, ModuleType::MiniMixer, ModuleType::RingMod,
                                ModuleType::BodShift, ModuleType::CVModulator })
    {
        SCOPED_TRACE (moduleTypeName (typeCode (t)));
        test::ModuleRig rig (t);
        for (int input = 0; input < moduleInputCount (rig.type); ++input)
            test::ModuleRig::setValue (rig.cable (input, input % 2 == 0), 0.3f);
        rig.init();
        // One block runs before counting starts, so the 20 counted blocks show the steady state.
        rig.process();

        AllocationCounter::Scope scope;
        for (int b = 0; b < 20; ++b)
            rig.process();
        EXPECT_EQ (scope.count(), 0u);
    }
}
