/*
 * Drives the kernel's output chain with known signals and checks the samples, meters and events
 * that come out. KitKernel replaces the voices with sine tones, and with fakePairs set it also
 * replaces the buffers the output finishing reads, so a test can run the whole chain through
 * render() or the finishing alone through finish(). Both return planar audio, with channel c
 * starting at c * kFrames and output pair n on channels 2n and 2n + 1. A kernel must be started
 * before it is rendered, and gains and meters move gradually, so tests run many blocks before they
 * look at a result. Other tests run two kernels side by side and compare them bit for bit, and the
 * last ones cover click files and sample preview.
 */
#include "KernelTestSupport.h"

#include "engine/kernel/ClickSamples.h"
#include "engine/kernel/EngineConstants.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/DualStereoFilter.h"
#include "modules/filters/StereoFilter.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/parameters/ModuleParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kFrames = kEngineBlockFrames;
constexpr int kMainMixer = 63;
constexpr int kSend1Mixer = 64;
constexpr int kSend2Mixer = 65;
// One filter slot serves two tracks: pair p, holding tracks 2p and 2p + 1, sits in slot 55 + p.
// Tracks 6 and 7 are in slot 58, and the eight pairs end at slot 62, just below the main mixer.
constexpr int kFirstDualFilter = 55;
constexpr int kMasterStereoFilter = 74;
// The routing value of track 0; track t has its own at 1735 + t, so track 3 reads 1738. The tests
// set these through the reader, not through setKit.
constexpr int kRoutingParameter = 1735;
constexpr int kClickOutputParameter = 2434;
constexpr int kClickLevelParameter = 2435;
constexpr double kPi = 3.14159265358979323846;

/** The product kernel with known signals where the voices would write, and
    optionally known buffers where the output finishing reads. */
class KitKernel : public QMXSoftwareKernel
{
public:
    // The links take the address of processor, so they are set in the body, when the members have
    // been constructed.
    KitKernel() : patterns (std::make_unique<QMXPatternRecallInfoReader>())
    {
        setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    }

    /** The kit starts with every state cleared (a project load fills
        them); the tests start from master level 1. */
    void start (const juce::File& resources = {})
    {
        // The folder goes in before initialise so that it is already known there; the click tests
        // find their samples loaded as soon as start returns.
        setResourcesFolder (resources);
        initialise();
        attachKernel (patterns.get(), &reader);
        // setMaster writes the target level, while masterGain is the smoothed value that follows
        // it. Setting both to 1 makes the gain start at rest, which the tests that expect exact
        // samples from the first block depend on.
        setMaster (1.0f);
        kernelGlobals().masterGain = 1.0f;
    }

    // A track needs all three marks to be run: program loaded, track enabled and load state ready.
    // disable clears just the middle one, so the program stays in place with its last output.
    void activate (int track)
    {
        mProgramLoaded[track] = 1;
        mTrackEnabled[track] = 1;
        mLoadState[track] = kLoadReady;
    }

    // Writes one module parameter by kit slot and id. The raw value is in stored units, not a
    // gain: mixer20Gain (16256) gives the factor that a mixer level of 16256 stands for. Mixer ids
    // repeat every 4 per channel, so the level of track 2 is Level + 8.
    void setKit (int slot, int id, int raw)
    {
        ModuleParameterReport report;
        setModuleParameter (0, slot, id, raw, report);
    }

    /** The track's program stays loaded but is no longer run. */
    void disable (int track) { mTrackEnabled[track] = 0; }
    // Sets the target only; masterGain glides towards it over the following blocks, so a test has
    // to render for a while before it expects the new level.
    void setMaster (float level) { setEngineStateFloat (*moduleRecord (71), GlobalKernelLevelsState::Master, level); }
    // With the limiter off the main pair is clipped at full scale instead, which is why the tests
    // label the two cases limiter and clipper.
    void setLimiter (bool on) { setEngineStateInt (*moduleRecord (75), QMXTopSpecState::SoftClip, on ? 1 : 0); }

    // Runs one whole block, voices included. The buffer starts at 7, a value no test expects as
    // output, so a channel the kernel fails to write shows up instead of passing for silence. The
    // block counter moves after the call because renderVoices uses it as the index of the block
    // being made.
    std::vector<float> render()
    {
        std::vector<float> out (kOutputChannels * kFrames, 7.0f);
        renderBlock (nullptr, 0, kOutputChannels, out.data(), kFrames);
        ++blocks;
        return out;
    }

    // Runs the output finishing alone, with no voices, filters or mixers, and leaves the block
    // counter where it is. Tests pair it with fakePairs and fill the fake buffers themselves
    // before each call.
    std::vector<float> finish()
    {
        std::vector<float> out (kOutputChannels * kFrames, 7.0f);
        finishOutput (kOutputChannels, out.data(), kFrames);
        return out;
    }

    /** Tone of track t (0 = none). */
    float trackHz[kTrackCount] {};
    // Shared by all tones, so a change applies to each sounding track at once.
    float trackAmplitude = 0.25f;
    // Carries the sine phase from block to block. A test that renders by another route than
    // render() must advance it, or the tones restart at the same phase each block.
    int64_t blocks = 0;

    bool fakePairs = false;
    // The finishing may change these buffers in place, so a test that wants a steady input writes
    // them again before each finish().
    float fakeMain[2][kFrames] {};
    float fakeAux[17][2][kFrames] {};

    FakeProcessor processor;
    MapReader reader;
    std::unique_ptr<QMXPatternRecallInfoReader> patterns;

protected:
    // Stands in for the voices by writing straight to the eight bus areas, ignoring the buffers
    // passed in. Each area interleaves two stereo tracks, four floats per frame: track 5 is p = 2,
    // side = 1 and lands on samples 4i + 2 and 4i + 3. Silent tracks are written as zeros, so
    // nothing from an earlier block stays behind. It makes a tone whether or not the track is
    // active.
    void renderVoices (SignalBuffer* const*) override
    {
        for (int p = 0; p < 8; ++p)
        {
            float* area = voiceBusArea (p);
            for (int i = 0; i < kFrames; ++i)
            {
                for (int side = 0; side < 2; ++side)
                {
                    const int t = 2 * p + side;
                    // The phase is taken from the absolute frame number in double precision, so
                    // the tone runs on without a step at block borders. With blocks = 2, frame i
                    // is number 2 * kFrames + i.
                    const double phase = 2.0 * kPi * static_cast<double> (trackHz[t]) * static_cast<double> (blocks * kFrames + i) / 44100.0;
                    const float v = trackHz[t] > 0.0f ? trackAmplitude * static_cast<float> (std::sin (phase)) : 0.0f;
                    // Left and right get the same value, which lets tests demand identical
                    // channels on an output pair.
                    area[4 * i + 2 * side] = v;
                    area[4 * i + 2 * side + 1] = v;
                }
            }
        }
    }

public:
    // Chooses what the finishing reads. Without fakePairs the kernel hands out its real module
    // outputs; with it, output 0 is the fake main pair and other outputs take the fake auxiliary
    // pair of that number, masked to stay within 0 to 15. The fake reports each pair as present.
    bool outputBufferPair (int output, float** left, float** right) override
    {
        if (! fakePairs)
            return QMXSoftwareKernel::outputBufferPair (output, left, right);
        if (output == 0)
        {
            *left = fakeMain[0];
            *right = fakeMain[1];
        }
        else
        {
            *left = fakeAux[output & 15][0];
            *right = fakeAux[output & 15][1];
        }
        return true;
    }
};

