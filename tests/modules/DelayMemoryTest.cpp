/*
 * Checks the engine's delay memory by reserving buffers, reading back the slot records and
 * comparing addresses, counts and contents. The first tests reserve long and short lines per owner
 * from one block and check limits, byte layout, overlap, reuse and what a release resets. The
 * DelayBufferRef test goes through a handle that points into those same records. The
 * DelayBlockPool tests take runs of blocks through a fixed cycle: commit, allocate, free, then
 * clearReturned before the run can be handed out again. One of them runs the clearing on a second
 * thread beside the allocations.
 */
#include "modules/engine/DelayMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
std::unique_ptr<DelayMemory> makeInitialisedMemory()
{
    auto memory = std::make_unique<DelayMemory>();
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function returning a pointer. The loop then commits the area of each owner, so a test
    // can reserve for whichever owner it likes.
    EXPECT_EQ (memory->initialise (nullptr), 0);
    for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
        memory->commitArea (owner);
    return memory;
}

constexpr int kShort = DelayMemory::kShortBuffer;
constexpr int kLong = DelayMemory::kLongBuffer;

/** The slot record, or an empty one for an index without a slot. */
DelayMemory::Slot& slotAt (DelayMemory& memory, int index)
{
    // Static so that the returned reference outlives the call. It is one object shared between
    // calls and never reset, so write only through an index known to have a slot. Its length of 0
    // makes a loop over the samples do nothing.
    static DelayMemory::Slot none {};
    DelayMemory::Slot* s = memory.slot (index);
    return s != nullptr ? *s : none;
}

size_t byteOffsetInBlock (const DelayMemory& memory, const float* samples)
{
    // The casts make the difference count bytes rather than floats. The samples must lie at or
    // after the start of the block, since a negative difference would wrap to a huge size_t.
    return static_cast<size_t> (reinterpret_cast<const unsigned char*> (samples)
                                - reinterpret_cast<const unsigned char*> (memory.sampleBlock()));
}
} // namespace

TEST (DelayMemory, PerOwnerLimitsAndRefusals)
{
    auto memory = makeInitialisedMemory();

    // A third long buffer for one owner is refused; other owners are not
    // affected.
    EXPECT_GE (memory->reserve (kLong, 3, 0), 0);
    EXPECT_GE (memory->reserve (kLong, 3, 0), 0);
    EXPECT_EQ (memory->reserve (kLong, 3, 0), -1);
    // The refused request is not counted: the count stays at 2.
    EXPECT_EQ (memory->reservedCount (kLong, 3), 2);
    EXPECT_GE (memory->reserve (kLong, 4, 0), 0);

    for (int i = 0; i < DelayMemory::kShortBuffersPerOwner; ++i)
        EXPECT_GE (memory->reserve (kShort, 3, 0), 0);
    // The limits are kept per type: owner 3 already holds both its long buffers, still gets four
    // short ones, and only the fifth is refused.
    EXPECT_EQ (memory->reserve (kShort, 3, 0), -1);
    EXPECT_EQ (memory->reservedCount (kShort, 3), 4);

    // Owners 0..16 only; only the short and long types reserve.
    EXPECT_EQ (memory->reserve (kLong, -1, 0), -1);
    EXPECT_EQ (memory->reserve (kLong, 17, 0), -1);
    EXPECT_GE (memory->reserve (kLong, 16, 0), 0);
    EXPECT_GE (memory->reserve (kLong, 0, 0), 0);
    // Owner 5 holds nothing yet, so each refusal here comes from the type and not from a used-up
    // limit.
    for (int type : { 0, 3, 4, 5, -1 })
        EXPECT_EQ (memory->reserve (type, 5, 0), -1) << type;

    // Before initialise nothing can be reserved.
    DelayMemory fresh;
    EXPECT_FALSE (fresh.isInitialised());
    EXPECT_EQ (fresh.reserve (kShort, 0, 0), -1);
}

