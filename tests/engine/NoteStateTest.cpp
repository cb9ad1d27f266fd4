/*
 * Checks a pool of 32 note entries that are linked by index in both directions, with 127 standing
 * for no entry and unused entries chained on a free list. Notes join at the tail or in key order,
 * and leave by key, index, pointer or voice. Two helpers read the list from either end, so a
 * change that mends one link and not the other is caught. The later tests pack a note's voices
 * into one 32-bit word and check that taking a voice keeps that word, the shared set and the list
 * in step.
 */
#include "engine/kernel/NoteState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
std::vector<int> keys (NoteState& ns)
{
    std::vector<int> out;
    for (NoteEntry* e = ns.head(); e != nullptr; e = ns.nextOf (e))
        out.push_back (e->key);
    return out;
}

/** Walking back from the tail gives the same list reversed. */
void expectLinked (NoteState& ns)
{
    std::vector<int> back;
    // The walk ends because entry() gives null for the previous index of the head.
    for (NoteEntry* e = ns.tail(); e != nullptr; e = ns.entry (e->previous))
        back.push_back (e->key);
    std::vector<int> fwd = keys (ns);
    EXPECT_EQ (std::vector<int> (back.rbegin(), back.rend()), fwd);
    EXPECT_EQ (static_cast<int> (fwd.size()), ns.inUse());
}
} // namespace

TEST (NoteState, ResetChainsTheFreeListInIndexOrder)
{
    NoteState ns;
    EXPECT_EQ (ns.headIndex(), 127);
    EXPECT_EQ (ns.tailIndex(), 127);
    EXPECT_EQ (ns.freeHeadIndex(), 0);
    EXPECT_EQ (ns.entry (31)->next, 127);
    EXPECT_EQ (ns.entry (0)->previous, 127);
    EXPECT_EQ (ns.entry (7)->index, 7);
    // The free list carries previous links too, not just next.
    EXPECT_EQ (ns.entry (7)->previous, 6);
}

TEST (NoteState, AppendInsertMoveAndRemoveKeepBothLinks)
{
    NoteState ns;
    for (int k : { 50, 30, 70, 40 })
        ns.insertByKey (k);
    EXPECT_EQ (keys (ns), (std::vector<int> { 30, 40, 50, 70 }));
    expectLinked (ns);
    // A key already present gets a second entry; equal keys are not merged.
    ns.insertByKey (40);
    EXPECT_EQ (keys (ns), (std::vector<int> { 30, 40, 40, 50, 70 }));

    ns.moveToTail (ns.head());
    EXPECT_EQ (keys (ns), (std::vector<int> { 40, 40, 50, 70, 30 }));
    expectLinked (ns);

    // The result is 0 for a note removed and -1 when no entry has the key.
    EXPECT_EQ (ns.removeByKey (50), 0);
    EXPECT_EQ (ns.removeByKey (99), -1);
    // append() ignores key order and leaves the key to the caller, so 11 ends up behind 30.
    NoteEntry* a = ns.append();
    a->key = 11;
    EXPECT_EQ (keys (ns), (std::vector<int> { 40, 40, 70, 30, 11 }));
    expectLinked (ns);

    while (ns.inUse() > 1)
        EXPECT_EQ (ns.remove (ns.tail()), 0);
    ns.sharedVoiceSet = 5;
    // Removing the last note returns 1 instead of 0 and clears the shared voice set.
    EXPECT_EQ (ns.remove (ns.head()), 1);
    EXPECT_EQ (ns.sharedVoiceSet, 0);
    EXPECT_EQ (ns.remove (ns.entry (3)), -1);   // free already
    EXPECT_EQ (ns.removeAt (40), -1);
}

TEST (NoteState, ThirtyTwoEntriesAtMostAndEveryOneComesBack)
{
    NoteState ns;
    for (int i = 0; i < 32; ++i)
        ASSERT_NE (ns.append(), nullptr);
    EXPECT_EQ (ns.append(), nullptr);
    EXPECT_EQ (ns.insertByKey (3), nullptr);
    // Freeing every second index checks that entries come back from the middle of the pool, not
    // just from its end.
    for (int i = 0; i < 32; i += 2)
        ns.removeAt (i);
    for (int i = 0; i < 16; ++i)
        ASSERT_NE (ns.insertByKey (i), nullptr);
    EXPECT_EQ (ns.inUse(), 32);
    EXPECT_EQ (ns.append(), nullptr);
}

