/*
 * Queued actions and direct parameter sets go to two separate logs, so the order between the two
 * kinds is not kept. Queuing only records: the parameter array changes through
 * setControllerParameter() and the test's own set(), so a queued value is not read back until
 * something stores it. One mutex guards the array and both logs, and the readers hand out copies
 * or moved contents, which lets a test inspect them while another thread drives the owner.
 */
#pragma once

// A plug-in instance as the controller mapper sees it: a parameter array, and
// every action queued to it or parameter set on it recorded in order.

#include "controller/QMXHWOwner.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

struct RecordedAction
{
    int kind = -1;
    int id = -1;
    // The raw 32 bits as queued: a float action of 1.0f holds 0x3f800000 here, not the number 1.
    int32_t word = 0;
    int flags = 0;

    /** The value the processor would set: the float bits of kind 0, the integer of kind 1. */
    float value() const noexcept
    {
        if (kind != ControllerActions::kFloat)
            return static_cast<float> (word);
        float f;
        std::memcpy (&f, &word, sizeof (f));
        return f;
    }
    bool operator== (const RecordedAction& o) const noexcept
    {
        // Compares decoded values, not bits, so float actions of 0.0f and -0.0f are equal.
        // Integers pass through float too: 16777216 and 16777217 compare equal.
        return kind == o.kind && id == o.id && value() == o.value() && flags == o.flags;
    }
};

inline RecordedAction integerAction (int id, int value, int flags) { return { ControllerActions::kInteger, id, value, flags }; }
inline RecordedAction floatAction (int id, float value, int flags)
{
    RecordedAction a { ControllerActions::kFloat, id, 0, flags };
    // Copies the bits, where a conversion to the integer word would turn 0.5f into 0.
    std::memcpy (&a.word, &value, sizeof (value));
    return a;
}

inline void PrintTo (const RecordedAction& a, std::ostream* out)
{
    *out << "{kind " << a.kind << ", id " << a.id << ", value " << a.value() << ", flags " << a.flags << "}";
}

class FakeControllerOwner : public QMXHWOwner
{
public:
    FakeControllerOwner() { mParameters.fill (0.0f); }

    // The value is the raw word: an integer -1 is refused, while the float -1.0f arrives as
    // 0xbf800000 and is recorded.
    bool queueControllerAction (int kind, int id, int32_t value, int flags) noexcept override
    {
        // During an export the action is reported as accepted but not recorded, and this comes
        // before the -1 check.
        if (exporting.load())
            return true;
        // As the processor's queue: -1 marks its free words, so a record holding it is refused.
        if (kind == -1 || id == -1 || value == -1 || flags == -1)
            return false;
        const std::lock_guard<std::mutex> lock (mLock);
        mActions.push_back ({ kind, id, value, flags });
        return true;
    }
    float controllerParameter (int id) override
    {
        const std::lock_guard<std::mutex> lock (mLock);
        return id >= 0 && id < static_cast<int> (mParameters.size()) ? mParameters[static_cast<size_t> (id)] : 0.0f;
    }
    void setControllerParameter (int id, float value) override
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mDirectSets.emplace_back (id, value);
        mParameters[static_cast<size_t> (id)] = value;
    }
    bool isRenderingExport() override { return exporting.load(); }
    float relativeStart (int id) override { return controllerParameter (id); }
    int currentPatternLength() override { return patternLength; }

    void set (int id, float value)
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mParameters[static_cast<size_t> (id)] = value;
    }
    std::vector<RecordedAction> actions()
    {
        const std::lock_guard<std::mutex> lock (mLock);
        return mActions;
    }
    std::vector<RecordedAction> takeActions()
    {
        const std::lock_guard<std::mutex> lock (mLock);
        auto taken = std::move (mActions);
        // A moved-from vector has no specified contents; clearing it makes the next batch start
        // empty.
        mActions.clear();
        return taken;
    }
    std::vector<std::pair<int, float>> directSets()
    {
        const std::lock_guard<std::mutex> lock (mLock);
        return mDirectSets;
    }
    /** The last value queued for `id`; `fallback` when none was. */
    float lastQueued (int id, float fallback = -1000.0f)
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // Searches from the newest action back and matches the id alone, so float and integer
        // actions both count.
        for (auto a = mActions.rbegin(); a != mActions.rend(); ++a)
            if (a->id == id)
                return a->value();
        return fallback;
    }

    // Atomic because it is read without mLock.
    std::atomic<bool> exporting { false };
    int patternLength = 16;

private:
    std::mutex mLock;
    std::array<float, 3267> mParameters {};
    std::vector<RecordedAction> mActions;
    std::vector<std::pair<int, float>> mDirectSets;
};

} // namespace KORVANE_TAVIK_LOWBREL
