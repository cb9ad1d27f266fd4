#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/Chorus.h"
#include "modules/effects/Delay.h"
#include "modules/effects/DualPhaser.h"
#include "modules/effects/PlateReverb.h"
#include "modules/effects/Reverb.h"
#include "modules/effects/Reverb2.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/WideKernels.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "tests/support/WritableBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
constexpr int kOwner = 5;

/** One time effect as an effect slot holds it: its engine state loaded
    from the default record, its record from the pools, the delay memory of
    its owner and the reverb block pool committed. */
class Rig
{
public:
    explicit Rig (ModuleType t, float rate = 44100.0f, DelayMemory* sharedLines = nullptr)
        : type (t), code (typeCode (t))
    {
        pools = std::make_unique<ModulePoolSet>();
        pools->prepareRecords (code);
        if (sharedLines == nullptr)
        {
            ownLines = std::make_unique<DelayMemory>();
            ownLines->initialise (&globals);
            ownLines->commitArea (kOwner);
            sharedLines = ownLines.get();
        }
        blocks = std::make_unique<DelayBlockPool>();
        blocks->commit();
        globals.moduleRecords = pools.get();
        globals.delayMemory = sharedLines;
        globals.delayBlocks = blocks.get();
        globals.setSampleRate (rate);
        globals.setTempo (120.0f);

        initEngineStateHeader (state.state(), &globals, code, 0, kLevelHeldEffect, 0, kOwner);
        std::vector<int16_t> record (64, 0);
        const int words = writeDefaultModuleRecord (code, record.data(), record.size(), 0, kLevelHeldEffect);
        callModuleLoad (code, StoredWords (record.data(), record.size()), words, &state.state(), &globals);

        test::makeWritable (outputs[0]);
        test::makeWritable (outputs[1]);
        instance = pools->allocate (code);
        if (instance != nullptr)
        {
            moduleOutputs (instance)[0] = &outputs[0].header;
            moduleOutputs (instance)[1] = &outputs[1].header;
            initModule (instance, code, &state.state(), kOwner, &globals);
        }
    }

    ~Rig()
    {
        if (instance != nullptr)
        {
            moduleOutputs (instance)[0] = sharedSilentBlock();
            moduleOutputs (instance)[1] = sharedSilentBlock();
            releaseModule (instance, nullptr);
            pools->free (instance);
        }
    }

    ModuleParameterReport set (int id, int raw)
    {
        ModuleParameterReport report;
        callModuleSetParameter (code, raw, id, report, &state.state(), &globals);
        return report;
    }

    float word (int index) const { return engineStateFloat (state.state(), index); }

    /** One block of the inputs; the outputs stay in left() and right(). */
    void block (const float* inLeft, const float* inRight)
    {
        const float* const in[2] = { inLeft, inRight };
        const float ones[2] = { 1.0f, 1.0f };
        switch (type)
        {
            case ModuleType::Delay: processDelay (*instance, in); break;
            case ModuleType::Reverb2: processReverb2 (*instance, in); break;
            case ModuleType::Chorus: processChorus (*instance, in, ones); break;
            case ModuleType::AnalogDualPhaser: processDualPhaser (*instance, in, ones); break;
            case ModuleType::PlateReverb: processPlateReverb (*instance, in); break;
            case ModuleType::Reverb: processReverb (*instance, in); break;
            default: FAIL();
        }
    }

    void block (float value)
    {
        std::vector<float> in (kBlock, value);
        block (in.data(), in.data());
    }

    /** The response to a unit impulse on both inputs over `blocks` blocks. */
    void impulse (int blockCount, std::vector<float>& left, std::vector<float>& right)
    {
        std::vector<float> in (kBlock, 0.0f), silent (kBlock, 0.0f);
        in[0] = 1.0f;
        for (int b = 0; b < blockCount; ++b)
        {
            block (b == 0 ? in.data() : silent.data(), b == 0 ? in.data() : silent.data());
            left.insert (left.end(), this->left(), this->left() + kBlock);
            right.insert (right.end(), this->right(), this->right() + kBlock);
        }
    }

    const float* left() const { return outputs[0].samples; }
    const float* right() const { return outputs[1].samples; }

    ModuleType type;
    int code;
    KernelGlobals globals;
    std::unique_ptr<ModulePoolSet> pools;
    std::unique_ptr<DelayMemory> ownLines;
    std::unique_ptr<DelayBlockPool> blocks;
    EngineStateStorage<144> state;
    SignalBlockStorage outputs[2];
    ModuleInstance* instance = nullptr;
};

int rawOf (float norm)
{
    return static_cast<int> (std::lround (norm * 16256.0f));
}

size_t firstSounding (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

bool silentFrom (const std::vector<float>& x, size_t from)
{
    return std::all_of (x.begin() + static_cast<std::ptrdiff_t> (from), x.end(), [] (float v) { return v == 0.0f; });
}
} // namespace

