/*
 * Plays a string model and a spring-and-mass model block by block and measures what comes out. A
 * test sets raw parameters on a rig, initialises it, cables a source buffer into input 0 and
 * collects output 0 while a single click passes through. The collected samples are then judged by
 * peak level, period, zero crossings or finiteness instead of by exact values. The source buffer
 * is shared between the excitation and the graph, so writing to it between blocks is what the
 * module hears next.
 */
#include "modules/generators/KarplusStrong.h"
#include "modules/generators/SpringMass.h"
#include "tests/support/ModuleRig.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::Graph;
using test::Rig;

namespace
{
constexpr int kStringSlot = 42;
constexpr int kSpringSlot = 44;
constexpr int kOscSlot = 1;
constexpr int kLfoSlot = 22;

/** A module placed in its own program slot, so the string finds its ring. */
std::unique_ptr<Rig> placed (ModuleType type, int slot, double rate = 44100.0)
{
    auto rig = std::make_unique<Rig> (type);
    initEngineStateHeader (rig->state.state(), &rig->globals, typeCode (type), 0, 0, slot, 1);
    // The rate goes into the globals before the caller sets parameters and calls init, so both
    // already work with it.
    rig->globals.setSampleRate (static_cast<float> (rate));
    return rig;
}

/** An audio source cabled into input 0: a click in the first block, then
    silence (or a constant burst). */
struct Excitation
{
    Excitation (Rig& rig, Graph& g, int dstSlot)
    {
        buffer = rig.buffers->allocBlockBuffer();
        ModulePort::fill (buffer, 0.0f);
        g.connect (kOscSlot, 0, 0, 1.0f, buffer);
        (void) dstSlot;
    }
    // The one stays in the buffer until clear() is called, so without that every further block
    // would start with another click.
    void click() { buffer->samples()[0] = 1.0f; }
    void clear() { ModulePort::fill (buffer, 0.0f); }
    SignalBuffer* buffer;
};

std::vector<float> run (Rig& rig, Graph& g, Excitation& x, int blocks, int clickBlock = 0)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        // With clickBlock = 100 and blocks of 32 samples, the click falls on sample 3200 of the
        // result, and block 101 empties the buffer again. Blocks before the click are run and
        // collected too, so positions in the result count from the start of the run.
        if (b == clickBlock)
            x.click();
        else if (b == clickBlock + 1)
            x.clear();
        g.process (rig.instance);
        out.insert (out.end(), rig.out (0), rig.out (0) + kSignalBlockSamples);
    }
    return out;
}

double peak (const std::vector<float>& x, size_t from, size_t to)
{
    double p = 0.0;
    // The upper end is cut to the length of the signal, and an empty range gives 0.
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::fabs (static_cast<double> (x[i])));
    return p;
}