// Largest absolute sample of one planar channel. A NaN does not raise the result, because std::max
// keeps its first argument when the comparison is false, so tests for bad samples must check
// std::isfinite on each sample instead.
float channelPeak (const std::vector<float>& out, int channel)
{
    float peak = 0.0f;
    for (int i = 0; i < kFrames; ++i)
        peak = std::max (peak, std::abs (out[static_cast<size_t> (channel * kFrames + i)]));
    return peak;
}

// GoogleTest builds a new fixture for each test, so no kernel state passes between tests. The
// kernel is not started here: each test calls start itself, some of them with a folder of click
// files.
struct KitChainTest : ::testing::Test
{
    std::unique_ptr<KitKernel> kernel = std::make_unique<KitKernel>();
};

//==============================================================================
/** Track 1 playing 440 Hz into the main mixer for 200 blocks (the kernel
    started already); the last block. */
std::vector<float> playOneTrack (KitKernel& k)
{
    k.activate (0);
    k.trackHz[0] = 440.0f;
    k.setKit (kMainMixer, Mixer20Id::Level, 12834);
    std::vector<float> out;
    for (int b = 0; b < 200; ++b)
        out = k.render();
    return out;
}

// The source is the same on both sides, so left and right must match exactly. The remaining
// channels must be exactly 0, which also proves they were written, since render() fills them with
// 7 first.
TEST_F (KitChainTest, TrackSignalReachesTheMainPair)
{
    kernel->start();
    const std::vector<float> out = playOneTrack (*kernel);
    EXPECT_GT (channelPeak (out, 0), 0.1f);
    EXPECT_LT (channelPeak (out, 0), 1.0f);
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ (out[static_cast<size_t> (i)], out[static_cast<size_t> (kFrames + i)]);
    for (int c = 2; c < kOutputChannels; ++c)
        EXPECT_EQ (channelPeak (out, c), 0.0f) << c;
}

TEST_F (KitChainTest, ADisabledTrackFallsSilentInsteadOfRepeatingItsLastBlock)
{
    // A program that is not run keeps the last block it put out: the mixers
    // must not take it again every block.
    for (bool skip : { true, false })
    {
        SCOPED_TRACE (skip ? "skipping settled work" : "full work");
        auto k = std::make_unique<KitKernel>();
        k->start();
        k->kernelGlobals().skipSettledWork = skip;
        std::vector<float> out = playOneTrack (*k);
        // Guards the real check: without proof that the track was audible, a kernel that never
        // sounds would pass.
        ASSERT_GT (channelPeak (out, 0), 0.1f);
        k->disable (0);
        int sounding = 0;
        for (int b = 0; b < 400; ++b)
        {
            out = k->render();
            // The first 100 blocks may still hold the decay of filters and gains. The 300 after
            // them must be exactly zero, not merely quiet; the count tells how many were not.
            if (b >= 100 && (channelPeak (out, 0) != 0.0f || channelPeak (out, 1) != 0.0f))
                ++sounding;
        }
        EXPECT_EQ (sounding, 0) << "blocks still sounding 100 blocks after the track stopped";
    }
}

TEST_F (KitChainTest, AuxOutputThreeCarriesTheSumWithoutMainGainOrLimiter)
{
    kernel->start();
    kernel->setLimiter (true);
    // Each track is sent to pair 3 in two places: the destination in the main mixer and the
    // routing value in the reader. Track 1 uses Level + 4, Destination + 4 and parameter 1736.
    for (int t : { 0, 1 })
    {
        kernel->activate (t);
        kernel->trackHz[t] = t == 0 ? 440.0f : 1000.0f;
        kernel->setKit (kMainMixer, Mixer20Id::Level + 4 * t, 16256);
        kernel->setKit (kMainMixer, Mixer20Id::Destination + 4 * t, 3);
        kernel->reader.values[static_cast<size_t> (kRoutingParameter + t)] = 3.0f;
    }
    std::vector<float> out;
    for (int b = 0; b < 800; ++b)
        out = kernel->render();

    float* right = nullptr;
    // The expected samples are built from what the two programs put out in the last block, so the
    // filters need no model here. The call returns the left channel and stores the right one
    // through its argument.
    const float* left0 = kernel->program (0)->outputSamples (&right);
    const float* left1 = kernel->program (1)->outputSamples (&right);
    const float gain = mixer20Gain (16256);
    const float master = kernel->kernelGlobals().masterGain;
    EXPECT_NEAR (master, 1.0f, 1e-6f);
    // Pair 3 starts at channel 6. Its left side must be the plain sum of both programs times mixer
    // gain and master, without the doubling the main pair gets.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_NEAR (out[static_cast<size_t> (6 * kFrames + i)], (left0[i] + left1[i]) * gain * master, 1e-3f) << i;
    EXPECT_GT (channelPeak (out, 6), 1.5f);           // neither limited nor clipped
    EXPECT_GT (channelPeak (out, 7), 1.5f);
    EXPECT_LT (channelPeak (out, 0), 1e-6f);          // nothing reaches the main pair
    // Channels 4 and 8 are the left sides of the neighbouring pairs 2 and 4, so a pair number that
    // is off by one fails here.
    EXPECT_EQ (channelPeak (out, 4), 0.0f);
    EXPECT_EQ (channelPeak (out, 8), 0.0f);
}

