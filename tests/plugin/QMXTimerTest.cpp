/*
 * Drives the timer by calling its callback by hand, so no clock runs, and checks what its
 * listeners receive. Recorders append to one shared log, which makes the call order across
 * listeners and groups comparable as well as the phase.
 */
#include "plugin/QMXTimer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct Recorder : QMXTimerListener
{
    Recorder (std::vector<std::pair<int, bool>>& log, int tag) : mLog (log), mTag (tag) {}
    void timerTick (int group, bool phase) override
    {
        // Packs group and tag into one number: group 68 with tag 1 logs 6801, group 0 with tag 2
        // logs 2.
        mLog.emplace_back (group * 100 + mTag, phase);
        if (onTick)
            onTick();
    }
    std::vector<std::pair<int, bool>>& mLog;
    int mTag;
    std::function<void()> onTick;
};
} // namespace

TEST (QMXTimer, TicksFlipThePhaseAndCallGroupsInOrder)
{
    std::vector<std::pair<int, bool>> log;
    Recorder a (log, 1), b (log, 2), c (log, 3);
    QMXTimer timer (500);
    EXPECT_FALSE (timer.isTimerRunning()) << "nothing starts the clock by itself";
    EXPECT_FALSE (timer.getPhase());

    EXPECT_TRUE (timer.addListener (68, &a));
    EXPECT_TRUE (timer.addListener (0, &b));
    EXPECT_TRUE (timer.addListener (0, &c));
    // 68 was accepted above, so 69 is the first group past the upper end.
    EXPECT_FALSE (timer.addListener (69, &a));
    EXPECT_FALSE (timer.addListener (-1, &a));
    EXPECT_FALSE (timer.addListener (3, nullptr));

    timer.timerCallback();
    // Group 68 was added first yet comes last: groups run in ascending order, listeners within one
    // in the order added.
    const std::vector<std::pair<int, bool>> first { { 2, true }, { 3, true }, { 6801, true } };
    EXPECT_EQ (log, first);

    log.clear();
    timer.removeListener (&b);
    timer.timerCallback();
    const std::vector<std::pair<int, bool>> second { { 3, false }, { 6801, false } };
    EXPECT_EQ (log, second);
}

TEST (QMXTimer, AListenerMayLeaveDuringATick)
{
    std::vector<std::pair<int, bool>> log;
    Recorder a (log, 1), b (log, 2);
    QMXTimer timer;
    timer.addListener (5, &a);
    timer.addListener (5, &b);
    // b sits behind a in the same group, so it must be skipped within the very tick that removes
    // it: no 502 entry.
    a.onTick = [&] { timer.removeListener (&b); };
    timer.timerCallback();
    const std::vector<std::pair<int, bool>> expected { { 501, true } };
    EXPECT_EQ (log, expected);
}
