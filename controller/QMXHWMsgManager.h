#pragma once

#include "controller/QMXHWOwner.h"
#include "engine/commands/CALockFreeQueueExt.h"

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace KORVANE_TAVIK_LOWBREL
{

class PatternInfoReader;
class QMXHWMapper;

/** What the controller feedback reads of its instance. */
class QMXHWFeedbackSource
{
public:
    virtual ~QMXHWFeedbackSource() = default;
    virtual float parameter (int id) = 0;
    /** Feedback thread: a parameter's name and value text for the display. */
    virtual juce::String parameterName (int id) = 0;
    virtual juce::String parameterText (int id) = 0;
    /** The pattern memory, or null before a project is there. */
    virtual const PatternInfoReader* patterns() = 0;
    /** Audio thread: the LED echoed to the editor's controller picture. */
    virtual void echoLed (int led, int value) = 0;
    virtual int64_t nowMs() = 0;
    /** The LED, command and display rings take their lock-free lane only
        from the audio thread; other producers share a locked lane. */
    virtual bool isAudioThread() = 0;
};

/** Where the feedback goes: the process-wide controller mapper. */
class QMXHWFeedbackTarget
{
public:
    virtual ~QMXHWFeedbackTarget() = default;
    virtual QMXHWOwner* owner() = 0;
    virtual void setOwner (QMXHWOwner* owner) = 0;
    virtual void forgetInstance (QMXHWOwner* owner) = 0;
    virtual bool isSearching() = 0;
    virtual void setLed (int led, int value) = 0;
    virtual bool sendCommand (int command, const uint8_t* data, int length) = 0;
    virtual void showText (const juce::String& line1, const juce::String& line2) = 0;
    virtual void showLine (const juce::String& text, bool second) = 0;
};

/** The instance's feedback to the hardware controller. The engine side
    (audio thread) only drops LED states, commands and display requests into
    fixed rings and raises flags; the thread "QMXMidiSend" sends them while
    this instance owns the controller, drops them while it does not, composes
    the two 16-character display lines, alternates longer ones every 500 ms
    and mirrors what it shows for the editor. */
class QMXHWMsgManager : private juce::Thread
{
public:
    static constexpr int kPassMs = 50;
    static constexpr int kLcdMirrorBytes = 36;
    static constexpr int kLcdColumns = 16;
    static constexpr int kLedRecords = 3450;
    static constexpr int kCommandWords = 128;
    static constexpr int kDisplayWords = 128;
    static constexpr int kMaxDisplayText = kDisplayWords - 2;
    /** Commands and display requests queued between two passes: a command
        (the setting asked for and sent in one block) is never lost, and of
        several display requests the newest is the one shown. */
    static constexpr int kCommandRecords = 8;
    static constexpr int kDisplayRecords = 8;

    /** Over an instance's source and owner, which it keeps, and the mapper's
        controller (none without a mapper); the thread starts. */
    QMXHWMsgManager (std::unique_ptr<QMXHWFeedbackSource> source, QMXHWMapper* mapper,
                     std::unique_ptr<QMXHWOwner> owner);
    /** Over any source and target; the thread starts only when asked, so a
        test can run the passes itself. Neither is owned. */
    QMXHWMsgManager (QMXHWFeedbackSource& source, QMXHWFeedbackTarget* target, QMXHWOwner& owner, bool startThread);
    /** Releases the controller when this instance owns it; the thread is
        signalled and waited for until it has ended. */
    ~QMXHWMsgManager() override;

    //==========================================================================
    // Producers. Each returns whether the record was taken.
    bool queueLed (int ledId, int value) noexcept;
    bool queueControllerCommand (int command, const uint8_t* data, int length) noexcept;
    /** Copies the zero-terminated text (at most 126 characters; `length` is
        not used); a line feed separates the two lines. */
    bool queueDisplayText (const char* text, int length, int prefix1, int prefix2) noexcept;
    bool queueParameterDisplay (int parameterId) noexcept;

    // Flags, any thread, the audio thread included.
    /** The instance takes the controller at the thread's next pass. */
    void requestFullResend() noexcept { mOwnershipRequested.store (true, std::memory_order_release); }
    /** The instance gives the controller back at the thread's next pass. */
    void releaseController() noexcept { mReleaseRequested.store (true, std::memory_order_release); }
    void requestLedRefresh() noexcept { mLedRefreshRequested.store (true, std::memory_order_release); }
    void requestBeatBlink() noexcept { mBeatRequested = true; }
    bool isSearchingController() noexcept;
    /** Wakes the thread without a lock. */
    void wake() noexcept;

    /** Audio thread: the oldest waiting mirror of the shown lines into out
        (36 bytes: line 1, a line feed, line 2, zeros); false when none. */
    bool popLcdMirrorText (uint8_t* out) noexcept;

    //==========================================================================
    // The engine-facing half; audio thread.
    void parameterChanged (int parameterId, float value) noexcept;
    void refreshAllLeds() noexcept;
    /** Once per engine block. */
    void tick() noexcept;

    /** This instance as the mapper knows it. */
    QMXHWOwner& owner() noexcept { return *mOwner; }
    bool isBlinkPhaseOn() const noexcept { return mBlinkPhase; }

    /** One pass of the thread: ownership, then the queues. */
    void pass();

private:
    void run() override;
    bool ownsController();

    void flushQueues();
    void composeDisplay();
    void scrollStep();
    enum Which { kLine1 = 1, kLine2 = 2, kBoth = 3 };
    void renderScrolledLines (Which which);
    void showLines (const std::string& line1, const std::string& line2, Which which);
    /** Kind 2: the lines of a parameter display; false when nothing shows. */
    bool composeParameterText (int id, std::string& text);

    // LED state helpers.
    float param (int id) noexcept { return mSource.parameter (id); }
    int padMode() noexcept;
    void showLed (int led, int value) noexcept;
    void setLedAndWake (int led, int value) noexcept;
    bool isPadVisible (int track) noexcept;
    bool stepState (int step) noexcept;
    void refreshPatternBankLeds() noexcept;
    void refreshStepLeds() noexcept;
    void showPlayingStep (int step) noexcept;
    void refreshTransportLeds() noexcept;
    void refreshEffectLeds() noexcept;
    void muteOrSoloChanged (int track, float value, bool solo) noexcept;
    void showShownTracks (int firstParameter) noexcept;

    /** A ring for the audio thread and one, behind a lock the audio thread
        never takes, for every other producer. */
    struct Lanes
    {
        Lanes (int capacity, int recordSize) : audio (capacity, recordSize, -1), other (capacity, recordSize, -1) {}
        bool push (bool audioThread, const int32_t* record) noexcept;
        bool pop (int32_t* record) noexcept;
        /** True once, for the records pushed since the last call. */
        bool takeQueued() noexcept { return queued.load (std::memory_order_relaxed) && queued.exchange (false); }
        CALockFreeQueueExt audio, other;
        std::mutex otherLock;
        std::atomic<bool> queued { false };
    };

    std::unique_ptr<QMXHWFeedbackSource> mOwnSource;
    std::unique_ptr<QMXHWFeedbackTarget> mOwnTarget;
    QMXHWFeedbackSource& mSource;
    std::atomic<QMXHWFeedbackTarget*> mTarget;
    std::unique_ptr<QMXHWOwner> mOwnOwner;
    QMXHWOwner* mOwner;

    Lanes mCommandQueue { kCommandRecords * kCommandWords, kCommandWords };
    Lanes mLedQueue { 2 * kLedRecords, 2 };
    Lanes mDisplayQueue { kDisplayRecords * kDisplayWords, kDisplayWords };
    CALockFreeQueueExt mLcdMirrorQueue { 36, 9, -1 };

    // Feedback thread only.
    std::string mLine1, mLine2;
    std::array<int, 4> mLineOffsets {};
    int mLastParameterShown = -1;

    // Audio thread only.
    int mQueuedPattern = -1, mQueuedBank = -1;
    int mCurrentPattern = 0, mCurrentBank = 0;
    int mSelectedDrum = 0;
    int mPlayingStep = 0;
    bool mBlinkPhase = false;
    bool mPaused = false, mStopped = true;
    bool mSongMode = false;
    int mSongPosition = 0, mNextSongPosition = -1;
    int mStepPage = 0;
    int mStepLedCountdown = 0;
    bool mPatternLedsDirty = false;
    bool mLengthMode = false;
    bool mSoloActive = false, mMuteActive = false;
    std::array<int, 3> mEffectLatches {};
    int64_t mLastBlinkTime = 0, mLastComposeTime = 0;
    int64_t mBeatFlashStart = 0;
    int mCopyEraseMode = 0;
    bool mBeatRequested = false;

    std::atomic<bool> mLedRefreshRequested { false };
    std::atomic<bool> mComposeRequested { false };
    std::atomic<bool> mScrollRequested { false };
    std::atomic<bool> mOwnershipRequested { false };
    std::atomic<bool> mReleaseRequested { false };
    std::atomic<bool> mWakePending { false };
    sem_t mWakeSignal;
    bool mThreadStarted = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
