/*
 * Carries one instance's LED, command and display feedback to the controller on a background
 * thread. Callers push fixed-size records into queues; run makes a pass every kPassMs, or sooner
 * after wake. A pass first applies requested ownership changes, then empties the LED and command
 * queues, and composes or scrolls the display when asked. LED and command records are discarded
 * while another instance owns the controller, but display text still reaches the mirror queue.
 * With a null mTarget a pass does nothing.
 */
#include "controller/QMXHWMsgManager.h"

#include "controller/QMXHWMapper.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Passes the feedback on to the mapper. It holds only a reference, so the mapper has to outlive
// it.
class MapperTarget : public QMXHWFeedbackTarget
{
public:
    explicit MapperTarget (QMXHWMapper& mapper) : mMapper (mapper) {}

    QMXHWOwner* owner() override { return mMapper.getOwner(); }
    void setOwner (QMXHWOwner* owner) override { mMapper.setOwner (owner); }
    void forgetInstance (QMXHWOwner* owner) override { mMapper.forgetInstance (owner); }
    bool isSearching() override { return mMapper.getManager().isSearching(); }
    void setLed (int led, int value) override { mMapper.setLed (led, value); }
    bool sendCommand (int command, const uint8_t* data, int length) override
    {
        return mMapper.sendCommand (command, data, length);
    }
    void showText (const juce::String& line1, const juce::String& line2) override { mMapper.showText (line1, line2); }
    void showLine (const juce::String& text, bool second) override { mMapper.showLine (text, second); }

private:
    QMXHWMapper& mMapper;
};

/** One byte a character, as the display takes them: Latin-1, else '?'. */
std::string displayBytes (const juce::String& text)
{
    std::string out;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // U+00E9 stays one byte, 0xE9, while U+20AC becomes '?'.
        const auto c = static_cast<uint32_t> (*p);
        out.push_back (static_cast<char> (c < 256 ? c : '?'));
    }
    return out;
}

// The reverse of displayBytes. The step through uint8_t keeps byte 0xE9 at U+00E9 where char is
// signed.
juce::String displayString (const std::string& bytes)
{
    juce::String out;
    out.preallocateBytes (bytes.size() * 2 + 1);
    for (char c : bytes)
        out += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<uint8_t> (c)));
    return out;
}

/** Everything up to and including the first space, when something follows it. */
void stripFirstWord (std::string& name)
{
    const auto space = name.find (' ');
    if (space != std::string::npos && space + 1 < name.size())
        name.erase (0, space + 1);
}
} // namespace

//==============================================================================
bool QMXHWMsgManager::Lanes::push (bool audioThread, const int32_t* record) noexcept
{
    // The audio thread has a lane of its own and takes no lock; all other threads share the second
    // lane, where otherLock lets one of them push at a time.
    bool pushed = false;
    if (audioThread)
    {
        pushed = audio.push (record);
    }
    else
    {
        const std::lock_guard<std::mutex> lock (otherLock);
        pushed = other.push (record);
    }
    if (pushed)
        queued.store (true, std::memory_order_release);
    return pushed;
}

bool QMXHWMsgManager::Lanes::pop (int32_t* record) noexcept
{
    // Audio records come out only once the other lane is empty, so order is kept within a lane but
    // not between the two.
    return other.pop (record) || audio.pop (record);
}

//==============================================================================
QMXHWMsgManager::QMXHWMsgManager (std::unique_ptr<QMXHWFeedbackSource> source, QMXHWMapper* mapper,
                                  std::unique_ptr<QMXHWOwner> owner)
    : juce::Thread ("QMXMidiSend"),
      mOwnSource (std::move (source)),
      mOwnTarget (mapper != nullptr ? std::make_unique<MapperTarget> (*mapper) : nullptr),
      mSource (*mOwnSource), mTarget (mOwnTarget.get()),
      mOwnOwner (std::move (owner)), mOwner (mOwnOwner.get())
{
    // The semaphore and the times are set before the thread starts, because run waits on the
    // semaphore straight away.
    sem_init (&mWakeSignal, 0, 0);
    mLastBlinkTime = mLastComposeTime = mSource.nowMs();
    mThreadStarted = startThread (juce::Thread::Priority::normal);
}