//==============================================================================
TEST (Delay, TimesDivisionsAndTheirReports)
{
    EXPECT_FLOAT_EQ (delayTimeSamples (0.0f), 400.0f);
    EXPECT_NEAR (delayTimeSamples (unitOfRaw (8192)), 6601.6f, 0.1f);
    EXPECT_FLOAT_EQ (delayTimeSamples (1.0f), 44100.0f);
    EXPECT_FLOAT_EQ (delayTimeSamples (-0.5f), 400.0f);
    const struct { float x; float division; } divisions[] = {
        { 0.0f, 32.0f }, { 0.03f, 16.0f }, { 0.4f, 8.0f / 3.0f }, { 0.66f, 1.0f }, { 0.9f, 1.0f / 3.0f }, { 1.0f, 0.25f } };
    for (const auto& d : divisions)
        EXPECT_FLOAT_EQ (delayTempoDivision (d.x), d.division) << d.x;

    Rig rig (ModuleType::Delay);
    const ModuleParameterReport time = rig.set (DelayId::Time1, 0);
    EXPECT_EQ (time.changedIds[0], DelayState::TimeLeft);
    EXPECT_EQ (time.changedIds[1], DelayState::DivisionLeft);
    EXPECT_FLOAT_EQ (rig.word (DelayState::TimeLeft), 400.0f);
    EXPECT_NEAR (time.displayValue, 400.0f / 44.1f, 0.01f);

    // Linking copies the left time, feedback and id 13 to the right, not the division.
    rig.set (DelayId::Feedback1, 16256);
    rig.set (DelayId::Time2, 16256);
    const ModuleParameterReport link = rig.set (DelayId::Link, 1);
    const uint8_t expected[] = { DelayState::Link, DelayState::TimeRight, DelayState::FeedbackRight, DelayState::Kept14 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (link.changedIds[i], expected[i]);
    EXPECT_FLOAT_EQ (rig.word (DelayState::TimeRight), 400.0f);
    EXPECT_FLOAT_EQ (rig.word (DelayState::FeedbackRight), 1.0f);
    EXPECT_FLOAT_EQ (rig.word (DelayState::DivisionRight), 0.25f);
}

// Stale ring contents are never heard, but the line is from as soon as it
// has been written as far back as the delay reads (plus a window's slack),
// not after a whole ring; the time (400 samples at 44.1 kHz) is the same
// in seconds at every rate.
TEST (Delay, HearsItsLineAsSoonAsItIsWrittenThatFarBack)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        Rig rig (ModuleType::Delay, rate);
        rig.set (DelayId::Time1, 0);    // 400 samples at 44.1 kHz
        rig.set (DelayId::Link, 1);
        initModule (rig.instance, rig.code, &rig.state.state(), kOwner, &rig.globals);
        DelayRun& run = delayRun (*rig.instance);
        ASSERT_TRUE (run.line[0].isValid() && run.line[1].isValid());
        const double length = 400.0 * static_cast<double> (rate) / 44100.0;
        EXPECT_NEAR (run.length[0], length, 1.0);
        long first = -1;
        for (int block = 0; block < 100 && first < 0; ++block)
        {
            std::fill (run.line[0].readWindow, run.line[0].readWindow + DelayMemory::kReadWindowSamples, 0.5f);
            std::fill (run.line[1].readWindow, run.line[1].readWindow + DelayMemory::kReadWindowSamples, 0.5f);
            rig.block (0.0f);
            for (int i = 0; i < kBlock && first < 0; ++i)
                if (rig.left()[i] != 0.0f)
                    first = static_cast<long> (block) * kBlock + i;
        }
        EXPECT_GE (first, static_cast<long> (length));
        EXPECT_LE (first, static_cast<long> (length) + DelayMemory::kReadWindowSamples + 2);
    }
}

// A synced time starts at the host's tempo: no glide in from 120 BPM.
TEST (Delay, ASyncedTimeStartsAtTheHostTempo)
{
    Rig rig (ModuleType::Delay);
    rig.globals.setTempo (90.0f);
    rig.set (DelayId::Sync, 1);
    rig.set (DelayId::Time1, 16256);    // a quarter of a beat
    initModule (rig.instance, rig.code, &rig.state.state(), kOwner, &rig.globals);
    DelayRun& run = delayRun (*rig.instance);
    const float target = 44100.0f * 60.0f / (90.0f * 0.25f);
    rig.block (0.0f);
    EXPECT_NEAR (run.tempoStage[1], 90.0f, 1e-3f);
    for (int block = 0; block < 8000; ++block)
        rig.block (0.0f);
    EXPECT_NEAR (run.length[0], std::min (target, static_cast<float> (DelayMemory::kLongBufferSamples - kBlock)), 1.0f);
}

