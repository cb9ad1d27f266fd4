// What every effect unit an effect slot holds must do, whatever its sound:
// its tails never linger as denormals and a parameter jump is not a click.
#include "data/chunks/ModuleChunkWords.h"
#include "modules/effects/Distortion.h"
#include "modules/effects/LimiterEffect.h"
#include "modules/effects/ParamEQ.h"
#include "modules/effects/RoundPanner.h"
#include "modules/effects/ThruZeroFlanger.h"
#include "modules/effects/Degrade.h"
#include "tests/modules/EffectUnitRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::EffectUnitRig;

namespace
{
constexpr int kBlock = kSignalBlockSamples;

// One parameter id with the raw value handed to EffectUnitRig::set. Ids are read by the unit under
// test, so a preset belongs with its own unit type.
struct Preset
{
    int id;
    int raw;
};

struct UnitCase
{
    const char* name;
    ModuleType type;
    std::vector<Preset> presets;
};

// The list is built on the first call and shared by reference afterwards. Distortion has one row
// for each of the Type values 0, 1 and 2, so each gets its own tail check.
const std::vector<UnitCase>& unitCases()
{
    static const std::vector<UnitCase> cases = {
        { "compressor", ModuleType::Compressor, { { CompressorWord::Threshold, 4000 }, { CompressorWord::Ratio, 12000 } } },
        { "eq", ModuleType::ParamEQ, { { 19, 1 }, { 20, 1 }, { 21, 1 }, { 22, 1 }, { 12, 16000 }, { 18, 16000 } } },
        { "distortion 0", ModuleType::Distortion, { { DistortionId::Type, 0 } } },
        { "distortion 1", ModuleType::Distortion, { { DistortionId::Type, 1 } } },
        { "distortion 2", ModuleType::Distortion, { { DistortionId::Type, 2 }, { DistortionId::Drive, 16000 } } },
        { "degrade", ModuleType::MDADegrade, {} },
        { "flanger", ModuleType::MDAFlanger, { { FlangerId::Depth, 3000 }, { FlangerId::Feedback, 16000 },
                                                { FlangerId::Rate, 9000 } } },
        { "panner", ModuleType::MDARoundPanner, { { RoundPannerId::AutoRate, 14000 } } },
        { "sub-bass", ModuleType::MDASubBass, { { 7, 16256 }, { 9, 4000 } } },
        { "limiter", ModuleType::MDALimiter, { { LimiterEffectId::Threshold, 8000 } } },
    };
    return cases;
}

// Values go in list order, so a later entry with the same id has the last word. The reports that
// set returns are dropped.
void apply (EffectUnitRig& rig, const std::vector<Preset>& presets)
{
    for (const auto& p : presets)
        rig.set (p.id, p.raw);
}
}

/** A loud burst, then silence: no output sample of any block is ever a
    denormal. */
TEST (EffectUnits, TailsDecayWithoutDenormals)
{
    for (const auto& unit : unitCases())
    {
        SCOPED_TRACE (unit.name);
        // A new rig per row means no tail or parameter carries over from the unit before.
        EffectUnitRig rig (unit.type);
        apply (rig, unit.presets);
        rig.run (40, EffectUnitRig::sine (90.0, 0.9));
        // The silence runs one block at a time because each run overwrites the rig's output
        // blocks; a longer run would leave only its last block to look at through out.
        for (int block = 0; block < 3000; ++block)
        {
            rig.run (1, EffectUnitRig::constant (0.0f));
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_NE (std::fpclassify (rig.out (s)[i]), FP_SUBNORMAL) << "block " << block << " side " << s;
        }
    }
}

/** A jump of a parameter moves the output over several samples: no step
    between two samples is larger than a third of the change of level it
    makes (beyond the signal's own steepest step). */
TEST (EffectUnits, ParameterJumpsAreSmoothed)
{
    // A nonzero dc feeds that constant level; zero picks a quiet 100 Hz sine instead.
    struct Case { const char* name; ModuleType type; std::vector<Preset> presets; int id; int from; int to; float dc; };
    const std::vector<Case> cases = {
        { "limiter output", ModuleType::MDALimiter, { { LimiterEffectId::Threshold, 16256 } }, LimiterEffectId::Output, 0, 16256, 0.0f },
        { "degrade output", ModuleType::MDADegrade, {}, DegradeId::Output, 0, 16256, 0.0f },
        { "distortion gain", ModuleType::Distortion, {}, DistortionId::OutGain, 0, 16256, 0.0f },
        { "distortion drive", ModuleType::Distortion, { { DistortionId::Type, 1 } }, DistortionId::Drive, 0, 16256, 0.0f },
        { "distortion 2 drive", ModuleType::Distortion, { { DistortionId::Type, 2 } }, DistortionId::Drive, 16256, 0, 0.0f },
        { "flanger depth", ModuleType::MDAFlanger, {}, FlangerId::Depth, 0, 12000, 0.0f },
        { "panner pan", ModuleType::MDARoundPanner, { { RoundPannerId::AutoRate, 8128 } }, RoundPannerId::Pan, 0, 16256, 0.5f },
        { "compressor makeup", ModuleType::Compressor, {}, CompressorWord::OutGain, 0, 16256, 0.0f },
        { "eq gain", ModuleType::ParamEQ, { { 20, 1 } }, ParamEQId::Band2Gain, 0, 16256, 0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EffectUnitRig rig (k.type);
        apply (rig, k.presets);
        // Set after the presets and before the first block, so the first run settles at the
        // starting value.
        rig.set (k.id, k.from);
        const auto signal = k.dc != 0.0f ? EffectUnitRig::constant (k.dc) : EffectUnitRig::sine (100.0, 0.05);
        // Running sample position: passing it to each run keeps the sine in phase across the three
        // runs, so no step comes from the input itself.
        long n = 0;
        const auto before = rig.run (600, signal, n);
        n += 600 * kBlock;
        rig.set (k.id, k.to);
        auto jump = rig.run (20, signal, n);
        n += 20 * kBlock;
        const auto after = rig.run (600, signal, n);

        // Only the last 50 of 600 blocks count as settled. Both long runs have the same length, so
        // these bounds fit either.
        const size_t end = before.side[0].size(), tail = end - 50 * kBlock;
        // The steeper of the two settled states, since a higher gain also steepens the sine.
        const float natural = std::max (EffectUnitRig::largestStep (before.side[0], tail, end),
                                        EffectUnitRig::largestStep (after.side[0], tail, end));
        const float change = std::max (std::abs (EffectUnitRig::peak (after.side[0], tail, end)
                                                 - EffectUnitRig::peak (before.side[0], tail, end)),
                                       std::abs (after.side[0].back() - before.side[0].back()));
        // Guards against a parameter that does nothing, which would pass the smoothing check
        // without proving anything.
        ASSERT_GT (change, 0.01f);
        // largestStep needs a predecessor for each sample, so the last settled sample goes in
        // front; otherwise a click exactly on the first sample after the jump would go unseen.
        jump.side[0].insert (jump.side[0].begin(), before.side[0].back());
        // With a change of 0.3 and a natural step of 0.01 the limit is 0.11, so an instant jump of
        // 0.3 fails.
        EXPECT_LE (EffectUnitRig::largestStep (jump.side[0], 0, jump.side[0].size()), natural + change / 3.0f)
            << "change " << change << " natural " << natural;
    }
}
