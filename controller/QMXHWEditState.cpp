/*
 * Drives the controller's copy, erase and pattern-length edits as a state machine that moves one
 * step with each call of process. setCopyEraseMode, addSelection and the length calls record what
 * was asked and leave the wanted state in mNext; process takes it over into mCurrent, shows text,
 * lights an LED or posts an event, and may choose the following state. Erase and a complete copy
 * take two passes: the first shows the text and sets mPending, the second posts the event from
 * mSelections and then empties them. mPending keeps new selections out until the operation
 * settles, times out or a mode is set again.
 */
#include "controller/QMXHWEditState.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kPadMode = 2546;
constexpr int kCurrentBank = 2555;
constexpr int kCurrentPattern = 2556;
constexpr int kPatternLength = 2564;
constexpr int kCopyErase = 3203;
constexpr int kFirstSelectionLed = 3204;
constexpr int64_t kIdleMs = 2000;
constexpr int64_t kSettleMs = 100;

// kWaiting, kWaitingCopy, kLengthHeld and kLengthChangedHeld have no case in process: mNext keeps
// its value, so the machine rests there until another call changes it.
enum State
{
    kIdle = 0,
    kPrompt = 1,
    kWaiting = 2,
    kErasing = 3,
    kWaitingCopy = 4,
    kErase = 5,
    kCancel = 6,
    kRestart = 7,
    kCopyPrompt = 8,
    kCopy = 9,
    kLengthShown = 12,
    kLengthHeld = 13,
    kLengthChanged = 14,
    kLengthChangedHeld = 15,
    kLengthCommit = 16
};
} // namespace

QMXHWEditState::QMXHWEditState (QMXHWEditHost& host) : mHost (host) {}
QMXHWEditState::~QMXHWEditState() = default;

char QMXHWEditState::bankLetter() noexcept
{
    return static_cast<char> ('A' + static_cast<int> (mHost.editParameter (kCurrentBank)));
}

// Pads repeat every eight: index 10 gives 53 + 2 = 55. A lane or an empty slot has no LED and
// gives -1, for which process lights nothing.
int QMXHWEditState::ledOf (const Selection& s) const noexcept
{
    switch (s.kind)
    {
        case kPad: return 53 + s.index % 8;
        case kPattern: return 16 + s.index;
        case kBank: return 32 + s.index;
        default: return -1;
    }
}

void QMXHWEditState::clearSelections() noexcept
{
    for (auto& s : mSelections)
        s = {};
}

// Cut at 127 characters, as the buffer holds.
void QMXHWEditState::append (const char* format, ...) noexcept
{
    if (mTextLength >= kTextBytes - 1)
        return;
    va_list args;
    va_start (args, format);
    const int n = std::vsnprintf (mText.data() + mTextLength, static_cast<size_t> (kTextBytes - mTextLength), format, args);
    va_end (args);
    // vsnprintf returns the length the text would have had, not what fitted, so the sum is capped:
    // 120 characters plus 20 more give 127, not 140.
    if (n > 0)
        mTextLength = std::min (mTextLength + n, kTextBytes - 1);
}

void QMXHWEditState::show (bool touchIt)
{
    if (mTextLength > 0)
        mHost.showEditText (mText.data(), mTextLength, touchIt);
}

