/*
 * Checks the pool that hands out signal buffers, the fill that writes samples into them, and the
 * test that recognises silence. Pool tests build their own pool, take buffers from its block and
 * small lists, and compare addresses and free counts around each release. Fill is then tried on
 * pooled buffers, on hand-built storage whose kind bits are set directly, and on the shared
 * default and silent buffers, which must stay unchanged. The silence test needs no pool and works
 * on plain float arrays.
 */
#include "modules/engine/SignalBuffer.h"
#include "modules/engine/Silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// A fresh pool per call starts with full lists, so the free counts and the first buffer handed out
// do not depend on what another test did.
std::unique_ptr<SignalBufferPool> makePool()
{
    return std::make_unique<SignalBufferPool>();
}
} // namespace

TEST (SignalBuffer, SamplesSitBehindTheSixteenByteHeader)
{
    auto pool = makePool();
    SignalBuffer* block = pool->allocBlockBuffer();
    SignalBuffer* small = pool->allocSmallBuffer();
    ASSERT_NE (block, nullptr);
    ASSERT_NE (small, nullptr);

    // The casts to bytes make the difference a byte count; subtracting the typed pointers would
    // count in whole elements.
    EXPECT_EQ (reinterpret_cast<unsigned char*> (block->samples()) - reinterpret_cast<unsigned char*> (block), 16);
    EXPECT_EQ (block->kind(), kSignalBlock);
    EXPECT_EQ (small->kind(), kSignalQuarters);

    // Neighbouring buffers do not overlap: writing all 32 samples of one
    // leaves the next header alone.
    SignalBuffer* next = pool->allocBlockBuffer();
    ASSERT_NE (next, nullptr);
    // The copy covers the header object alone, so the comparison below detects a changed flag,
    // link or scalar but says nothing about the samples behind it.
    const SignalBuffer before = *next;
    ModulePort::fill (block, 3.0f);
    EXPECT_EQ (std::memcmp (&before, next, sizeof before), 0);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        ASSERT_EQ (block->samples()[i], 3.0f);
}

TEST (SignalBuffer, NewBuffersAreZeroedInUseWithScalarHalf)
{
    auto pool = makePool();
    SignalBuffer* first = pool->allocBlockBuffer();
    ModulePort::fill (first, 7.0f);
    first->scalar = 0.9f;
    // Samples, scalar and reference count are all dirtied first, so that a reset missing from the
    // next allocation shows up. The release must also succeed with this reference still held.
    first->addReference();
    pool->release (first);

    // The released buffer is the head again and comes back clean.
    SignalBuffer* again = pool->allocBlockBuffer();
    // An assertion, because the checks below prove a reset only if this is the very memory dirtied
    // above.
    ASSERT_EQ (again, first);
    EXPECT_TRUE (again->isInUse());
    EXPECT_FALSE (again->isFree());
    EXPECT_EQ (again->refCount(), 0);
    EXPECT_EQ (again->next, -1);
    EXPECT_EQ (again->scalar, 0.5f);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        ASSERT_EQ (again->samples()[i], 0.0f);
}

TEST (SignalBufferPool, ListsRunOutAndRefuseWithoutChange)
{
    auto pool = makePool();
    // A set merges duplicates, so a full size proves that the pointers differ. A single null would
    // still count as one element, hence the separate check for it.
    std::set<SignalBuffer*> blocks;
    for (int i = 0; i < SignalBufferPool::kBlockBuffers; ++i)
        blocks.insert (pool->allocBlockBuffer());
    EXPECT_EQ (blocks.size(), static_cast<size_t> (SignalBufferPool::kBlockBuffers));
    EXPECT_EQ (blocks.count (nullptr), 0u);
    EXPECT_EQ (pool->freeBlockCount(), 0);

    // The 321st request: null, and the pool stays as it was.
    EXPECT_EQ (pool->allocBlockBuffer(), nullptr);
    EXPECT_EQ (pool->freeBlockCount(), 0);
    EXPECT_EQ (pool->freeSmallCount(), SignalBufferPool::kSmallBuffers) << "the small list is separate";

    std::set<SignalBuffer*> small;
    for (int i = 0; i < SignalBufferPool::kSmallBuffers; ++i)
        small.insert (pool->allocSmallBuffer());
    EXPECT_EQ (small.size(), static_cast<size_t> (SignalBufferPool::kSmallBuffers));
    EXPECT_EQ (pool->allocSmallBuffer(), nullptr);

    // Buffers go back in the set's pointer order, not in the order they were taken; the final
    // counts must not depend on that.
    for (auto* b : blocks)
        pool->release (b);
    for (auto* b : small)
        pool->release (b);
    EXPECT_EQ (pool->freeBlockCount(), SignalBufferPool::kBlockBuffers);
    EXPECT_EQ (pool->freeSmallCount(), SignalBufferPool::kSmallBuffers);
}

