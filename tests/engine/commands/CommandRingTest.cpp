/*
 * Exercises three queues of 32-bit words through their pushes, pops and indices: a ring of whole
 * command messages, a ring of eight-word records, and a flat word queue whose records may vary in
 * length. In each of them a reserved value marks a free word, so data that holds it is refused.
 * The tests fill a queue with numbered payloads until it refuses, then drain it and compare, so a
 * lost, repeated or reordered entry shows. Everything runs on one thread; where the test hooks
 * exist, single stored words are overwritten to imitate another thread caught midway.
 */
#include "engine/commands/CALockFreeQueueExt.h"
#include "engine/commands/KQCommandQueue.h"
#include "engine/commands/KQCommandQueueT.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
    /** A full-size message whose every word tells its sequence number apart. */
    CommandMessage numbered (uint32_t n)
    {
        // Word 0 is 128 in every message; the number shows from word 1 on, so word 20 of message 7
        // is 7020.
        CommandMessage m = emptyCommandMessage();
        m.words[0] = 128;
        for (int i = 1; i < kCommandMessageWords; ++i)
            m.words[i] = n * 1000u + static_cast<uint32_t> (i);
        return m;
    }

    bool sameWords (const CommandMessage& a, const CommandMessage& b)
    {
        for (int i = 0; i < kCommandMessageWords; ++i)
            if (a.words[i] != b.words[i])
                return false;
        return true;
    }
}

//==============================================================================
TEST (KQCommandQueue, HoldsExactlyItsSlotCountAndOnePopFreesOneSlot)
{
    KQCommandQueue ring (512);
    for (uint32_t n = 0; n < 512; ++n)
        ASSERT_TRUE (ring.push (numbered (n))) << n;

    EXPECT_FALSE (ring.push (numbered (512)));
    // After 512 pushes the write index has wrapped to 0, where the read index still stands. At the
    // end of this test both indices are equal again with the ring empty, so equal indices alone
    // cannot tell full from empty.
    EXPECT_EQ (ring.writeIndex(), 0);

    CommandMessage out;
    ASSERT_TRUE (ring.pop (out));
    EXPECT_TRUE (sameWords (out, numbered (0)));
    EXPECT_FALSE (ring.hasRoomFor (2));
    EXPECT_TRUE (ring.hasRoomFor (1));

    // Message 512 goes into slot 0, which the pop has just freed; the next slot still holds
    // message 1, so 513 is refused.
    ASSERT_TRUE (ring.push (numbered (512)));
    EXPECT_FALSE (ring.push (numbered (513)));

    // Everything comes out once, in order, the late message last.
    for (uint32_t n = 1; n <= 512; ++n)
    {
        ASSERT_TRUE (ring.pop (out)) << n;
        ASSERT_TRUE (sameWords (out, numbered (n))) << n;
    }
    EXPECT_FALSE (ring.pop (out));
    // 513 messages went in and came out: 513 % 512 = 1 for both indices.
    EXPECT_EQ (ring.readIndex(), 1);
    EXPECT_EQ (ring.writeIndex(), 1);
}

TEST (KQCommandQueue, PopOnAnEmptyRingLeavesTheOutputUntouched)
{
    KQCommandQueue ring (4);
    // The output starts as a recognisable message, so a failed pop that copied even one word from
    // 1 up would show.
    CommandMessage out = numbered (7);
    EXPECT_FALSE (ring.pop (out));
    EXPECT_TRUE (sameWords (out, numbered (7)));
    EXPECT_EQ (ring.readIndex(), 0);
}

