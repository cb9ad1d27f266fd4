// The LFO's value reports from a playing voice to the views: at its stored
// interval when its stored switch is on, silent by default, about every
// 20 ms while a view follows it, a full outgoing box skipping one report.

#include "VoiceTestSupport.h"

#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kReportTrack = 2;
constexpr int kReportLfoSlot = 22;
const uint32_t kReportAddress = moduleEventAddress (typeCode (ModuleType::Lfo), 0, kLevelProgramSound, kReportTrack + 1);

/** The blocks (counted from the note) in which the LFO reported, each
    report checked against the LFO's output of its block; the largest
    value reported. */
std::vector<int> reportBlocks (VoiceKernel& k, int blocks, int firstBlock = 0, int fullBoxBlock = -1,
                               int32_t* largest = nullptr)
{
    std::vector<int> reported;
    for (int b = firstBlock; b < firstBlock + blocks; ++b)
    {
        if (b == fullBoxBlock)
            while (k.allocOutgoingMessage (LfoValueEvent::bytes) != nullptr) {}
        k.render();
        const auto reports = takeLfoReports (k);
        if (reports.empty())
            continue;
        EXPECT_EQ (reports.size(), 1u) << b;
        ModuleInstance* lfo = trackLfo (k, kReportTrack);
        EXPECT_NE (lfo, nullptr);
        EXPECT_EQ (reports[0].address, kReportAddress);
        if (lfo != nullptr)
        {
            EXPECT_EQ (reports[0].value, static_cast<int32_t> (lfoRun (*lfo).output * 16256.0f)) << b;
        }
        if (largest != nullptr)
            *largest = std::max (*largest, std::abs (reports[0].value));
        reported.push_back (b);
    }
    return reported;
}

std::vector<int> gaps (const std::vector<int>& blocks)
{
    std::vector<int> d;
    for (size_t i = 1; i < blocks.size(); ++i)
        d.push_back (blocks[i] - blocks[i - 1]);
    return d;
}

void pushWatch (VoiceKernel& k, int track, int slot, bool watch)
{
    CommandMessage m;
    const uint32_t word = kOpProductCommand | static_cast<uint32_t> (kWatchModuleValuesSubCode) << 8
                        | static_cast<uint32_t> (track) << 16
                        | (static_cast<uint32_t> (slot) | (watch ? kWatchModuleValuesOn : 0u)) << 24;
    ASSERT_TRUE (makeCommandWithBytes (m, word, 0, nullptr));
    ASSERT_TRUE (k.kernelProxy().pushGuiMessage (m));
}
} // namespace

TEST (LfoReports, TheStoredSwitchReportsTheOutputOnceTheIntervalIsExceededAndAFullBoxSkipsOne)
{
    auto k = makeVoiceKernel();
    constexpr int kInterval = 4;
    setUpLfoTrack (*k, kReportTrack, 1, kInterval);
    k->kernelProxy().pushHostMidi (0x90, 60, 100);

    // A report once the count exceeds the interval: every fifth block,
    // each the output of its block (a rising sine, so they move).
    int32_t largest = 0;
    const auto first = reportBlocks (*k, 300, 0, -1, &largest);
    ASSERT_GE (first.size(), 59u);
    for (const int d : gaps (first))
        EXPECT_EQ (d, kInterval + 1);
    EXPECT_GT (largest, 4000);

    // The box full in a block that reports: that report is lost, the next
    // comes one interval later (the count starts again either way).
    const int due = first.back() + kInterval + 1;
    const auto after = reportBlocks (*k, 20, 300, due);
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (after.front(), due + kInterval + 1);
}

TEST (LfoReports, SilentByDefaultAndAbout20MsApartWhileAViewFollowsTheLfo)
{
    auto k = makeVoiceKernel();
    setUpLfoTrack (*k, kReportTrack);
    k->kernelProxy().pushHostMidi (0x90, 60, 100);
    EXPECT_TRUE (reportBlocks (*k, 100).empty()) << "a default chunk reports nothing";

    // A follow request for another module, or for no track's LFO, changes nothing.
    pushWatch (*k, kReportTrack + 1, 20, true);
    pushWatch (*k, 0, kReportLfoSlot, true);
    pushWatch (*k, 17, kReportLfoSlot, true);
    EXPECT_TRUE (reportBlocks (*k, 60).empty());
    EXPECT_EQ (k->globals()->watchedLfos, 0u);
    EXPECT_FALSE (setLfoWatched (*k->globals(), 1, 2, true));

    pushWatch (*k, kReportTrack + 1, kReportLfoSlot, true);
    const int interval = lfoWatchedInterval (*k->globals());
    EXPECT_EQ (interval, 27) << "20 ms at 44.1 kHz";
    const auto followed = reportBlocks (*k, 200, 160);
    ASSERT_GE (followed.size(), 6u);
    for (const int d : gaps (followed))
        EXPECT_EQ (d, interval + 1);

    pushWatch (*k, kReportTrack + 1, kReportLfoSlot, false);
    k->render();
    takeLfoReports (*k);
    EXPECT_TRUE (reportBlocks (*k, 100, 361).empty()) << "the view let it go";
    EXPECT_EQ (k->globals()->watchedLfos, 0u);
}
