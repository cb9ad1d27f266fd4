/*
 * Exercises pools of fixed-size records, first one ModulePool at a time and then the seven-pool
 * ModulePoolSet. Records go round a cycle of allocate, use and free. A small pool can hand a
 * returned record out again at once, while pools 5 and 6 hold very large records that must first
 * be made ready with prepareRecords or prepareAll. Pool memory stays in place through the cycle,
 * so a reused record is recognised by its address. Each test builds its own pools, so no state
 * passes from one test to the next.
 */
#include "modules/engine/ModulePool.h"
#include "vocabulary/ReservedMemory.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** A small pool shaped like pool 3 (room for Keyboard's ten outputs). */
constexpr int kSmallPoolIndex = 3;
// Equal to the stride of pool 3 in the full set. The stride is the distance between elements, and
// recordBytes() is the smaller part that belongs to the record: a stride of 112 leaves 96.
constexpr size_t kSmallStride = 1184;
} // namespace

TEST (ModulePool, AllocationZeroesTheRecordAndPresetsOutputsByPortKind)
{
    ModulePool pool (kSmallPoolIndex, 4, kSmallStride);
    ASSERT_TRUE (pool.isReady());

    // Leave stale bytes behind in the first element.
    ModuleInstance* first = pool.allocate (typeCode (ModuleType::Filter));
    ASSERT_NE (first, nullptr);
    // The fill stops at recordBytes(), so what the pool keeps about the element outside the record
    // stays intact and free still accepts the pointer.
    std::memset (first, 0xab, pool.recordBytes());
    ASSERT_TRUE (pool.free (first));

    ModuleInstance* keyboard = pool.allocate (typeCode (ModuleType::Keyboard));
    // The freed record is the newest on the free list, so it must come back here. With any other
    // record the stale bytes would not be put to the test.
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
    // Starts after the generic part, because the type code and the ten output pointers there are
    // no longer zero.
    for (size_t i = moduleGenericRecordBytes (typeCode (ModuleType::Keyboard)); i < pool.recordBytes(); ++i)
        ASSERT_EQ (bytes[i], 0) << "byte " << i;

    ModuleInstance* filter = pool.allocate (typeCode (ModuleType::Filter));
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (moduleOutputs (filter)[0], nullptr) << "audio outputs start without a buffer";

    ModuleInstance* oscillatorShape = pool.allocate (typeCode (ModuleType::Oscillator));
    ASSERT_NE (oscillatorShape, nullptr);
    EXPECT_EQ (moduleOutputs (oscillatorShape)[0], nullptr);
    EXPECT_EQ (moduleOutputs (oscillatorShape)[1], nullptr) << "the sync output is audio too";

    // Envelope has a value port and a gate port, kinds 0 and 4. Neither is audio, so both point at
    // the shared default instead of null.
    ModuleInstance* envelopeShape = pool.allocate (typeCode (ModuleType::Envelope));
    ASSERT_NE (envelopeShape, nullptr);
    EXPECT_EQ (moduleOutputs (envelopeShape)[0], sharedDefaultBuffer());
    EXPECT_EQ (moduleOutputs (envelopeShape)[1], sharedDefaultBuffer());
}

TEST (ModulePool, CallerHeaderWordsSurviveAllocation)
{
    ModulePool pool (kSmallPoolIndex, 2, kSmallStride);
    ModuleInstance* record = pool.allocate (typeCode (ModuleType::Lfo));
    // The pointer stays usable across free and the next allocate, because the pool keeps the
    // memory and the same record comes back.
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
    // poolIndexOf is static and gets only the record, so the index also has to survive the
    // clearing.
    EXPECT_EQ (ModulePool::poolIndexOf (again), kSmallPoolIndex);
}

TEST (ModulePool, ExhaustionDoubleFreeAndForeignRecords)
{
    ModulePool pool (kSmallPoolIndex, 3, kSmallStride);
    std::set<ModuleInstance*> taken;
    for (int i = 0; i < 3; ++i)
        taken.insert (pool.allocate (typeCode (ModuleType::Filter)));
    // A set drops duplicates, so three entries prove three different records. Null is ruled out
    // separately because one null would count as an entry.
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
    // Eight bytes into a record lies within the pool's memory but not at the start of an element,
    // so a plain range check would accept it.
    auto* inside = reinterpret_cast<ModuleInstance*> (reinterpret_cast<unsigned char*> (one) + 8);
    EXPECT_FALSE (pool.free (foreign));
    EXPECT_FALSE (pool.free (inside));
    EXPECT_FALSE (pool.free (nullptr));
    // The record is out again and the other pool's single record is still held, so a wrongly
    // accepted free would show as 1 in one of these counts.
    EXPECT_EQ (pool.freeCount(), 0);
    EXPECT_EQ (other.freeCount(), 0);
}