TEST (NoteState, RemoveByVoiceAndDropSilentReleased)
{
    NoteState ns;
    NoteEntry* a = ns.append();
    a->key = 1;
    // Two voices (7 and 12) of pool number 1.
    a->voiceSet = static_cast<int32_t> ((2u << 28) | (1u << 24) | (7u << 6) | 12u);
    NoteEntry* b = ns.append();
    b->key = 2;
    b->setPhase (NoteEntry::kReleased);
    NoteEntry* c = ns.append();
    c->key = 3;
    c->setPhase (NoteEntry::kReleased);
    c->voiceSet = static_cast<int32_t> ((1u << 28) | (1u << 24) | 3u);

    // The pool argument counts from 0 while the word stores it from 1: pool 0 here matches the 1
    // at bit 24.
    EXPECT_EQ (ns.removeByVoice (1, 7), -1);   // pool number 2 holds none
    EXPECT_EQ (ns.removeByVoice (0, 9), -1);
    // Key 2 is released and has no voices, so it goes; key 3 is released too but still holds voice
    // 3 and stays.
    ns.dropSilentReleased();
    EXPECT_EQ (keys (ns), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (ns.removeByVoice (0, 7), 0);
    EXPECT_EQ (keys (ns), (std::vector<int> { 3 }));
}

namespace
{
// Packs the count at bit 28, the pool at bit 24 and six bits a voice from bit 0: { 3, 7, 9 } gives
// 3 << 28 | 1 << 24 | 9 << 12 | 7 << 6 | 3. Four voices fill the 24 low bits, so a longer list
// would run into the pool field.
int32_t setOf (std::vector<int> voices)
{
    uint32_t set = static_cast<uint32_t> (voices.size()) << 28 | 1u << 24;
    for (size_t i = 0; i < voices.size(); ++i)
        set |= static_cast<uint32_t> (voices[i]) << (6 * i);
    return static_cast<int32_t> (set);
}
} // namespace

// A voice taken from a note leaves only that note's set: the others keep
// their order, the note stays while it has a voice, the shared set follows.
TEST (NoteState, DroppingAVoiceKeepsTheNotesOtherVoices)
{
    NoteState ns;
    NoteEntry* chord = ns.append();
    chord->key = 40;
    chord->voiceSet = setOf ({ 3, 7, 9 });
    NoteEntry* other = ns.append();
    other->key = 41;
    other->voiceSet = setOf ({ 5 });
    ns.sharedVoiceSet = setOf ({ 3, 7, 9 });

    // Voice 9 moves down from bit 12 to bit 6 and the count falls from 3 to 2, in the note and in
    // the shared set alike.
    EXPECT_EQ (ns.dropVoice (0, 7, true), 0);
    EXPECT_EQ (chord->voiceSet, setOf ({ 3, 9 }));
    EXPECT_EQ (ns.sharedVoiceSet, setOf ({ 3, 9 }));
    EXPECT_EQ (other->voiceSet, setOf ({ 5 }));
    EXPECT_EQ (ns.dropVoice (1, 3, true), -1) << "another pool's voice";
    EXPECT_EQ (ns.dropVoice (0, 11, true), -1) << "a voice no note holds";

    ns.dropVoice (0, 3, true);
    EXPECT_EQ (keys (ns), (std::vector<int> { 40, 41 }));
    ns.dropVoice (0, 9, true);
    EXPECT_EQ (keys (ns), (std::vector<int> { 41 })) << "the note goes with its last voice";
    EXPECT_EQ (ns.sharedVoiceSet, 0);

    // Kept with an empty set, the key is dropped once released.
    EXPECT_EQ (ns.dropVoice (0, 5, false), 0);
    EXPECT_EQ (keys (ns), (std::vector<int> { 41 }));
    // The whole word is 0, with no pool bits left behind.
    EXPECT_EQ (other->voiceSet, 0);
    expectLinked (ns);
}
