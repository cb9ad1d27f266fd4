#include "modules/effects/BeatRepeater.h"
#include "tests/modules/EffectUnitRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::EffectUnitRig;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
/** Flags that select bank 0 and set no event flag. */
constexpr int kBankZero = 64;

/** A repeater whose transport runs (or stands) at the rig's tempo; each
    block publishes the sequencer's straight position first. */
struct Repeater : EffectUnitRig
{
    /** 105 BPM at 44.1 kHz: a bar of 3,150 whole blocks. */
    explicit Repeater (float rate = 44100.0f, float tempo = 105.0f) : EffectUnitRig (ModuleType::BeatRepeater, rate)
    {
        globals->setTempo (tempo);
        release();
    }

    long barSamples() const
    {
        return static_cast<long> (globals->sampleRate * 60.0f / globals->tempo * 4.0f);
    }

    void engage (int pad, int flags)
    {
        set (BeatRepeaterId::Pad, pad);
        set (BeatRepeaterId::Flags, flags);
        set (BeatRepeaterId::Release, 0);
    }

    void release() { set (BeatRepeaterId::Release, 1); }

    /** `blocks` blocks from sample `start`, the position moving unless the
        transport stands. */
    Run play (int blocks, const std::function<float (long, int)>& signal, long start, bool moving = true)
    {
        Run all;
        for (int b = 0; b < blocks; ++b)
        {
            const long n = start + static_cast<long> (b) * kBlock;
            const double beats = static_cast<double> (n) * static_cast<double> (globals->tempo) / 60.0
                               / static_cast<double> (globals->sampleRate);
            *globals->straightPositionField() = moving ? static_cast<float> (beats) : 0.0f;
            const Run one = run (1, signal, n);
            for (int s = 0; s < 2; ++s)
                all.side[s].insert (all.side[s].end(), one.side[s].begin(), one.side[s].end());
        }
        return all;
    }
};

/** A signal that is different in every bar: its amplitude is the bar's
    number, silent from bar `silentFrom` on. */
std::function<float (long, int)> barTone (long bar, long silentFrom)
{
    return [=] (long n, int s) {
        const long which = n / bar;
        if (which >= silentFrom)
            return 0.0f;
        return 0.1f * static_cast<float> (which + 1) * std::sin (0.05f * static_cast<float> (n % bar) + static_cast<float> (s));
    };
}
}

TEST (BeatRepeater, PositionInBarIsFmodByFourBitForBit)
{
    const auto sameBits = [] (double a, double b) {
        return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
    };
    // Song positions and their neighbours, exact multiples of 4 (whose zero
    // keeps the sign), tiny, huge and non-finite values, then bit patterns
    // across the exponents.
    std::vector<double> values { 0.0, -0.0, 4.0, -4.0, 8.0, -8.0, 3.999999999999999, 4.000000000000001, 1e-300, -1e-310,
                                 0.25, 123456.789, -0.5, 1e17, -3e19, 9007199254740993.0, 1e308,
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN() };
    uint64_t bits = 0x123456789abcdefull;
    for (int i = 0; i < 200000; ++i)
    {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        // Exponents from about 2^-40 to 2^70, either sign.
        const uint64_t pattern = (bits & 0x800fffffffffffffull) | ((0x3d7ull + (bits >> 12) % 110) << 52);
        double x;
        std::memcpy (&x, &pattern, sizeof x);
        values.push_back (x);
    }
    for (const double x : values)
        ASSERT_TRUE (sameBits (beatRepeaterPositionInBar (x), std::fmod (x, 4.0)))
            << x << ": " << beatRepeaterPositionInBar (x) << " against " << std::fmod (x, 4.0);
}

TEST (BeatRepeater, StoppedTransportPassesTheInputAndCapturesNothing)
{
    Repeater r;
    r.engage (0, kBankZero);
    const auto signal = EffectUnitRig::sine (300.0, 0.5);
    const auto out = r.play (400, signal, 0, false);
    for (size_t i = 0; i < out.side[0].size(); ++i)
        ASSERT_EQ (out.side[0][i], signal (static_cast<long> (i), 0)) << i;
    EXPECT_EQ (beatRepeaterRun (*r.record).filled[0], 0);
    EXPECT_EQ (beatRepeaterRun (*r.record).filled[1], 0);
}

