/*
 * Keeps a track program's keys in a fixed pool of entries, each linked by index into either the
 * key list or the free list. Every new entry comes from takeFree and goes back through remove, so
 * the in-use count, both list heads and the tail, packed into one header word, change together.
 * Voices finish separately from keys: an entry's voice set shrinks through dropVoice, and an entry
 * can outlive its key until its voices are gone or dropSilentReleased sweeps it.
 */
#include "engine/kernel/NoteState.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

// Replaces seven bits of the header and leaves the rest alone: free head at shift 0, head at 8,
// tail at 16. An index fits in seven bits, and so does kNone (127).
void NoteState::setField (int shift, int value) noexcept
{
    mHeader = (mHeader & ~(0x7Fu << shift)) | ((static_cast<uint32_t> (value) & 0x7Fu) << shift);
}

void NoteState::reset() noexcept
{
    mHeader = 0;
    heldKeys = 0;
    lastEvent = 0;
    track = 0;
    changedCount = 0;
    sharedVoiceSet = 0;
    for (int i = 0; i < kEntries; ++i)
    {
        NoteEntry& e = mEntries[i];
        // A default entry has next and previous 0, which would name entry 0, so both links are set
        // right after.
        e = NoteEntry {};
        e.next = static_cast<uint8_t> (i + 1 < kEntries ? i + 1 : kNone);
        e.previous = static_cast<uint8_t> (i > 0 ? i - 1 : kNone);
        e.index = static_cast<uint8_t> (i);
    }
    setFreeHead (0);
    setHead (kNone);
    setTail (kNone);
}

// Matches an entry in any phase, a released one included; with duplicate keys the one nearest the
// head wins.
NoteEntry* NoteState::findByKey (int key) noexcept
{
    for (NoteEntry* e = head(); e != nullptr; e = nextOf (e))
        if (e->key == key)
            return e;
    return nullptr;
}

NoteEntry* NoteState::findHeldByKey (int key) noexcept
{
    for (NoteEntry* e = head(); e != nullptr; e = nextOf (e))
        if (e->key == key && (e->phase() == NoteEntry::kHeld || e->phase() == NoteEntry::kRetriggered))
            return e;
    return nullptr;
}

NoteEntry* NoteState::findFirstReleased() noexcept
{
    for (NoteEntry* e = head(); e != nullptr; e = nextOf (e))
        if (e->phase() == NoteEntry::kReleased)
            return e;
    return nullptr;
}

NoteEntry* NoteState::takeFree() noexcept
{
    if (inUse() >= kEntries)
        return nullptr;
    NoteEntry* e = entryAt (freeHeadIndex());
    if (e == nullptr)
        return nullptr;
    // The entry still carries its free-list link here; the caller must overwrite next and previous
    // before the list is walked again.
    setFreeHead (e->next);
    setInUse (inUse() + 1);
    return e;
}

NoteEntry* NoteState::append() noexcept
{
    NoteEntry* e = takeFree();
    if (e == nullptr)
        return nullptr;
    e->next = kNone;
    // On an empty list tailIndex is kNone, which is just what the head's previous has to be.
    e->previous = static_cast<uint8_t> (tailIndex());
    if (NoteEntry* t = tail())
        t->next = e->index;
    else
        setHead (e->index);
    setTail (e->index);
    return e;
}

NoteEntry* NoteState::insertByKey (int key) noexcept
{
    NoteEntry* e = takeFree();
    if (e == nullptr)
        return nullptr;
    e->key = static_cast<uint8_t> (key);

    // Equal keys are stepped over too, so a duplicate lands before its twins: inserting 64 into
    // 60, 64, 64 puts it right after 60, and findByKey then meets the newest first.
    NoteEntry* after = tail();
    while (after != nullptr && after->key >= key)
        after = entryAt (after->previous);

    if (after == nullptr)
    {
        e->previous = kNone;
        e->next = static_cast<uint8_t> (headIndex());
        if (NoteEntry* h = head())
            h->previous = e->index;
        else
            setTail (e->index);
        setHead (e->index);
    }
    else
    {
        e->previous = after->index;
        e->next = after->next;
        if (NoteEntry* n = entryAt (after->next))
            n->previous = e->index;
        else
            setTail (e->index);
        after->next = e->index;
    }
    return e;
}

// Closes the gap around an entry, moving head or tail when it was at an end. The in-use count
// stays as it was, so the caller either relinks the entry or frees it.
void NoteState::unlink (NoteEntry& e) noexcept
{
    if (NoteEntry* p = entryAt (e.previous))
        p->next = e.next;
    else
        setHead (e.next);
    if (NoteEntry* n = entryAt (e.next))
        n->previous = e.previous;
    else
        setTail (e.previous);
    e.next = kNone;
    e.previous = kNone;
}