void QMXHWEditState::process()
{
    mCurrent = mNext;
    mTextLength = 0;
    mText[0] = 0;
    auto setText = [this] (const char* text) {
        mTextLength = 0;
        append ("%s", text);
        show();
    };
    auto lengthText = [this] (const char* first) {
        mTextLength = 0;
        append ("%s\n   %i Step(s)", first, mSteps);
        show();
    };

    switch (mCurrent)
    {
        case kIdle:
        {
            // The clock is read only while there is activity to time out.
            const int64_t last = mLastActivity.load (std::memory_order_relaxed);
            // A negative time means nothing is left to time out. Storing -1 below makes the idle
            // text appear once, not on each idle pass.
            if (last >= 0 && mHost.nowMs() - last >= kIdleMs)
            {
                showIdleText();
                mLastActivity.store (-1, std::memory_order_relaxed);
                if (mPending)
                {
                    mPending = false;
                    mHost.setEditParameter (kCopyErase, 0.0f);
                }
            }
            else if (mPending && last >= mOperationTime + kSettleMs)
            {
                // Activity stamped at least 100 ms after the event was posted ends the operation
                // before the 2000 ms timeout: for an event at 5000, a stamp of 5100 or later does.
                mPending = false;
                mHost.setEditParameter (kCopyErase, 0.0f);
            }
            break;
        }
        case kPrompt:
            setText (static_cast<int> (mHost.editParameter (kPadMode)) == 1 ? "Copy: Press\nPattern or Bank"
                                                                           : "Erase: Press\nPad, Pattern or Bank");
            mNext = kWaiting;
            break;
        case kErasing:
            composeErase();
            show();
            mBlinkLed = ledOf (mSelections[0]);
            if (mBlinkLed >= 0)
                mHost.lightEditLed (mBlinkLed);
            // Makes addSelection ignore presses, so the selection posted in the next pass is the
            // one just shown.
            mPending = true;
            mNext = kErase;
            break;
        case kErase:
            postEvent (kEraseEventWord, 1);
            clearSelections();
            mOperationTime = mHost.nowMs();
            mNext = kIdle;
            break;
        case kCancel:
            clearSelections();
            setText (mCopy ? "Copy cancelled" : "Erase cancelled");
            mCopy = false;
            mNext = kIdle;
            break;
        // Passes back to waiting without showing the prompt again.
        case kRestart: mNext = kWaiting; break;
        case kCopyPrompt:
        {
            const bool complete = composeCopy();
            show();
            if (mBlinkLed >= 0)
                mHost.lightEditLed (mBlinkLed);
            if (complete)
                mPending = true;
            // An incomplete copy rests until the next selection, which brings this state back with
            // a longer text.
            mNext = complete ? kCopy : kWaitingCopy;
            break;
        }
        case kCopy:
            postEvent (kCopyEventWord, 4);
            clearSelections();
            mOperationTime = mHost.nowMs();
            mNext = kIdle;
            break;
        case kLengthShown:
            lengthText ("Pattern Length");
            mNext = kLengthHeld;
            break;
        case kLengthChanged:
            lengthText ("Pattern Length");
            mNext = kLengthChangedHeld;
            break;
        case kLengthCommit:
            // Without a held length there is nothing to write: a length of
            // -1 would be stored as 255 steps.
            if (mSteps >= 0)
            {
                lengthText ("New Length Set");
                mHost.setPatternLength (static_cast<int> (mHost.editParameter (kCurrentBank)),
                                        static_cast<int> (mHost.editParameter (kCurrentPattern)), mSteps);
                mHost.setEditParameter (kPatternLength, static_cast<float> (mSteps));
            }
            mSteps = -1;
            mNext = kIdle;
            break;
        default: break;
    }
}

// Numbers are shown from 1 and banks as letters: with bank 1 current, pattern index 4 reads
// "Pattern B5". Empty slots add nothing.
void QMXHWEditState::composeErase()
{
    mTextLength = 0;
    append ("Erasing\n");
    for (const auto& s : mSelections)
    {
        switch (s.kind)
        {
            case kPad: append ("Pad %i ", s.index + 1); break;
            case kPattern: append ("Pattern %c%i ", bankLetter(), s.index + 1); break;
            case kBank: append ("Bank %c", 'A' + s.index); break;
            case kLane:
            {
                char name[kTextBytes] {};
                mHost.copyParameterName (s.index, name, kTextBytes);
                append ("Automation %s", name);
                break;
            }
            default: break;
        }
    }
}

bool QMXHWEditState::composeCopy()
{
    const auto& s = mSelections;
    auto is = [&s] (size_t i, int kind) { return s[i].kind == kind; };
    // Five sequences make a whole copy. Pattern, pattern stays in the current bank; bank, pattern,
    // pattern stays in the named bank; a bank that follows a pattern names the destination and
    // still needs its own pattern. Bank 0, pattern 2, bank 1, pattern 4 reads "Copying Pattern",
    // then "A3 to B5" on the second line.
    const bool complete = (is (0, kPattern) && is (1, kPattern))
                          || (is (0, kPattern) && is (1, kBank) && is (2, kPattern))
                          || (is (0, kBank) && is (1, kBank))
                          || (is (0, kBank) && is (1, kPattern) && is (2, kPattern))
                          || (is (0, kBank) && is (1, kPattern) && is (2, kBank) && is (3, kPattern));
    mTextLength = 0;
    append (complete ? "Copying " : "Copy ");
    // Each element overwrites the LED, so the one named last is lit.
    auto element = [this] (const Selection& sel) { mBlinkLed = ledOf (sel); };

    if (is (0, kPattern))
    {
        append ("Pattern\n%c%i", bankLetter(), s[0].index + 1);
        element (s[0]);
        if (is (1, kPattern))
        {
            append (" to %c%i", bankLetter(), s[1].index + 1);
            element (s[1]);
        }
        else if (is (1, kBank))
        {
            append (" to %c", 'A' + s[1].index);
            element (s[1]);
            if (is (2, kPattern))
            {
                append ("%i", s[2].index + 1);
                element (s[2]);
            }
        }
    }
    else if (is (0, kBank) && is (1, kBank))
    {
        append ("Bank\n%c", 'A' + s[0].index);
        element (s[0]);
        append (" to %c", 'A' + s[1].index);
        element (s[1]);
    }
    else if (is (0, kBank))
    {
        // A bank alone reads as a bank copy; a pattern after it turns the same letter into that
        // pattern's bank.
        append (s[1].kind != kEmpty ? "Pattern\n%c" : "Bank\n%c", 'A' + s[0].index);
        element (s[0]);
        if (is (1, kPattern))
        {
            append ("%i", s[1].index + 1);
            element (s[1]);
        }
        if (is (2, kPattern))
        {
            append (" to %c%i", 'A' + s[0].index, s[2].index + 1);
            element (s[2]);
        }
        else if (is (2, kBank))
        {
            append (" to %c", 'A' + s[2].index);
            element (s[2]);
            if (is (3, kPattern))
            {
                append ("%i", s[3].index + 1);
                element (s[3]);
            }
        }
    }
    return complete;
}