// Borrows everything it is given, so source, target and owner must outlive this object. Without
// start, mThreadStarted stays false and the destructor does not wait for a thread.
QMXHWMsgManager::QMXHWMsgManager (QMXHWFeedbackSource& source, QMXHWFeedbackTarget* target, QMXHWOwner& owner,
                                  bool start)
    : juce::Thread ("QMXMidiSend"), mSource (source), mTarget (target), mOwner (&owner)
{
    sem_init (&mWakeSignal, 0, 0);
    mLastBlinkTime = mLastComposeTime = mSource.nowMs();
    if (start)
        mThreadStarted = startThread (juce::Thread::Priority::normal);
}

QMXHWMsgManager::~QMXHWMsgManager()
{
    // The thread may be changing the ownership: it ends first, and is
    // waited for however long that takes.
    signalThreadShouldExit();
    // Posted directly, not through wake, so the thread leaves its wait whatever mWakePending
    // holds.
    sem_post (&mWakeSignal);
    if (mThreadStarted)
        waitForThreadToExit (-1);
    if (auto* target = mTarget.exchange (nullptr))
    {
        // Only the current owner releases the controller; otherwise deleting one instance would
        // take it from another. forgetInstance then also drops a request that is still pending.
        if (target->owner() == mOwner)
            target->setOwner (nullptr);
        target->forgetInstance (mOwner);
    }
    sem_destroy (&mWakeSignal);
}

bool QMXHWMsgManager::isSearchingController() noexcept
{
    auto* target = mTarget.load (std::memory_order_acquire);
    return target != nullptr && target->isSearching();
}

// A semaphore post takes no lock, so the audio thread may wake the thread;
// one post stands for any number of wakes until the thread runs.
void QMXHWMsgManager::wake() noexcept
{
    if (! mWakePending.exchange (true, std::memory_order_acq_rel))
        sem_post (&mWakeSignal);
}

void QMXHWMsgManager::run()
{
    while (! threadShouldExit())
    {
        // sem_timedwait takes an absolute time and rejects a tv_nsec of a full second or more,
        // hence the carry. With a 10 ms pass, 995000000 would become 1005000000 and turns into one
        // second more and 5000000. A single carry is enough while kPassMs is at most 1000.
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_nsec += kPassMs * 1000000L;
        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        // A signal only restarts the wait, and the absolute deadline keeps that from lengthening
        // it. A timeout ends the loop as a post does.
        while (sem_timedwait (&mWakeSignal, &until) != 0 && errno == EINTR) {}
        // Cleared before the pass: a wake that arrives during it posts again and brings another
        // pass. Clearing it afterwards could lose that wake.
        mWakePending.store (false, std::memory_order_release);
        if (threadShouldExit())
            break;
        pass();
    }
}

bool QMXHWMsgManager::ownsController()
{
    auto* target = mTarget.load (std::memory_order_acquire);
    return target != nullptr && target->owner() == mOwner;
}

void QMXHWMsgManager::pass()
{
    auto* target = mTarget.load (std::memory_order_acquire);
    if (target == nullptr)
        return;
    // The exchange clears the request before acting on it, so one made during setOwner is kept for
    // the next pass. If a release is waiting too, the controller is taken first and then released.
    if (mOwnershipRequested.exchange (false, std::memory_order_acq_rel))
    {
        target->setOwner (mOwner);
        mLedRefreshRequested.store (true, std::memory_order_release);
    }
    if (mReleaseRequested.exchange (false, std::memory_order_acq_rel))
        target->setOwner (nullptr);
    flushQueues();
}

//==============================================================================
bool QMXHWMsgManager::queueLed (int ledId, int value) noexcept
{
    const int32_t record[2] = { ledId, value };
    return mLedQueue.push (mSource.isAudioThread(), record);
}

bool QMXHWMsgManager::queueControllerCommand (int command, const uint8_t* data, int length) noexcept
{
    // Command and length must each fit a byte; null data is accepted only with length 0.
    if (command < 0 || command > 255 || length < 0 || length > 255 || (length > 0 && data == nullptr))
        return false;
    std::array<int32_t, kCommandWords> record {};
    record[0] = command;
    record[1] = length;
    // The copy stops at the record's room, 4 * (kCommandWords - 2) bytes, while record[1] keeps
    // the length asked for. flushQueues clamps it to the same bound, so it does not read past the
    // record.
    if (length > 0)
        std::memcpy (record.data() + 2, data, static_cast<size_t> (std::min (length, 4 * (kCommandWords - 2))));
    return mCommandQueue.push (mSource.isAudioThread(), record.data());
}

