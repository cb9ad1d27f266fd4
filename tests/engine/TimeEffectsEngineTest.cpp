// The time-based effects through the whole engine: loaded over ring 1 as
// the GUI side loads them, in a track's insert slot and in the kit's master
// slot, played by a host note.

#include "ProgramLoadSupport.h"
#include "engine/testing/TestProject.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/engine/DelayMemory.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "vocabulary/ModuleType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kTrackNumber = 3;
constexpr int kTrack = kTrackNumber - 1;
constexpr int kFrames = kEngineBlockFrames;
constexpr int kMasterSlot = 66;
constexpr int kHalfMix = 8128;
/** A warm-up before the note (the delay once waited out a whole ring). */
constexpr int kWarmUpBlocks = 3100;
constexpr int kPlayedBlocks = 12000;
constexpr int kSilentTailBlocks = 200;

enum class Place
{
    insert,
    bus
};

struct Rendered
{
    std::vector<float> left, right;
};

size_t firstSounding (const std::vector<float>& x, size_t from)
{
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

class TimeEffectsLoad : public ::testing::Test
{
protected:
    void SetUp() override { k = std::make_unique<LoadKernel>(); }

    /** The kit (its master slot holding `busType` unless null) and the
        analog program with a short one-shot decay (its first insert holding
        `insertType` unless null); each effect at half mix, or bypassed. */
    void load (const ModuleType* busType, const ModuleType* insertType, bool bypassed)
    {
        QMXProjectPreset project;
        if (busType != nullptr)
        {
            int16_t* record = project.getSectionRecord (kMasterSlot);
            initEffectRecord (record, moduleInstanceOfSlot (kMasterSlot), typeCode (*busType), moduleKindOfSlot (kMasterSlot));
            record[EffectWord::Bypass] = bypassed ? 1 : 0;
            record[EffectWord::Mix] = kHalfMix;
        }
        ASSERT_TRUE (pushKitData (k->kernelProxy(), project, [this] { k->render(); }));
        k->render (2);

        AudioKernelProxy& proxy = k->kernelProxy();
        ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
        ASSERT_GE (k->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
        QMXProgramPreset preset;
        buildAnalogProgram (preset, kTrackNumber);
        setOneShotDecay (preset, 580);
        if (insertType != nullptr)
        {
            int16_t* record = preset.getInsertEffectRecord (0);
            initEffectRecord (record, moduleInstanceOfSlot (QMXProgram::kFirstInsertSlot), typeCode (*insertType),
                              moduleKindOfSlot (QMXProgram::kFirstInsertSlot));
            record[EffectWord::Bypass] = bypassed ? 1 : 0;
            record[EffectWord::Mix] = kHalfMix;
        }
        ASSERT_TRUE (pushProgramData (proxy, preset, kTrackNumber, [this] { k->render(); }));
        ASSERT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
        ASSERT_GE (k->renderUntil (TrackLoad::kTracksReadyEvent), 0);
        ASSERT_TRUE (k->isTrackActive (kTrack));
        k->program (kTrack)->setKeyRange (0, 127);
    }

    void note (int key, bool on)
    {
        const int channel = k->program (kTrack)->midiChannel();
        ASSERT_TRUE (k->pushHostMidi (static_cast<uint8_t> ((on ? 0x90 : 0x80) | channel), static_cast<uint8_t> (key),
                                      on ? 100 : 0));
    }

    /** Waits out the warm-up, plays one short note and keeps what `place`
        puts out: the track after its insert, or the main pair after the
        master slot. */
    Rendered play (Place place)
    {
        Rendered r;
        k->render (kWarmUpBlocks);
        note (60, true);
        for (int block = 0; block < kPlayedBlocks; ++block)
        {
            if (block == 4)
                note (60, false);
            k->render();
            const float* left = k->out;
            const float* right = k->out + kFrames;
            if (place == Place::insert)
            {
                float* r1 = nullptr;
                left = k->program (kTrack)->outputSamples (&r1);
                right = r1;
            }
            r.left.insert (r.left.end(), left, left + kFrames);
            r.right.insert (r.right.end(), right, right + kFrames);
        }
        return r;
    }

    std::unique_ptr<LoadKernel> k;
};

class TimeEffectsEngine : public TimeEffectsLoad, public ::testing::WithParamInterface<ModuleType>
{
protected:
    Rendered run (Place place, bool bypassed)
    {
        k = std::make_unique<LoadKernel>();
        const ModuleType type = GetParam();
        load (place == Place::bus ? &type : nullptr, place == Place::insert ? &type : nullptr, bypassed);
        return play (place);
    }

    void checkChangesTheSoundAndEndsInSilence (Place place)
    {
        const Rendered dry = run (place, true);
        if (HasFatalFailure())
            return;
        const Rendered wet = run (place, false);
        if (HasFatalFailure())
            return;
        ASSERT_EQ (wet.left.size(), dry.left.size());

        auto lastSounding = [] (const std::vector<float>& x) {
            size_t last = 0;
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] != 0.0f)
                    last = i;
            return last;
        };
        const size_t dryEnd = std::max (lastSounding (dry.left), lastSounding (dry.right));
        ASSERT_GT (dryEnd, 0u) << "the note reaches the slot";
        ASSERT_LT (dryEnd, 44100u) << "the dry note ends well inside the render";

        float difference = 0.0f;
        double tail = 0.0;
        double energy = 0.0;
        for (size_t i = 0; i < wet.left.size(); ++i)
        {
            difference = std::max ({ difference, std::abs (wet.left[i] - dry.left[i]), std::abs (wet.right[i] - dry.right[i]) });
            const double e = static_cast<double> (wet.left[i] * wet.left[i] + wet.right[i] * wet.right[i]);
            energy += e;
            if (i > dryEnd + 2000)
                tail += e;
        }
        EXPECT_GT (difference, 1e-3f) << "the effect changes the sound";

        const ModuleType type = GetParam();
        if (type == ModuleType::Delay)
        {
            // The first echo follows the note by the default time, 6,601.6
            // samples, and the two samples the line transfer adds.
            const size_t dryStart = firstSounding (dry.left, 0);
            const size_t echoStart = firstSounding (wet.left, dryEnd + 1);
            EXPECT_NEAR (static_cast<double> (echoStart - dryStart), 6603.6, 3.0);
        }
        const bool rings = type == ModuleType::Delay || type == ModuleType::Reverb2 || type == ModuleType::PlateReverb
                        || type == ModuleType::Reverb;
        if (rings)
            EXPECT_GT (tail, 1e-3 * energy) << "echoes or reverberation go on after the dry note";
        else
            EXPECT_LT (tail, 1e-6 * energy) << "next to nothing is left once the short response has passed";

        const size_t silentFrom = wet.left.size() - static_cast<size_t> (kSilentTailBlocks * kFrames);
        for (size_t i = silentFrom; i < wet.left.size(); ++i)
        {
            ASSERT_EQ (wet.left[i], 0.0f) << "left sample " << i << " of the tail";
            ASSERT_EQ (wet.right[i], 0.0f) << "right sample " << i << " of the tail";
        }
        for (size_t i = 0; i < wet.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (wet.left[i]) && std::isfinite (wet.right[i]));
    }
};

