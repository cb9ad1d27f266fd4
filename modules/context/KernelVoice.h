#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class ModulePoolSet;
class QMXProgram;
struct ModuleInstance;

/** One of the kernel's shared voices: the sounding instance of a program's
    voice-level modules. Audio thread only once the kernel runs.

    The voice word holds bits 0-4 the index, 5-11 key, 12-18 velocity, 19-23
    track (kNoTrack = none), 24 idle, 25-29 state, 31 disabled. `track` and
    `key` mirror the word for the readers that look at them directly; every
    write goes through the setters, which keep both. */
struct KernelVoice
{
    static constexpr uint8_t kNoTrack = 31;

    enum State : int
    {
        starting = 1,
        freed = 2,
        ready = 3,
        finished = 4,
        gateOpened = 5,
        held = 6,
        gateClosed = 7,
        deferred = 8,
        requeued = 9,
        releasing = 10
    };

    static constexpr uint32_t kIndexMask = 0x1Fu;
    static constexpr int kKeyShift = 5;
    static constexpr int kVelocityShift = 12;
    static constexpr int kTrackShift = 19;
    static constexpr uint32_t kIdleBit = 1u << 24;
    static constexpr int kStateShift = 25;
    static constexpr uint32_t kDisabledBit = 1u << 31;

    // Flags.
    static constexpr uint32_t kPendingKeyMask = 0xFFu;
    static constexpr int kPendingVelocityShift = 8;
    static constexpr uint32_t kOneShotFlag = 1u << 16;

    KernelGlobals* globals = nullptr;
    ModulePoolSet* pools = nullptr;
    uint32_t word = kIdleBit | (static_cast<uint32_t> (kNoTrack) << kTrackShift) | (1u << kStateShift);
    uint32_t flags = 0;
    QMXProgram* program = nullptr;
    /** kVoiceModules pointers, by the program's voice-module order. */
    ModuleInstance** modules = nullptr;
    /** The voice's source-buffer area: one buffer pointer per cable. */
    uint8_t* buffers = nullptr;
    int32_t age = 0;
    /** How many of `modules` the voice holds. */
    int32_t moduleCount = 0;

    uint8_t track = kNoTrack;
    uint8_t key = 0;

    int index() const noexcept { return static_cast<int> (word & kIndexMask); }
    int keyOf() const noexcept { return static_cast<int> ((word >> kKeyShift) & 0x7F); }
    int velocity() const noexcept { return static_cast<int> ((word >> kVelocityShift) & 0x7F); }
    int trackOf() const noexcept { return static_cast<int> ((word >> kTrackShift) & 0x1F); }
    int state() const noexcept { return static_cast<int> ((word >> kStateShift) & 0x1F); }
    bool isIdle() const noexcept { return (word & kIdleBit) != 0; }
    bool isDisabled() const noexcept { return (word & kDisabledBit) != 0; }
    bool isOneShot() const noexcept { return (flags & kOneShotFlag) != 0; }
    int pendingKey() const noexcept { return static_cast<int> (flags & kPendingKeyMask); }
    int pendingVelocity() const noexcept { return static_cast<int> ((flags >> kPendingVelocityShift) & 0xFFu); }

    void setField (int shift, uint32_t mask, uint32_t value) noexcept
    {
        word = (word & ~(mask << shift)) | ((value & mask) << shift);
        track = static_cast<uint8_t> (trackOf());
        key = static_cast<uint8_t> (keyOf());
    }
    void setIndex (int i) noexcept { setField (0, kIndexMask, static_cast<uint32_t> (i)); }
    void setKey (int k) noexcept { setField (kKeyShift, 0x7F, static_cast<uint32_t> (k)); }
    void setVelocity (int v) noexcept { setField (kVelocityShift, 0x7F, static_cast<uint32_t> (v)); }
    void setTrack (int t) noexcept { setField (kTrackShift, 0x1F, static_cast<uint32_t> (t)); }
    void setState (int s) noexcept { setField (kStateShift, 0x1F, static_cast<uint32_t> (s)); }
    void setIdle (bool idle) noexcept { word = idle ? (word | kIdleBit) : (word & ~kIdleBit); }
    void setOneShot (bool oneShot) noexcept { flags = oneShot ? (flags | kOneShotFlag) : (flags & ~kOneShotFlag); }
    void setPending (int k, int v) noexcept
    {
        flags = (flags & ~0xFFFFu) | (static_cast<uint32_t> (k) & 0xFFu)
              | ((static_cast<uint32_t> (v) & 0xFFu) << kPendingVelocityShift);
    }
};