TEST (ModulePool, RefusesTypesWhoseOutputsDoNotFitAndUnusableSizes)
{
    // A record of 96 bytes holds FakeSource's eight outputs but not
    // Keyboard's ten.
    ModulePool pool (1, 2, 112);
    // Takes one of the two elements, which is why one is still free after the refusal below.
    EXPECT_NE (pool.allocate (typeCode (ModuleType::FakeSource)), nullptr);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Keyboard)), nullptr);
    EXPECT_EQ (pool.freeCount(), 1) << "a refused allocation takes nothing";
    // Code 200 is above the last type code, 93, so it must be refused before any table is read
    // with it.
    EXPECT_EQ (pool.allocate (200), nullptr);

    // Each of these pools has one unusable argument among ordinary ones: 0 elements, 5000
    // elements, a stride of 32 and pool index 64. Such a pool can still be called, but holds no
    // memory and gives out null.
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

    // Freed in the order 2, 5, 0, record 0 ends up at the head of the list, so the next
    // allocations give 0, 5, 2.
    pool.free (records[2]);
    pool.free (records[5]);
    pool.free (records[0]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[0]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[5]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), records[2]);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), nullptr);

    // All eight records are out at this point. The list is rebuilt regardless, so a pointer from
    // an earlier allocation may now be given to someone else and must not be used any more.
    pool.initFreeList();
    EXPECT_EQ (pool.freeCount(), 8);
    EXPECT_EQ (pool.allocate (typeCode (ModuleType::Oscillator)), pool.recordAt (0));
}

//==============================================================================
TEST (ModulePoolSet, SevenPoolsOfTheirSizes)
{
    ModulePoolSet pools;
    ASSERT_TRUE (pools.isReady());

    // Both arrays are indexed by pool number, so their order matters.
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
    // The two large pools dominate: 4 * 8662600 = 34650400 and 1 * 9237776, while pools 0 to 4 add
    // only 2107336. The reserved size is elements times stride, with no rounding to pages.
    EXPECT_EQ (total, 45995512u);
    EXPECT_EQ (pools.pool (7), nullptr);
    EXPECT_EQ (pools.pool (-1), nullptr);
}

TEST (ModulePoolSet, EachTypeComesFromItsPoolAndTheOneElementPoolGivesOne)
{
    ModulePoolSet pools;
    // Without this the pools of large records have nothing ready, and the first request below
    // would already fail.
    pools.prepareAll();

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
    // Freeing makes the record count as free but not as ready. It has to be prepared again before
    // allocate returns it.
    pools.prepareAll();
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
        // BeatRepeater and Scratcher share the single record of pool 6, so without this step the
        // later of the two would get null.
        pools.prepareAll();
    }
    for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
        EXPECT_EQ (pools.freeCount (i), ModulePoolSet::kPoolSizes[i].elements);

    // A stack address lies in none of the pools, so free must reject it.
    int notAPoolRecord = 0;
    EXPECT_FALSE (pools.free (reinterpret_cast<ModuleInstance*> (&notAPoolRecord)));
}