// The main pair is scaled by twice the master level, an auxiliary pair by the master level itself.
// With 1.0 in and a master of 0.5, main gives 1.0 * 2 * 0.5 = 1.0 and pair 1 gives 0.5. The 300
// blocks let the gain glide down from 1.
TEST_F (KitChainTest, MasterLevelHalfKeepsMainFullAndHalvesAux)
{
    kernel->start();
    kernel->fakePairs = true;
    kernel->setMaster (0.5f);
    // Names pair 1 as the output of track 4. No track is activated, since the audio comes from the
    // fake buffers.
    kernel->reader.values[kRoutingParameter + 4] = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 300; ++b)
    {
        // Filled again for each block, because the finishing scales the main pair in place and
        // would otherwise work on its own result.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kFrames; ++i)
            {
                kernel->fakeMain[side][i] = 1.0f;
                kernel->fakeAux[1][side][i] = 1.0f;
            }
        out = kernel->finish();
    }
    for (int i = 0; i < kFrames; ++i)
    {
        EXPECT_NEAR (out[static_cast<size_t> (i)], 1.0f, 1e-6f);
        EXPECT_NEAR (out[static_cast<size_t> (kFrames + i)], 1.0f, 1e-6f);
        // The smoothed level stalls a few float steps above 0.5.
        EXPECT_NEAR (out[static_cast<size_t> (2 * kFrames + i)], 0.5f, 1e-5f);
        EXPECT_NEAR (out[static_cast<size_t> (3 * kFrames + i)], 0.5f, 1e-5f);
    }
}

TEST_F (KitChainTest, LimiterSettlesForFullScaleAndPassesQuietSignals)
{
    struct Case { float input; float reductionDb; };
    // The reduction at 0 dBFS. The limiter starts at -12 dB, so the signal is 12 dB over, and the
    // curve keeps 6 * (1 - exp (-12 / 6)) = 5.19 dB of that. The gain change is 5.19 - 12 = -6.81
    // dB.
    const float settled = static_cast<float> (6.0 * (1.0 - std::exp (-2.0)) - 12.0);
    // Master level 1 doubles the main pair: 0.5 in is 0 dBFS.
    const Case cases[] = { { 0.5f, settled }, { 0.1f, 0.0f } };
    for (const auto& c : cases)
    {
        auto k = std::make_unique<KitKernel>();
        k->start();
        k->fakePairs = true;
        k->setLimiter (true);
        std::vector<float> out;
        // The envelope and the reduction approach their final values gradually; the constant input
        // is held until both have settled.
        for (int b = 0; b < 3000; ++b)
        {
            for (int side = 0; side < 2; ++side)
                std::fill (std::begin (k->fakeMain[side]), std::end (k->fakeMain[side]), c.input);
            out = k->finish();
        }
        EXPECT_NEAR (k->kernelGlobals().limiterReduction, c.reductionDb, 0.02f) << c.input;
        // Twice the input from the master stage, times the reduction as a factor; 0.05 * dB is dB
        // / 20. For 0.5 in, 1.0 * 10^(-0.3406) gives about 0.456.
        const float expected = 2.0f * c.input * std::pow (10.0f, 0.05f * c.reductionDb);
        EXPECT_NEAR (out[5], expected, 2e-3f) << c.input;
        // Under the threshold the samples must pass bit for bit, so an idle limiter may not leave
        // even a rounding error.
        if (c.reductionDb == 0.0f)
        {
            EXPECT_EQ (out[5], 2.0f * c.input);
        }
    }
    // Pins the formula above to a plain number, so a slip in it cannot agree with the same slip in
    // the kernel unnoticed.
    EXPECT_NEAR (settled, -6.81f, 0.01f);
}

TEST_F (KitChainTest, ClipperGivesExactlyFullScale)
{
    kernel->start();
    kernel->fakePairs = true;
    // These are values before doubling. 0.50000006f is the next float above 0.5, so it doubles to
    // just over 1 and must come back as exactly 1, while 0.5 itself reaches 1 without clipping.
    // 0.35 becomes 0.7 and must pass unchanged.
    const float values[] = { 3.0f, -3.0f, 0.35f, -0.35f, 0.50000006f, -1e9f, 0.5f, 0.0f };
    std::vector<float> out;
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < kFrames; ++i)
            kernel->fakeMain[0][i] = kernel->fakeMain[1][i] = values[i % 8];
        out = kernel->finish();
    }
    const float expected[] = { 1.0f, -1.0f, 2.0f * 0.35f, -2.0f * 0.35f, 1.0f, -1.0f, 1.0f, 0.0f };
    for (int i = 0; i < kFrames; ++i)
    {
        // Exact equality is possible because the master gain starts at its target of 1 and has no
        // glide to round.
        EXPECT_EQ (out[static_cast<size_t> (i)], expected[i % 8]) << i;
        EXPECT_EQ (out[static_cast<size_t> (kFrames + i)], expected[i % 8]) << i;
    }
}

TEST_F (KitChainTest, NonFiniteSamplesNeverReachTheHostAndTheLimiterRecovers)
{
    // One block with NaN and infinities on the main pair and on auxiliary
    // pair 1, then full scale: the host sees only finite values, and the
    // meter and limiter work on as if the bad samples had been silence.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (bool limiter : { true, false })
    {
        SCOPED_TRACE (limiter ? "limiter" : "clipper");
        auto k = std::make_unique<KitKernel>();
        k->start();
        k->fakePairs = true;
        k->setLimiter (limiter);
        k->reader.values[kRoutingParameter + 4] = 1.0f;
        std::vector<float> out;
        for (int b = 0; b < 3000; ++b)
        {
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < kFrames; ++i)
                {
                    // Only block 0 is spoilt, on frames 0, 4, 8 and so on at the left and 1, 5, 9
                    // and so on at the right. Indexing by i % 3 then mixes the kinds: left frames
                    // 0, 4 and 8 get NaN, plus and minus infinity. The good samples between them
                    // show that a bad one does not spoil its neighbours.
                    const bool spoilt = b == 0 && i % 4 == side;
                    k->fakeMain[side][i] = spoilt ? bad[i % 3] : 0.6f;
                    k->fakeAux[1][side][i] = spoilt ? bad[(i + 1) % 3] : 0.25f;
                }
            out = k->finish();
            // Checked for each channel from the spoilt block on. A NaN that got into a smoothed
            // state would stay there and surface in later blocks.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (std::isfinite (out[i])) << "block " << b << " channel " << i / kFrames;
        }
        const QMXKernelGlobals& g = k->kernelGlobals();
        // 0.6 in is 1.2 out, above full scale: the meter settles there,
        // which is what sets the clip flag.
        const float level = 20.0f * std::log10 (1.2f);
        EXPECT_NEAR (g.meterEnvelope, level, 0.01f);
        if (limiter)
        {
            // The limiter works from the level before clipping: 1.2 is 1.58 dB, which is 13.58 dB
            // over the threshold. The curve keeps 5.38 dB of it, so the reduction is about -8.21
            // dB and the output about 0.466.
            const float over = level + 12.0f;
            EXPECT_NEAR (g.limiterReduction, 6.0f * (1.0f - std::exp (-over / 6.0f)) - over, 0.02f);
            EXPECT_NEAR (out[5], 1.2f * std::pow (10.0f, 0.05f * g.limiterReduction), 2e-3f);
        }
        else
        {
            EXPECT_EQ (out[5], 1.0f);
        }
        // Pair 1 passes neither limiter nor clipper, so 0.25 at master level 1 comes out exactly,
        // whichever of the two is chosen.
        EXPECT_EQ (out[2 * kFrames + 5], 0.25f);
    }
}