TEST (BeatRepeater, BankZeroPadZeroRepeatsThePreviousBar)
{
    Repeater r;
    const long bar = r.barSamples();
    ASSERT_EQ (bar % kBlock, 0);
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto signal = barTone (bar, 2);
    r.play (2 * barBlocks, signal, 0);                       // bars 0 and 1 captured
    r.engage (0, kBankZero);
    const auto out = r.play (barBlocks, signal, 2 * bar);    // bar 2: silent input
    for (long k = 600; k < bar - 600; ++k)
        ASSERT_NEAR (out.side[0][static_cast<size_t> (k)], signal (bar + k, 0), 1e-6f) << k;
}

TEST (BeatRepeater, BankFourQuantisesTheLiveInputByTheLastBarsPeak)
{
    Repeater r;
    const long bar = r.barSamples();
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto signal = EffectUnitRig::sine (200.0, 0.5);
    r.play (2 * barBlocks, signal, 0);
    r.engage (0, 32);                                        // bank 4, pad 0: 4 levels
    const auto out = r.play (barBlocks, signal, 2 * bar);
    const float peak = beatRepeaterRun (*r.record).peak[1 - beatRepeaterRun (*r.record).current];
    ASSERT_NEAR (peak, 0.5f, 1e-3f);
    int matching = 0, counted = 0;
    for (long k = 1000; k < bar - 1000; ++k, ++counted)
    {
        const float x = signal (2 * bar + k, 0);
        const float model = std::trunc (x * 4.0f / peak) * peak * 0.8f / 4.0f;
        matching += std::abs (out.side[0][static_cast<size_t> (k)] - model) < 1e-6f ? 1 : 0;
    }
    EXPECT_GT (matching, counted * 95 / 100);
}

TEST (BeatRepeater, ReleaseFadesBackToTheInputInAbout500Samples)
{
    for (const float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        Repeater r (rate);
        const long bar = r.barSamples();
        const int barBlocks = static_cast<int> (bar / kBlock);
        const auto signal = barTone (bar, 100);
        r.play (2 * barBlocks, signal, 0);
        r.engage (0, kBankZero);
        r.play (barBlocks / 2, signal, 2 * bar);
        r.release();
        const long from = 2 * bar + (barBlocks / 2) * kBlock;
        const auto out = r.play (100, signal, from);
        const long fade = static_cast<long> (rate * 500.0f / 44100.0f);
        EXPECT_NE (out.side[0][static_cast<size_t> (fade / 2)], signal (from + fade / 2, 0));
        for (long k = fade; k < 100 * kBlock; ++k)
            ASSERT_EQ (out.side[0][static_cast<size_t> (k)], signal (from + k, 0)) << k;
        EXPECT_EQ (beatRepeaterRun (*r.record).idle, 1);
    }
}

/** At 192 kHz and 40 BPM a bar is twice the capture: every pad and flag
    plays inside the buffers (the sanitizer builds check the reads). */
TEST (BeatRepeater, LowTempoAtHighRatesStaysInsideTheCapture)
{
    Repeater r (192000.0f, 20.0f);
    const auto signal = EffectUnitRig::sine (100.0, 0.5, 192000.0);
    long n = 0;
    r.play (20000, signal, n);
    n += 20000 * kBlock;
    for (const int flags : { kBankZero, 1, 2, 3, 16, 17, 4, 12, 32 })
        for (const int pad : { 0, 3, 5 })
        {
            SCOPED_TRACE (testing::Message() << "pad " << pad << " flags " << flags);
            r.engage (pad, flags);
            const auto out = r.play (3000, signal, n);
            n += 3000 * kBlock;
            ASSERT_TRUE (std::isfinite (EffectUnitRig::peak (out.side[0], 0, out.side[0].size())));
            ASSERT_LE (EffectUnitRig::peak (out.side[1], 0, out.side[1].size()), 4.0f);
        }
    EXPECT_LE (beatRepeaterRun (*r.record).filled[0], kRepeatCaptureSamples);
}

