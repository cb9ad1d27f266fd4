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
    Rendered play (Place place, int warmUpBlocks = kWarmUpBlocks)
    {
        Rendered r;
        k->render (warmUpBlocks);
        note (60, true);
        for (int block = 0; block < kPlayedBlocks; ++block)
        {
            if (block == 4)
                note (60, false);
            renderInto (place, r);
        }
        return r;
    }

    /** Blocks of what `place` puts out with no note played. */
    Rendered renderQuiet (Place place, int blocks)
    {
        Rendered r;
        for (int block = 0; block < blocks; ++block)
            renderInto (place, r);
        return r;
    }

    /** One block, and what `place` put out in it appended. */
    void renderInto (Place place, Rendered& r)
    {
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

// A delay loaded just before a note echoes at its time at once, in a
// track's insert and in the master slot: its lines once read as silence
// until written all the way round (2.2 s), so a delay chosen or loaded
// while playing stayed mute that long and lost the echoes of what it heard.
TEST_F (TimeEffectsLoad, ADelayLoadedJustBeforeANoteEchoesAtItsTime)
{
    const ModuleType delay = ModuleType::Delay;
    for (const Place place : { Place::insert, Place::bus })
    {
        SCOPED_TRACE (place == Place::insert ? "insert" : "master slot");
        k = std::make_unique<LoadKernel>();
        load (place == Place::bus ? &delay : nullptr, place == Place::insert ? &delay : nullptr, true);
        const Rendered dry = play (place, 2);
        k = std::make_unique<LoadKernel>();
        load (place == Place::bus ? &delay : nullptr, place == Place::insert ? &delay : nullptr, false);
        const Rendered wet = play (place, 2);
        size_t dryEnd = 0;
        for (size_t i = 0; i < dry.left.size(); ++i)
            if (dry.left[i] != 0.0f)
                dryEnd = i;
        const size_t dryStart = firstSounding (dry.left, 0);
        ASSERT_LT (dryStart, dryEnd);
        const size_t echoStart = firstSounding (wet.left, dryEnd + 1);
        EXPECT_NEAR (static_cast<double> (echoStart - dryStart), 6603.6, 3.0);
    }
}

// What a line held for its last owner is never heard by the next: lines
// full of audio, given back by a new load and reserved again, put out exact
// silence while nothing plays (the chorus reads its lines without a guard
// of its own).
TEST_F (TimeEffectsLoad, ALineReservedAgainPlaysNothingOfItsLastOwner)
{
    for (const ModuleType type : { ModuleType::Delay, ModuleType::Chorus })
    {
        SCOPED_TRACE (moduleTypeName (typeCode (type)));
        k = std::make_unique<LoadKernel>();
        load (nullptr, &type, false);
        // Notes all the way round the lines, so every part of them holds audio.
        for (int block = 0; block < kWarmUpBlocks + 200; ++block)
        {
            if (block % 20 == 0)
                note (60, true);
            if (block % 20 == 4)
                note (60, false);
            k->render();
        }
        const Rendered before = renderQuiet (Place::insert, 1);
        ASSERT_TRUE (std::any_of (before.left.begin(), before.left.end(), [] (float x) { return x != 0.0f; }))
            << "the effect sounds";

        load (nullptr, &type, false);
        const Rendered quiet = renderQuiet (Place::insert, 4000);
        for (size_t i = 0; i < quiet.left.size(); ++i)
        {
            ASSERT_EQ (quiet.left[i], 0.0f) << "left sample " << i;
            ASSERT_EQ (quiet.right[i], 0.0f) << "right sample " << i;
        }
    }
}