/** The lag (samples) of the strongest autocorrelation from `from` on. */
double periodOf (const std::vector<float>& x, size_t from)
{
    size_t best = 0;
    double bestSum = -1.0;
    // Lags of 20 to 999 samples cover about 2205 Hz down to 44 Hz at 44100. The sums are not
    // normalised, so a longer lag has fewer products to add, which favours the first period over
    // its multiples.
    for (size_t lag = 20; lag < 1000; ++lag)
    {
        double sum = 0.0;
        for (size_t i = from; i + lag < x.size(); ++i)
            sum += static_cast<double> (x[i]) * static_cast<double> (x[i + lag]);
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return static_cast<double> (best);
}

//==============================================================================
TEST (KarplusStrong, ParameterCurvesReachTheirEnds)
{
    Rig rig (ModuleType::KarplusStrong);
    struct Case
    {
        int id, raw, word;
        float value;
    };
    const Case cases[] = {
        { KarplusStrongId::Frequency, 16256, KarplusStrongState::Frequency, 20000.0f },
        { KarplusStrongId::Frequency, 0, KarplusStrongState::Frequency, 11.76f },
        { KarplusStrongId::Damping, 8128, KarplusStrongState::Damping, 0.49f },
        { KarplusStrongId::Damping, 16256, KarplusStrongState::Damping, 0.99f },
        { KarplusStrongId::Noise, 0, KarplusStrongState::Noise, 0.0f },
        { KarplusStrongId::Noise, 16256, KarplusStrongState::Noise, 1.999f },
    };
    for (const auto& k : cases)
    {
        rig.set (k.id, k.raw);
        // The tolerance is relative with a small absolute part: 20 Hz at 20000 Hz, while an
        // expected 0 still leaves 1e-6.
        EXPECT_NEAR (engineStateFloat (rig.state.state(), k.word), k.value, k.value * 1e-3f + 1e-6f) << k.id << "/" << k.raw;
    }
    // Types outside 0 to 2 are pulled to the nearer end, so 5 is stored as 2 and -3 as 0.
    rig.set (KarplusStrongId::DampingType, 5);
    EXPECT_EQ (engineStateInt (rig.state.state(), KarplusStrongState::DampingType), 2);
    rig.set (KarplusStrongId::DampingType, -3);
    EXPECT_EQ (engineStateInt (rig.state.state(), KarplusStrongState::DampingType), 0);
}

TEST (KarplusStrong, PluckRingsAtTheStringPitchAndEachDampingTypeSoundsDifferently)
{
    std::vector<std::vector<float>> outputs;
    for (int type = 0; type < 3; ++type)
    {
        SCOPED_TRACE (type);
        auto rig = placed (ModuleType::KarplusStrong, kStringSlot);
        rig->set (KarplusStrongId::Frequency, 7000);     // about 291 Hz
        rig->set (KarplusStrongId::Damping, 16000);
        rig->set (KarplusStrongId::Noise, 0);
        rig->set (KarplusStrongId::DampingType, type);
        rig->init();
        Graph g (kStringSlot);
        Excitation x (*rig, g, kStringSlot);
        // The damping glides up from 0 after a start: pluck once it is there.
        outputs.push_back (run (*rig, g, x, 400, 100));
        const double hz = engineStateFloat (rig->state.state(), KarplusStrongState::Frequency);
        EXPECT_GT (peak (outputs.back(), 6000, 12800), 1e-3);
        if (type == 0)
        {
            // At about 291 Hz the period is close to 151.5 samples, and 3 percent allows some 4.5
            // samples either way. The search starts at sample 8000, well after the click at 3200.
            EXPECT_NEAR (periodOf (outputs.back(), 8000), 44100.0 / hz, 0.03 * 44100.0 / hz);
        }
    }
    EXPECT_NE (outputs[0], outputs[1]);
    EXPECT_NE (outputs[1], outputs[2]);
}

TEST (KarplusStrong, NoExcitationCableGivesSilenceAndTheLowestNoteAt192kStaysInsideTheRing)
{
    auto rig = placed (ModuleType::KarplusStrong, kStringSlot);
    rig->init();
    Graph none (kStringSlot);
    // A value is planted in the output so that the zeros must be written by the module and cannot
    // be left over.
    rig->out (0)[0] = 3.0f;
    none.process (rig->instance);
    for (int n = 0; n < kSignalBlockSamples; ++n)
        ASSERT_EQ (rig->out (0)[n], 0.0f);

    auto low = placed (ModuleType::KarplusStrong, kStringSlot + 1, 192000.0);
    // Raw 0 is 11.76 Hz, whose period at 192000 is about 16327 samples, far more than the 8192 the
    // delay is held against below. The delay therefore has to be limited, and the check leaves a
    // margin of 4 samples under that length.
    low->set (KarplusStrongId::Frequency, 0);
    low->set (KarplusStrongId::Damping, 16256);
    low->voiceIndex = 15;       // the last ring of the block
    low->init();
    Graph g (kStringSlot + 1);
    Excitation x (*low, g, kStringSlot + 1);
    const auto out = run (*low, g, x, 3000, 100);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_LE (karplusStrongRun (*low->instance).delay, 8192.0f - 4.0f);
    EXPECT_GT (peak (out, 0, out.size()), 0.0);
}

//==============================================================================
std::unique_ptr<Rig> spring (int inputMass, int outputMass, int springType = 0)
{
    auto rig = placed (ModuleType::SpringMass, kSpringSlot);
    rig->set (SpringMassId::Input, inputMass);
    rig->set (SpringMassId::Output, outputMass);
    rig->set (SpringMassId::OutGain, 16256);
    rig->set (SpringMassId::GlobalDamp, 8128);      // about 22 ms
    rig->set (SpringMassId::GlobalStiff, 0);
    rig->set (SpringMassId::InGain, 0);
    // Stiffness and type alternate in the parameter ids, so the type of spring j sits at
    // FirstStiff + 2j + 1.
    for (int j = 0; j < kSprings; ++j)
        rig->set (SpringMassId::FirstStiff + 2 * j + 1, springType);
    rig->init();
    return rig;
}

TEST (SpringMass, AClickRingsAndDecaysWithTheDamping)
{
    auto rig = spring (2, 2);
    rig->set (SpringMassId::GlobalDamp, 4000);      // 3.3 ms
    Graph g (kSpringSlot);
    Excitation x (*rig, g, kSpringSlot);
    const auto out = run (*rig, g, x, 200);
    // 3.3 ms is about 146 samples, so by sample 5000 some 34 time constants have passed and a fall
    // to a hundredth is a mild demand.
    const double early = peak (out, 0, 1000);
    const double late = peak (out, 5000, 6400);
    EXPECT_GT (early, 1e-4);
    EXPECT_LT (late, early * 0.01);
    // A rate above 20 Hz shows that the output swings around zero and does not merely sink back to
    // it.
    EXPECT_GT (test::zeroCrossingHz (std::vector<float> (out.begin(), out.begin() + 2000), 0, 44100.0), 20.0);
}

TEST (SpringMass, RaisingMassLowersThePitchAndStiffnessStaysStableAtItsLimit)
{
    auto pitch = [] (int massRaw, int stiffRaw) {
        auto rig = spring (2, 2);
        rig->set (SpringMassId::GlobalMass, massRaw);
        rig->set (SpringMassId::GlobalStiff, stiffRaw);
        rig->set (SpringMassId::GlobalDamp, 16256);
        rig->init();
        Graph g (kSpringSlot);
        Excitation x (*rig, g, kSpringSlot);
        const auto out = run (*rig, g, x, 300);
        for (float v : out)
            if (! std::isfinite (v))
                return -1.0;
        return test::zeroCrossingHz (out, 3200, 44100.0);
    };
    const double light = pitch (4000, 0);
    const double heavy = pitch (12000, 0);
    EXPECT_GT (light, 0.0);
    EXPECT_GT (heavy, 0.0);
    // The pitch of a mass on a spring goes with one over the root of the mass, so a factor of 0.8
    // already needs about 1.56 times the mass.
    EXPECT_LT (heavy, light * 0.8);
    EXPECT_GT (pitch (0, 16256), 0.0);      // the lightest masses at full stiffness: bounded, finite
}

TEST (SpringMass, SpringTypesShapeTheMotionAndIndicesAreClamped)
{
    Rig rig (ModuleType::SpringMass);
    // The stored mass indices run from 0 to 4 and the spring types from 0 to 2, with values
    // outside moved to the nearer end.
    rig.set (SpringMassId::Input, 9);
    EXPECT_EQ (engineStateInt (rig.state.state(), SpringMassState::InputMass), 4);
    rig.set (SpringMassId::Output, -2);
    EXPECT_EQ (engineStateInt (rig.state.state(), SpringMassState::OutputMass), 0);
    rig.set (SpringMassId::FirstStiff + 1, 7);
    EXPECT_EQ (engineStateInt (rig.state.state(), SpringMassState::FirstSpringType), 2);

    // A click moves the chain differently for each spring type, and every
    // one stays bounded.
    std::vector<std::vector<float>> outs;
    for (int type = 0; type < 3; ++type)
    {
        auto r = spring (0, 1, type);
        r->set (SpringMassId::InGain, 16256);       // a hit hard enough for the masses to cross
        Graph g (kSpringSlot);
        Excitation x (*r, g, kSpringSlot);
        outs.push_back (run (*r, g, x, 100));
        for (float v : outs.back())
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_GT (peak (outs.back(), 0, outs.back().size()), 0.0);
    }
    EXPECT_NE (outs[0], outs[1]);
    EXPECT_NE (outs[1], outs[2]);
}

TEST (SpringMass, NoInputCableIsSilentAndLeavesTheChainWhereItIs)
{
    auto rig = spring (2, 2);
    Graph none (kSpringSlot);
    // Mass 2 is the one this rig both drives and listens to. Its position is compared exactly,
    // because without a cable the block must not advance the chain at all.
    const double before = springMassRecord (*rig->instance).positions[2];
    rig->out (0)[0] = 4.0f;
    none.process (rig->instance);
    EXPECT_EQ (rig->out (0)[0], 0.0f);
    EXPECT_EQ (springMassRecord (*rig->instance).positions[2], before);
}

} // namespace