TEST (BeatRepeater, ABadInputIsNeverCapturedNorReplayed)
{
    Repeater r;
    const long bar = r.barSamples();
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto spoilt = [bar] (long n, int s) {
        if (n > bar && n % 97 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        return s == 0 ? 0.3f : -0.3f;
    };
    r.play (2 * barBlocks, spoilt, 0);
    r.engage (0, kBankZero);
    const auto out = r.play (barBlocks, EffectUnitRig::constant (0.0f), 2 * bar);
    for (const float v : out.side[0])
        ASSERT_TRUE (std::isfinite (v));
}

namespace
{
/** Bars 0-2 a staircase that steps up every sixty-fourth of the bar (left
    positive, right negative), silence from bar 3 on: what plays in bar 3 is
    the repeat alone, and its level names the capture sample it reads. */
struct Staircase
{
    long bar;

    long sixtyFourth() const { return bar / kRepeatGrid; }
    float levelAt (long index) const { return 0.01f * static_cast<float> (1 + index / sixtyFourth()); }
    /** Near a step: a looped slice's seam takes a sample more than the
        slice, so a loop drifts from the grid by a sample a pass. */
    bool nearAStep (long index) const
    {
        const long in = index % sixtyFourth();
        return in < 40 || in > sixtyFourth() - 40;
    }
    std::function<float (long, int)> signal() const
    {
        return [*this] (long n, int s) { return n >= 3 * bar ? 0.0f : (s == 0 ? 1.0f : -1.0f) * levelAt (n % bar); };
    }
};

long wrapped (long index, long bar) { return ((index % bar) + bar) % bar; }
}

/** A pad engaged at a sixty-fourth of bar 2 and held through bar 3: each
    sample of bar 3 is the capture sample the slice reads there, at full
    level away from the slice's seams. */
TEST (BeatRepeater, ASlicePlaysItsCapturedSamplesForwardOrBackwardWhereverItCrossesTheBar)
{
    struct Case
    {
        const char* what;
        int pad, flags, at;                     // at: the sixty-fourth engaged on
        long seamEvery;                         // the slice's seams, from its start
        std::function<long (long p, long start, long bar)> index;   // read at bar position p
    };
    constexpr int kReverse = RepeatFlag::Reverse;
    const std::vector<Case> cases {
        // A whole bar from its downbeat and from its third beat (the latter
        // reaches past the bar's end, read on from the bar's start).
        { "a bar backwards from the downbeat", 0, kReverse, 0, 0, [] (long p, long, long bar) { return wrapped (-p, bar); } },
        { "a bar backwards from beat 3", 0, kReverse, 32, 0,
          [] (long p, long start, long bar) { return wrapped (2 * start - p, bar); } },
        { "a bar forwards from beat 3", 0, kBankZero, 32, 0, [] (long p, long, long) { return p; } },
        // A beat backwards, each repeat from the beat's end to its start.
        { "a beat backwards from the downbeat", 2, kReverse, 0, 16,
          [] (long p, long, long bar) { return bar / 4 - p % (bar / 4); } },
        // An eighth pressed in the second quarter of beat 2: the slice is
        // the beat's first eighth, looped from where the bar had got to.
        { "an eighth forwards from beat 2's second sixteenth", 3, kBankZero, 20, 8,
          [] (long p, long start, long bar) { return start + wrapped (p - start, bar / 8); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        Repeater r;
        const long bar = r.barSamples();
        const Staircase stairs { bar };
        ASSERT_EQ (bar % kRepeatGrid, 0);
        const long sliceStart = (c.at / 16) * 16 * stairs.sixtyFourth();
        // Engaged on the first whole block inside the sixty-fourth.
        const long engageAt = (2 * bar + c.at * stairs.sixtyFourth() + kBlock - 1) / kBlock * kBlock;
        r.play (static_cast<int> (engageAt / kBlock), stairs.signal(), 0);
        r.engage (c.pad, c.flags);
        r.play (static_cast<int> ((3 * bar - engageAt) / kBlock), stairs.signal(), engageAt);
        const auto out = r.play (static_cast<int> (bar / kBlock), stairs.signal(), 3 * bar);
        int checked = 0, wrong = 0;
        long firstWrong = -1;
        for (long p = 0; p < bar; ++p)
        {
            const long seam = c.seamEvery == 0 ? bar : c.seamEvery * stairs.sixtyFourth();
            const long fromSeam = wrapped (p - sliceStart, seam);
            if (fromSeam < 300 || fromSeam > seam - 300)
                continue;
            const long index = c.index (p, sliceStart, bar);
            if (stairs.nearAStep (index))
                continue;
            ++checked;
            // A reversed slice plays at 0.7.
            const float level = (c.flags & kReverse) != 0 ? 0.7f * stairs.levelAt (index) : stairs.levelAt (index);
            if (std::abs (out.side[0][static_cast<size_t> (p)] - level) > 1e-4f
                || std::abs (out.side[1][static_cast<size_t> (p)] + level) > 1e-4f)
            {
                firstWrong = wrong++ == 0 ? p : firstWrong;
            }
        }
        EXPECT_GT (checked, bar * 3 / 4);
        EXPECT_EQ (wrong, 0) << "of " << checked << " samples, the first at bar position " << firstWrong << ": "
                             << (firstWrong >= 0 ? out.side[0][static_cast<size_t> (firstWrong)] : 0.0f);
    }
}

/** A held eighth taken over from a whole bar pressed late in beat 2: the
    slice starts on that beat, the position the bar had reached is past the
    held slice's end, and the slowing read goes on from the bar's start
    (folded into the slice: the sixty-fourth 16 on from it), not from the
    slice's start. */
TEST (BeatRepeater, AHeldSliceReadPastItsEndGoesOnFromTheBarsStart)
{
    Repeater r;
    const long bar = r.barSamples();
    const Staircase stairs { bar };
    const long sixtyFourth = stairs.sixtyFourth();
    const auto signal = stairs.signal();
    const long engageAt = (2 * bar + 31 * sixtyFourth + 500) / kBlock * kBlock;
    r.play (static_cast<int> (engageAt / kBlock), signal, 0);
    r.engage (0, kBankZero);
    const long holdAt = (3 * bar + 30 * sixtyFourth + sixtyFourth / 2) / kBlock * kBlock;
    r.play (static_cast<int> ((holdAt - engageAt) / kBlock), signal, engageAt);
    r.engage (3, kBankZero | RepeatFlag::Hold);
    const auto out = r.play (static_cast<int> (2 * bar / kBlock), signal, holdAt);

    long end = static_cast<long> (out.side[0].size());
    while (end > 0 && std::abs (out.side[0][static_cast<size_t> (end - 1)]) < 1e-6f)
        --end;
    // It slows to a stop a little over half a bar after it starts.
    ASSERT_GT (end, bar / 2);
    ASSERT_LT (end, 3 * bar / 4);
    for (long k = end - 8000; k < end - 1000; ++k)
        ASSERT_NEAR (out.side[0][static_cast<size_t> (k)], stairs.levelAt (32 * sixtyFourth), 1e-4f) << k;
}

/** A whole bar held from the downbeat, then pad 5 (two sixty-fourths) from
    the middle of the next bar's sixty-fourth 20: the new pad's repeat is
    written ahead at its own spacing and takes over from sixty-fourth 24,
    looping the bar's first two sixty-fourths (at 0.7, as every short slice),
    instead of the bar playing on to its end. */
TEST (BeatRepeater, AnotherPadTakesOverAtItsOwnSpacingNotTheHeldSlicesEnd)
{
    Repeater r;
    const long bar = r.barSamples();
    const Staircase stairs { bar };
    const long sixtyFourth = stairs.sixtyFourth();
    const auto signal = stairs.signal();
    r.play (static_cast<int> (2 * bar / kBlock), signal, 0);
    r.engage (0, kBankZero);
    const long changeAt = (3 * bar + 20 * sixtyFourth + sixtyFourth / 2) / kBlock * kBlock;
    r.play (static_cast<int> ((changeAt - 2 * bar) / kBlock), signal, 2 * bar);
    r.engage (5, kBankZero);
    const auto out = r.play (static_cast<int> ((4 * bar - changeAt) / kBlock), signal, changeAt);
    int sounding = 0, counted = 0;
    for (long n = 3 * bar + 25 * sixtyFourth; n < 4 * bar; ++n, ++counted)
    {
        const float v = out.side[0][static_cast<size_t> (n - changeAt)];
        ASSERT_LE (std::abs (v), stairs.levelAt (sixtyFourth) + 1e-4f) << "bar position " << n - 3 * bar;
        sounding += std::abs (v) > 0.005f ? 1 : 0;
    }
    EXPECT_GT (sounding, counted * 3 / 4);
}

/** Stopped blocks and idle blocks that cross no beat take a block form:
    beside a repeater that runs every block sample by sample, one that takes
    them puts out the same bits and keeps the same state and captures, over
    a pre-roll through the song's start, beat and bar crossings, tempo
    changes that move the bar's end, bad and negative-zero input, silence, an
    engagement on a standing transport and releases fading back to idle. */
TEST (BeatRepeater, BlockFormsOfStoppedAndIdleBlocksKeepEveryBitOfTheSampleLoop)
{
    Repeater forms, loop;
    loop.globals->skipSettledWork = false;
    Repeater* const both[2] = { &forms, &loop };
    double beats = -2.3;
    long n = 0;
    int compared = 0;
    const auto signal = [] (long i, int s) {
        if (i % 4001 == 7)
            return std::numeric_limits<float>::quiet_NaN();
        if ((i / 20000) % 5 == 3)
            return (i / 64) % 2 == 0 ? -0.0f : 0.0f;
        return 0.4f * std::sin (0.003f * static_cast<float> (i) + static_cast<float> (s));
    };
    // The positions move at the tempo times this (a host's position beside
    // a tempo it changed): the capture then wraps at the bar's length a
    // few samples into a block, ahead of the bar's crossing.
    double pace = 1.0;
    const auto play = [&] (int blocks, bool moving) {
        float in[2][kBlock];
        for (int b = 0; b < blocks && ! ::testing::Test::HasFailure(); ++b, n += kBlock)
        {
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < kBlock; ++i)
                    in[s][i] = signal (n + i, s);
            const int before = beatRepeaterRun (*loop.record).writeCount;
            for (Repeater* r : both)
            {
                *r->globals->straightPositionField() = static_cast<float> (beats);
                r->block (in[0], in[1]);
            }
            if (moving)
                beats += pace * kBlock * static_cast<double> (forms.globals->tempo) / 60.0 / 44100.0;
            ASSERT_EQ (std::memcmp (forms.out (0), loop.out (0), sizeof (float) * kBlock), 0) << "sample " << n;
            ASSERT_EQ (std::memcmp (forms.out (1), loop.out (1), sizeof (float) * kBlock), 0) << "sample " << n;
            const BeatRepeaterRun& a = beatRepeaterRun (*forms.record);
            const BeatRepeaterRun& c = beatRepeaterRun (*loop.record);
            // Both records come clear from their pools, padding included.
            ASSERT_EQ (std::memcmp (&a, &c, offsetof (BeatRepeaterRun, capture)), 0) << "sample " << n;
            // What the block captured: from where it began, and a wrap to
            // the bar's start.
            for (const int from : { 0, before, c.writeCount - kBlock })
                for (int k = 0; k < 4; ++k)
                {
                    const int first = std::clamp (from, 0, c.filled[k % 2]);
                    const int end = std::clamp (from + kBlock, 0, c.filled[k % 2]);
                    ASSERT_EQ (std::memcmp (a.capture[k] + first, c.capture[k] + first, sizeof (float) * static_cast<size_t> (end - first)), 0)
                        << "capture " << k << " from " << first << " at sample " << n;
                }
            ++compared;
        }
    };
    const auto sameCaptures = [&] {
        const BeatRepeaterRun& a = beatRepeaterRun (*forms.record);
        const BeatRepeaterRun& c = beatRepeaterRun (*loop.record);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (std::memcmp (a.capture[k], c.capture[k], sizeof (float) * static_cast<size_t> (a.filled[k % 2])), 0)
                << "capture " << k << " at sample " << n;
    };
    const auto setTempo = [&] (float tempo) {
        for (Repeater* r : both)
            r->globals->setTempo (tempo);
    };

    play (50, false);
    play (3 * 3150, true);                  // from the pre-roll through three bars at 105 BPM
    sameCaptures();
    setTempo (133.0f);
    play (3000, true);
    setTempo (160.0f);
    play (2500, true);
    sameCaptures();
    pace = 0.93;
    play (8000, true);
    pace = 1.0;
    sameCaptures();
    for (Repeater* r : both)
        r->engage (2, kBankZero);
    play (20, false);
    play (1500, true);
    for (Repeater* r : both)
        r->release();
    play (400, true);
    sameCaptures();
    for (Repeater* r : both)
        r->engage (3, kBankZero | RepeatFlag::Hold | RepeatFlag::HalfSpeed);
    play (1200, true);
    for (Repeater* r : both)
        r->release();
    play (7000, true);
    play (30, false);
    play (2000, true);
    sameCaptures();
    EXPECT_EQ (beatRepeaterRun (*forms.record).idle, 1);
    EXPECT_GT (compared, 20000);
}
