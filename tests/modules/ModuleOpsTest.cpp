/*
 * Drives engine modules through their whole life and checks the per-type function table behind it.
 * The fixture tests take an instance from a shared pool, attach signal buffers to its outputs,
 * initialise or bind it against one common engine state, run it, release it and free it. That
 * order matters: release empties the outputs and the type word, and only then does the instance go
 * back to its pool. After each fixture test the pools are counted, so a missing release or free
 * shows up as a failure. The plain tests need no pools; they look at the table entries and at
 * calls with bad codes or null pointers.
 */
#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "modules/graph/GraphInputs.h"
#include "vocabulary/Connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** The pools and buffers a kernel would own, made once for the suite (the
    pools reserve about 46 MB). */
class ModuleLifecycle : public testing::Test
{
protected:
    // Runs once, before the first test of the fixture. Tests therefore share the same pools, and
    // whatever one of them fails to return is also missing for those that follow.
    static void SetUpTestSuite()
    {
        sPools = new ModulePoolSet();
        sBuffers = new SignalBufferPool();
    }

    static void TearDownTestSuite()
    {
        delete sPools;
        delete sBuffers;
        sPools = nullptr;
        sBuffers = nullptr;
    }

    // Runs after each test, even one cut short by a fatal assertion. An early exit skips the
    // release and free calls at the end of the test body, so leak failures here may only be the
    // echo of an earlier ASSERT.
    void TearDown() override
    {
        for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
            EXPECT_EQ (sPools->freeCount (i), ModulePoolSet::kPoolSizes[i].elements) << "pool " << i << " leaked";
        EXPECT_EQ (sBuffers->freeBlockCount(), SignalBufferPool::kBlockBuffers);
        EXPECT_EQ (sBuffers->freeSmallCount(), SignalBufferPool::kSmallBuffers);
    }

    /** Attaches a buffer to every output, the way binding a graph does. */
    static void attachAllOutputs (ModuleInstance* instance)
    {
        // A null array means the type has no output pointers in its instance, so there is nothing
        // to attach.
        SignalBuffer** outputs = moduleOutputs (instance);
        if (outputs == nullptr)
            return;
        const int type = moduleTypeCode (*instance);
        for (int port = 0; port < moduleOutputCount (type); ++port)
        {
            // The port kind picks the size: audio ports need a full block, the others a small
            // buffer of quarter values.
            outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? sBuffers->allocBlockBuffer()
                                                                         : sBuffers->allocSmallBuffer();
            // A fatal assertion only leaves this helper. The calling test carries on with the
            // remaining ports unattached.
            ASSERT_NE (outputs[port], nullptr);
            // One reference per port stands for the module's hold on the buffer. releaseModule
            // with the buffer pool has to give it up, or the free counts in TearDown come out
            // short.
            outputs[port]->addReference();
            // The fill is nonzero so that a later check for silence can't pass on a buffer that
            // was never written.
            ModulePort::fill (outputs[port], 123.0f);
        }
    }

    // Static because gtest builds a new fixture object for each test, while the pools have to
    // outlive them all.
    static ModulePoolSet* sPools;
    static SignalBufferPool* sBuffers;
};

ModulePoolSet* ModuleLifecycle::sPools = nullptr;
SignalBufferPool* ModuleLifecycle::sBuffers = nullptr;

// Shared by the fixture tests and not reset between them, so a test must not count on finding it
// untouched.
EngineStateStorage<1024> gState;
} // namespace

