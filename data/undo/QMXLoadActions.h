#pragma once

#include "data/undo/QMXUndoableAction.h"

#include <juce_events/juce_events.h>

#include <array>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;
class QMXProgramPreset;
class QMXProjectPreset;

/** What a kit or an instrument load changes, imaged before the load and
    again at every undo: the programs of some tracks, with their instrument
    attributes in the working project's preset, the parameter block, and for
    a kit the project memory's kit-level part.

    The project image leaves out the pattern memory: a kit load reads the
    sounds only, so the patterns need no image, and restoring them would
    take back pattern edits that are not the load's. That keeps an action
    small: at most maxImageBytes (16, true), about 0.48 MB for a kit of
    incompressible content (a typical kit's images take a quarter of it),
    so the ten kit actions of a full history hold at most 4.8 MB, and with
    the up to ten undone entries the undo manager keeps aside when a new
    action follows an undo, 9.7 MB.

    Built on the loader thread just before the load changes anything;
    undone and redone on the message thread. */
class QMXSoundLoadAction : public QMXUndoableAction
{
public:
    ~QMXSoundLoadAction() override;

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override { return mDescription; }

    /** Compressed bytes the images hold now. */
    size_t getImageBytes() const noexcept;
    /** The most bytes the images of an action over that many tracks (with
        or without the project part) can take. */
    static size_t maxImageBytes (int tracks, bool withProject) noexcept;

protected:
    /** tracks: 0..15 each (others are left out); withProject: image the
        project memory too. */
    QMXSoundLoadAction (QMXUndoHub* hub, const std::vector<int>& tracks, bool withProject,
                        const juce::String& description);

    /** Pushes the restored tracks to the engine. */
    virtual void reloadEngine() = 0;

    const std::vector<int>& getTracks() const noexcept { return mTracks; }

private:
    struct Images
    {
        std::vector<UndoImage> programs;
        std::vector<UndoImage> attributes;
        UndoImage project;
        UndoImage parameters;
        size_t parameterBytes = 0;

        size_t bytes() const noexcept;
    };

    void takeImages (Images& images, const char* rootName);
    void restoreImages (const Images& images);

    std::vector<int> mTracks;
    std::vector<QMXProgramPreset*> mPrograms;
    QMXProjectPreset* mProject = nullptr;
    Images mBefore;
    Images mAfter;
    bool mUndone = false;
    juce::String mDescription;
};

/** A kit loaded from a library preset replaced the sound of all 16 tracks.
    A load that also cleared the patterns gives the pattern memory to image:
    its undo brings them back, and its redo clears them again. */
class QMXLoadKitAction : public QMXSoundLoadAction
{
public:
    explicit QMXLoadKitAction (QMXUndoHub* hub, QMXPatternRecallInfoReader* clearedPatterns = nullptr);

    bool perform() override;
    bool undo() override;

private:
    /** Refused while a loader runs or the hub is busy; the undo history
        does not undo or redo while that is so, so the push happens. */
    void reloadEngine() override;
    void restorePatterns (UndoImage& take, const UndoImage& restore);
    /** The project's kit name: the one it had before the load, or after. */
    juce::String kitName() const;
    void setKitName (const juce::String& name);

    QMXPatternRecallInfoReader* mPatterns;
    juce::String mKitBefore;
    juce::String mKitAfter;
    UndoImage mPatternsBefore;
    UndoImage mPatternsAfter;
    bool mPatternsUndone = false;
};

/** An instrument loaded into one track or copied from another (one track),
    or two tracks swapped (two tracks, in the order of the swap request). */
class QMXLoadInstrumentAction : public QMXSoundLoadAction, private juce::Timer
{
public:
    QMXLoadInstrumentAction (QMXUndoHub* hub, int track);
    QMXLoadInstrumentAction (QMXUndoHub* hub, int firstTrack, int secondTrack);
    ~QMXLoadInstrumentAction() override;

    /** Tracks whose push to the engine still waits for the hub. */
    size_t getPendingReloads() const noexcept { return mPendingReloads.size(); }

private:
    /** Each track in order. The hub takes one track push at a time; a track
        it refuses is asked for again every 20 ms from a timer, so the
        message thread keeps running without re-entering the undo. */
    void reloadEngine() override;
    void timerCallback() override;
    void reloadPending();

    std::vector<int> mPendingReloads;
};

/** One sample file loaded into, or removed from, one sample layer of one
    track. Unlike the recorders, its first perform is the load. Built and
    handed over on the message thread. */
class QMXSampleLoadAction : public QMXUndoableAction
{
public:
    /** The editor's sample-load request: the file and its four integers
        (track 0..15, layer 0..5, switch-kind flag, store flag; a flag is
        set when not 0). A file that does not exist means unload; a track
        or layer out of range is refused by the first perform. */
    QMXSampleLoadAction (QMXUndoHub* hub, const juce::File& file, int track, int layer, int switchKind,
                         int storeInPreset);

    bool perform() override;
    bool undo() override;
    juce::String getDescription() override;
    void showActionText (const juce::String& text, bool flag) override;

    const juce::File& getPreviousFile() const noexcept { return mPreviousFile; }

private:
    void load (const juce::File& file);

    juce::File mNewFile;
    /** The layer's file when the action was built; none when it was empty. */
    juce::File mPreviousFile;
    bool mPreviousEmpty;
    bool mValid;
    uint8_t mTrack;
    uint8_t mLayer;
    bool mSwitchKind;
    bool mStoreInPreset;
};

} // namespace KORVANE_TAVIK_LOWBREL