//==============================================================================
namespace
{
constexpr int kPlateReverbPool = 5;

// Checks the half-open byte range from "from" up to but not including "to". An empty range counts
// as zero.
bool isZero (const ModuleInstance* record, size_t from, size_t to)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (record);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TEST (ModulePoolSet, LargeRecordsAreNotCommittedUntilALoadAsksForThem)
{
    ModulePoolSet pools;
    ModulePool& reverbs = *pools.pool (kPlateReverbPool);
    ASSERT_TRUE (reverbs.preparesRecords());
    EXPECT_FALSE (pools.pool (4)->preparesRecords()) << "effect units are cleared on the audio thread";

    // The small pools are committed whole; the two large ones not at all.
    size_t smallPools = 0;
    for (int i = 0; i < kPlateReverbPool; ++i)
        smallPools += pools.pool (i)->reservedBytes();
    // The limit is 2107336 bytes for pools 0 to 4 plus 16 pages of slack for rounding. A single
    // committed reverb record of 8662600 bytes would exceed it.
    EXPECT_LT (pools.residentBytes(), smallPools + 16 * ReservedMemory::kPageBytes);
    EXPECT_EQ (reverbs.readyCount(), 0);
    EXPECT_EQ (pools.allocate (typeCode (ModuleType::PlateReverb)), nullptr) << "nothing is committed on the audio thread";
    EXPECT_EQ (reverbs.freeCount(), 4) << "an uncommitted record is still free capacity";

    // Two loads ask: exactly two records are committed, whole.
    pools.prepareRecords (typeCode (ModuleType::PlateReverb));
    pools.prepareRecords (typeCode (ModuleType::PlateReverb));
    EXPECT_EQ (reverbs.readyCount(), 2);
    // Memory is committed in pages, so the bounds are loose by a page: about 17325200 bytes for
    // two records passes, three full records do not.
    EXPECT_GE (reverbs.residentBytes(), 2 * reverbs.stride() - ReservedMemory::kPageBytes);
    EXPECT_LT (reverbs.residentBytes(), 3 * reverbs.stride());

    ModuleInstance* first = pools.allocate (typeCode (ModuleType::PlateReverb));
    ModuleInstance* second = pools.allocate (typeCode (ModuleType::PlateReverb));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first, second);
    EXPECT_EQ (pools.allocate (typeCode (ModuleType::PlateReverb)), nullptr);

    // The allocations met the requests: a third request commits one more.
    pools.prepareRecords (typeCode (ModuleType::PlateReverb));
    // The two ready records were taken, so this request leaves one ready. Records in use stay
    // resident, which brings the total to about three strides.
    EXPECT_EQ (reverbs.readyCount(), 1);
    EXPECT_GT (reverbs.residentBytes(), 3 * reverbs.stride() - ReservedMemory::kPageBytes);
}

TEST (ModulePoolSet, AReturnedLargeRecordComesBackCleanOnlyAfterTheMessageThreadClearsIt)
{
    ModulePoolSet pools;
    ModulePool& repeaters = *pools.pool (6);
    const int type = typeCode (ModuleType::BeatRepeater);
    pools.prepareRecords (type);

    ModuleInstance* record = pools.allocate (type);
    ASSERT_NE (record, nullptr);
    // Allocation fills in the generic part itself, so only the bytes behind it can be compared
    // with zero.
    const size_t generic = moduleGenericRecordBytes (type);
    EXPECT_TRUE (isZero (record, generic, repeaters.recordBytes())) << "a fresh record is zero";
    std::memset (reinterpret_cast<unsigned char*> (record) + generic, 0x5a, repeaters.recordBytes() - generic);
    // The fill above begins after the generic part, so flags needs a stale value of its own.
    record->flags = 7;
    ASSERT_TRUE (pools.free (record));

    // Returned but not yet cleared: the audio thread does not clear it.
    EXPECT_EQ (repeaters.readyCount(), 0);
    EXPECT_EQ (pools.allocate (type), nullptr);

    pools.prepareRecords (type);
    ModuleInstance* again = pools.allocate (type);
    ASSERT_EQ (again, record);
    EXPECT_EQ (again->flags, 0u);
    EXPECT_EQ (moduleTypeCode (*again), type);
    EXPECT_TRUE (isZero (again, generic, repeaters.recordBytes()));
}

TEST (ModulePool, SmallRecordsAreClearedWhenTheyComeBack)
{
    ModulePool pool (kSmallPoolIndex, 1, kSmallStride);
    ModuleInstance* record = pool.allocate (typeCode (ModuleType::Filter));
    ASSERT_NE (record, nullptr);
    std::memset (record, 0xab, pool.recordBytes());
    ASSERT_TRUE (pool.free (record));
    // Here free itself wipes the record from byte 0, generic part included, with no prepare step.
    // Reading it after free is valid because the pool still owns the memory.
    EXPECT_TRUE (isZero (record, 0, pool.recordBytes())) << "clean as soon as it is back";
}