TEST_F (ModuleLifecycle, EveryTypeAllocatesInitsProcessesAndReleasesCleanly)
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        // A negative pool index marks a type that has no instances to allocate, so there is no
        // life cycle to run.
        if (modulePool (type) < 0)
            continue;
        SCOPED_TRACE (testing::Message() << type << " " << moduleTypeName (type));

        // As a load does on the message thread before the engine allocates.
        sPools->prepareRecords (type);
        ModuleInstance* instance = sPools->allocate (type);
        ASSERT_NE (instance, nullptr);
        attachAllOutputs (instance);

        // Instance number 3 rather than 0, so that the check below can tell a stored number from a
        // field left at zero.
        initModule (instance, type, &gState.state(), 3, nullptr);
        // Either init bit counts as having an init. A type with neither must come out of
        // initModule still unbound.
        const bool hasInit = moduleHasOperation (type, kOpInit) || moduleHasOperation (type, kOpInitPlain);
        EXPECT_EQ (isModuleBound (*instance), hasInit);
        if (hasInit)
        {
            EXPECT_EQ (instance->state, &gState.state());
            EXPECT_EQ (moduleInstanceNumber (*instance), 3);
        }

        // Several blocks in a row let a module run on the state its earlier blocks left behind,
        // where a runaway value would show. The null arguments also require each type to cope
        // without them.
        for (int block = 0; block < 8; ++block)
            processModule (instance, nullptr, nullptr, nullptr);

        if (SignalBuffer** outputs = moduleOutputs (instance))
        {
            for (int port = 0; port < moduleOutputCount (type); ++port)
            {
                const SignalBuffer* buffer = outputs[port];
                // The count follows the buffer's own kind. Reading a block's worth of samples from
                // a small buffer would run past its values.
                const int count = buffer->kind() == kSignalBlock ? kSignalBlockSamples : kSignalQuarterValues;
                for (int i = 0; i < count; ++i)
                    ASSERT_TRUE (std::isfinite (buffer->samples()[i])) << "port " << port << " sample " << i;
            }
        }

        releaseModule (instance, sBuffers);

        // Outputs back to their starting points, the type word bare.
        if (SignalBuffer** outputs = moduleOutputs (instance))
        {
            for (int port = 0; port < moduleOutputCount (type); ++port)
                EXPECT_EQ (outputs[port], isAudioPortKind (modulePortKind (type, port)) ? nullptr : sharedDefaultBuffer());
        }
        // Equality on the whole word also proves that the instance number 3 set by initModule is
        // gone.
        EXPECT_EQ (instance->typeWord, static_cast<uint32_t> (type) << ModuleTypeWord::TypeShift);
        EXPECT_EQ (instance->flags, 0u);

        EXPECT_TRUE (sPools->free (instance));
    }
}

TEST_F (ModuleLifecycle, ReleasingAModuleOnTheDefaultBufferLeavesItAlone)
{
    ModuleInstance* envelope = sPools->allocate (typeCode (ModuleType::Envelope));
    ASSERT_NE (envelope, nullptr);
    // A fresh instance's control output already points at the shared default buffer, which is the
    // starting point this test depends on.
    ASSERT_EQ (moduleOutputs (envelope)[0], sharedDefaultBuffer());
    // The copy covers the bytes of the SignalBuffer object itself. The first sample is kept
    // separately so that it is compared wherever samples() points.
    const SignalBuffer before = *sharedDefaultBuffer();
    const float value = sharedDefaultBuffer()->samples()[0];

    // Set before initModule because binding reads the flag at that moment. With KeepState, binding
    // writes to the scalar of attached buffers, and the shared buffer must be spared, since other
    // modules' unattached outputs point at it too.
    envelope->flags = ModuleFlag::KeepState;
    initModule (envelope, typeCode (ModuleType::Envelope), &gState.state(), 0, nullptr);
    releaseModule (envelope, sBuffers);

    EXPECT_EQ (std::memcmp (&before, sharedDefaultBuffer(), sizeof before), 0);
    EXPECT_EQ (sharedDefaultBuffer()->samples()[0], value);
    EXPECT_EQ (moduleOutputs (envelope)[0], sharedDefaultBuffer());
    sPools->free (envelope);
}

TEST_F (ModuleLifecycle, KeyTriggReleaseDropsItsGate)
{
    ModuleInstance* trigger = sPools->allocate (typeCode (ModuleType::KeyTrigg));
    SignalBuffer* gate = sBuffers->allocSmallBuffer();
    // Attached by hand and without a reference, so the test stays the owner of the buffer.
    moduleOutputs (trigger)[0] = gate;
    setModuleOutputValue (trigger, 1.0f);
    EXPECT_EQ (gate->samples()[0], 1.0f);

    // The type's own step writes 0 before the buffer goes back.
    releaseModule (trigger, nullptr);
    EXPECT_EQ (gate->samples()[0], 0.0f);
    EXPECT_EQ (moduleOutputs (trigger)[0], sharedDefaultBuffer());
    // releaseModule was given no buffer pool, which left the gate readable after the release. The
    // test therefore has to return it itself.
    sBuffers->release (gate);
    sPools->free (trigger);
}