TEST (KQCommandQueue, PeekShowsTheNextMessageAndLeavesItForPop)
{
    KQCommandQueue ring (2);
    CommandMessage out = numbered (7);
    EXPECT_FALSE (ring.peek (out));
    EXPECT_TRUE (sameWords (out, numbered (7))) << "nothing to show: the output is untouched";

    ASSERT_TRUE (ring.push (numbered (1)));
    ASSERT_TRUE (ring.push (numbered (2)));
    // Peeking twice must give the same message, since a peek neither empties the slot nor moves
    // the read index.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (ring.peek (out));
        EXPECT_TRUE (sameWords (out, numbered (1)));
    }
    EXPECT_EQ (ring.readIndex(), 0);
    EXPECT_FALSE (ring.push (numbered (3))) << "a peeked slot stays filled";

    ASSERT_TRUE (ring.pop (out));
    EXPECT_TRUE (sameWords (out, numbered (1)));
    ASSERT_TRUE (ring.peek (out));
    EXPECT_TRUE (sameWords (out, numbered (2)));
    EXPECT_TRUE (ring.push (numbered (3)));
}

#if QMX_TEST_HOOKS
TEST (KQCommandQueue, PeekRefusesASlotCaughtHalfWritten)
{
    KQCommandQueue ring (2);
    ASSERT_TRUE (ring.push (numbered (1)));
    // Word 20 back at the marker looks like a writer that has not finished. The peek has to find
    // it before it copies anything, or the output would hold part of message 1.
    ring.slotWordForTest (0, 20).store (emptyMarker);
    CommandMessage out = numbered (7);
    EXPECT_FALSE (ring.peek (out));
    EXPECT_TRUE (sameWords (out, numbered (7)));
}
#endif

TEST (KQCommandQueue, RefusesAMessageHoldingTheEmptyMarkerInAnyWord)
{
    KQCommandQueue ring (8);
    for (int word : { 0, 1, 2, 17, 32 }) // 32 lies beyond any body
    {
        CommandMessage m = numbered (1);
        // A stored marker could not be told from a word not yet written, and the slot would never
        // count as complete. The push therefore has to check the whole message before it writes or
        // moves the index.
        m.words[word] = emptyMarker;
        EXPECT_FALSE (ring.push (m)) << "word " << word;
    }
    EXPECT_EQ (ring.writeIndex(), 0);
    CommandMessage out;
    EXPECT_FALSE (ring.pop (out));

    // The refusals left the slot free.
    EXPECT_TRUE (ring.push (numbered (2)));
    ASSERT_TRUE (ring.pop (out));
    EXPECT_TRUE (sameWords (out, numbered (2)));
}

TEST (KQCommandQueue, TwoThousandMessagesThroughAThousandSlotsEndEmptyWithBothIndicesAt976)
{
    KQCommandQueue ring (1024);
    CommandMessage out;
    for (uint32_t n = 0; n < 2000; ++n)
    {
        ASSERT_TRUE (ring.push (numbered (n)));
        ASSERT_TRUE (ring.pop (out));
        ASSERT_TRUE (sameWords (out, numbered (n)));
    }
    // Each message is popped before the next is pushed, so the ring never holds more than one; the
    // indices wrap once and stop at 2000 - 1024 = 976.
    EXPECT_EQ (ring.readIndex(), 2000 % 1024);
    EXPECT_EQ (ring.writeIndex(), 2000 % 1024);
    EXPECT_FALSE (ring.pop (out));
    EXPECT_TRUE (ring.hasRoomFor (1024));
}

#if QMX_TEST_HOOKS
TEST (KQCommandQueue, RefusesPartialSlotsOnBothSides)
{
    KQCommandQueue ring (2);
    CommandMessage out;

    // A slot caught half written (one word still empty) is not popped.
    ASSERT_TRUE (ring.push (numbered (1)));
    ring.slotWordForTest (0, 20).store (emptyMarker);
    EXPECT_FALSE (ring.pop (out));
    EXPECT_EQ (ring.readIndex(), 0);
    // Putting 1020 back completes the slot, and the same pop now succeeds: the earlier refusal
    // consumed nothing.
    ring.slotWordForTest (0, 20).store (numbered (1).words[20]);
    ASSERT_TRUE (ring.pop (out));
    EXPECT_TRUE (sameWords (out, numbered (1)));

    // A slot caught half emptied (one word still filled) is not pushed into.
    ring.slotWordForTest (1, 9).store (123u);
    // The write index stands at slot 1, so the single filled word there blocks both the room check
    // and the push, although the other slot is free.
    EXPECT_FALSE (ring.hasRoomFor (1));
    EXPECT_FALSE (ring.push (numbered (2)));
    EXPECT_EQ (ring.writeIndex(), 1);
    ring.slotWordForTest (1, 9).store (emptyMarker);
    EXPECT_TRUE (ring.push (numbered (2)));
}
#endif

