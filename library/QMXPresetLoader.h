#pragma once

#include "modules/samples/SampleSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXLoaderHub;
class QMXPreset;
class QMXPresetFilterManager;
class QMXUndoableAction;

/** A load from the library into the working project (1 whole project, 2 a
    kit, 4 patterns), run on a "Dirod Loader" thread so that the message
    thread stays free: `load` does the work step through the filter manager
    and records its undo action; `run` then waits, polling every 200 ms,
    until the hub has issued all work (flagNewRequest) and the pushed tracks
    and the requested samples are counted down, and hands the action over.

    The counters are changed from the message thread, the loader thread and
    the sample loader's thread: total and remaining work live in one atomic
    word, so every change and every report sees one consistent pair.

    The hub keeps at most one loader; it creates, starts and deletes it on
    the message thread. Deleting it stops the thread first (signal, then wait
    until it has ended). */
class QMXPresetLoader : public juce::Thread, public SampleLoaderListener
{
public:
    static constexpr int kPollMs = 200;
    static constexpr int kPriority = 5;

    /** filterManager: the project view whose working copy the load changes
        and whose lock it holds; it outlives the loader. source: the library
        preset loaded from (the library keeps every preset it made), or null
        for none. Reports progress 0. */
    QMXPresetLoader (QMXLoaderHub* hub, int mode, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                     const juce::String& title, bool option);
    ~QMXPresetLoader() override;

    void run() override;

    //==========================================================================
    // The hub's side, message thread.
    /** All work has been issued: the loader may end once it is counted down. */
    void flagNewRequest();
    /** Unless cancelled: remaining = samples + the class's weight, and the
        same added to the total. */
    void addExpectedWork (double samples);
    /** One pushed track counted: reports (total - remaining) / total. */
    void countLoadedSample (int track);
    /** Asks the thread to end now: it posts -1 and hands nothing over. */
    void requestExit();

    //==========================================================================
    // SampleLoaderListener, the sample loader's thread (the hub's too).
    /** One sample counted; the report is capped at 1. */
    void sampleLoaded() override;
    /** A cancel emptied the sample queue: nothing remains, 1.0 is reported
        and later expected work is ignored. */
    void samplesCancelled() override;

    //==========================================================================
    double getTotalWork() const noexcept;
    double getRemainingWork() const noexcept;
    bool isFinishedFlagged() const noexcept { return mFinished.load(); }
    /** The class's work step has returned (its events are posted by then). */
    bool isWorkStepDone() const noexcept { return mWorkStepDone.load(); }
    int getMode() const noexcept { return mMode; }
    juce::String getTitle() const;
    /** The action recorded by the work step and not yet handed over. */
    bool hasPendingAction() const noexcept { return mHasPendingAction.load(); }
    /** Once true when the work step made a preset current and leaves its end
        to the kit push that the hub runs for it; the hub takes it once. */
    bool takeKitPushRequest() noexcept { return mAwaitsKitPush.exchange (false); }

protected:
    /** The class's work step, on the loader thread. */
    virtual void load();

    /** Signals the thread and waits until it has ended; every subclass's
        destructor calls it first, so `load` never runs on a half-destroyed
        object. */
    void stopAndWait();
    void reportProgress (float fraction);
    void setTitle (const juce::String& title);
    void setWorkWeight (int weight) noexcept { mWorkWeight = weight; }
    void setFinished() { mFinished.store (true); notify(); }
    /** A load that changed nothing: no undo entry, progress to the end. */
    void endRefused();
    void setPendingAction (QMXUndoableAction* action);
    void requestKitPush() noexcept { mAwaitsKitPush.store (true); }
    /** A kit push asked for and not taken: the hub will not run one. */
    bool withdrawKitPushRequest() noexcept { return mAwaitsKitPush.exchange (false); }

    QMXLoaderHub* mHub;
    QMXPresetFilterManager* mFilterManager;
    KorvanePreset* mPreset = nullptr;
    const int mMode;
    const bool mOption;

private:
    /** Total and remaining work (which may go below 0), and the cancel that
        freezes them, changed together in one atomic step. */
    struct Work
    {
        int32_t total;
        int32_t remaining;
        bool frozen;
    };
    static uint64_t pack (Work work) noexcept;
    static Work unpack (uint64_t bits) noexcept;
    Work readWork() const noexcept { return unpack (mWork.load()); }
    /** Applies `change` to the work in one step; the work after it. */
    template <typename Change>
    Work changeWork (Change change);
    static double fractionOf (Work work) noexcept;

    std::atomic<uint64_t> mWork;
    int mWorkWeight = 16;
    std::atomic<bool> mFinished { false };
    std::atomic<bool> mWorkStepDone { false };
    juce::String mTitle;
    juce::SpinLock mTitleLock;
    std::unique_ptr<QMXUndoableAction> mPendingAction;
    std::atomic<bool> mHasPendingAction { false };
    std::atomic<bool> mAwaitsKitPush { false };

    JUCE_DECLARE_NON_COPYABLE (QMXPresetLoader)
};

/** One pattern of a library preset into the working project. */
class QMXPatternLoader final : public QMXPresetLoader
{
public:
    ~QMXPatternLoader() override { stopAndWait(); }
    QMXPatternLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                      uint8_t sourceBank, uint8_t targetBank, uint8_t sourcePattern, uint8_t targetPattern);

protected:
    void load() override;

private:
    uint8_t mSourceBank, mTargetBank, mSourcePattern, mTargetPattern;
};

/** One bank of a library preset into the working project. */
class QMXBankLoader final : public QMXPresetLoader
{
public:
    ~QMXBankLoader() override { stopAndWait(); }
    QMXBankLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                   uint8_t sourceBank, uint8_t targetBank);

protected:
    void load() override;

private:
    uint8_t mSourceBank, mTargetBank;
};

/** An instrument loaded (1), copied (2), moved (3) or swapped (4). */
class QMXInstrumentLoader final : public QMXPresetLoader
{
public:
    ~QMXInstrumentLoader() override { stopAndWait(); }
    enum Operation : uint8_t { loadFromLibrary = 1, copy = 2, move = 3, swap = 4 };

    QMXInstrumentLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                         uint8_t first, uint8_t second, uint8_t operation);

protected:
    void load() override;

private:
    uint8_t mFirst, mSecond, mOperation;
};

/** Saves a project into the library, with its samples when asked. */
class QMXPresetSaver final : public QMXPresetLoader
{
public:
    ~QMXPresetSaver() override { stopAndWait(); }
    QMXPresetSaver (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* preset,
                    bool copySamples, bool makeCurrent);

protected:
    void load() override;

private:
    void packSamples (QMXPreset* preset);

    KorvanePreset* mSaved;
    bool mCopySamples;
    bool mMakeCurrent;
};

/** Carries the progress of the push that an undo or redo of a load asks for. */
class QMXUndoRedoPresetLoader final : public QMXPresetLoader
{
public:
    ~QMXUndoRedoPresetLoader() override { stopAndWait(); }
    /** pushedTracks: the tracks the push counts (16 for a kit, 1 for a track). */
    QMXUndoRedoPresetLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, int pushedTracks = 0);

protected:
    void load() override {}
};

} // namespace KORVANE_TAVIK_LOWBREL