TEST_F (ModuleLifecycle, OutputLookups)
{
    ModuleInstance* lfo = sPools->allocate (typeCode (ModuleType::Lfo));
    ModuleInstance* cv = sPools->allocate (typeCode (ModuleType::CVModulator));
    ModuleInstance* dual = sPools->allocate (typeCode (ModuleType::DualStereoFilter));
    ModuleInstance* vca = sPools->allocate (typeCode (ModuleType::Vca));
    ModuleInstance* spring = sPools->allocate (typeCode (ModuleType::SpringMass));
    ModuleInstance* sink = sPools->allocate (typeCode (ModuleType::FakeDestination));
    // Only four of the six get buffers; the other two have no output array to attach to.
    attachAllOutputs (lfo);
    attachAllOutputs (cv);
    attachAllOutputs (vca);
    attachAllOutputs (spring);

    // Lfo and CVModulator answer their one output for any index.
    EXPECT_EQ (moduleOutput (lfo, 3), moduleOutputs (lfo)[0]);
    EXPECT_EQ (moduleOutput (cv, 9), moduleOutputs (cv)[0]);
    // DualStereoFilter keeps its outputs in its kernel state, FakeDestination has none.
    EXPECT_EQ (moduleOutputs (dual), nullptr);
    EXPECT_EQ (moduleOutput (dual, 0), nullptr);
    EXPECT_EQ (moduleOutputs (sink), nullptr);
    // Other types: by index, null outside their ports.
    EXPECT_EQ (moduleOutput (vca, 1), moduleOutputs (vca)[1]);
    // Vca has ports 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ (moduleOutput (vca, 2), nullptr);
    EXPECT_EQ (moduleOutput (vca, -1), nullptr);
    // SpringMass's pointer sits after its leading state.
    EXPECT_EQ (reinterpret_cast<unsigned char*> (moduleOutputs (spring)) - reinterpret_cast<unsigned char*> (spring),
               static_cast<std::ptrdiff_t> (kSpringMassOutputsOffset));
    EXPECT_EQ (moduleOutput (spring, 0), moduleOutputs (spring)[0]);
    // Needed beside the equality above, which would also hold if both sides were null.
    EXPECT_NE (moduleOutput (spring, 0), nullptr);

    for (ModuleInstance* m : { lfo, cv, dual, vca, spring, sink })
    {
        releaseModule (m, sBuffers);
        sPools->free (m);
    }
}

TEST_F (ModuleLifecycle, BindKeepsForeignBitsAndMarksAttachedBuffersOnKeepState)
{
    ModuleInstance* oscillator = sPools->allocate (typeCode (ModuleType::Oscillator));
    attachAllOutputs (oscillator);
    SignalBuffer* out0 = moduleOutputs (oscillator)[0];
    // A value other than the 0.5 that a keep-state bind writes, so the two outcomes can be told
    // apart.
    out0->scalar = 0.9f;

    // Bits 0-9 and 23-31 are someone else's; the instance field is 6 bits.
    oscillator->typeWord |= 0x3ffu | ModuleTypeWord::GateAnyBit | ModuleTypeWord::GateAllBit | (1u << 31);
    bindModule (oscillator, &gState.state(), 5, typeCode (ModuleType::Oscillator), nullptr);
    EXPECT_EQ (oscillator->typeWord & 0x3ffu, 0x3ffu);
    EXPECT_NE (oscillator->typeWord & ModuleTypeWord::GateAnyBit, 0u);
    EXPECT_NE (oscillator->typeWord & (1u << 31), 0u);
    EXPECT_EQ (moduleInstanceNumber (*oscillator), 5);
    EXPECT_EQ (moduleTypeCode (*oscillator), typeCode (ModuleType::Oscillator));
    EXPECT_TRUE (isModuleBound (*oscillator));
    EXPECT_EQ (out0->scalar, 0.9f) << "without keep-state the scalars are the module's";

    oscillator->flags = ModuleFlag::KeepState;
    // 66 is binary 1000010, and its low six bits give 2. The earlier 5 must be cleared first,
    // since merely or-ing the two numbers would leave 7.
    bindModule (oscillator, &gState.state(), 64 + 2, typeCode (ModuleType::Oscillator), nullptr);
    EXPECT_EQ (moduleInstanceNumber (*oscillator), 2) << "an instance wider than its field is cut to it";
    EXPECT_EQ (out0->scalar, 0.5f);

    releaseModule (oscillator, sBuffers);
    // Bind preserves the foreign bits, but release drops them too: only the type code is left.
    EXPECT_EQ (oscillator->typeWord, static_cast<uint32_t> (typeCode (ModuleType::Oscillator)) << ModuleTypeWord::TypeShift);
    sPools->free (oscillator);
}