TEST (DelayMemory, SlotsFillInIndexOrderWithTheAreaLayout)
{
    auto memory = makeInitialisedMemory();
    // Long and short requests alternate to show that both types draw from one run of slot indices,
    // 0 to 3. The last argument comes back as the slot's value.
    const int a = memory->reserve (kLong, 2, 111);
    const int b = memory->reserve (kShort, 2, 222);
    const int c = memory->reserve (kLong, 2, 333);
    const int d = memory->reserve (kShort, 2, 444);
    EXPECT_EQ (a, 0);
    EXPECT_EQ (b, 1);
    EXPECT_EQ (c, 2);
    EXPECT_EQ (d, 3);

    const DelayMemory::Slot& slot = slotAt (*memory, a);
    EXPECT_EQ (slot.length, DelayMemory::kLongBufferSamples);
    // The info word packs the type into the lowest byte, then the owner, then a 1, and the slot
    // index into the top byte. Slot 0, long, owner 2 gives 0x00010202; slot 3, short, owner 2
    // gives 0x03010201.
    EXPECT_EQ (slot.info, (2u) | (2u << 8) | (1u << 16) | (0u << 24));
    EXPECT_EQ (slot.position, 0);
    EXPECT_EQ (slot.value, 111);
    EXPECT_EQ (slotAt (*memory, b).length, DelayMemory::kShortBufferSamples);
    EXPECT_EQ (slotAt (*memory, d).info, (1u) | (2u << 8) | (1u << 16) | (3u << 24));

    // Owner t uses area t: long k at t x 899,072 + k x 384,000, short k at
    // t x 899,072 + 768,000 + k x 32,768.
    const size_t area = 2 * 899072u;
    EXPECT_EQ (byteOffsetInBlock (*memory, slotAt (*memory, a).samples), area);
    EXPECT_EQ (byteOffsetInBlock (*memory, slotAt (*memory, c).samples), area + 384000u);
    EXPECT_EQ (byteOffsetInBlock (*memory, slotAt (*memory, b).samples), area + 768000u);
    EXPECT_EQ (byteOffsetInBlock (*memory, slotAt (*memory, d).samples), area + 768000u + 32768u);
}