// Tempo sync at 120 BPM with the quarter division is 88,200 samples; the
// length glides there no faster than 31/63 sample per sample, and back down
// no faster than 31/32.
TEST (Delay, SyncedTimeGlidesWithinItsBounds)
{
    Rig rig (ModuleType::Delay);
    rig.set (DelayId::Time1, 0);
    rig.set (DelayId::Link, 0);
    initModule (rig.instance, rig.code, &rig.state.state(), kOwner, &rig.globals);
    DelayRun& run = delayRun (*rig.instance);
    ASSERT_FLOAT_EQ (run.length[0], 400.0f);

    rig.set (DelayId::Sync, 1);
    rig.set (DelayId::Time1, 16256);
    float largestStep = 0.0f;
    for (int block = 0; block < 7000; ++block)
    {
        const float before = run.length[0];
        rig.block (0.0f);
        largestStep = std::max (largestStep, run.length[0] - before);
    }
    EXPECT_NEAR (run.length[0], 88200.0f, 1.0f);
    EXPECT_LE (largestStep, 32.0f * 31.0f / 63.0f + 0.01f);
    EXPECT_GT (largestStep, 32.0f * 31.0f / 63.0f - 0.1f);

    rig.set (DelayId::Sync, 0);
    rig.set (DelayId::Time1, 0);
    float largestDrop = 0.0f;
    for (int block = 0; block < 4000; ++block)
    {
        const float before = run.length[0];
        rig.block (0.0f);
        largestDrop = std::max (largestDrop, before - run.length[0]);
    }
    EXPECT_NEAR (run.length[0], 400.0f, 1.0f);
    EXPECT_LE (largestDrop, 31.0f + 0.01f);
    EXPECT_EQ (publishedDelay (run.line[0]), 400);
}

// Ping-pong sends both inputs into the right line and feeds the left line
// from the right one's echo; without it each side feeds its own line. With
// the link on, the right echo is fed back by Feedback1.
TEST (Delay, PingPongAndLinkRouting)
{
    struct Case
    {
        bool pingPong, link;
        float inLeft, inRight, rightEcho;
        int feedback2;
        bool leftFed, rightFed;
    };
    const Case cases[] = {
        { false, false, 0.0f, 1.0f, 0.0f, 0, false, true },       // each side its own line
        { true, false, 1.0f, 0.0f, 0.0f, 0, false, true },        // both inputs into the right line
        { true, false, 0.0f, 0.0f, 1.0f, 16256, true, false },    // the left line from the right echo
        { false, true, 0.0f, 0.0f, 1.0f, 0, false, true },        // linked: Feedback1 feeds the right echo back
        { false, false, 0.0f, 0.0f, 1.0f, 0, false, false },      // unlinked: its own Feedback2 (0)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ping-pong " << c.pingPong << " link " << c.link << " echo " << c.rightEcho);
        Rig rig (ModuleType::Delay);
        rig.set (DelayId::PingPong, c.pingPong ? 1 : 0);
        rig.set (DelayId::Link, c.link ? 1 : 0);
        rig.set (DelayId::Feedback1, 16256);
        rig.set (DelayId::Feedback2, c.feedback2);
        DelayRun& run = delayRun (*rig.instance);
        run.warmUp = -1;
        std::vector<float> l (kBlock, c.inLeft), r (kBlock, c.inRight);
        for (int block = 0; block < 2; ++block)
        {
            std::fill (run.line[0].readWindow, run.line[0].readWindow + DelayMemory::kReadWindowSamples, 0.0f);
            std::fill (run.line[1].readWindow, run.line[1].readWindow + DelayMemory::kReadWindowSamples, c.rightEcho);
            rig.block (l.data(), r.data());
        }
        EXPECT_EQ (std::abs (run.line[0].inputBlock[kBlock - 1]) > 1e-3f, c.leftFed);
        EXPECT_EQ (std::abs (run.line[1].inputBlock[kBlock - 1]) > 1e-3f, c.rightFed);
    }
}

// Each track owns two long lines: a second delay on it finds none, runs
// silent, and its release leaves the first delay's lines alone.
TEST (Delay, ASecondDelayOnATrackRunsSilentWithoutLines)
{
    Rig first (ModuleType::Delay);
    Rig second (ModuleType::Delay, 44100.0f, first.ownLines.get());
    ASSERT_TRUE (delayRun (*first.instance).line[0].isValid());
    EXPECT_FALSE (delayRun (*second.instance).line[0].isValid());
    EXPECT_FALSE (delayRun (*second.instance).line[1].isValid());
    for (int block = 0; block < 10; ++block)
        second.block (1.0f);
    EXPECT_TRUE (std::all_of (second.left(), second.left() + kBlock, [] (float v) { return v == 0.0f; }));
    releaseDelay (*second.instance);
    EXPECT_EQ (first.ownLines->reservedCount (DelayMemory::kLongBuffer, kOwner), 2);
}

//==============================================================================
// The pre-delay at 0 is one group (4 samples); at full scale 131,072
// samples. The first sound moves by the difference.
TEST (Reverb2, PreDelayRange)
{
    auto arrival = [] (int raw) {
        Rig rig (ModuleType::Reverb2);
        rig.set (Reverb2Id::PredelayTime, raw);
        rig.set (Reverb2Id::PredelayFeedback, 0);
        rig.set (Reverb2Id::AttackDiffusion, 0);  // else the diffusion passes the input at once
        std::vector<float> l, r;
        rig.impulse (4400, l, r);
        return static_cast<long> (std::min (firstSounding (l), firstSounding (r)));
    };
    const long shortest = arrival (0);
    ASSERT_LT (shortest, 4400L * kBlock);
    EXPECT_EQ (arrival (16256) - shortest, 131072 - 4);
}