namespace
{
/** The state the output finishing, the three mixers, the track filters and
    the master filter keep, bit for bit. */
testing::AssertionResult sameKitState (KitKernel& a, KitKernel& b)
{
    auto same = [] (const void* x, const void* y, size_t bytes) { return std::memcmp (x, y, bytes) == 0; };
    const QMXKernelGlobals& g0 = a.kernelGlobals();
    const QMXKernelGlobals& g1 = b.kernelGlobals();
    const float state0[] = { g0.masterGain, g0.meterEnvelope, g0.limiterReduction };
    const float state1[] = { g1.masterGain, g1.meterEnvelope, g1.limiterReduction };
    if (! same (state0, state1, sizeof state0))
        return testing::AssertionFailure() << "master gain, meter or limiter";
    for (int mixer : { kMainMixer, kSend1Mixer, kSend2Mixer })
    {
        // The mixer run is compared field by field, so a new field that carries state between
        // blocks has to be added here to be covered.
        const Mixer20Run& m0 = mixer20Run (*a.engineModuleRecord (mixer));
        const Mixer20Run& m1 = mixer20Run (*b.engineModuleRecord (mixer));
        if (! same (m0.peaks, m1.peaks, sizeof m0.peaks) || ! same (m0.smoothedGain, m1.smoothedGain, sizeof m0.smoothedGain)
            || ! same (&m0.meterGain, &m1.meterGain, sizeof m0.meterGain) || ! same (m0.stems, m1.stems, sizeof m0.stems)
            || m0.levelsRead != m1.levelsRead)
            return testing::AssertionFailure() << "mixer " << mixer;
    }
    for (int pair = 0; pair < 8; ++pair)
        if (! same (&dualStereoFilterRun (*a.engineModuleRecord (kFirstDualFilter + pair)),
                    &dualStereoFilterRun (*b.engineModuleRecord (kFirstDualFilter + pair)), sizeof (DualStereoFilterRun)))
            return testing::AssertionFailure() << "filter pair " << pair;
    if (! same (&stereoFilterRun (*a.engineModuleRecord (kMasterStereoFilter)),
                &stereoFilterRun (*b.engineModuleRecord (kMasterStereoFilter)), sizeof (StereoFilterRun)))
        return testing::AssertionFailure() << "master filter";
    return testing::AssertionSuccess();
}
} // namespace

//==============================================================================
TEST_F (KitChainTest, SkippingSettledWorkKeepsOutputsMetersAndGainsBitIdentical)
{
    // Hits, then silence long enough for every smoother and meter to come to
    // rest, a master level and a track filter change in the silence, and a
    // louder hit: the kernel that skips settled work and the one that runs it
    // all agree on every output bit and on the state the meters, the limiter
    // and the track filters keep (a filter at rest still moves its smoothers).
    for (bool limiter : { false, true })
    {
        SCOPED_TRACE (limiter ? "limiter" : "clipper");
        std::unique_ptr<KitKernel> kernels[2] = { std::make_unique<KitKernel>(), std::make_unique<KitKernel>() };
        for (auto& k : kernels)
        {
            k->start();
            k->setLimiter (limiter);
            k->setKit (kMainMixer, Mixer20Id::Metering, 1);
            for (int t : { 0, 1 })
            {
                k->activate (t);
                k->setKit (kMainMixer, Mixer20Id::Level + 4 * t, 16256);
            }
            // Track 0 gets resonance and track 1 a changed cutoff through SecondOffset, so the two
            // halves of one filter slot run with different settings.
            k->setKit (kFirstDualFilter, DualStereoFilterId::Resonance, 9000);
            k->setKit (kFirstDualFilter, DualStereoFilterId::Cutoff + DualStereoFilterId::SecondOffset, 6000);
            // Track 1 leaves on auxiliary pair 3.
            k->setKit (kMainMixer, Mixer20Id::Destination + 4, 3);
            k->reader.values[static_cast<size_t> (kRoutingParameter + 1)] = 3.0f;
        }
        // The first kernel keeps the setting it has after start. The comparison proves something
        // only while that setting is on; otherwise both kernels would do the same work.
        kernels[1]->kernelGlobals().skipSettledWork = false;

        for (int b = 0; b < 2600; ++b)
        {
            const bool sounding = b < 150 || (b >= 1600 && b < 1650);
            for (auto& k : kernels)
            {
                // The amplitude changes at block 150, where the tones stop, so the step itself is
                // never heard; the louder level first sounds at block 1600.
                k->trackAmplitude = b < 150 ? 0.25f : 1.0f;
                k->trackHz[0] = sounding ? 440.0f : 0.0f;
                k->trackHz[1] = sounding ? 1000.0f : 0.0f;
                if (b == 1200)
                    k->setMaster (0.5f);
                if (b == 1300)
                {
                    k->setKit (kFirstDualFilter, DualStereoFilterId::Cutoff, 3000);
                    k->setKit (kFirstDualFilter, DualStereoFilterId::Resonance, 15000);
                }
            }
            const auto skipped = kernels[0]->render();
            const auto full = kernels[1]->render();
            // Compared after each block, so a failure names the block where the kernels first
            // part.
            ASSERT_EQ (std::memcmp (skipped.data(), full.data(), sizeof (float) * skipped.size()), 0) << "block " << b;

            // The state is compared as well as the audio, because a smoother skipped by mistake in
            // silence makes no sound until the next hit.
            ASSERT_TRUE (sameKitState (*kernels[0], *kernels[1])) << "block " << b;
        }
    }
}

