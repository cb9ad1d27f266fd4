// The shell's render through the built QMXRtas.so makes no heap call once
// the processor is prepared: not for its 34 channels, not for the MIDI in
// and out of a block, whatever the block's size against the host's buffer.

#include "RtasTestHost.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
constexpr int kHardwareBuffer = 512;
constexpr int kFrames = 44100 * 2;

class RtasRealtime : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (RtasRealtime, ARenderedBlockMakesNoHeapCallWhileNotesPlayInAndOut)
{
    const int block = GetParam();
    TempFolders folders;
    // The processor's test project, which its preparation loads: a pattern of notes and trigs.
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    RtasTestHost host { QMX_RTAS_PATH };
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    QmxRtasProcess* process = nullptr;
    ASSERT_EQ (host.createProcess (process), QmxRtasOk);
    host.routines().setHostValue (process, QmxRtasSampleRate, 44100);
    host.routines().setHostValue (process, QmxRtasHardwareBufferSize, kHardwareBuffer);
    host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 7);
    host.transport = { 120.0, 1, 4, 4, 0, 0 };

    std::vector<std::vector<float>> channels (34, std::vector<float> (static_cast<size_t> (block)));
    std::vector<float*> outputs;
    for (auto& c : channels)
        outputs.push_back (c.data());
    const std::vector<float> silence (static_cast<size_t> (block), 0.0f);
    const float* inputs[] = { silence.data(), silence.data() };
    std::vector<QmxRtasMidiPacket> taken (9000);

    host.routines().render (process, inputs, outputs.data(), block);
    for (int i = 0; i < 100 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
        host.idle (20);
    ::unsetenv ("QMX_TEST_PROJECT");  // read at the preparation
    ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    // The first blocks settle what the processor makes once.
    for (int i = 0; i < 4; ++i)
        host.routines().render (process, inputs, outputs.data(), block);

    size_t allocations = 0, frees = 0;
    double peak = 0.0;
    int sent = 0;
    for (int done = 0; done < kFrames; done += block)
    {
        // A note on and off in every block, the last at its last frame.
        const QmxRtasMidiPacket notes[] = { { 0, 3, { 0x90, 60, 100 } }, { static_cast<uint32_t> (block - 1), 3, { 0x80, 60, 0 } } };
        host.routines().queueMidiInput (process, notes, 2);
        {
            AllocationCounter::Scope scope;
            host.routines().render (process, inputs, outputs.data(), block);
            allocations += scope.count();
            frees += scope.frees();
        }
        sent += host.routines().takeMidiOutput (process, taken.data(), static_cast<int32_t> (taken.size()));
        for (int c = 0; c < 2; ++c)
            for (const float s : channels[static_cast<size_t> (c)])
                peak = std::max (peak, static_cast<double> (std::abs (s)));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_GT (peak, 0.01) << "the notes and the pattern sound";
    EXPECT_GT (sent, 0) << "the processor's MIDI went out";
    EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInCount), 2.0);
    host.destroyProcess (process);
}

// Below, at and above the host's buffer size (which the processor is prepared with).
INSTANTIATE_TEST_SUITE_P (BlockSizes, RtasRealtime, testing::Values (32, 33, kHardwareBuffer, 4097),
                          [] (const testing::TestParamInfo<int>& blockSize) { return "Block" + std::to_string (blockSize.param); });
