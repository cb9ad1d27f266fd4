#pragma once

#include "data/undo/UndoImage.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class PatternMemoryWriter;
class QMXUndoHub;

/** Base of every undoable action handed to the processor's undo history.
    Most actions record a change already made: their first perform (the one
    the hand-over runs) changes nothing, undo restores the state from before
    the change and a later perform the state after it.

    Every action reports 10 units, whatever its images hold, so the history
    (100 units, at least 10 transactions) keeps the ten most recent actions.

    Threads: perform and undo run on the message thread (the history hands
    over on it); constructors run where their creator runs. */
class QMXUndoableAction : public juce::UndoableAction
{
public:
    /** What the history does with an action handed over while the transport
        records and plays. */
    enum class WhileRecording
    {
        drop,             // neither performed nor recorded
        joinTransaction,  // performed into the running transaction
        newTransaction    // recorded as at any other time
    };

    /** A null hub skips every text, message and engine notice; the data is
        still restored. */
    explicit QMXUndoableAction (QMXUndoHub* hub) noexcept : mHub (hub) {}

    virtual juce::String getDescription() = 0;
    virtual bool isPlainEdit() { return true; }
    virtual uint8_t trackIndex() { return 255; }
    /** The text on the controller display, and the views told that every
        track may have changed. */
    virtual void showActionText (const juce::String& text, bool flag);
    virtual void setDescription (const juce::String&) {}
    virtual WhileRecording whileRecording() const noexcept { return WhileRecording::drop; }

    QMXUndoHub* getHub() const noexcept { return mHub; }

protected:
    /** The controller text alone. */
    void sendControllerText (const juce::String& text, bool flag);

    QMXUndoHub* mHub;
};

/** Writes `restore` over the live block (not a pattern memory's), first
    taking `take` (when given) of the block as it stands. False, and the
    block unchanged, when the image does not restore. */
bool restoreBlockImage (UndoImage* take, const UndoImage& restore, void* liveBlock, size_t liveSize);

/** The same for a pattern memory and its images (UndoImage::takePatterns):
    through `writer` when it writes `live`, one changed record a piece,
    with nothing else written between the take and the restore. False, and
    the memory unchanged, when the image does not restore. */
bool restorePatternImage (PatternMemoryWriter* writer, UndoImage* take, const UndoImage& restore,
                          QMXPatternRecallInfoReader& live);

/** One parameter changed from an old to a new value. */
class QMXSimpleAction : public QMXUndoableAction
{
public:
    QMXSimpleAction (int parameterId, float newValue, float oldValue, QMXUndoHub* hub) noexcept;

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override;
    bool isPlainEdit() override { return false; }
    void showActionText (const juce::String& text, bool flag) override;

private:
    void apply (float value);

    int mParameterId;
    float mNewValue;
    float mOldValue;
    bool mUndone = false;
};

/** A block of memory, or a pattern memory, before and after an edit. Holds
    at most two images: the one before the edit, taken at construction, and
    the one after it, taken again by every undo. */
class QMXMemoryBlockAction : public QMXUndoableAction
{
public:
    /** Images sourceSize bytes of source at once: the live block itself, or
        a copy of it taken before the change. */
    QMXMemoryBlockAction (QMXUndoHub* hub, const void* source, size_t sourceSize, void* liveBlock, size_t liveSize,
                          const juce::String& description, bool notifyEngine);
    /** Of a pattern memory: `before` as it reads now (the live memory
        itself, or a copy of it taken before the change). */
    QMXMemoryBlockAction (QMXUndoHub* hub, const QMXPatternRecallInfoReader& before, QMXPatternRecallInfoReader& live,
                          const juce::String& description, bool notifyEngine);
    QMXMemoryBlockAction (QMXUndoHub* hub, QMXPatternRecallInfoReader& live, const juce::String& description,
                          bool notifyEngine)
        : QMXMemoryBlockAction (hub, live, live, description, notifyEngine)
    {
    }

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override { return mDescription; }
    void setDescription (const juce::String& text) override { mDescription = text; }

    /** Compressed bytes both images hold. */
    size_t getImageBytes() const noexcept { return mBeforeImage.getSize() + mAfterImage.getSize(); }

    /** What writes the block while the engine plays it, when the hub does
        not say (not owned; null: the hub's). */
    void setPatternMemoryWriter (PatternMemoryWriter* writer) noexcept { mWriter = writer; }

private:
    void restored (const juce::String& verb);
    PatternMemoryWriter* writer() const;
    void restore (UndoImage* take, const UndoImage& image);

    bool mUndone = false;
    UndoImage mAfterImage;
    UndoImage mBeforeImage;
    void* mLiveBlock = nullptr;
    size_t mLiveSize = 0;
    QMXPatternRecallInfoReader* mLivePatterns = nullptr;
    juce::String mDescription;
    bool mNotifyEngine;
    PatternMemoryWriter* mWriter = nullptr;
};

/** A recording pass over the whole pattern memory. */
class QMXRecordAction : public QMXMemoryBlockAction
{
public:
    /** copyBeforeRecording: the pattern memory as it was when the pass
        began; livePatterns: the pattern memory the pass wrote. */
    QMXRecordAction (QMXUndoHub* hub, const QMXPatternRecallInfoReader& copyBeforeRecording,
                     QMXPatternRecallInfoReader& livePatterns);

    WhileRecording whileRecording() const noexcept override { return WhileRecording::newTransaction; }
};

} // namespace KORVANE_TAVIK_LOWBREL