// Tracks 2 and 3 share filter slot 56, whose settings stay untouched. The tones stop at block 100,
// the four changes fall between blocks 2000 and 2600, and the hit at block 3000 makes any gain
// that was left behind audible.
TEST_F (KitChainTest, SkippedMixerBlocksOnSilenceKeepEveryMixerBitIdentical)
{
    // Two tracks on plain filters that come to exact silence, into the main
    // mixer and both sends; in the long silence, once the meters are at rest,
    // a channel level, a mute, a solo and the master level change, each of
    // which moves a mixer's run while its inputs stay silent.
    std::unique_ptr<KitKernel> kernels[2] = { std::make_unique<KitKernel>(), std::make_unique<KitKernel>() };
    for (auto& k : kernels)
    {
        k->start();
        k->setKit (kMainMixer, Mixer20Id::Metering, 1);
        for (int t : { 2, 3 })
        {
            k->activate (t);
            k->setKit (kMainMixer, Mixer20Id::Level + 4 * t, 14000);
        }
        // Send 1 takes track 2 (Level + 8) and send 2 takes track 3 (Level + 12). Track 3 also
        // leaves the main pair for auxiliary pair 2, so the mixers do not all carry the same
        // signal.
        k->setKit (kSend1Mixer, Mixer20Id::Level + 8, 12000);
        k->setKit (kSend2Mixer, Mixer20Id::Level + 12, 9000);
        k->setKit (kMainMixer, Mixer20Id::Destination + 12, 2);
        k->reader.values[static_cast<size_t> (kRoutingParameter + 3)] = 2.0f;
    }
    kernels[1]->kernelGlobals().skipSettledWork = false;

    for (int b = 0; b < 3400; ++b)
    {
        const bool sounding = b < 100 || (b >= 3000 && b < 3050);
        for (auto& k : kernels)
        {
            k->trackHz[2] = sounding ? 330.0f : 0.0f;
            k->trackHz[3] = sounding ? 770.0f : 0.0f;
            if (b == 2000)
                k->setKit (kMainMixer, Mixer20Id::Level + 8, 9000);
            if (b == 2200)
                k->setKit (kSend2Mixer, Mixer20Id::Mute + 12, 1);
            if (b == 2400)
                k->setKit (kSend1Mixer, Mixer20Id::Solo + 12, 1);
            if (b == 2600)
                k->setMaster (0.5f);
        }
        const auto skipped = kernels[0]->render();
        const auto full = kernels[1]->render();
        ASSERT_EQ (std::memcmp (skipped.data(), full.data(), sizeof (float) * skipped.size()), 0) << "block " << b;
        ASSERT_TRUE (sameKitState (*kernels[0], *kernels[1])) << "block " << b;
    }
}

//==============================================================================
TEST_F (KitChainTest, MeterEventEvery28thBlockWithTheFloor)
{
    kernel->start();
    std::vector<int64_t> at;
    std::vector<CommandMessage> events;
    for (int b = 1; b <= 84; ++b)
    {
        kernel->render();
        CommandMessage event;
        while (kernel->kernelProxy().popEvent (event))
            if (event.words[1] == QMXSoftwareKernel::kMeterEventWord)
            {
                at.push_back (b);
                events.push_back (event);
            }
    }
    EXPECT_EQ (at, (std::vector<int64_t> { 28, 56, 84 }));
    ASSERT_FALSE (events.empty());
    const CommandMessage& e = events.front();
    EXPECT_EQ (e.words[0], 52u);
    // Each byte is a signed level in dB: -90 is 256 - 90 = 166, or 0xA6. A word holds two entries
    // of left and right, so words 2 to 11 carry entries 0 to 19 and the low half of word 12
    // carries entry 20.
    for (int w = 2; w < 12; ++w)
        EXPECT_EQ (e.words[w], 0xA6A6A6A6u) << w;      // -90 everywhere
    EXPECT_EQ (e.words[12], 0x0000A6A6u);              // entry 20 the sum, entry 21 zero
}

// Renders 560 blocks, twenty meter intervals, and keeps the last meter event, when the level has
// settled.
TEST_F (KitChainTest, MeterEventCarriesChannelLevels)
{
    kernel->start();
    kernel->activate (2);
    kernel->trackHz[2] = 500.0f;
    kernel->setKit (kMainMixer, Mixer20Id::Level + 8, 12834);
    kernel->setKit (kMainMixer, Mixer20Id::Metering, 1);
    CommandMessage last {};
    for (int b = 0; b < 28 * 20; ++b)
    {
        kernel->render();
        CommandMessage event;
        while (kernel->kernelProxy().popEvent (event))
            if (event.words[1] == QMXSoftwareKernel::kMeterEventWord)
                last = event;
    }
    // Entry e is in word 2 + e / 2, in the low half when e is even, with left in the lower byte.
    // The cast to int8_t restores the sign: 0xF6 reads as -10, not 246.
    const auto level = static_cast<int8_t> (last.words[3] & 0xff);    // entry 2, left
    EXPECT_GT (level, -20);
    EXPECT_LE (level, 0);
    EXPECT_EQ (static_cast<int8_t> (last.words[2] & 0xff), -90);      // channel 0 is silent
    const auto sum = static_cast<int8_t> (last.words[12] & 0xff);     // entry 20: the main sum
    EXPECT_GT (sum, -20);
}

// While ring 2 is full the box keeps one meter record, and each later meter
// event writes its levels into it: once there is room again the GUI gets
// the newest levels, and stale ones never fill the box other events need.
TEST_F (KitChainTest, AMeterEventWaitingForRoomTakesTheNewestLevels)
{
    kernel->start();
    kernel->activate (2);
    kernel->trackHz[2] = 500.0f;
    kernel->setKit (kMainMixer, Mixer20Id::Metering, 1);
    // The track starts at level 0, so meter records made before the level goes up can be told
    // apart from later ones.
    kernel->setKit (kMainMixer, Mixer20Id::Level + 8, 0);
    auto& ring = kernel->kernelProxy().eventRing();
    CommandMessage filler {};
    filler.words[0] = 4;
    filler.words[1] = 0x53u | (99u << 8);
    int filled = 0;
    // Fills the ring until push refuses, and counts the entries so that the same number can be
    // taken out again below.
    while (ring.push (filler))
        ++filled;
    ASSERT_GT (filled, 0);
    int waiting = -1;
    for (int b = 1; b <= 28 * 6; ++b)
    {
        // Raised at block 84, after the first record has started waiting at block 28. The records
        // of blocks 112, 140 and 168 must then replace its levels.
        if (b == 28 * 3)
            kernel->setKit (kMainMixer, Mixer20Id::Level + 8, 12834);
        kernel->render();
        if (b == 28)
        {
            waiting = kernel->outgoingCount();
        }
        else if (b > 28)
        {
            // The count taken at block 28 must hold through five more meter intervals; a record
            // added for each would raise it.
            ASSERT_EQ (kernel->outgoingCount(), waiting) << "block " << b;
        }
    }
    ASSERT_GE (waiting, 1);
    CommandMessage event;
    for (int i = 0; i < filled; ++i)
        ASSERT_TRUE (kernel->kernelProxy().popEvent (event));
    // Block 169 gives the kernel a chance to move the waiting record into the freed ring. The next
    // meter event is not due until block 196, so whatever meter event arrives is the one that
    // waited.
    kernel->render();
    std::vector<CommandMessage> meters;
    while (kernel->kernelProxy().popEvent (event))
        if (event.words[1] == QMXSoftwareKernel::kMeterEventWord)
            meters.push_back (event);
    ASSERT_EQ (meters.size(), 1u) << "one record, not one per interval";
    EXPECT_GT (static_cast<int8_t> (meters[0].words[3] & 0xff), -20) << "the track as it plays now";
}