//==============================================================================
TEST (ModuleOps, CodesOutOfRangeAndEmptyEntriesWriteNothing)
{
    EngineStateStorage<64> state;
    // A nonzero pattern makes even a stray write of zero visible to the comparison below.
    std::memset (state.mBytes, 0x5a, sizeof state.mBytes);
    const EngineStateStorage<64> before = state;

    int16_t chunk[8] = { 0x0102, 0x4000, 8, 1, 2, 3, 4, 5 };
    const StoredWords words (chunk, 8);
    // Negative codes and codes past the end are mixed with in-range types whose entries are empty;
    // both must behave the same.
    for (int type : { -1, 94, 200, typeCode (ModuleType::AudioIN), typeCode (ModuleType::Connections), 70 })
    {
        SCOPED_TRACE (type);
        ModuleParameterReport report;
        // Unlikely starting values, so a report that was reset would differ from one left alone.
        report.displayValue = -7.0f;
        report.displayFormat = 99;
        callModuleLoad (type, words, 8, &state.state(), nullptr);
        callModuleSetParameter (type, 100, 4, report, &state.state(), nullptr);
        EXPECT_EQ (std::memcmp (state.mBytes, before.mBytes, sizeof state.mBytes), 0);
        EXPECT_EQ (report.displayValue, -7.0f);
        EXPECT_EQ (report.displayFormat, 99);
        EXPECT_EQ (report.changeCount(), 0);

        // A null instance has to be accepted by all three calls, whatever the type code.
        initModule (nullptr, type, &state.state(), 0, nullptr);
        processModule (nullptr, nullptr, nullptr, nullptr);
        releaseModule (nullptr, nullptr);
    }
    // A null state is refused rather than written through.
    ModuleParameterReport report;
    callModuleLoad (typeCode (ModuleType::Envelope), words, 8, nullptr, nullptr);
    callModuleSetParameter (typeCode (ModuleType::Envelope), 100, 8, report, nullptr, nullptr);
    EXPECT_EQ (report.changeCount(), 0);
}

TEST (ModuleOps, EveryTypeHasExactlyTheOperationsItsRegistryRowNames)
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        SCOPED_TRACE (testing::Message() << type << " " << moduleTypeName (type));
        const ModuleOps& ops = moduleOps (type);
        const uint16_t mask = moduleOperations (type);
        // Load and setParameter are never null, even for types without them, so they can be called
        // unchecked. Init, process and release may be null and need a test before the call.
        ASSERT_NE (ops.load, nullptr);
        ASSERT_NE (ops.setParameter, nullptr);
        EXPECT_TRUE ((mask & kOpLoad) != 0 || ops.load == &emptyModuleLoad);
        EXPECT_TRUE ((mask & kOpSetParameter) != 0 || ops.setParameter == &emptyModuleSetParameter);
        // An equality, so it fails both ways: a function without a bit and a bit without a
        // function.
        EXPECT_EQ (ops.init != nullptr, (mask & (kOpInit | kOpInitPlain)) != 0);
        EXPECT_TRUE ((mask & kOpInitPlain) == 0 || ops.init == &initPlainModule);
        EXPECT_EQ (ops.process != nullptr, (mask & (kOpProcess | kOpProcessNone | kOpProcessHeld)) != 0);
        EXPECT_TRUE ((mask & kOpProcessNone) == 0 || ops.process == &processNoModule);
        EXPECT_TRUE ((mask & kOpReleaseStep) != 0 || ops.release == nullptr);
    }
    // Comparing addresses shows that codes below and above the range share a single entry.
    EXPECT_EQ (&moduleOps (-1), &moduleOps (94));
    EXPECT_EQ (moduleOps (200).init, nullptr);
}

