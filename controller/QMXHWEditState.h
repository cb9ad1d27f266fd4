#pragma once

#include "engine/kernel/KernelHostHooks.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the edit prompts need of their instance. Audio thread: nothing here
    may allocate or lock. */
class QMXHWEditHost
{
public:
    virtual ~QMXHWEditHost() = default;
    virtual float editParameter (int id) = 0;
    /** Sets the parameter for the GUI, the engine and the controller feedback. */
    virtual void setEditParameter (int id, float value) = 0;
    /** The text on the controller display and the editor's copy of it. */
    virtual void showEditText (const char* text, int length, bool touch) = 0;
    virtual void lightEditLed (int led) = 0;
    /** An engine-to-GUI record of `bytes` bytes, or null when refused. */
    virtual uint32_t* allocEditEvent (int bytes) = 0;
    virtual int patternLength (int bank, int pattern) = 0;
    virtual void setPatternLength (int bank, int pattern, int steps) = 0;
    /** A parameter's name into out (terminated); its length, 0 for none. */
    virtual int copyParameterName (int id, char* out, int capacity) = 0;
    /** What the display shows when the controller is left alone. */
    virtual int copyIdleText (char* out, int capacity) = 0;
    virtual int64_t nowMs() = 0;
};

/** The controller's copy, erase and pattern-length prompts: collects the
    selections, composes the texts, lights what was chosen and posts the
    copy or erase to the GUI thread, which performs it with undo. Runs once
    per engine block on the audio thread. */
class QMXHWEditState : public ControllerEditStateInterface
{
public:
    enum SelectionKind { kEmpty = 0, kPad = 1, kPattern = 2, kBank = 3, kLane = 4 };
    static constexpr int kSelections = 8;
    static constexpr int kTextBytes = 128;
    static constexpr uint32_t kEraseEventWord = 0x2853;
    static constexpr uint32_t kCopyEventWord = 0x2953;

    explicit QMXHWEditState (QMXHWEditHost& host);
    ~QMXHWEditState() override;

    /** Audio thread, at the start of every engine block. */
    void process() override;
    /** 0 off, 1 erase, 2 copy. */
    void setCopyEraseMode (int mode) override;
    void showPatternLength (int steps) override;
    void showCurrentPatternLength (int on) override;

    /** A controller press in copy/erase mode, or a track parameter's lane. */
    void addSelection (int kind, int index);
    /** Notes controller activity; any thread. */
    void touch() noexcept { mLastActivity.store (mHost.nowMs(), std::memory_order_relaxed); }

    int state() const noexcept { return mCurrent; }
    bool isPending() const noexcept { return mPending; }

private:
    struct Selection
    {
        int kind = kEmpty;
        int index = -1;
    };

    void show (bool touchIt = true);
    void clearSelections() noexcept;
    int ledOf (const Selection& s) const noexcept;
    void append (const char* format, ...) noexcept;
    void composeErase();
    /** True when the copy is complete. */
    bool composeCopy();
    void postEvent (uint32_t word, int selections);
    void showIdleText();
    char bankLetter() noexcept;

    QMXHWEditHost& mHost;
    int mCurrent = 0;
    int mNext = 0;
    std::array<char, kTextBytes> mText {};
    int mTextLength = 0;
    bool mPending = false;
    std::array<Selection, kSelections> mSelections {};
    int mSteps = -1;
    std::atomic<int64_t> mLastActivity { -1 };
    int64_t mOperationTime = -1;
    bool mCopy = false;
    int mBlinkLed = -1;
};

} // namespace KORVANE_TAVIK_LOWBREL