// The main pair plays at twice the master level, so the three cases scale it by 2, 1 and 0.25. The
// sum meter has to follow that gain, and is checked against the peak really played.
TEST_F (KitChainTest, TheMainSumMeterReadsTheLevelTheMainPairPlaysAtEveryMasterLevel)
{
    for (float master : { 1.0f, 0.5f, 0.125f })
    {
        SCOPED_TRACE (testing::Message() << "master level " << master);
        kernel = std::make_unique<KitKernel>();
        kernel->start();
        kernel->setMaster (master);
        kernel->activate (2);
        kernel->trackHz[2] = 500.0f;
        kernel->setKit (kMainMixer, Mixer20Id::Level + 8, 12834);
        kernel->setKit (kMainMixer, Mixer20Id::Metering, 1);
        // No resonance: its feedback would take some of the tone at the
        // master filter, after the meter.
        kernel->setKit (74, StereoFilterId::Resonance, 0);
        CommandMessage last {};
        float played = 0.0f;
        for (int b = 0; b < 28 * 20; ++b)
        {
            const auto out = kernel->render();
            // The block test in the loop condition skips the first 280 blocks, so the gain's glide
            // to the master level does not enter the peak.
            for (int i = 0; b >= 28 * 10 && i < kFrames; ++i)
                played = std::max (played, std::abs (out[static_cast<size_t> (i)]));
            CommandMessage event;
            while (kernel->kernelProxy().popEvent (event))
                if (event.words[1] == QMXSoftwareKernel::kMeterEventWord)
                    last = event;
        }
        // Entry 20, left: the integer part of the sum's peak in dB.
        const auto metered = static_cast<int8_t> (last.words[12] & 0xff);
        // The meter carries whole dB, so it may differ from the exact value by up to 1.
        EXPECT_NEAR (metered, 20.0 * std::log10 (static_cast<double> (played)), 1.0);
    }
}

// Modules 74 and 70 are the two possible sources of the main pair. The test compares buffer
// addresses, not only sound, to prove which one the finishing reads.
TEST_F (KitChainTest, MasterFilterSwitchActsAtTheNextBlock)
{
    kernel->start();
    kernel->activate (0);
    kernel->trackHz[0] = 300.0f;
    kernel->setKit (kMainMixer, Mixer20Id::Level, 12834);
    for (int b = 0; b < 50; ++b)
        kernel->render();

    ModuleInstance* stereo = kernel->engineModuleRecord (74);
    ModuleInstance* multi = kernel->engineModuleRecord (70);
    ASSERT_NE (stereo, nullptr);
    ASSERT_NE (multi, nullptr);
    float* left = nullptr;
    float* right = nullptr;
    kernel->outputBufferPair (0, &left, &right);
    EXPECT_EQ (left, moduleOutput (stereo, 0)->samples());
    // The filter that is not selected has a silent output, so the signal found there after the
    // switch must come from the new selection.
    EXPECT_EQ (channelPeak (std::vector<float> (moduleOutput (multi, 0)->samples(), moduleOutput (multi, 0)->samples() + kFrames), 0), 0.0f);

    kernel->setMasterFilterMultiMode (true);
    const std::vector<float> out = kernel->render();
    kernel->outputBufferPair (0, &left, &right);
    EXPECT_EQ (left, moduleOutput (multi, 0)->samples());
    EXPECT_EQ (right, moduleOutput (multi, 1)->samples());
    EXPECT_GT (channelPeak (out, 0), 0.01f);
    // The buffer equals the output because the finishing works in place: after the block it holds
    // the finished samples, not the filter's raw ones.
    EXPECT_EQ (std::memcmp (out.data(), left, sizeof (float) * kFrames), 0);

    kernel->setMasterFilterMultiMode (false);
    const std::vector<float> back = kernel->render();
    EXPECT_EQ (std::memcmp (back.data(), moduleOutput (stereo, 0)->samples(), sizeof (float) * kFrames), 0);
}

// Checks that each slot from 55 to 70 has a record, bound and of the type its slot calls for,
// while 72 and 73 have none.
TEST_F (KitChainTest, EveryKitRecordIsBoundAfterInitialise)
{
    kernel->start();
    for (int slot = 55; slot <= 70; ++slot)
    {
        ModuleInstance* record = kernel->engineModuleRecord (slot);
        ASSERT_NE (record, nullptr) << slot;
        EXPECT_TRUE (isModuleBound (*record)) << slot;
        EXPECT_EQ (moduleTypeCode (*record), moduleTypeOfSlot (slot)) << slot;
    }
    EXPECT_NE (kernel->engineModuleRecord (74), nullptr);
    EXPECT_EQ (kernel->engineModuleRecord (72), nullptr);
    EXPECT_EQ (kernel->engineModuleRecord (73), nullptr);
    // Each kit effect holds a bypassed empty effect from its pool.
    for (int slot = 66; slot <= 69; ++slot)
        EXPECT_EQ (effectSlotRun (*kernel->engineModuleRecord (slot)).heldType, typeCode (ModuleType::Bypass)) << slot;
    const int freeEffects = kernel->modulePools().freeCount (4);
    kernel->initialise();       // a second initialise does not leak the held effects
    EXPECT_EQ (kernel->modulePools().freeCount (4), freeEffects);
    // A reset must also give back as many effects as it takes; a fall in the free count would mean
    // the pool drains with each reset.
    kernel->resetAllEffects();
    EXPECT_EQ (kernel->modulePools().freeCount (4), freeEffects);
}

//==============================================================================
struct ClickFiles
{
    // Writes both click sounds to a temporary folder, index 0 the high one and index 1 the low
    // one. The random folder name keeps test runs on one machine apart, and the destructor removes
    // the folder. EXPECT is used because GoogleTest's fatal assertions cannot be used in a
    // constructor.
    ClickFiles()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("qmx-click-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        for (int i = 0; i < ClickSamples::kClicks; ++i)
        {
            std::vector<float> sound (kClickSoundFrames);
            generateClickSound (i == 0, sound.data(), kClickSoundFrames, 44100.0);
            EXPECT_TRUE (writeAiffFile (folder.getChildFile (ClickSamples::relativePath (i)), sound.data(),
                                        kClickSoundFrames, 44100.0)
                             .wasOk());
        }
    }
    ~ClickFiles() { folder.deleteRecursively(); }
    juce::File folder;
};

