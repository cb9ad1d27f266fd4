#pragma once

#include "data/undo/QMXUndoableAction.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternEditPath;
class QMXPatternRecallInfoReader;
class SequencerActionNotices;

/** One field of one pattern (or the song length) set to a new value.
    Unlike the recording actions, the first perform makes the edit.

    Values are 32 bits: a byte value in the low byte, or the float of an
    automation value (-2.0 = none). A null memory, hub or notices pointer
    skips what needs it.

    Threads: perform and undo on the message thread. The constructors and
    writeImage allocate nothing, so the audio thread builds one on its
    stack and sends its image instead of performing it. */
class QMXPatternAction : public QMXUndoableAction
{
public:
    enum Kind : int32_t
    {
        kPatternLength = 0,
        kPatternResolution = 1,
        kTrig = 2,
        kAccent = 3,
        kPan = 4,
        kParam1 = 5,        // .. kParam1 + 5
        kCutoff = 11,
        kResonance = 12,
        kRepeat = 13,
        kStepPosition = 14,
        kSongLength = 15,
        kVolume = 16,
        kAux1Send = 17,
        kAux2Send = 18,
        kFx1Param = 19,     // .. kFx1Param + 11
        kFx2Param = 31,     // .. kFx2Param + 11
        kLastKind = 42
    };

    /** The event image: bytes 8-15 the hub, 16-19 kind, 20-23 bank,
        pattern, step, track, 24 sub-step, 28-31 new value, 32-35 old
        value, 40-47 the memory, 48 the performed flag; the rest 0. */
    static constexpr size_t kImageBytes = 56;

    QMXPatternAction (int kind, int bank, int pattern, int step, int track, uint32_t newValue, uint32_t oldValue,
                      QMXPatternRecallInfoReader* memory, QMXUndoHub* hub, int subStep,
                      SequencerActionNotices* notices = nullptr) noexcept;
    /** Rebuilt from an image that writeImage wrote in this process. */
    QMXPatternAction (const uint8_t* image, SequencerActionNotices* notices) noexcept;

    void writeImage (uint8_t* image) const noexcept;

    static uint32_t byteValue (int value) noexcept { return static_cast<uint8_t> (value); }
    static uint32_t floatValue (float value) noexcept;
    /** The automation lane a kind writes, -1 for the kinds that write none. */
    static int laneOf (int kind) noexcept;

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override;
    bool isPlainEdit() override { return mKind == kTrig || mKind == kAccent; }
    uint8_t trackIndex() override { return mTrack; }
    void showActionText (const juce::String& text, bool flag) override;
    WhileRecording whileRecording() const noexcept override { return WhileRecording::joinTransaction; }

private:
    bool isKnownKind() const noexcept { return mKind >= 0 && mKind <= kLastKind; }
    void write (uint32_t value);
    void reportLane();
    void finish (const juce::String& text);

    SequencerActionNotices* mNotices;
    int32_t mKind;
    uint8_t mBank, mPattern, mStep, mTrack, mSubStep;
    uint32_t mNewValue, mOldValue;
    QMXPatternRecallInfoReader* mMemory;
    bool mPerformed = false;
};

/** One entry of the song chain set to a new one (bank * 16 + pattern,
    255 = empty). The first perform makes the edit. Message thread, except
    the constructors and writeImage (no allocation). */
class QMXSongAction : public QMXUndoableAction
{
public:
    /** The event image: bytes 8-15 the hub, 16 new value, 17 old value,
        18 index, 24-31 the song; the rest 0. */
    static constexpr size_t kImageBytes = 32;

    /** Reads the old value from the song's entry at index. */
    QMXSongAction (QMXPatternRecallInfoReader* song, QMXUndoHub* hub, int index, int newValue,
                   SequencerActionNotices* notices = nullptr) noexcept;
    QMXSongAction (const uint8_t* image, SequencerActionNotices* notices) noexcept;

    void writeImage (uint8_t* image) const noexcept;

    /** The engine's edit path for the entry's writes while it may play the
        song (not owned; null: written directly). */
    void setEditPath (QMXPatternEditPath* path) noexcept { mPath = path; }

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override { return "Song Action"; }

private:
    /** Stored, and shown to the editor's listeners. */
    void setParameter (int id, float value, bool sendToEngine);
    bool atSongPosition();
    void followCurrentPattern (uint8_t entry);
    /** The entry at mIndex, through the engine's writer when it plays the song. */
    void writeEntry (uint8_t entry);

    SequencerActionNotices* mNotices;
    uint8_t mNewValue, mOldValue, mIndex;
    QMXPatternRecallInfoReader* mSong;
    QMXPatternEditPath* mPath = nullptr;
};

/** A run of song entries deleted, pasted over or inserted. Message thread.

    Deleting takes the entries it removes from the song itself, so undo
    puts back what was there; inserting keeps the entries it pushes past
    the 64th place, so undo brings them back as well. */
class QMXSongEditAction : public QMXUndoableAction
{
public:
    enum Kind : uint8_t { kDelete = 0, kPaste = 1, kInsert = 2 };

    QMXSongEditAction (QMXPatternRecallInfoReader* song, QMXUndoHub* hub, int kind, int position,
                       std::vector<uint8_t> entries, SequencerActionNotices* notices = nullptr);

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override;
    void showActionText (const juce::String& text, bool flag) override;

private:
    bool apply (bool undoing);

    SequencerActionNotices* mNotices;
    uint8_t mKind;
    std::vector<uint8_t> mEntries;
    std::vector<uint8_t> mDropped;
    int mPosition;
    QMXPatternRecallInfoReader* mSong;
};

} // namespace KORVANE_TAVIK_LOWBREL