TEST (DelayMemory, EveryPossibleReservationGetsItsOwnMemory)
{
    auto memory = makeInitialisedMemory();
    std::vector<std::pair<size_t, size_t>> spans;
    for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
    {
        // Two long and four short buffers for each of 17 owners make the 102 spans expected below.
        for (int i = 0; i < DelayMemory::kLongBuffersPerOwner + DelayMemory::kShortBuffersPerOwner; ++i)
        {
            const int type = i < DelayMemory::kLongBuffersPerOwner ? kLong : kShort;
            const int slot = memory->reserve (type, owner, 0);
            // Fatal, because slotAt would answer -1 with the empty record, whose null samples give
            // a meaningless offset.
            ASSERT_GE (slot, 0) << owner << " " << i;
            const auto& s = slotAt (*memory, slot);
            const size_t start = byteOffsetInBlock (*memory, s.samples);
            // A half-open byte range; the slot's length counts samples, hence the factor sizeof
            // (float).
            spans.emplace_back (start, start + sizeof (float) * static_cast<size_t> (s.length));
        }
    }
    EXPECT_EQ (spans.size(), 102u);

    // Once sorted by start, comparing neighbours is enough to rule out an overlap between any two
    // spans. Spans that merely touch are allowed.
    std::sort (spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE (spans[i - 1].second, spans[i].first) << "buffers " << i - 1 << " and " << i << " overlap";
    EXPECT_LE (spans.back().second, DelayMemory::kSampleBlockBytes);

    // Every line can be written end to end (the sanitizer build checks the
    // bounds).
    for (int i = 0; i < DelayMemory::kSlotCount; ++i)
        if (auto& s = slotAt (*memory, i); s.length > 0)
            std::fill (s.samples, s.samples + s.length, 1.0f);
}

TEST (DelayMemory, ReleasedBuffersAreReusedWithoutSharing)
{
    auto memory = makeInitialisedMemory();
    const int first = memory->reserve (kLong, 5, 0);
    const int second = memory->reserve (kLong, 5, 0);
    // Both addresses are taken before the release, which sets the slot's samples to null.
    float* firstLine = slotAt (*memory, first).samples;
    float* secondLine = slotAt (*memory, second).samples;

    // Release the first, reserve again: the new line is the free one, not
    // the one the second reservation still uses.
    memory->release (first);
    const int third = memory->reserve (kLong, 5, 0);
    ASSERT_GE (third, 0);
    EXPECT_EQ (third, first) << "first free slot in index order";
    EXPECT_EQ (slotAt (*memory, third).samples, firstLine);
    EXPECT_NE (slotAt (*memory, third).samples, secondLine);
    EXPECT_EQ (memory->reservedCount (kLong, 5), 2);
}

TEST (DelayMemory, ReleaseClearsTheSlotAndItsBlocks)
{
    auto memory = makeInitialisedMemory();
    const int slot = memory->reserve (kShort, 7, 9);
    // Both blocks are filled with ones, and the value and position are non-zero, so that whatever
    // the release resets can be told from what was zero anyway.
    std::fill (memory->inputBlock (slot), memory->inputBlock (slot) + DelayMemory::kInputBlockSamples, 1.0f);
    std::fill (memory->readWindow (slot), memory->readWindow (slot) + DelayMemory::kReadWindowSamples, 1.0f);
    slotAt (*memory, slot).position = 77;

    memory->release (slot);
    const auto& s = slotAt (*memory, slot);
    EXPECT_EQ (s.length, 0);
    EXPECT_EQ (s.info, DelayMemory::kFreeInfo);
    EXPECT_EQ (s.position, 0);
    EXPECT_EQ (s.value, 0);
    EXPECT_EQ (s.samples, nullptr);
    EXPECT_EQ (memory->reservedCount (kShort, 7), 0);
    for (int i = 0; i < DelayMemory::kInputBlockSamples; ++i)
        EXPECT_EQ (memory->inputBlock (slot)[i], 0.0f);
    // Only the second half of the read window is zeroed by a release; the first half keeps the old
    // samples.
    for (int i = 0; i < DelayMemory::kReadWindowSamples; ++i)
        EXPECT_EQ (memory->readWindow (slot)[i], i < DelayMemory::kReadWindowSamples / 2 ? 1.0f : 0.0f) << i;

    // Releasing again, or a slot out of range, changes no counter.
    memory->release (slot);
    memory->release (-1);
    memory->release (DelayMemory::kSlotCount);
    // Still 0 and not below: a count lowered twice would let the owner reserve past its limit.
    EXPECT_EQ (memory->reservedCount (kShort, 7), 0);
    EXPECT_EQ (memory->reserve (kShort, 7, 0), slot);
}

TEST (DelayBufferRef, InitAndReleaseKeepTheRefHonest)
{
    auto memory = makeInitialisedMemory();
    DelayBufferRef left {};
    DelayBufferRef right {};
    ASSERT_TRUE (left.init (kLong, 1, 5, memory.get()));
    ASSERT_TRUE (right.init (kLong, 1, 6, memory.get()));
    EXPECT_EQ (left.inputBlock, memory->inputBlock (left.slot));
    EXPECT_EQ (left.readWindow, memory->readWindow (left.slot));
    // The ref's position and length point into the slot record itself, so a change made through
    // either side is seen by the other.
    EXPECT_EQ (left.position, &slotAt (*memory, left.slot).position);
    EXPECT_EQ (left.length, &slotAt (*memory, left.slot).length);
    EXPECT_EQ (*left.length, DelayMemory::kLongBufferSamples);

    DelayBufferRef third {};
    // Left and right hold both long buffers of owner 1. A refused init leaves the ref with slot -1
    // and null pointers.
    EXPECT_FALSE (third.init (kLong, 1, 0, memory.get()));
    EXPECT_EQ (third.slot, -1);
    EXPECT_EQ (third.inputBlock, nullptr);
    EXPECT_EQ (third.length, nullptr);

    // A released ref cannot free the slot again once another module holds it.
    const int leftSlot = left.slot;
    left.release();
    EXPECT_FALSE (left.isValid());
    DelayBufferRef taker {};
    ASSERT_TRUE (taker.init (kShort, 2, 0, memory.get()));
    // The freed slot goes to another owner and another type: a slot index is tied to neither.
    EXPECT_EQ (taker.slot, leftSlot);
    left.release();
    // Had the second release reached the slot, its length would now read 0.
    EXPECT_EQ (slotAt (*memory, leftSlot).length, DelayMemory::kShortBufferSamples);

    DelayBufferRef none {};
    EXPECT_FALSE (none.init (kShort, 0, 0, nullptr));
}

//==============================================================================
TEST (DelayBlockPool, FirstFitZeroedRunsAndCheckedFrees)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    ASSERT_TRUE (pool->isReady());

    // Runs of 3, 2 and 4 blocks are laid end to end, so they start at 0, 3 and 5 and the next free
    // block is 9.
    float* a = pool->allocBlocks (3);
    float* b = pool->allocBlocks (2);
    float* c = pool->allocBlocks (4);
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (pool->blockIndexOf (a), 0);
    EXPECT_EQ (pool->blockIndexOf (b), 3);
    EXPECT_EQ (pool->blockIndexOf (c), 5);
    EXPECT_EQ (pool->freeBlockCount(), DelayBlockPool::kBlockCount - 9);

    std::fill (b, b + 2 * DelayBlockPool::kBlockFloats, 5.0f);
    EXPECT_TRUE (pool->freeBlocks (b, 2));
    pool->clearReturned();

    // A run of 3 does not fit the 2-block gap; a run of 2 takes it, zeroed.
    EXPECT_EQ (pool->blockIndexOf (pool->allocBlocks (3)), 9);
    float* again = pool->allocBlocks (2);
    EXPECT_EQ (again, b);
    for (int i = 0; i < 2 * DelayBlockPool::kBlockFloats; ++i)
        ASSERT_EQ (again[i], 0.0f);

    // Frees must name a run as handed out.
    const int freeBefore = pool->freeBlockCount();
    EXPECT_FALSE (pool->freeBlocks (a, 2)) << "wrong length";
    // Blocks 1 and 2 are exactly the rest of the run at 0, yet a run can only be given back whole,
    // from its first block.
    EXPECT_FALSE (pool->freeBlocks (a + DelayBlockPool::kBlockFloats, 2)) << "not a run start";
    EXPECT_FALSE (pool->freeBlocks (a + 1, 3)) << "not a block start";
    EXPECT_FALSE (pool->freeBlocks (nullptr, 1));
    EXPECT_EQ (pool->freeBlockCount(), freeBefore);
    EXPECT_TRUE (pool->freeBlocks (a, 3));
    EXPECT_FALSE (pool->freeBlocks (a, 3)) << "already free";

    for (int n : { 0, -1, DelayBlockPool::kMaxRunBlocks + 1 })
        EXPECT_EQ (pool->allocBlocks (n), nullptr) << n;
}