TEST (SignalBufferPool, ReleaseIgnoresSharedForeignAndAlreadyFreeBuffers)
{
    auto pool = makePool();
    auto other = makePool();
    SignalBuffer* mine = pool->allocBlockBuffer();
    SignalBuffer* theirs = other->allocBlockBuffer();
    // Taken while one block is out: refused releases must leave this number alone, and the one
    // valid release raises it by exactly 1.
    const int freeBlocks = pool->freeBlockCount();

    const SignalBuffer defaultBefore = *sharedDefaultBuffer();
    pool->release (sharedDefaultBuffer());
    pool->release (sharedSilentBlock());
    pool->release (nullptr);
    // This buffer is in use and well formed, so belonging to a different pool is the sole ground
    // for refusing it.
    pool->release (theirs);
    EXPECT_EQ (pool->freeBlockCount(), freeBlocks);
    EXPECT_EQ (std::memcmp (&defaultBefore, sharedDefaultBuffer(), sizeof defaultBefore), 0);
    EXPECT_TRUE (theirs->isInUse()) << "another kernel's buffer stays with it";

    // A double release links the buffer once: the next two allocations are
    // two different buffers.
    pool->release (mine);
    // Linking the buffer twice would raise the count by 2 and could hand one address to both
    // allocations below.
    pool->release (mine);
    EXPECT_EQ (pool->freeBlockCount(), freeBlocks + 1);
    SignalBuffer* a = pool->allocBlockBuffer();
    SignalBuffer* b = pool->allocBlockBuffer();
    EXPECT_NE (a, b);

    // An address inside a buffer is not a buffer.
    SignalBuffer* inside = reinterpret_cast<SignalBuffer*> (reinterpret_cast<unsigned char*> (a) + 16);
    const int before = pool->freeBlockCount();
    // The write lands in the sample area of a buffer this test still holds, so no header is
    // damaged. A range check plus the in-use bit would accept this pointer; release has to check
    // that it is the start of a buffer.
    inside->flags = SignalBuffer::kInUseBit;   // even when it looks like one
    pool->release (inside);
    EXPECT_EQ (pool->freeBlockCount(), before);
}

TEST (SignalBufferPool, LinkFreeListsMakesEverythingFreeAgain)
{
    auto pool = makePool();
    for (int i = 0; i < 10; ++i)
    {
        pool->allocBlockBuffer();
        pool->allocSmallBuffer();
    }
    // Nothing was released beforehand: relinking reclaims buffers still in use, so pointers
    // obtained earlier must not be used afterwards. Both lists then start again at index 0.
    pool->linkFreeLists();
    EXPECT_EQ (pool->freeBlockCount(), SignalBufferPool::kBlockBuffers);
    EXPECT_EQ (pool->freeSmallCount(), SignalBufferPool::kSmallBuffers);
    EXPECT_EQ (pool->allocBlockBuffer(), pool->blockBuffer (0));
    EXPECT_EQ (pool->allocSmallBuffer(), pool->smallBuffer (0));
}

TEST (ModulePort, FillWritesByKindAndNeverTheSharedBuffers)
{
    auto pool = makePool();
    SignalBuffer* block = pool->allocBlockBuffer();
    SignalBuffer* quarters = pool->allocSmallBuffer();
    ModulePort::fill (block, 0.25f);
    ModulePort::fill (quarters, -1.0f);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        ASSERT_EQ (block->samples()[i], 0.25f);
    for (int i = 0; i < kSignalQuarterValues; ++i)
        EXPECT_EQ (quarters->samples()[i], -1.0f);

    // A single-value buffer takes one value; its neighbour is untouched.
    SignalBlockStorage value {};
    // The storage has room for a whole block and starts at zero, so a fill that ignored the kind
    // would show in the second sample.
    value.header.flags = signalBufferKindBits (kSignalValue) | SignalBuffer::kInUseBit;
    ModulePort::fill (&value.header, 2.0f);
    EXPECT_EQ (value.samples[0], 2.0f);
    EXPECT_EQ (value.samples[1], 0.0f);

    // Any other kind is left as it is.
    SignalBlockStorage odd {};
    odd.header.flags = signalBufferKindBits (2) | SignalBuffer::kInUseBit;
    ModulePort::fill (&odd.header, 2.0f);
    EXPECT_EQ (odd.samples[0], 0.0f);

    // The default buffer is of the single-value kind, which would normally accept one sample, so
    // fill cannot decide from the kind alone.
    ModulePort::fill (sharedDefaultBuffer(), 9.0f);
    ModulePort::fill (sharedSilentBlock(), 9.0f);
    ModulePort::fill (nullptr, 9.0f);
    EXPECT_EQ (sharedDefaultBuffer()->samples()[0], 0.0f);
    EXPECT_EQ (sharedDefaultBuffer()->scalar, 0.5f);
    EXPECT_EQ (sharedDefaultBuffer()->kind(), kSignalValue);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        ASSERT_EQ (sharedSilentBlock()->samples()[i], 0.0f);
}

TEST (Silence, OnlyRunsOfPositiveZerosAreSilentWhereverTheOtherValueSits)
{
    // Runs shorter than, equal to and longer than a block (which is tested
    // a block first): one -0, denormal or sample anywhere in the run is not
    // silence, and a value just past the run is not looked at.
    const float others[] = { -0.0f, std::numeric_limits<float>::denorm_min(), 0.25f };
    // The lengths straddle the 32-sample block: 31 never fills one, 33 leaves one sample after it,
    // and 64 and 128 are whole multiples.
    for (const int count : { 1, 8, 31, 32, 33, 64, 128 })
    {
        SCOPED_TRACE (count);
        std::vector<float> run (static_cast<size_t> (count) + 1, 0.0f);
        // The extra last element is non-zero, so reading even one sample beyond the count would
        // turn the expected true into false.
        run.back() = 1.0f;
        EXPECT_TRUE (isSilentBlock (run.data(), count));
        for (const float other : others)
            for (int at = 0; at < count; ++at)
            {
                run[static_cast<size_t> (at)] = other;
                // Negative zero compares equal to 0.0f, so an ordinary float comparison would
                // wrongly call it silent; the sign bit has to count.
                EXPECT_FALSE (isSilentBlock (run.data(), count)) << other << " at " << at;
                // Restoring the zero keeps a single odd value in the run, so each position is
                // tested by itself.
                run[static_cast<size_t> (at)] = 0.0f;
            }
    }
}