/** One entry of the voice list: the engine's ticket for the voice of the
    same index. */
struct VoiceListEntry
{
    // States.
    static constexpr uint8_t kFree = 1;
    static constexpr uint8_t kVoiceFreed = 2;
    static constexpr uint8_t kReady = 3;
    static constexpr uint8_t kFinished = 4;
    static constexpr uint8_t kGateOpened = 5;
    static constexpr uint8_t kSounding = 6;
    static constexpr uint8_t kReleaseRequested = 7;
    static constexpr uint8_t kReleasing = 10;
    static constexpr uint8_t kAssigned = 11;
    static constexpr uint8_t kToBeFreed = 12;

    // Flags.
    static constexpr uint8_t kBudgetCharged = 1;
    static constexpr uint8_t kResourcesCharged = 2;
    static constexpr uint8_t kRemoveNote = 4;

    // Bits.
    static constexpr uint8_t kFrontBit = 1;
    static constexpr uint8_t kFreeBit = 2;
    static constexpr uint8_t kAssignedBit = 4;

    int8_t toTail = -1;
    int8_t toHead = -1;
    uint8_t spare = 0;
    uint8_t flags = 0;
    uint8_t state = kFree;
    uint8_t key = 0;
    uint8_t track = 31;
    uint8_t bits = kFreeBit;
    int32_t age = 0;

    bool isFree() const noexcept { return (bits & kFreeBit) != 0; }
    bool hasFront() const noexcept { return (bits & kFrontBit) != 0; }
    bool isAssigned() const noexcept { return (bits & kAssignedBit) != 0; }
};

static_assert (sizeof (VoiceListEntry) == 12, "voice list entries are 12 bytes");
static_assert (offsetof (VoiceListEntry, age) == 8, "voice list entry layout");
static_assert (std::is_trivially_copyable_v<VoiceListEntry>, "voice list entries are plain data");

/** The order of the voices from the oldest (head) to the newest (tail):
    first the entries without the front bit in the order they were linked,
    then those with it, in the order they were linked. Fixed storage. */
class VoiceList
{
public:
    static constexpr int kCapacity = 16;

    VoiceList() noexcept { init(); }

    /** Every entry free, the list empty. */
    void init() noexcept;

    /** False, changing nothing, for an index outside 0..15 or an entry in use. */
    bool insert (int index, int track, int state, bool front, int flags, bool assigned, int32_t age) noexcept;

    /** False, changing nothing, for an index outside 0..15 or a free entry. */
    bool remove (int index) noexcept;

    /** Removes the entry when it is in use; true when it was. */
    bool takeOut (int index) noexcept { return index >= 0 && index < kCapacity && ! mEntries[index].isFree() && remove (index); }

    VoiceListEntry& entry (int index) noexcept { return mEntries[index & (kCapacity - 1)]; }
    const VoiceListEntry& entry (int index) const noexcept { return mEntries[index & (kCapacity - 1)]; }

    int head() const noexcept { return mHead; }
    int tail() const noexcept { return mTail; }
    int newestUnflagged() const noexcept { return mNewestUnflagged; }
    int count() const noexcept { return mCount; }
    int unflaggedCount() const noexcept { return mUnflaggedCount; }
    uint32_t trackMask (int track) const noexcept { return mTrackMasks[track & 15]; }

private:
    int8_t mTail = -1;
    int8_t mNewestUnflagged = -1;
    int8_t mHead = -1;
    uint8_t mCount = 0;
    uint8_t mUnflaggedCount = 0;
    uint32_t mTrackMasks[16] {};
    VoiceListEntry mEntries[kCapacity];
};

} // namespace KORVANE_TAVIK_LOWBREL