//==============================================================================
namespace
{
using Types = std::vector<ModuleType>;

bool listed (const Types& types, int type)
{
    return std::find (types.begin(), types.end(), static_cast<ModuleType> (type)) != types.end();
}
} // namespace

/** The operations still to be built, named one by one: a family that lands
    its operation takes its type off its list here, and a stand-in that
    appears or disappears anywhere else fails. */
TEST (ModuleOps, StandInsAreExactlyTheOperationsStillToBuild)
{
    using T = ModuleType;
    const Types loadAndSet = {};
    // KeyTrigg carries the kOpInit bit while its entry is initPlainModule, which is the
    // combination tested below.
    const Types init = { T::KeyTrigg };
    const Types process = {};
    const Types release = {};

    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        SCOPED_TRACE (testing::Message() << type << " " << moduleTypeName (type));
        const ModuleOps& ops = moduleOps (type);
        EXPECT_EQ (moduleHasOperation (type, kOpLoad) && ops.load == &emptyModuleLoad, listed (loadAndSet, type));
        EXPECT_EQ (moduleHasOperation (type, kOpSetParameter) && ops.setParameter == &emptyModuleSetParameter,
                   listed (loadAndSet, type));
        EXPECT_EQ (moduleHasOperation (type, kOpInit) && ops.init == &initPlainModule, listed (init, type));
        EXPECT_EQ (ops.process == &processSilentModule, listed (process, type));
        EXPECT_EQ (moduleHasOperation (type, kOpReleaseStep) && ops.release == nullptr, listed (release, type));
    }
}

TEST_F (ModuleLifecycle, StandInProcessReadsAsZeroThroughAUnipolarCable)
{
    // A control output holds minus its scalar, so a unipolar cable from it
    // adds nothing to its destination; audio outputs are silent.
    ModuleInstance* destination = sPools->allocate (typeCode (ModuleType::Vca));
    for (const ModuleType t : { ModuleType::Lfo, ModuleType::CVModulator, ModuleType::Filter, ModuleType::MiniMixer })
    {
        const int type = typeCode (t);
        SCOPED_TRACE (moduleTypeName (type));
        ModuleInstance* instance = sPools->allocate (type);
        attachAllOutputs (instance);
        initModule (instance, type, &gState.state(), 0, nullptr);
        // Called directly, because going through processModule would run the type's own function
        // from the table.
        processSilentModule (*instance, nullptr, nullptr, nullptr);

        SignalBuffer* output = moduleOutputs (instance)[0];
        if (isAudioPortKind (modulePortKind (type, 0)))
        {
            for (int i = 0; i < kSignalBlockSamples; ++i)
                EXPECT_EQ (output->samples()[i], 0.0f) << i;
        }
        else
        {
            Connection cable {};
            makeConnection (cable, modulePortKind (type, 0), moduleSlotOf (kLevelProgramSound, type, 0), 0, 0, 10, 1,
                            16256, 0, static_cast<int> (ConnectionPolarity::Unipolar), 1);
            // Destination port 0 gets no cable and port 1 gets the single one, so the result is
            // read from sums[1].
            const int32_t counts[2] = { 0, 1 };
            QuarterSums sums[2];
            modulationSums (*destination, &cable, &output, counts, 2, sums);
            // The sum is checked instead of the samples, because a control buffer holds minus its
            // scalar and need not be zero itself.
            for (int q = 0; q < kSignalQuarterValues; ++q)
                EXPECT_EQ (sums[1][q], 0.0f) << q;
        }

        releaseModule (instance, sBuffers);
        sPools->free (instance);
    }
    // The destination was never initialised or given buffers, so it goes back without a release.
    sPools->free (destination);
}