//==============================================================================
namespace
{
    using ClockQueue = MidiClockInputQueue;

    // Record 3 is 30 to 37. With n from 0 up no word can be -1, the value this queue refuses.
    std::vector<int32_t> clockRecord (int32_t n)
    {
        std::vector<int32_t> r (8);
        for (int i = 0; i < 8; ++i)
            r[static_cast<size_t> (i)] = n * 10 + i;
        return r;
    }
}

TEST (KQCommandQueueT, HoldsSixteenRecordsInOrderAndWraps)
{
    ClockQueue q;
    int32_t out[8];
    for (int32_t n = 0; n < 16; ++n)
        ASSERT_TRUE (q.push (clockRecord (n).data()));
    EXPECT_FALSE (q.push (clockRecord (16).data()));

    for (int32_t n = 0; n < 40; ++n)
    {
        ASSERT_TRUE (q.pop (out));
        EXPECT_EQ (std::vector<int32_t> (out, out + 8), clockRecord (n));
        // Each pop makes room for the record 16 further on. The last refill is record 39, at n =
        // 23; the remaining 16 pops drain the queue, and both indices end at 40 % 16 = 8.
        if (n + 16 < 40)
        {
            ASSERT_TRUE (q.push (clockRecord (n + 16).data()));
        }
    }
    EXPECT_FALSE (q.pop (out));
    EXPECT_EQ (q.readIndex(), 40 % 16);
    EXPECT_EQ (q.writeIndex(), 40 % 16);
}

TEST (KQCommandQueueT, RefusesARecordWithTheEmptyValueInAnyWord)
{
    ClockQueue q;
    for (int word = 0; word < 8; ++word)
    {
        auto r = clockRecord (1);
        r[static_cast<size_t> (word)] = -1;
        EXPECT_FALSE (q.push (r.data())) << word;
    }
    int32_t out[8];
    EXPECT_FALSE (q.pop (out));
    EXPECT_EQ (q.writeIndex(), 0);
}

#if QMX_TEST_HOOKS
TEST (KQCommandQueueT, RefusesPartialRecords)
{
    ClockQueue q;
    int32_t out[8] = {};
    ASSERT_TRUE (q.push (clockRecord (3).data()));
    // The last word of record 0 is set to the empty value, -1 as unsigned. A pop that copied while
    // checking would already have put 30 into out[0], which must stay 0.
    q.wordForTest (0, 7).store (0xFFFFFFFFu);
    EXPECT_FALSE (q.pop (out));
    EXPECT_EQ (out[0], 0);
    // 37 is the word's own value, 3 * 10 + 7, so the record is whole again.
    q.wordForTest (0, 7).store (37u);
    EXPECT_TRUE (q.pop (out));

    q.wordForTest (1, 3).store (5u);
    EXPECT_FALSE (q.push (clockRecord (4).data()));
}
#endif

//==============================================================================
namespace
{
    std::vector<int32_t> wordRecord (int n, int size)
    {
        std::vector<int32_t> r (static_cast<size_t> (size));
        for (int i = 0; i < size; ++i)
            r[static_cast<size_t> (i)] = n * 1000 + i;
        return r;
    }
}