std::string typeName (const testing::TestParamInfo<ModuleType>& info)
{
    return moduleTypeName (typeCode (info.param));
}
} // namespace

class TimeEffectInsert : public TimeEffectsEngine {};
class TimeEffectBusSlot : public TimeEffectsEngine {};

TEST_P (TimeEffectInsert, ChangesTheSoundAndItsTailEndsInExactSilence)
{
    checkChangesTheSoundAndEndsInSilence (Place::insert);
}

TEST_P (TimeEffectBusSlot, ChangesTheSoundAndItsTailEndsInExactSilence)
{
    checkChangesTheSoundAndEndsInSilence (Place::bus);
}

// A plate held by a track insert (from stored data) plays too, though a
// program sets its inserts up twice on a load and a load makes one of the
// plate's large records ready.
INSTANTIATE_TEST_SUITE_P (TimeEffects, TimeEffectInsert,
                          testing::Values (ModuleType::Delay, ModuleType::Reverb2, ModuleType::Chorus,
                                           ModuleType::AnalogDualPhaser, ModuleType::PlateReverb, ModuleType::Reverb),
                          typeName);
INSTANTIATE_TEST_SUITE_P (TimeEffects, TimeEffectBusSlot,
                          testing::Values (ModuleType::Delay, ModuleType::Reverb2, ModuleType::Chorus,
                                           ModuleType::AnalogDualPhaser, ModuleType::PlateReverb, ModuleType::Reverb),
                          typeName);

// The delay lines and the reverb blocks are committed on the message thread
// when a load needs them, and only then: a kit and program without a time
// effect leave them untouched; a delay commits its own track's area, a
// Reverb2 the block pool.
TEST_F (TimeEffectsLoad, DelayMemoryIsCommittedOnlyForTheLoadsThatUseIt)
{
    load (nullptr, nullptr, false);
    k->render (10);
    EXPECT_EQ (k->delayMemory().residentBytes(), 0u);
    EXPECT_EQ (k->delayBlocks().residentBytes(), 0u);
    for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
        EXPECT_FALSE (k->delayMemory().isAreaCommitted (owner));
    EXPECT_FALSE (k->delayBlocks().isCommitted());

    k = std::make_unique<LoadKernel>();
    const ModuleType reverb = ModuleType::Reverb2;
    const ModuleType delay = ModuleType::Delay;
    load (&reverb, &delay, false);
    k->render (10);
    for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
        EXPECT_EQ (k->delayMemory().isAreaCommitted (owner), owner == kTrackNumber) << "owner " << owner;
    EXPECT_EQ (k->delayMemory().reservedCount (DelayMemory::kLongBuffer, kTrackNumber), 2);
    EXPECT_TRUE (k->delayBlocks().isCommitted());
    EXPECT_EQ (k->delayBlocks().freeBlockCount(), DelayBlockPool::kBlockCount - 185);
}