TEST (DelayBlockPool, AReturnedRunIsHandedOutAgainOnlyAfterTheMessageThreadClearsIt)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    float* a = pool->allocBlocks (4);
    ASSERT_NE (a, nullptr);
    std::fill (a, a + 4 * DelayBlockPool::kBlockFloats, 3.0f);
    ASSERT_TRUE (pool->freeBlocks (a, 4));
    // The free count includes returned runs that are not cleared yet, so a full count does not
    // promise that an allocation succeeds.
    EXPECT_EQ (pool->freeBlockCount(), DelayBlockPool::kBlockCount);

    // Giving back clears nothing, and the run waits.
    EXPECT_EQ (a[4 * DelayBlockPool::kBlockFloats - 1], 3.0f);
    EXPECT_EQ (pool->allocBlocks (DelayBlockPool::kMaxRunBlocks), nullptr) << "no clean run that long";
    float* rest = pool->allocBlocks (DelayBlockPool::kBlockCount - 4);
    EXPECT_EQ (pool->blockIndexOf (rest), 4);
    EXPECT_EQ (pool->allocBlocks (1), nullptr) << "only the returned run is left";

    pool->clearReturned();
    for (int i = 0; i < 4 * DelayBlockPool::kBlockFloats; ++i)
        ASSERT_EQ (a[i], 0.0f) << i;
    EXPECT_EQ (pool->allocBlocks (4), a);
}

TEST (DelayBlockPool, RunsStayCleanWhileTheMessageThreadClearsBesideTheAudioThread)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    std::atomic<bool> done { false };
    // This thread plays the message thread and the test's own thread the audio side. It captures
    // the pool and the flag by reference, so it must be joined before either goes out of scope.
    std::thread message ([&] {
        while (! done.load())
            pool->clearReturned();
    });
    // Runs of 1..40 blocks, written whole and given back, until 1,000 were
    // handed out; when none is clean yet, the audio side waits its turn.
    int dirty = 0, handed = 0;
    // The round also advances after a failed attempt, so the next try asks for another length: 40
    // blocks at round 39, then 1 at round 40.
    for (int round = 0; handed < 1000; ++round)
    {
        const int n = 1 + round % 40;
        float* run = pool->allocBlocks (n);
        if (run == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        ++handed;
        // Probes every 97th float instead of each one, which keeps the check short.
        for (int i = 0; i < n * DelayBlockPool::kBlockFloats; i += 97)
            dirty += run[i] != 0.0f ? 1 : 0;
        std::fill (run, run + n * DelayBlockPool::kBlockFloats, 1.0f);
        if (! pool->freeBlocks (run, n))
        {
            // Records the failure and leaves the loop instead of returning: destroying a thread
            // that was not joined would terminate the whole program.
            ADD_FAILURE() << "a run handed out was not taken back";
            break;
        }
    }
    // Must come before the join, which would otherwise wait forever on the clearing loop.
    done = true;
    message.join();
    EXPECT_EQ (dirty, 0);
}

TEST (DelayBlockPool, NoRunLongEnoughFails)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    // The longest run leaves two blocks of the pool: 3 do not fit, 2 do, and then nothing is left.
    float* big = pool->allocBlocks (DelayBlockPool::kMaxRunBlocks);
    ASSERT_NE (big, nullptr);
    EXPECT_EQ (pool->allocBlocks (3), nullptr);
    EXPECT_NE (pool->allocBlocks (2), nullptr);
    EXPECT_EQ (pool->allocBlocks (1), nullptr);
    EXPECT_EQ (pool->freeBlockCount(), 0);

    // Reset takes back runs that are still handed out, here both of them, and block 0 can be
    // allocated again without a clearReturned or a second commit.
    pool->reset();
    EXPECT_EQ (pool->freeBlockCount(), DelayBlockPool::kBlockCount);
    EXPECT_EQ (pool->allocBlocks (1), big);
}