void NoteState::moveToTail (NoteEntry* entry) noexcept
{
    // The entry must already be in the key list, since unlink trusts its links. With two or more
    // in use, a tail remains after the unlink, so the head needs no case of its own below.
    if (entry == nullptr || inUse() < 2 || entry->index == tailIndex())
        return;
    unlink (*entry);
    entry->previous = static_cast<uint8_t> (tailIndex());
    if (NoteEntry* t = tail())
        t->next = entry->index;
    setTail (entry->index);
}

int NoteState::remove (NoteEntry* entry) noexcept
{
    // Only entries of this list that are linked into the key list.
    if (entry == nullptr || entry < mEntries || entry >= mEntries + kEntries || inUse() == 0)
        return -1;
    // A free entry also lies inside the array, so only a walk of the key list proves it is linked;
    // freeing it twice would loop the free list.
    bool linked = false;
    for (NoteEntry* e = head(); e != nullptr; e = nextOf (e))
        if (e == entry)
        {
            linked = true;
            break;
        }
    if (! linked)
        return -1;

    unlink (*entry);
    entry->state = 0;
    entry->key = 0;
    entry->velocity = 0;
    entry->pressCount = 0;
    entry->counters[0] = entry->counters[1] = 0;
    entry->voiceSet = 0;
    // The count still includes this entry here: at 32 nothing was free, so the free list starts
    // again with this entry alone.
    entry->next = static_cast<uint8_t> (inUse() < kEntries ? freeHeadIndex() : kNone);
    setFreeHead (entry->index);
    setInUse (inUse() - 1);
    if (inUse() == 0)
    {
        sharedVoiceSet = 0;
        return 1;
    }
    return 0;
}

int NoteState::removeAt (int index) noexcept
{
    return remove (entryAt (index));
}

int NoteState::removeByKey (int key) noexcept
{
    return remove (findByKey (key));
}

bool NoteState::voiceSetHolds (int32_t voiceSet, int voice) noexcept
{
    const auto set = static_cast<uint32_t> (voiceSet);
    const int count = static_cast<int> (set >> kVoiceCountShift);
    // Four voices of six bits fill bits 0-23, hence the limit of 4 whatever the count says.
    // 0x23000245 reads as count 2, pool number 3, voices 5 and 9.
    for (int i = 0; i < count && i < 4; ++i)
        if (static_cast<int> ((set >> (6 * i)) & 0x3F) == voice)
            return true;
    return false;
}

int NoteState::removeByVoice (int pool, int voice) noexcept
{
    for (NoteEntry* e = head(); e != nullptr; e = nextOf (e))
    {
        const auto set = static_cast<uint32_t> (e->voiceSet);
        // The whole entry goes, even if its set names other voices. An empty set has pool number
        // 0, which pool + 1 does not match for a pool from 0 up.
        if (static_cast<int> ((set >> kVoicePoolShift) & 0xF) == pool + 1 && voiceSetHolds (e->voiceSet, voice))
            return remove (e);
    }
    return -1;
}

int32_t NoteState::voiceSetWithout (int32_t voiceSet, int voice) noexcept
{
    const auto set = static_cast<uint32_t> (voiceSet);
    const int count = std::min (static_cast<int> (set >> kVoiceCountShift), 4);
    uint32_t voices = 0;
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint32_t v = (set >> (6 * i)) & 0x3Fu;
        // Kept voices close up toward bit 0: 0x23000245 without voice 5 becomes 0x13000009. A set
        // left empty returns a plain 0, pool number included, which is what the callers test for.
        if (static_cast<int> (v) != voice)
            voices |= v << (6 * kept++);
    }
    if (kept == 0)
        return 0;
    return static_cast<int32_t> (static_cast<uint32_t> (kept) << kVoiceCountShift | (set & (0xFu << kVoicePoolShift))
                                 | voices);
}

int NoteState::dropVoice (int pool, int voice, bool removeEmptied) noexcept
{
    auto holds = [pool, voice] (int32_t set) noexcept {
        return static_cast<int> ((static_cast<uint32_t> (set) >> kVoicePoolShift) & 0xF) == pool + 1
            && voiceSetHolds (set, voice);
    };
    if (holds (sharedVoiceSet))
        sharedVoiceSet = voiceSetWithout (sharedVoiceSet, voice);

    int result = -1;
    NoteEntry* e = head();
    while (e != nullptr)
    {
        // Taken before the removal, because remove points the entry's next into the free list.
        NoteEntry* next = nextOf (e);
        if (holds (e->voiceSet))
        {
            e->voiceSet = voiceSetWithout (e->voiceSet, voice);
            result = e->voiceSet == 0 && removeEmptied ? remove (e) : (inUse() == 0 ? 1 : 0);
        }
        e = next;
    }
    return result;
}

void NoteState::dropSilentReleased() noexcept
{
    NoteEntry* e = head();
    while (e != nullptr)
    {
        NoteEntry* next = nextOf (e);
        // Also catches an entry whose voices were all taken out by dropVoice without
        // removeEmptied.
        if (e->phase() == NoteEntry::kReleased && e->voiceSet == 0)
            remove (e);
        e = next;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
