#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** A small pool shaped like pool 3 (room for Keyboard's ten outputs). */
constexpr int kSmallPoolIndex = 3;
constexpr size_t kSmallStride = 1184;
} // namespace

TEST (ModulePool, AllocationZeroesTheRecordAndPresetsOutputsByPortKind)
{
    ModulePool pool (kSmallPoolIndex, 4, kSmallStride);
    ASSERT_TRUE (pool.isReady());

    // Leave stale bytes behind in the first element.
    ModuleInstance* first = pool.allocate (typeCode (ModuleType::Filter));
    ASSERT_NE (first, nullptr);
    std::memset (first, 0xab, pool.recordBytes());
    ASSERT_TRUE (pool.free (first));

    ModuleInstance* keyboard = pool.allocate (typeCode (ModuleType::Keyboard));
    ASSERT_EQ (keyboard, first);
    EXPECT_EQ (moduleTypeCode (*keyboard), typeCode (ModuleType::Keyboard));
    EXPECT_EQ (keyboard->flags, 0u);
    EXPECT_EQ (keyboard->globals, nullptr);
    EXPECT_EQ (keyboard->state, nullptr);
    EXPECT_FALSE (isModuleBound (*keyboard));

    // Keyboard: G C C C C C G G G G, all control kinds: the shared default.
    SignalBuffer** outputs = moduleOutputs (keyboard);
    ASSERT_NE (outputs, nullptr);
    for (int port = 0; port < 10; ++port)
        EXPECT_EQ (outputs[port], sharedDefaultBuffer()) << port;

    // The per-type state behind the outputs is zero.
    const auto* bytes = reinterpret_cast<const unsigned char*> (keyboard);
    for (size_t i = moduleGenericRecordBytes (typeCode (ModuleType::Keyboard)); i < pool.recordBytes(); ++i)
        ASSERT_EQ (bytes[i], 0) << "byte " << i;

    ModuleInstance* filter = pool.allocate (typeCode (ModuleType::Filter));
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (moduleOutputs (filter)[0], nullptr) << "audio outputs start without a buffer";

    ModuleInstance* oscillatorShape = pool.allocate (typeCode (ModuleType::Oscillator));
    ASSERT_NE (oscillatorShape, nullptr);
    EXPECT_EQ (moduleOutputs (oscillatorShape)[0], nullptr);
    EXPECT_EQ (moduleOutputs (oscillatorShape)[1], nullptr) << "the sync output is audio too";

    ModuleInstance* envelopeShape = pool.allocate (typeCode (ModuleType::Envelope));
    ASSERT_NE (envelopeShape, nullptr);
    EXPECT_EQ (moduleOutputs (envelopeShape)[0], sharedDefaultBuffer());
    EXPECT_EQ (moduleOutputs (envelopeShape)[1], sharedDefaultBuffer());
}

TEST (ModulePool, CallerHeaderWordsSurviveAllocation)
{
    ModulePool pool (kSmallPoolIndex, 2, kSmallStride);
    ModuleInstance* record = pool.allocate (typeCode (ModuleType::Lfo));
    uint32_t* words = ModulePool::callerWords (record);
    words[0] = 0x11111111u;
    words[1] = 0x22222222u;
    words[2] = 0x33333333u;
    ASSERT_TRUE (pool.free (record));

    ModuleInstance* again = pool.allocate (typeCode (ModuleType::Vca));
    ASSERT_EQ (again, record);
    EXPECT_EQ (words[0], 0x11111111u);
    EXPECT_EQ (words[1], 0x22222222u);
    EXPECT_EQ (words[2], 0x33333333u);
    EXPECT_EQ (ModulePool::poolIndexOf (again), kSmallPoolIndex);
}

TEST (ModulePool, ExhaustionDoubleFreeAndForeignRecords)
{
    ModulePool pool (kSmallPoolIndex, 3, kSmallStride);
    std::set<ModuleInstance*> taken;
    for (int i = 0; i < 3; ++i)
        taken.insert (pool.allocate (typeCode (ModuleType::Filter)));
    EXPECT_EQ (taken.size(), 3u);
    EXPECT_EQ (taken.count (nullptr), 0u);
    EXPECT_EQ (pool.freeCount(), 0);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Filter)), nullptr);

    ModuleInstance* one = *taken.begin();
    EXPECT_TRUE (pool.free (one));
    EXPECT_FALSE (pool.free (one)) << "a second free links nothing";
    EXPECT_EQ (pool.freeCount(), 1);

    // Linked once: one allocation succeeds, the next finds the pool empty.
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Filter)), one);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Filter)), nullptr);

    // Addresses that are not this pool's records change nothing.
    ModulePool other (kSmallPoolIndex, 1, kSmallStride);
    ModuleInstance* foreign = other.allocate (typeCode (ModuleType::Filter));
    auto* inside = reinterpret_cast<ModuleInstance*> (reinterpret_cast<unsigned char*> (one) + 8);
    EXPECT_FALSE (pool.free (foreign));
    EXPECT_FALSE (pool.free (inside));
    EXPECT_FALSE (pool.free (nullptr));
    EXPECT_EQ (pool.freeCount(), 0);
    EXPECT_EQ (other.freeCount(), 0);
}

