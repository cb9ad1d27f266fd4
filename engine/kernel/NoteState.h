#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** One held (or releasing) key of a track program. */
struct NoteEntry
{
    /** Bits 0-1 of the state byte. */
    static constexpr uint8_t kFree = 0;
    static constexpr uint8_t kHeld = 1;
    static constexpr uint8_t kRetriggered = 2;
    static constexpr uint8_t kReleased = 3;
    static constexpr uint8_t kPhaseMask = 0x03;
    /** Changed by the last note event: the per-track step turns it into voices. */
    static constexpr uint8_t kChangedBit = 0x04;
    /** Not yet seen by the per-track step. */
    static constexpr uint8_t kNewBit = 0x08;

    uint8_t state = 0;
    uint8_t next = 0;       // toward the tail (free list: next free entry)
    uint8_t previous = 0;   // toward the head; kNone at the head
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t pressCount = 0;
    uint8_t counters[2] {};
    int32_t voiceSet = 0;
    uint8_t index = 0;

    uint8_t phase() const noexcept { return static_cast<uint8_t> (state & kPhaseMask); }
    void setPhase (uint8_t p) noexcept { state = static_cast<uint8_t> ((state & ~kPhaseMask) | (p & kPhaseMask)); }
    bool isChanged() const noexcept { return (state & kChangedBit) != 0; }
    bool isNew() const noexcept { return (state & kNewBit) != 0; }
};

/** The keys a track program holds: 32 entries linked into a key list (head
    to tail) and a free list, with the counters the note handler keeps.
    Nothing allocates; audio thread only. */
class NoteState
{
public:
    static constexpr int kEntries = 32;
    static constexpr uint8_t kNone = 127;

    /** Voice-set fields: bits 28-31 count, 24-27 pool number, 6 bits per voice. */
    static constexpr int kVoiceCountShift = 28;
    static constexpr int kVoicePoolShift = 24;

    NoteState() noexcept { reset(); }

    /** Every field 0, both lists rebuilt: all entries free in index order. */
    void reset() noexcept;

    NoteEntry* findByKey (int key) noexcept;
    /** First entry from the head still sounding for the key (held or
        retriggered). */
    NoteEntry* findHeldByKey (int key) noexcept;
    NoteEntry* findFirstReleased() noexcept;

    /** A free entry linked at the tail; null when all 32 are in use. */
    NoteEntry* append() noexcept;
    /** A free entry holding key, linked after the last entry (from the tail)
        with a lower key; null when all 32 are in use. */
    NoteEntry* insertByKey (int key) noexcept;
    /** Only when at least two entries are in use. */
    void moveToTail (NoteEntry* entry) noexcept;

    /** 1 when the list became empty, 0 when entries remain, -1 when nothing
        matched (an index out of range, a free entry, no such key or voice). */
    int removeAt (int index) noexcept;
    int remove (NoteEntry* entry) noexcept;
    int removeByKey (int key) noexcept;
    /** The entry whose voice set has pool number pool + 1 and holds voice. */
    int removeByVoice (int pool, int voice) noexcept;
    /** Takes voice out of every voice set of pool number pool + 1 that
        holds it, the shared set included, keeping the order of the others.
        With removeEmptied an entry whose last voice it was is removed.
        Results as removeAt; -1 when no entry's set held the voice. */
    int dropVoice (int pool, int voice, bool removeEmptied) noexcept;
    /** The set without voice; 0 when no voice is left. */
    static int32_t voiceSetWithout (int32_t voiceSet, int voice) noexcept;
    /** Removes every released entry that never got voices. */
    void dropSilentReleased() noexcept;

    NoteEntry* head() noexcept { return entryAt (headIndex()); }
    NoteEntry* tail() noexcept { return entryAt (tailIndex()); }
    NoteEntry* nextOf (const NoteEntry* e) noexcept { return e != nullptr ? entryAt (e->next) : nullptr; }
    NoteEntry* entry (int index) noexcept { return index >= 0 && index < kEntries ? &mEntries[index] : nullptr; }

    int inUse() const noexcept { return static_cast<int> (mHeader >> 24); }
    int freeHeadIndex() const noexcept { return static_cast<int> (mHeader & 0x7F); }
    int headIndex() const noexcept { return static_cast<int> ((mHeader >> 8) & 0x7F); }
    int tailIndex() const noexcept { return static_cast<int> ((mHeader >> 16) & 0x7F); }
    uint32_t header() const noexcept { return mHeader; }

    /** Whether voice appears in the set. */
    static bool voiceSetHolds (int32_t voiceSet, int voice) noexcept;

    uint8_t heldKeys = 0;
    /** 1 first key pressed, 2 last key released, 0 none. */
    uint8_t lastEvent = 0;
    uint8_t track = 0;
    uint8_t changedCount = 0;
    int32_t sharedVoiceSet = 0;

private:
    NoteEntry* entryAt (int index) noexcept { return index >= 0 && index < kEntries ? &mEntries[index] : nullptr; }
    NoteEntry* takeFree() noexcept;
    void unlink (NoteEntry& e) noexcept;
    void setField (int shift, int value) noexcept;
    void setFreeHead (int i) noexcept { setField (0, i); }
    void setHead (int i) noexcept { setField (8, i); }
    void setTail (int i) noexcept { setField (16, i); }
    void setInUse (int n) noexcept { mHeader = (mHeader & 0x00FFFFFFu) | (static_cast<uint32_t> (n) << 24); }

    uint32_t mHeader = 0;
    NoteEntry mEntries[kEntries];
};

} // namespace KORVANE_TAVIK_LOWBREL