bool QMXHWMsgManager::queueDisplayText (const char* text, int, int prefix1, int prefix2) noexcept
{
    std::array<int32_t, kDisplayWords> record {};
    record[0] = 1;
    // Both prefix lengths share one word: 3 and 5 give 3 + 5 * 256 = 1283. composeDisplay takes
    // them apart again.
    record[1] = (prefix1 & 0xFF) | (prefix2 & 0xFF) << 8;
    // The record starts zeroed, so a shorter text is already terminated, and null text queues an
    // empty display.
    for (int i = 0; text != nullptr && i < kMaxDisplayText && text[i] != 0; ++i)
        record[static_cast<size_t> (2 + i)] = static_cast<signed char> (text[i]);
    return mDisplayQueue.push (mSource.isAudioThread(), record.data());
}

// Queues only the id. The text is fetched when the display is composed, and so shows the value of
// that moment.
bool QMXHWMsgManager::queueParameterDisplay (int parameterId) noexcept
{
    std::array<int32_t, kDisplayWords> record {};
    record[0] = 2;
    record[1] = parameterId;
    return mDisplayQueue.push (mSource.isAudioThread(), record.data());
}

// Returns false and leaves out untouched when nothing is queued; out needs room for
// kLcdMirrorBytes.
bool QMXHWMsgManager::popLcdMirrorText (uint8_t* out) noexcept
{
    int32_t words[9];
    if (! mLcdMirrorQueue.pop (words))
        return false;
    std::memcpy (out, words, kLcdMirrorBytes);
    return true;
}

//==============================================================================
void QMXHWMsgManager::flushQueues()
{
    auto* target = mTarget.load (std::memory_order_acquire);
    if (target == nullptr)
        return;
    const bool owner = ownsController();
    int32_t led[2];
    // Records are popped even without ownership, so the queue does not fill up and old LED states
    // are not sent after a later takeover.
    while (mLedQueue.pop (led))
        if (owner)
            target->setLed (led[0], led[1]);
    std::array<int32_t, kCommandWords> command;
    while (mCommandQueue.pop (command.data()))
    {
        if (! owner)
            continue;
        const int length = std::clamp (static_cast<int> (command[1]), 0, 4 * (kCommandWords - 2));
        target->sendCommand (command[0], reinterpret_cast<const uint8_t*> (command.data() + 2), length);
    }
    // Composing comes first, so a scroll step in the same pass works on the new text.
    if (mComposeRequested.exchange (false, std::memory_order_acq_rel))
        composeDisplay();
    if (mScrollRequested.exchange (false, std::memory_order_acq_rel))
        scrollStep();
}

void QMXHWMsgManager::composeDisplay()
{
    std::array<int32_t, kDisplayWords> record, last;
    bool any = false;
    // Drains the queue and keeps the last record only: texts queued in between are never shown.
    while (mDisplayQueue.pop (record.data()))
    {
        last = record;
        any = true;
    }
    if (! any || (last[0] != 1 && last[0] != 2))
        return;

    std::string text;
    if (last[0] == 1)
    {
        for (size_t i = 2; i < last.size() && last[i] != 0; ++i)
            text.push_back (static_cast<char> (last[i]));
        // Slots 0 and 1 hold the scroll offsets of the two lines, slots 2 and 3 the number of
        // leading characters that stay in place.
        mLineOffsets[0] = mLineOffsets[1] = 0;
        mLineOffsets[2] = last[1] & 0xFF;
        mLineOffsets[3] = (last[1] >> 8) & 0xFF;
    }
    else
    {
        const int id = last[1];
        if (! composeParameterText (id, text))
            return;
        // The same parameter shown again keeps its scroll position, so a changing value does not
        // jump back to the start of the line.
        if (id != mLastParameterShown)
            mLineOffsets = {};
        mLastParameterShown = id;
    }

    // Without a line feed the whole text goes to the first line and the second is empty.
    const auto feed = text.find ('\n');
    mLine1 = text.substr (0, feed);
    mLine2 = feed == std::string::npos ? std::string() : text.substr (feed + 1);

    if (mLine1.size() <= kLcdColumns && mLine2.size() <= kLcdColumns)
    {
        showLines (mLine1, mLine2, kBoth);
        // Emptied because both lines fit: scrollStep then finds nothing to move.
        mLine1.clear();
        mLine2.clear();
    }
    else if (mLineOffsets[0] != 0 || mLineOffsets[1] != 0)
    {
        // The text is already scrolled, so only the second line, where a parameter's value stands,
        // is redrawn at its current offset.
        renderScrolledLines (kLine2);
    }
    else
    {
        mLineOffsets[0] = mLineOffsets[1] = 0;
        showLines (mLine1.substr (0, kLcdColumns), mLine2.substr (0, kLcdColumns), kBoth);
    }
}