// The event holds its size in bytes, the word, then a kind and index pair per slot: one selection
// takes 16 bytes, four take 40. A null from allocEditEvent posts nothing.
void QMXHWEditState::postEvent (uint32_t word, int selections)
{
    const int bytes = 8 + 8 * selections;
    auto* words = mHost.allocEditEvent (bytes);
    if (words == nullptr)
        return;
    words[0] = static_cast<uint32_t> (bytes);
    words[1] = word;
    for (int i = 0; i < selections; ++i)
    {
        words[2 + 2 * i] = static_cast<uint32_t> (mSelections[static_cast<size_t> (i)].kind);
        words[3 + 2 * i] = static_cast<uint32_t> (mSelections[static_cast<size_t> (i)].index);
    }
}

void QMXHWEditState::showIdleText()
{
    mTextLength = mHost.copyIdleText (mText.data(), kTextBytes);
    // Brings the host's length into 0 to kTextBytes - 1, so the terminator below lands inside the
    // buffer.
    mTextLength = std::max (0, std::min (mTextLength, kTextBytes - 1));
    mText[static_cast<size_t> (mTextLength)] = 0;
    show (false);
}

// Mode 2 is copy, other non-zero modes erase, and 0 cancels unless idle. The selection LED
// parameters are reset in each case. A non-zero mode given in a state other than idle or waiting
// leaves mNext as it is.
void QMXHWEditState::setCopyEraseMode (int mode)
{
    for (int i = 0; i < kSelections; ++i)
        mHost.setEditParameter (kFirstSelectionLed + i, 0.0f);
    if (mode != 0)
    {
        mCopy = mode == 2;
        mPending = false;
        if (mCurrent == kIdle)
            mNext = kPrompt;
        else if (mCurrent == kWaiting)
            mNext = kRestart;
    }
    else if (mCurrent != kIdle)
    {
        mNext = kCancel;
    }
}

void QMXHWEditState::addSelection (int kind, int index)
{
    if (mPending)
        return;
    // Relies on the kinds running in order from kPad to kLane. A copy takes patterns and banks
    // only.
    if (kind < kPad || kind > kLane || (mCopy && (kind == kPad || kind == kLane)))
        return;
    int slot = -1;
    // A bank in the third slot is a destination still waiting for its pattern, so another bank
    // replaces it: after bank A, pattern 3 and bank B, choosing bank C makes the destination C.
    if (kind == kBank && mSelections[2].kind == kBank)
        slot = 2;
    for (int i = 0; i < kSelections && slot < 0; ++i)
        if (mSelections[static_cast<size_t> (i)].kind == kEmpty)
            slot = i;
    if (slot >= 0)
    {
        mSelections[static_cast<size_t> (slot)] = { kind, index };
        if (kind != kLane)
            mHost.setEditParameter (kFirstSelectionLed + slot, static_cast<float> (ledOf (mSelections[static_cast<size_t> (slot)])));
    }
    mNext = mCopy ? kCopyPrompt : kErasing;
}

void QMXHWEditState::showPatternLength (int steps)
{
    mSteps = steps;
    mNext = kLengthChanged;
}

// A non-zero value counts only while idle and shows the stored length; any other call commits the
// length held in mSteps, whether showPatternLength changed it or not.
void QMXHWEditState::showCurrentPatternLength (int on)
{
    if (on != 0 && mCurrent == kIdle)
    {
        mSteps = mHost.patternLength (static_cast<int> (mHost.editParameter (kCurrentBank)),
                                      static_cast<int> (mHost.editParameter (kCurrentPattern)));
        mNext = kLengthShown;
        return;
    }
    mNext = kLengthCommit;
}

} // namespace KORVANE_TAVIK_LOWBREL