// All delay memory comes from the block pool, the pre-delay's for its
// longest length, so growing it stays inside what it holds; release gives
// back exactly that.
TEST (Reverb2, TakesItsBlocksOnceAndGivesThemAllBack)
{
    Rig rig (ModuleType::Reverb2);
    EXPECT_EQ (rig.blocks->freeBlockCount(), DelayBlockPool::kBlockCount - kReverb2Blocks);
    rig.set (Reverb2Id::PredelayTime, 16256);
    rig.block (0.5f);
    EXPECT_EQ (rig.blocks->freeBlockCount(), DelayBlockPool::kBlockCount - kReverb2Blocks);
    releaseReverb2 (*rig.instance);
    EXPECT_EQ (rig.blocks->freeBlockCount(), DelayBlockPool::kBlockCount);
    releaseReverb2 (*rig.instance);
    EXPECT_EQ (rig.blocks->freeBlockCount(), DelayBlockPool::kBlockCount);
}

// Without its memory the reverb stays silent, and a failed init keeps no
// block of the few the pool had left.
TEST (Reverb2, RunsSilentWhenThePoolCannotSupplyIt)
{
    Rig rig (ModuleType::Reverb2);
    releaseReverb2 (*rig.instance);
    // The message thread clears what the release gave back before it is free again.
    rig.blocks->clearReturned();
    float* held = delayPoolAllocBlocks (rig.blocks.get(), DelayBlockPool::kBlockCount - 100);
    ASSERT_NE (held, nullptr);
    initModule (rig.instance, rig.code, &rig.state.state(), kOwner, &rig.globals);
    EXPECT_EQ (reverb2Run (*rig.instance).ready, 0);
    EXPECT_EQ (rig.blocks->freeBlockCount(), 100);
    rig.block (1.0f);
    EXPECT_TRUE (std::all_of (rig.left(), rig.left() + kBlock, [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (delayPoolFreeBlocks (rig.blocks.get(), held, DelayBlockPool::kBlockCount - 100));
}

// Old audio in the pre-delay ring is never heard again: after the tail has
// died, raising the pre-delay to its full length keeps the output at zero.
TEST (Reverb2, SilenceEndsInZerosAndALongerPreDelayHearsNoStaleAudio)
{
    Rig rig (ModuleType::Reverb2);
    rig.set (Reverb2Id::PredelayTime, rawOf (0.1f));
    rig.set (Reverb2Id::AttackDiffusion, 0);
    std::vector<float> noise (kBlock);
    uint32_t seed = 1;
    for (int block = 0; block < 6000; ++block)
    {
        for (float& v : noise)
            v = noiseValue (seed = nextNoiseSeed (seed));
        rig.block (noise.data(), noise.data());
    }
    std::vector<float> l, r;
    rig.impulse (12000, l, r);
    std::vector<float> end (l.end() - 100 * kBlock, l.end());
    ASSERT_TRUE (silentFrom (end, 0)) << "the tail ends in exact zeros";
    rig.set (Reverb2Id::PredelayTime, 16256);
    l.clear();
    r.clear();
    rig.impulse (1, l, r);
    std::vector<float> later, laterRight;
    for (int block = 0; block < 4200; ++block)
    {
        rig.block (0.0f);
        later.insert (later.end(), rig.left(), rig.left() + kBlock);
        laterRight.insert (laterRight.end(), rig.right(), rig.right() + kBlock);
    }
    // Only the one impulse, 131,072 samples late, may sound.
    EXPECT_GE (std::min (firstSounding (later), firstSounding (laterRight)) + kBlock, 131072u - 4u);
}

//==============================================================================
TEST (Chorus, SyncedRatesAndDelayFloors)
{
    Rig rig (ModuleType::Chorus);
    rig.set (ChorusId::Sync, 1);
    rig.set (ChorusId::Rate, rawOf (11.5f / 16.0f));
    EXPECT_EQ (engineStateInt (rig.state.state(), ChorusState::Division), -4);
    EXPECT_FLOAT_EQ (chorusRate (rig.state.state(), 120.0f), 0.5f);
    rig.set (ChorusId::Rate, 16256);
    EXPECT_FLOAT_EQ (chorusRate (rig.state.state(), 120.0f), 4.0f);
    EXPECT_EQ (lfoDivisionCode (0.0f), -15);
    EXPECT_EQ (lfoDivisionCode (7.5f / 16.0f), -8);
    EXPECT_EQ (lfoDivisionCode (14.5f / 16.0f), 1);

    // Right after init the voices sit around the stored base delay (no
    // glide in from 0), within the swing of the depth gliding to 0.
    for (int shape : { 0, 1 })
    {
        Rig fresh (ModuleType::Chorus);
        fresh.set (ChorusId::Shape, shape);
        fresh.set (ChorusId::Depth, 0);
        fresh.block (0.0f);
        const float base = fresh.word (ChorusState::Delay);
        ASSERT_GT (base, 200.0f);
        for (const ChorusVoice& voice : chorusRun (*fresh.instance).voice)
            EXPECT_NEAR (voice.previousDelay, base, 60.0f);
    }
}

// The input fades in over 192 samples after init.
TEST (Chorus, FadesItsInputInOver192Samples)
{
    Rig rig (ModuleType::Chorus);
    const ChorusRun& run = chorusRun (*rig.instance);
    ASSERT_TRUE (run.line[0].isValid());
    std::vector<float> fed;
    for (int block = 0; block < 8; ++block)
    {
        rig.block (1.0f);
        fed.insert (fed.end(), run.line[0].inputBlock, run.line[0].inputBlock + kBlock);
    }
    for (int i = 0; i < 192; ++i)
        EXPECT_NEAR (fed[static_cast<size_t> (i)], static_cast<float> (i) / 192.0f, 1e-4f) << i;
    for (size_t i = 193; i < fed.size(); ++i)
        EXPECT_FLOAT_EQ (fed[i], 1.0f);
}

//==============================================================================
TEST (DualPhaser, CutoffsFollowDepthWithinTheirLimits)
{
    Rig rig (ModuleType::AnalogDualPhaser);
    float cutoff[2];
    rig.set (DualPhaserId::Depth1, 0);
    rig.set (DualPhaserId::Depth2, 0);
    dualPhaserCutoffs (rig.state.state(), 1.0f, -1.0f, cutoff);
    EXPECT_FLOAT_EQ (cutoff[0], 520.0f);
    EXPECT_FLOAT_EQ (cutoff[1], 520.0f);
    rig.set (DualPhaserId::Depth1, 16256);
    rig.set (DualPhaserId::Depth2, 16256);
    dualPhaserCutoffs (rig.state.state(), 1.0f, -1.0f, cutoff);
    EXPECT_FLOAT_EQ (cutoff[0], 16000.0f);
    EXPECT_FLOAT_EQ (cutoff[1], 10.0f);
}

TEST (DualPhaser, DualModeGivesEqualOutputsAndFeedbackFadesIn)
{
    Rig rig (ModuleType::AnalogDualPhaser);
    rig.set (DualPhaserId::DualMode, 1);
    std::vector<float> l (kBlock), r (kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        l[static_cast<size_t> (i)] = std::sin (0.2f * static_cast<float> (i));
        r[static_cast<size_t> (i)] = 0.5f;
    }
    for (int block = 0; block < 5; ++block)
    {
        rig.block (l.data(), r.data());
        EXPECT_TRUE (std::equal (rig.left(), rig.left() + kBlock, rig.right()));
    }

    // The first sample of a fresh phaser does not hear its feedback yet.
    auto firstSamples = [&] (int feedback) {
        Rig fresh (ModuleType::AnalogDualPhaser);
        fresh.set (DualPhaserId::Feedback1, feedback);
        std::vector<float> in (kBlock, 1.0f);
        fresh.block (in.data(), in.data());
        return std::vector<float> (fresh.left(), fresh.left() + kBlock);
    };
    const auto without = firstSamples (0);
    const auto with = firstSamples (16256);
    EXPECT_EQ (with[0], without[0]);
    EXPECT_NE (with[kBlock - 1], without[kBlock - 1]);
}

//==============================================================================
// Pre-delay 0 is one sample, full scale the rate less one.
TEST (PlateReverb, PreDelayRange)
{
    auto arrival = [] (int raw) {
        Rig rig (ModuleType::PlateReverb);
        rig.set (PlateId::PreDelay, raw);
        rig.set (PlateId::Size, 16256);
        for (int block = 0; block < 2000; ++block)
            rig.block (0.0f);  // the smoothed size settles
        std::vector<float> l, r;
        rig.impulse (1500, l, r);
        return static_cast<long> (firstSounding (l));
    };
    const long shortest = arrival (0);
    ASSERT_LT (shortest, 1500L * kBlock);
    // The pair lines' lengths wander slowly, so the first sound can move by
    // a few samples besides the pre-delay.
    EXPECT_NEAR (static_cast<double> (arrival (16256) - shortest), 44099.0 - 1.0, 32.0);
}

TEST (PlateReverb, StereoWetAndDryLevels)
{
    auto response = [] (int stereo, int wet, int dry, std::vector<float>& l, std::vector<float>& r) {
        Rig rig (ModuleType::PlateReverb);
        rig.set (PlateId::Stereo, stereo);
        rig.set (PlateId::Wet, wet);
        rig.set (PlateId::Dry, dry);
        rig.impulse (400, l, r);
    };
    std::vector<float> l, r;
    response (0, 16256, 0, l, r);
    EXPECT_EQ (l, r) << "stereo 0: both outputs get half of each chain";
    ASSERT_GT (*std::max_element (l.begin(), l.end()), 1e-4f);
    l.clear();
    r.clear();
    response (16256, 16256, 0, l, r);
    EXPECT_NE (l, r) << "stereo 1: each output its own chain";

    // Wet 0 leaves only the dry part: 1.5 x dry level squared.
    l.clear();
    r.clear();
    response (0, 0, 16256, l, r);
    EXPECT_FLOAT_EQ (l[0], 1.5f);
    EXPECT_TRUE (silentFrom (l, 1));
}

// High Cut at 1 leaves the top open: a Nyquist-rate input passes the
// high-cut as it is (the pass-through ends in zeros, not a ringing pole).
TEST (PlateReverb, HighCutFullyOpenEndsInExactSilence)
{
    Rig rig (ModuleType::PlateReverb);
    ASSERT_FLOAT_EQ (unitOfRaw (16256), 1.0f);
    std::vector<float> l, r;
    rig.impulse (8000, l, r);
    EXPECT_TRUE (silentFrom (l, l.size() - 100 * kBlock));
    EXPECT_TRUE (silentFrom (r, r.size() - 100 * kBlock));
}

// At 88.2 and 96 kHz the largest size would make the pairs gain more than
// unity; it is held where they stay stable, and the tail dies away.
TEST (PlateReverb, StaysStableAtHighRatesWithTheLargestSize)
{
    EXPECT_LT (plateFeedback (1.0f, 96000.0f), 1.0f);
    EXPECT_LT (plateFeedback (1.0f, 88200.0f), 1.0f);
    EXPECT_FLOAT_EQ (plateFeedback (1.0f, 44100.0f), 0.97f);
    for (float rate : { 88200.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        Rig rig (ModuleType::PlateReverb, rate);
        rig.set (PlateId::Size, 16256);
        std::vector<float> l, r;
        rig.impulse (25000, l, r);
        ASSERT_TRUE (std::all_of (l.begin(), l.end(), [] (float v) { return std::isfinite (v) && std::abs (v) < 4.0f; }));
        const auto second = static_cast<std::ptrdiff_t> (rate);
        const float first = *std::max_element (l.begin(), l.begin() + second, [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const float last = *std::max_element (l.end() - second, l.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_GT (std::abs (first), 1e-4f);
        EXPECT_LT (std::abs (last), 0.1f * std::abs (first));
    }
}

//==============================================================================
namespace { double rt60Of (const std::vector<float>& x, double rate); }

// A reverb: sound from the first block, a tail that follows Stage Gain.
TEST (Reverb, StageGainShapesARealTailAtEveryRate)
{
    {
    // A load gives the same stage gain as a set.
    Rig rig (ModuleType::Reverb);
    ModuleParameterReport report;
    setReverbParameter (16256, ReverbId::StageGain, report, rig.state.state(), &rig.globals);
    const float set = rig.word (ReverbState::StageGain);
    std::vector<int16_t> record (64, 0);
    const int words = writeDefaultModuleRecord (rig.code, record.data(), record.size(), 0, kLevelHeldEffect);
    record[ReverbId::StageGain] = 16256;
    loadReverbParameters (StoredWords (record.data(), record.size()), words, rig.state.state(), &rig.globals);
    EXPECT_FLOAT_EQ (rig.word (ReverbState::StageGain), set);
    }
    // Sound from the first block (no silent start), a tail whose RT60
    // follows Stage Gain at every rate, decorrelated sides.
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const int stage : { 0, 16256 })
        {
            SCOPED_TRACE (testing::Message() << rate << " stage " << stage);
            Rig rig (ModuleType::Reverb, rate);
            rig.set (ReverbId::StageGain, stage);
            rig.set (ReverbId::LowPass, 16256);
            std::vector<float> l, r;
            rig.impulse (static_cast<int> (5.0 * static_cast<double> (rate) / kBlock), l, r);
            ASSERT_LT (firstSounding (l), static_cast<size_t> (0.05 * static_cast<double> (rate)));
            const double expected = stage == 0 ? 0.3 : 1.5;
            EXPECT_NEAR (rt60Of (l, static_cast<double> (rate)), expected, 0.35 * expected);
            double lr = 0.0, ll = 0.0, rr = 0.0;
            for (size_t i = 0; i < l.size(); ++i)
            {
                lr += static_cast<double> (l[i]) * static_cast<double> (r[i]);
                ll += static_cast<double> (l[i]) * static_cast<double> (l[i]);
                rr += static_cast<double> (r[i]) * static_cast<double> (r[i]);
            }
            EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);
        }
}

//==============================================================================
namespace
{
/** RT60 from the Schroeder decay curve of x, fitted from -5 to -35 dB. */
double rt60Of (const std::vector<float>& x, double rate)
{
    std::vector<double> tail (x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;)
        tail[i] = tail[i + 1] + static_cast<double> (x[i]) * static_cast<double> (x[i]);
    const double total = tail[0];
    if (total <= 0.0)
        return 0.0;
    size_t at5 = 0, at35 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double db = 10.0 * std::log10 (std::max (tail[i] / total, 1e-30));
        if (at5 == 0 && db <= -5.0)
            at5 = i;
        if (db <= -35.0)
        {
            at35 = i;
            break;
        }
    }
    if (at35 <= at5)
        return 1e9;
    return 2.0 * static_cast<double> (at35 - at5) / rate;
}

std::vector<float> reverb2Response (float rate, int decayRaw, int dampingRaw, double seconds)
{
    Rig rig (ModuleType::Reverb2, rate);
    rig.set (Reverb2Id::DecayTime, decayRaw);
    rig.set (Reverb2Id::HfDamping, dampingRaw);
    rig.set (Reverb2Id::PredelayTime, 0);
    std::vector<float> l, r;
    rig.impulse (static_cast<int> (seconds * static_cast<double> (rate) / kBlock), l, r);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.5f * (l[i] + r[i]);
    return l;
}

/** The share of x's energy from sample `from` on that lies above hz
    (a first difference against the signal: a crude but monotone measure). */
double highShare (const std::vector<float>& x, size_t from)
{
    double all = 0.0, diff = 0.0;
    for (size_t i = from + 1; i < x.size(); ++i)
    {
        all += static_cast<double> (x[i]) * static_cast<double> (x[i]);
        const double d = static_cast<double> (x[i]) - static_cast<double> (x[i - 1]);
        diff += d * d;
    }
    return all > 0.0 ? diff / all : 0.0;
}
} // namespace

// The tank recirculates: RT60 follows Decay Time from 0.4 s to 6 s (within
// a factor 1.5 of 0.4 x 15^norm: the diffusers shape the short end), it
// grows with every step, and it is the same at every rate.
TEST (Reverb2, RT60FollowsDecayTimeAtEveryRate)
{
    struct Case { int raw; double expected; };
    double previous = 0.0;
    for (const Case c : { Case { 0, 0.4 }, Case { 8128, 0.4 * std::sqrt (15.0) }, Case { 16256, 6.0 } })
    {
        double at44 = 0.0;
        for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        {
            SCOPED_TRACE (testing::Message() << "decay raw " << c.raw << " at " << rate);
            const auto response = reverb2Response (rate, c.raw, 0, 1.5 * c.expected + 0.5);
            const double rt60 = rt60Of (response, static_cast<double> (rate));
            EXPECT_GT (rt60, c.expected / 1.5);
            EXPECT_LT (rt60, c.expected * 1.5);
            if (at44 == 0.0)
                at44 = rt60;
            EXPECT_NEAR (rt60, at44, 0.1 * at44);
        }
        EXPECT_GT (at44, 2.0 * previous);
        previous = at44;
    }
}

// HF damping darkens the tail, by the same measure at 44.1 and 96 kHz.
TEST (Reverb2, HfDampingDarkensTheTail)
{
    for (const float rate : { 44100.0f, 96000.0f })
    {
        const auto open = reverb2Response (rate, 8128, 0, 1.5);
        const auto damped = reverb2Response (rate, 8128, 14000, 1.5);
        const size_t from = static_cast<size_t> (0.5 * static_cast<double> (rate));
        EXPECT_LT (highShare (damped, from), 0.5 * highShare (open, from)) << rate;
    }
}

//==============================================================================
namespace
{
/** Upward crossings of its mean by a trace: the cycles it holds. */
int cyclesOf (const std::vector<float>& trace)
{
    double mean = 0.0;
    for (float v : trace)
        mean += static_cast<double> (v);
    mean /= static_cast<double> (trace.size());
    int crossings = 0;
    for (size_t i = 1; i < trace.size(); ++i)
        if (static_cast<double> (trace[i - 1]) < mean && static_cast<double> (trace[i]) >= mean)
            ++crossings;
    return crossings;
}
} // namespace

// The chorus's sine LFO and the phaser's run at the rate they display, at
// every rate: over 8 s a 1 Hz LFO sweeps 8 times.
TEST (ModulationEffects, LfosRunAtTheirDisplayedRates)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        const int blocks = static_cast<int> (8.0f * rate / kBlock);
        {
            Rig rig (ModuleType::Chorus, rate);
            rig.set (ChorusId::Shape, 0);
            const ModuleParameterReport report = rig.set (ChorusId::Rate, rawOf (5.0f / 8.0f));
            ASSERT_NEAR (report.displayValue, 1.0f, 1e-3f);
            std::vector<float> trace;
            for (int block = 0; block < blocks; ++block)
            {
                rig.block (0.0f);
                trace.push_back (std::sin (chorusRun (*rig.instance).slowPhase));
            }
            EXPECT_NEAR (cyclesOf (trace), 8, 1) << "chorus";
        }
        {
            Rig rig (ModuleType::AnalogDualPhaser, rate);
            rig.set (DualPhaserId::Shape1, 0);
            const ModuleParameterReport report = rig.set (DualPhaserId::Rate1, rawOf (0.5f));
            ASSERT_NEAR (report.displayValue, 1.0f, 1e-3f);
            std::vector<float> trace;
            for (int block = 0; block < blocks; ++block)
            {
                rig.block (0.0f);
                trace.push_back (std::sin (dualPhaserRun (*rig.instance).phase[0]));
            }
            EXPECT_NEAR (cyclesOf (trace), 8, 1) << "phaser";
        }
    }
}

// A depth jump reaches the voices' delays over several blocks, not in one.
TEST (Chorus, ADepthJumpGlides)
{
    Rig rig (ModuleType::Chorus);
    rig.set (ChorusId::Depth, 0);
    for (int block = 0; block < 200; ++block)
        rig.block (0.0f);
    rig.set (ChorusId::Depth, 16256);
    rig.block (0.0f);
    EXPECT_LT (chorusRun (*rig.instance).depth, 0.2f * rig.word (ChorusState::Depth));
    for (int block = 0; block < 200; ++block)
        rig.block (0.0f);
    EXPECT_NEAR (chorusRun (*rig.instance).depth, rig.word (ChorusState::Depth), 1e-3f);
}

// A chorus's outputs, what went into its lines and its run over 60 blocks:
// signal, then zeros (the fade still rising, lines read holding zeros, then
// holding a tail, the input -0, then zeros again), with feedback.
namespace
{
std::vector<float> chorusTrace (int shape, bool skip)
{
    Rig rig (ModuleType::Chorus);
    rig.globals.skipSettledWork = skip;
    rig.set (ChorusId::Shape, shape);
    rig.set (ChorusId::Feedback, 14000);
    rig.set (ChorusId::Depth, 12000);
    ChorusRun& run = chorusRun (*rig.instance);
    std::vector<float> written;
    std::vector<float> signal (kBlock), negativeZero (kBlock, -0.0f), zero (kBlock, 0.0f);
    for (int b = 0; b < 60; ++b)
    {
        const float* in = b < 2 || (b >= 10 && b < 14) ? signal.data() : b >= 30 && b < 34 ? negativeZero.data()
                                                                                          : zero.data();
        for (int i = 0; i < kBlock; ++i)
            signal[static_cast<size_t> (i)] = std::sin (0.3f * static_cast<float> (b * kBlock + i));
        // What a transfer would have read: a tail in some blocks, zeros in others.
        for (auto& line : run.line)
            for (int k = 0; k < DelayMemory::kReadWindowSamples; ++k)
                line.readWindow[k] = b >= 20 && b < 26 ? 0.01f * static_cast<float> (k - b) : (b & 1) != 0 ? -0.0f : 0.0f;
        rig.block (in, in);
        written.insert (written.end(), rig.left(), rig.left() + kBlock);
        written.insert (written.end(), rig.right(), rig.right() + kBlock);
        for (const auto& line : run.line)
            written.insert (written.end(), line.inputBlock, line.inputBlock + kBlock);
        for (float value : { static_cast<float> (run.writeIndex), run.slowPhase, run.fastPhase, run.baseDelay,
                             run.depth, run.fade })
            written.push_back (value);
        for (const ChorusVoice& voice : run.voice)
            for (float value : { voice.previousDelay, voice.step, static_cast<float> (voice.seed), voice.noiseIn[0],
                                 voice.noiseIn[1], voice.noiseOut[0], voice.noiseOut[1] })
                written.push_back (value);
    }
    return written;
}
} // namespace

// A chorus that skips blocks of zeros read from zeros against one that runs
// every block, both shapes: they agree bit for bit.
TEST (Chorus, AQuietBlockIsTheFullBlockBitForBit)
{
    for (int shape : { 0, 1 })
    {
        const auto skipped = chorusTrace (shape, true);
        const auto full = chorusTrace (shape, false);
        ASSERT_EQ (skipped.size(), full.size());
        EXPECT_EQ (std::memcmp (skipped.data(), full.data(), sizeof (float) * skipped.size()), 0) << "shape " << shape;
    }
}

// The wide kernel takes eight samples of a voice at once once the fade is
// done; the baseline one a sample of the four voices at a time: the same
// bits, in the fade and after it, on signal and on a tail in the lines.
TEST (Chorus, TheWideKernelIsTheBaselineBitForBit)
{
    for (int shape : { 0, 1 })
    {
        useWideKernels (false);
        const auto baseline = chorusTrace (shape, true);
        useWideKernels (true);
        const auto wide = chorusTrace (shape, true);
        ASSERT_EQ (baseline.size(), wide.size());
        EXPECT_EQ (std::memcmp (baseline.data(), wide.data(), sizeof (float) * baseline.size()), 0) << "shape " << shape;
    }
}

// The plate at its defaults is stereo (its sides decorrelated), and one
// size decays alike at every rate.
TEST (PlateReverb, StereoAtItsDefaultAndItsRT60IndependentOfTheRate)
{
    double at44 = 0.0;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        Rig rig (ModuleType::PlateReverb, rate);
        rig.set (PlateId::Size, 12000);
        rig.set (PlateId::Dry, 0);
        std::vector<float> l, r;
        rig.impulse (static_cast<int> (8.0f * rate / kBlock), l, r);
        double lr = 0.0, ll = 0.0, rr = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            lr += static_cast<double> (l[i]) * static_cast<double> (r[i]);
            ll += static_cast<double> (l[i]) * static_cast<double> (l[i]);
            rr += static_cast<double> (r[i]) * static_cast<double> (r[i]);
        }
        ASSERT_GT (ll, 0.0);
        EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);
        const double rt60 = rt60Of (l, static_cast<double> (rate));
        EXPECT_GT (rt60, 0.3);
        if (at44 == 0.0)
            at44 = rt60;
        EXPECT_NEAR (rt60, at44, 0.15 * at44);
    }
}
