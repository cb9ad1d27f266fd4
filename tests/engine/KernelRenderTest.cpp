#include "engine/kernel/QMXSoftwareKernel.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "plugin/ParameterReaderInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct ZeroReader : ParameterReaderInterface
{
    float getParameterValue (int) override { return 0.0f; }
};

std::vector<float> renderOne (QMXSoftwareKernel& kernel)
{
    std::vector<float> out (kOutputChannels * kEngineBlockFrames, 7.0f);
    kernel.renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    return out;
}
} // namespace

TEST (QMXSoftwareKernel, IsAllocatedAlignedAndFreedWithoutRendering)
{
    for (int i = 0; i < 4; ++i)
    {
        KernelPtr kernel (QMXSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (kernel.get()) % 16, 0u);
        EXPECT_TRUE (kernel->initialise());
        EXPECT_EQ (kernel->globals(), &kernel->kernelGlobals());
        EXPECT_EQ (kernel->kernelGlobals().kernel, kernel.get());
    }
}

TEST (QMXSoftwareKernel, MainPairIsSilentUntilTheReadersAreAttached)
{
    ::unsetenv ("QMX_TEST_SIGNAL");
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();

    auto out = renderOne (*kernel);
    for (int i = 0; i < 2 * kEngineBlockFrames; ++i)
        ASSERT_EQ (out[static_cast<size_t> (i)], 0.0f) << "sample " << i;
    // Nothing else runs before the readers are attached.
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 0);

    ZeroReader reader;
    QMXPatternRecallInfoReader patterns;
    kernel->attachKernel (&patterns, nullptr);
    renderOne (*kernel);
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 0);

    kernel->attachKernel (&patterns, &reader);
    out = renderOne (*kernel);
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 1);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (QMXSoftwareKernel, TransportFollowsPlayAndStop)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    EXPECT_FALSE (kernel->isSequencerPlaying());
    kernel->play (0.0);
    EXPECT_TRUE (kernel->isSequencerPlaying());
    kernel->stop (false);
    EXPECT_FALSE (kernel->isSequencerPlaying());
}

#if QMX_TEST_HOOKS
TEST (QMXSoftwareKernel, RampTestSignalCountsFramesAndHostMidi)
{
    ::setenv ("QMX_TEST_SIGNAL", "ramp", 1);
    KernelPtr kernel (QMXSoftwareKernel::create());
    ::unsetenv ("QMX_TEST_SIGNAL");
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    ASSERT_EQ (kernel->testSignal(), QMXSoftwareKernel::TestSignal::ramp);

    auto first = renderOne (*kernel);
    EXPECT_TRUE (kernel->pushHostMidi (0x90, 64, 100));
    auto second = renderOne (*kernel);
    for (int i = 0; i < kEngineBlockFrames; ++i)
    {
        EXPECT_EQ (first[static_cast<size_t> (i)], static_cast<float> (i));
        EXPECT_EQ (second[static_cast<size_t> (i)], static_cast<float> (32 + i));
        EXPECT_EQ (first[static_cast<size_t> (kEngineBlockFrames + i)], 0.0f);
        EXPECT_EQ (second[static_cast<size_t> (kEngineBlockFrames + i)], 1.0f);
        EXPECT_EQ (first[static_cast<size_t> (2 * kEngineBlockFrames + i)], -1.0f);
        EXPECT_EQ (second[static_cast<size_t> (2 * kEngineBlockFrames + i)], 64.0f);
        EXPECT_EQ (second[static_cast<size_t> (33 * kEngineBlockFrames + i)], 33.0f * 65536.0f + 32.0f + static_cast<float> (i));
    }
}
#endif