TEST (ModulePool, RefusesTypesWhoseOutputsDoNotFitAndUnusableSizes)
{
    // A record of 96 bytes holds FakeSource's eight outputs but not
    // Keyboard's ten.
    ModulePool pool (1, 2, 112);
    EXPECT_NE (pool.allocate (typeCode (ModuleType::FakeSource)), nullptr);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Keyboard)), nullptr);
    EXPECT_EQ (pool.freeCount(), 1) << "a refused allocation takes nothing";
    EXPECT_EQ (pool.allocate (200), nullptr);

    ModulePool noElements (0, 0, 576);
    ModulePool tooManyElements (0, 5000, 576);
    ModulePool strideTooSmall (0, 4, 32);
    ModulePool badIndex (64, 4, 576);
    for (ModulePool* unusable : { &noElements, &tooManyElements, &strideTooSmall, &badIndex })
    {
        EXPECT_FALSE (unusable->isReady());
        EXPECT_EQ (unusable->allocate (typeCode (ModuleType::Oscillator)), nullptr);
        EXPECT_EQ (unusable->reservedBytes(), 0u);
    }
}

TEST (ModulePool, FreedRecordsComeBackLastInFirstOut)
{
    ModulePool pool (0, 8, 576);
    std::vector<ModuleInstance*> records;
    for (int i = 0; i < 8; ++i)
        records.push_back (pool.allocate (typeCode (ModuleType::Oscillator)));

    // Index order on first use.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (records[static_cast<size_t> (i)], pool.recordAt (i));

    pool.free (records[2]);
    pool.free (records[5]);
    pool.free (records[0]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[0]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[5]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[2]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), nullptr);

    pool.initFreeList();
    EXPECT_EQ (pool.freeCount(), 8);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), pool.recordAt (0));
}

//==============================================================================
TEST (ModulePoolSet, SevenPoolsOfTheirSizes)
{
    ModulePoolSet pools;
    ASSERT_TRUE (pools.isReady());

    const int elements[] = { 208, 64, 211, 203, 36, 4, 1 };
    const size_t strides[] = { 576, 112, 5432, 1184, 16496, 8662600, 9237776 };
    size_t total = 0;
    for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
    {
        SCOPED_TRACE (i);
        const ModulePool* pool = pools.pool (i);
        ASSERT_NE (pool, nullptr);
        EXPECT_EQ (pool->poolIndex(), i);
        EXPECT_EQ (pool->elementCount(), elements[i]);
        EXPECT_EQ (pool->freeCount(), elements[i]);
        EXPECT_EQ (pool->stride(), strides[i]);
        total += static_cast<size_t> (elements[i]) * strides[i];
    }
    EXPECT_EQ (pools.reservedBytes(), total);
    EXPECT_EQ (total, 45995512u);
    EXPECT_EQ (pools.pool (7), nullptr);
    EXPECT_EQ (pools.pool (-1), nullptr);
}

TEST (ModulePoolSet, EachTypeComesFromItsPoolAndTheOneElementPoolGivesOne)
{
    ModulePoolSet pools;

    // Pool 6 holds one BeatRepeater: the second request fails until the
    // first is freed.
    ModuleInstance* repeater = pools.allocate (typeCode (ModuleType::BeatRepeater));
    ASSERT_NE (repeater, nullptr);
    EXPECT_EQ (ModulePool::poolIndexOf (repeater), 6);
    EXPECT_EQ (pools.allocate (typeCode (ModuleType::BeatRepeater)), nullptr);
    EXPECT_EQ (pools.allocate (typeCode (ModuleType::Scratcher)), nullptr) << "Scratcher shares pool 6";
    EXPECT_TRUE (pools.free (repeater));
    EXPECT_FALSE (pools.free (repeater));
    EXPECT_EQ (pools.freeCount (6), 1);
    ModuleInstance* again = pools.allocate (typeCode (ModuleType::BeatRepeater));
    EXPECT_EQ (again, repeater);
    EXPECT_EQ (pools.allocate (typeCode (ModuleType::BeatRepeater)), nullptr);
    pools.free (again);

    // Every type with a pool gets its instance from that pool; types
    // without one get nothing.
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        SCOPED_TRACE (testing::Message() << type << " " << moduleTypeName (type));
        ModuleInstance* record = pools.allocate (type);
        if (modulePool (type) < 0)
        {
            EXPECT_EQ (record, nullptr);
            continue;
        }
        ASSERT_NE (record, nullptr);
        EXPECT_EQ (ModulePool::poolIndexOf (record), modulePool (type));
        EXPECT_TRUE (pools.pool (modulePool (type))->owns (record));
        EXPECT_EQ (moduleTypeCode (*record), type);
        EXPECT_TRUE (pools.free (record));
    }
    for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
        EXPECT_EQ (pools.freeCount (i), ModulePoolSet::kPoolSizes[i].elements);

    int notAPoolRecord = 0;
    EXPECT_FALSE (pools.free (reinterpret_cast<ModuleInstance*> (&notAPoolRecord)));
}