// Starts the low click by hand and follows it frame by frame. It must still be active before the
// 32nd block and finished after it, so its length has to lie above 31 and at most at 32 blocks.
// After the last sample the rest of the block is zero.
TEST_F (KitChainTest, ClickPlaysOverThirtyTwoBlocks)
{
    ClickFiles files;
    kernel->start (files.folder);
    const ClickSamples& clicks = kernel->clickSamples();
    ASSERT_EQ (clicks.length (0), kClickSoundFrames);
    ASSERT_EQ (clicks.length (1), kClickSoundFrames);

    kernel->fakePairs = true;
    kernel->reader.values[kClickLevelParameter] = 0.5f;
    kernel->reader.values[kClickOutputParameter] = 1.0f;      // auxiliary pair 1
    QMXKernelGlobals& g = kernel->kernelGlobals();
    g.clickHigh = 0;                                           // the low click
    g.clickPosition = 0;
    g.clickActive = 1;
    // The index runs against the flag: clickHigh = 0 plays click 1, clickHigh = 1 plays click 0.
    // The second argument is the channel of the sample.
    const float* sound = clicks.samples (1, 0);
    for (int b = 0; b < 32; ++b)
    {
        ASSERT_EQ (g.clickActive, 1) << b;
        const std::vector<float> out = kernel->finish();
        for (int i = 0; i < kFrames; ++i)
        {
            const int frame = b * kFrames + i;
            const float expected = frame < kClickSoundFrames ? 0.5f * sound[frame] : 0.0f;
            ASSERT_EQ (out[static_cast<size_t> (2 * kFrames + i)], expected) << frame;
            ASSERT_EQ (out[static_cast<size_t> (3 * kFrames + i)], expected) << frame;
        }
        EXPECT_EQ (channelPeak (out, 0), 0.0f);
    }
    // At its end the click clears both its flag and its position, so a later start begins at the
    // first frame.
    EXPECT_EQ (g.clickActive, 0);
    EXPECT_EQ (g.clickPosition, 0);
    EXPECT_EQ (channelPeak (kernel->finish(), 2), 0.0f);
}

TEST_F (KitChainTest, ABlockLeavingSilenceWritesWhatAWholeBlockWritesAndSaysWhich)
{
    // A track on the main pair, one on auxiliary pair 3, the click summed
    // into that pair and then alone on pair 2: every channel the block says
    // it wrote holds the whole block's samples, every other one is silence
    // in the whole block and untouched in the buffer left as it was.
    ClickFiles files;
    std::unique_ptr<KitKernel> kernels[2] = { std::make_unique<KitKernel>(), std::make_unique<KitKernel>() };
    for (auto& k : kernels)
    {
        k->start (files.folder);
        for (int t : { 0, 1 })
        {
            k->activate (t);
            k->setKit (kMainMixer, Mixer20Id::Level + 4 * t, 16256);
        }
        k->trackHz[0] = 440.0f;
        k->trackHz[1] = 1000.0f;
        k->setKit (kMainMixer, Mixer20Id::Destination + 4, 3);
        k->reader.values[static_cast<size_t> (kRoutingParameter + 1)] = 3.0f;
        k->reader.values[kClickLevelParameter] = 0.5f;
    }
    int leftAlone = 0;
    for (int b = 0; b < 120; ++b)
    {
        for (auto& k : kernels)
        {
            QMXKernelGlobals& g = k->kernelGlobals();
            // The click first joins track 1 on pair 3 at block 10, then plays on pair 2, where no
            // track is sent, at block 60. It lasts 32 blocks, so the first has ended long before
            // the second starts.
            if (b == 10 || b == 60)
            {
                k->reader.values[kClickOutputParameter] = b == 10 ? 3.0f : 2.0f;
                g.clickHigh = 0;
                g.clickPosition = 0;
                g.clickActive = 1;
            }
            if (b == 90)
                k->trackHz[1] = 0.0f;
        }
        const auto whole = kernels[0]->render();
        std::vector<float> left (kOutputChannels * kFrames, 7.0f);
        const uint64_t written = kernels[1]->renderBlockLeavingSilence (kOutputChannels, left.data(), kFrames);
        // This call bypasses render(), so the counter is advanced here. Otherwise the tones of the
        // two kernels would drift apart in phase.
        ++kernels[1]->blocks;
        for (int c = 0; c < kOutputChannels; ++c)
        {
            const auto at = static_cast<size_t> (c * kFrames);
            // Bit c of the mask stands for channel c: a value of 0xC3 would mean that pairs 0 and
            // 3 were written.
            if ((written >> c & 1u) != 0)
            {
                ASSERT_EQ (std::memcmp (whole.data() + at, left.data() + at, sizeof (float) * kFrames), 0)
                    << "block " << b << " channel " << c;
                continue;
            }
            ++leftAlone;
            for (int i = 0; i < kFrames; ++i)
            {
                ASSERT_EQ (whole[at + static_cast<size_t> (i)], 0.0f) << "block " << b << " channel " << c;
                // The 7 put in beforehand must still be there, which proves the channel was left
                // alone and not filled with zeros.
                ASSERT_EQ (left[at + static_cast<size_t> (i)], 7.0f) << "block " << b << " channel " << c;
            }
        }
        ASSERT_NE (written >> 6 & 3u, 0u) << "block " << b << ": auxiliary pair 3 is written";
    }
    // Makes sure the untouched case occurred at all; a kernel that wrote each channel in each
    // block would pass the loop without testing it.
    EXPECT_GT (leftAlone, 0);
}

// Click 1, the low one, is deleted before start, so it never loads. Playing it must give silence,
// and the high click must still sound on the main pair, where the click goes when no output value
// is set.
TEST_F (KitChainTest, MissingClickFileSilencesOnlyThatClick)
{
    ClickFiles files;
    files.folder.getChildFile (ClickSamples::relativePath (1)).deleteFile();
    kernel->start (files.folder);
    EXPECT_TRUE (kernel->clickSamples().hasData (0));
    EXPECT_FALSE (kernel->clickSamples().hasData (1));

    kernel->fakePairs = true;
    kernel->reader.values[kClickLevelParameter] = 1.0f;
    QMXKernelGlobals& g = kernel->kernelGlobals();
    g.clickHigh = 0;
    g.clickActive = 1;
    EXPECT_EQ (channelPeak (kernel->finish(), 0), 0.0f);
    g.clickHigh = 1;
    // Only the position is put back. The active flag is not set again, so the high click sounds
    // here because the missing one left it on.
    g.clickPosition = 0;
    EXPECT_GT (channelPeak (kernel->finish(), 0), 0.0f);
}