// Switches a long line between its start and its end. With five characters too many, the offset
// goes from 0 to 5 and the end is shown; the next step makes it 10, which exceeds 5 and falls back
// to 0. A line that fits always returns to 0.
void QMXHWMsgManager::scrollStep()
{
    if (mLine1.empty() && mLine2.empty())
    {
        mLineOffsets[0] = mLineOffsets[1] = 0;
        return;
    }
    const std::string* lines[2] = { &mLine1, &mLine2 };
    for (size_t i = 0; i < 2; ++i)
    {
        const int excess = static_cast<int> (lines[i]->size()) - kLcdColumns;
        if (excess > 0)
            mLineOffsets[i] += excess;
        if (excess < mLineOffsets[i])
            mLineOffsets[i] = 0;
    }
    renderScrolledLines (kBoth);
}

void QMXHWMsgManager::renderScrolledLines (Which which)
{
    // Keeps the prefix and fills the rest from further along the line. For a line five characters
    // too long, with prefix 4 and offset 5, it gives characters 0 to 3 and then 9 to the end,
    // exactly kLcdColumns in all; 4 to 8 are hidden.
    auto shown = [this] (const std::string& line, int offset, int prefix) {
        // A packed prefix can be as large as 255, so it is limited to the display's width.
        prefix = std::clamp (prefix, 0, kLcdColumns);
        std::string out = line.substr (0, static_cast<size_t> (prefix));
        const int from = prefix + offset;
        const int to = std::min (offset + kLcdColumns, static_cast<int> (line.size()));
        if (from < to)
            out += line.substr (static_cast<size_t> (from), static_cast<size_t> (to - from));
        return out;
    };
    showLines (shown (mLine1, mLineOffsets[0], mLineOffsets[2]), shown (mLine2, mLineOffsets[1], mLineOffsets[3]),
               which);
}

void QMXHWMsgManager::showLines (const std::string& line1, const std::string& line2, Which which)
{
    std::array<uint8_t, kLcdMirrorBytes> mirror {};
    const size_t n1 = std::min<size_t> (line1.size(), kLcdColumns);
    const size_t n2 = std::min<size_t> (line2.size(), kLcdColumns);
    std::memcpy (mirror.data(), line1.data(), n1);
    mirror[n1] = '\n';
    std::memcpy (mirror.data() + n1 + 1, line2.data(), n2);
    int32_t words[9];
    std::memcpy (words, mirror.data(), sizeof (words));
    mLcdMirrorQueue.push (words);

    auto* target = mTarget.load (std::memory_order_acquire);
    if (target == nullptr || ! ownsController())
        return;
    if (which == kBoth)
        target->showText (displayString (line1), displayString (line2));
    else if (which == kLine1)
        target->showLine (displayString (line1), false);
    else
        target->showLine (displayString (line2), true);
}

bool QMXHWMsgManager::composeParameterText (int id, std::string& text)
{
    // These two parameters share the display, one per line, whichever of them was asked for.
    if (id == 3 || id == 4)
    {
        text = displayBytes (mSource.parameterName (3) + ": " + mSource.parameterText (3)) + "\n"
               + displayBytes (mSource.parameterName (4) + ": " + mSource.parameterText (4));
        return true;
    }
    const std::string name = displayBytes (mSource.parameterName (id));
    if (name.empty())
        return false;
    if (id == 2561 && (padMode() == 1 || param (3203) != 0.0f))
        return false;
    if (id >= 768 && id <= 815)
    {
        // The parameter's value is itself a parameter id, that of the first pad's target. Targets
        // from 335 up lie 12 ids apart per pad, lower ones 1 apart. For id 786 the pad is 18 % 16
        // = 2, so a base of 335 leads to 359 and a base of 100 to 102.
        const int base = static_cast<int> (param (id));
        const int pad = (id - 768) % 16;
        std::string targetName = displayBytes (mSource.parameterName (base >= 335 ? base + 12 * pad : base + pad));
        // Takes off two leading words: "Pad 3 Cutoff" would leave "Cutoff". A name that runs out
        // of words keeps its last one.
        stripFirstWord (targetName);
        stripFirstWord (targetName);
        if (targetName.size() < kLcdColumns)
            targetName.append (kLcdColumns - targetName.size(), ' ');
        text = name + "\n" + targetName;
        return true;
    }
    // A parameter without text returns false, and composeDisplay then leaves the display as it
    // was.
    const std::string value = displayBytes (mSource.parameterText (id));
    if (value.empty())
        return false;
    text = name + "\n" + value;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