TEST (CALockFreeQueueExt, HoldsCapacityOverRecordSizeWholeRecords)
{
    struct Case { int capacity, recordSize, records; };
    // The record count is rounded down: 10 words with records of 4 hold 2, and the two words left
    // over cannot take a third.
    for (const Case c : { Case { 6900, 2, 3450 }, Case { 36, 9, 4 }, Case { 32, 4, 8 },
                          Case { 128, 128, 1 }, Case { 10, 4, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.capacity << " words, records of " << c.recordSize);
        CALockFreeQueueExt q (c.capacity, c.recordSize, -1);

        int pushed = 0;
        while (q.push (wordRecord (pushed, c.recordSize).data()))
            ++pushed;
        EXPECT_EQ (pushed, c.records);

        std::vector<int32_t> out (static_cast<size_t> (c.recordSize));
        for (int n = 0; n < pushed; ++n)
        {
            ASSERT_TRUE (q.pop (out.data()));
            ASSERT_EQ (out, wordRecord (n, c.recordSize));
        }
        EXPECT_FALSE (q.pop (out.data()));
    }
}

TEST (CALockFreeQueueExt, RecordSizeBoundsEveryPushAndPop)
{
    CALockFreeQueueExt q (32, 4, -1);
    const auto five = wordRecord (1, 5);
    EXPECT_FALSE (q.push (five.data(), 5));

    ASSERT_TRUE (q.push (five.data(), 3));
    // The queue keeps words, not record borders: 3 + 4 = 7 words are now in, and a pop may cut
    // across the two pushes. A count of -1 means the record size given at construction.
    ASSERT_TRUE (q.push (five.data(), -1)); // four words
    int32_t out[5] = { 0, 0, 0, 0, 0 };
    // Seven words would be enough for five, but no single call may exceed the record size of 4.
    EXPECT_FALSE (q.pop (out, 5));
    ASSERT_TRUE (q.pop (out, -1)); // four words: three of the first push and one of the second
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), (std::vector<int32_t> { 1000, 1001, 1002, 1000 }));
    EXPECT_FALSE (q.pop (out, 4)); // only three words are left
    EXPECT_EQ (out[0], 1000);
    ASSERT_TRUE (q.pop (out, 3));
    EXPECT_EQ (std::vector<int32_t> (out, out + 3), (std::vector<int32_t> { 1001, 1002, 1003 }));
}

TEST (CALockFreeQueueExt, ARefusedRecordWritesNothing)
{
    CALockFreeQueueExt q (10, 4, -1);
    auto bad = wordRecord (1, 4);
    // The marker is the third word, so the two good words before it must not be stored either; the
    // one-word pop below would find them.
    bad[2] = -1;
    EXPECT_FALSE (q.push (bad.data()));
    EXPECT_EQ (q.writeIndex(), 0);
    int32_t out[4];
    EXPECT_FALSE (q.pop (out, 1));

    // A record that only partly fits is refused whole and lands later, wrapping.
    ASSERT_TRUE (q.push (wordRecord (1, 4).data()));
    ASSERT_TRUE (q.push (wordRecord (2, 4).data()));
    EXPECT_FALSE (q.push (wordRecord (3, 4).data())); // words 8, 9, 0, 1; 0 and 1 are taken
    EXPECT_EQ (q.writeIndex(), 8);
    ASSERT_TRUE (q.pop (out));
    // The pop freed words 0 to 3, so the record now fits in 8, 9, 0 and 1, and the write index
    // becomes (8 + 4) % 10 = 2.
    ASSERT_TRUE (q.push (wordRecord (3, 4).data()));
    EXPECT_EQ (q.writeIndex(), 2);

    ASSERT_TRUE (q.pop (out));
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), wordRecord (2, 4));
    ASSERT_TRUE (q.pop (out));
    EXPECT_EQ (std::vector<int32_t> (out, out + 4), wordRecord (3, 4));
    EXPECT_FALSE (q.pop (out, 1));
}