TEST (ClickSampleFiles, RoundTripAndDamagedFiles)
{
    ClickFiles files;
    const juce::File file = files.folder.getChildFile (ClickSamples::relativePath (0));
    std::unique_ptr<std::unique_ptr<float[]>[]> channels;
    int count = 0, length = 0;
    ASSERT_TRUE (readAiffFile (file, ClickSamples::kMaxFrames, channels, count, length));
    EXPECT_EQ (count, 1);
    EXPECT_EQ (length, kClickSoundFrames);
    std::vector<float> sound (kClickSoundFrames);
    generateClickSound (true, sound.data(), kClickSoundFrames, 44100.0);
    // The file holds 16-bit samples, so a value may come back changed by about one step, 1 /
    // 32767.
    for (int i = 0; i < kClickSoundFrames; ++i)
        ASSERT_NEAR (channels[0][static_cast<size_t> (i)], sound[static_cast<size_t> (i)], 1.0f / 32767.0f) << i;

    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    const juce::File damaged = files.folder.getChildFile ("damaged.aif");
    // Cut short: the sound chunk claims more than the file holds.
    damaged.replaceWithData (data.getData(), data.getSize() / 2);
    // A failed read also has to clear the channels left by the earlier successful one, so a caller
    // cannot go on with old sound.
    EXPECT_FALSE (readAiffFile (damaged, ClickSamples::kMaxFrames, channels, count, length));
    EXPECT_EQ (channels, nullptr);
    // A frame count beyond the data.
    juce::MemoryBlock bigger (data);
    // With the common chunk first in the file, byte 22 is the top byte of its big-endian frame
    // count: 12 bytes of form header, 8 of chunk header and 2 for the channel count come before
    // it. 0x7f there claims more than two billion frames.
    static_cast<uint8_t*> (bigger.getData())[22] = 0x7f;
    damaged.replaceWithData (bigger.getData(), bigger.getSize());
    EXPECT_FALSE (readAiffFile (damaged, ClickSamples::kMaxFrames, channels, count, length));
    // Not an AIFF at all, and no file.
    damaged.replaceWithText ("FORMxxxxWAVE");
    EXPECT_FALSE (readAiffFile (damaged, ClickSamples::kMaxFrames, channels, count, length));
    EXPECT_FALSE (readAiffFile (files.folder.getChildFile ("none.aif"), ClickSamples::kMaxFrames, channels, count, length));
}

// ClickFiles has already written both clicks, so the first write here replaces an existing file.
// Listing the folder afterwards shows that no helper file stays behind.
TEST (ClickSampleFiles, WriteReplacesTheFileWholeAndSaysWhyItCannot)
{
    ClickFiles files;
    const juce::File file = files.folder.getChildFile (ClickSamples::relativePath (1));
    const auto folder = file.getParentDirectory();
    std::vector<float> loud (kClickSoundFrames, 1.0f);
    ASSERT_TRUE (writeAiffFile (file, loud.data(), kClickSoundFrames, 44100.0).wasOk());
    std::unique_ptr<std::unique_ptr<float[]>[]> channels;
    int count = 0, length = 0;
    ASSERT_TRUE (readAiffFile (file, ClickSamples::kMaxFrames, channels, count, length));
    // Full scale 1.0 has no 16-bit code of its own; it is stored as 32767 and read back divided by
    // 32768.
    EXPECT_NEAR (channels[0][0], 32767.0f / 32768.0f, 1.0e-6f) << "the new sound replaced the old";
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "ClickHigh.aif,ClickLow.aif") << "nothing left beside them";

    // A folder that cannot be made (a file is where it goes), and no sound.
    const auto blocked = files.folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    const auto refused = writeAiffFile (blocked.getChildFile ("Click.aif"), loud.data(), kClickSoundFrames, 44100.0);
    EXPECT_TRUE (refused.failed());
    // The message has to contain the path that stood in the way, so the user can see what to
    // clear.
    EXPECT_TRUE (refused.getErrorMessage().contains (blocked.getFullPathName())) << refused.getErrorMessage();
    EXPECT_TRUE (writeAiffFile (file, nullptr, kClickSoundFrames, 44100.0).failed());
    ASSERT_TRUE (readAiffFile (file, ClickSamples::kMaxFrames, channels, count, length)) << "a refusal keeps the file";
}

//==============================================================================
class FakePreview : public SamplePreviewSource
{
public:
    void prepare (int, double) override {}
    void release() override {}
    void setNextReadPosition (int64_t p) override { position = p; }
    int64_t getNextReadPosition() const override { return position; }
    int64_t getTotalLength() const override { return 48; }
    // Plays 48 frames of 0.25 and then zeros, into the first channel alone. The position moves on
    // by the full count even past the end, which is how the kernel can see that the sound is over.
    void getNextAudioBlock (float* const* channels, int, int start, int count) override
    {
        for (int i = 0; i < count; ++i)
            channels[0][start + i] = position + i < 48 ? 0.25f : 0.0f;
        position += count;
        ++calls;
    }
    int64_t position = 0;
    int calls = 0;
};

// A block length from 28 to 44 frames suits these checks: frame 3 of the second block is still
// inside the 48 frames, frame 20 is past them, and two blocks reach the end.
TEST_F (KitChainTest, PreviewAddsUntilItsEnd)
{
    kernel->start();
    kernel->fakePairs = true;
    FakePreview preview;
    kernel->setSamplePreview (&preview);
    // The output finishing works on the main pair in place.
    auto finish = [this]
    {
        std::memset (kernel->fakeMain, 0, sizeof kernel->fakeMain);
        return kernel->finish();
    };

    EXPECT_EQ (channelPeak (finish(), 0), 0.0f);      // not active
    EXPECT_EQ (preview.calls, 0);

    preview.setActive (true);
    const std::vector<float> first = finish();
    EXPECT_EQ (first[3], 0.25f);                     // after the master level: not doubled
    // The source fills one channel, yet the right side must carry it too, so the kernel spreads it
    // over both.
    EXPECT_EQ (first[kFrames + 3], 0.25f);
    const std::vector<float> second = finish();
    EXPECT_EQ (second[3], 0.25f);
    EXPECT_EQ (second[20], 0.0f);
    EXPECT_EQ (channelPeak (finish(), 0), 0.0f);     // read position at its length
    // The third block must not ask the source again, since its position has reached its length.
    EXPECT_EQ (preview.calls, 2);
    // The preview is local to this test, while the kernel belongs to the fixture and outlives it.
    // Without this the kernel would keep a pointer to a destroyed object.
    kernel->setSamplePreview (nullptr);
}

} // namespace

