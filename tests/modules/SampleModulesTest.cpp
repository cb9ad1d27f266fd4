/*
 * Follows sample frames from storage to the output of the oscillator. A test sample is placed in a
 * queue slot and assigned to a track, layer, zone and index; a registered player then has a layer
 * selected for it, and each fetch fills the player's window with the frames of one block. The
 * oscillator reads that window at fractional positions. Selection has to come before the fetch,
 * and a rise of the trigger starts playback from the region's beginning. The expected values are
 * mostly worked out again here, in several tests down to the last bit.
 */
#include "modules/samples/SampleServer.h"
#include "modules/samples/SampleSlot.h"
#include "tests/support/SampleSlotQueue.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/generators/SampleOscillator.h"
#include "tests/support/ModuleRig.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::SlotQueue;
using test::Graph;
using test::Rig;

namespace
{
constexpr int kSampleOscSlot = 41;
constexpr int kLfoSlot = 22;
constexpr int kKeyboardSlot = 0;
constexpr int kKeyboardGate = 0;
constexpr float kRate = 44100.0f;

/** A sample of its own: a ramp per channel, so every frame says where it
    came from. */
struct TestSample
{
    TestSample (int n, float rate = kRate, int channels = 2)
        : left (static_cast<size_t> (n)), right (static_cast<size_t> (n))
    {
        for (int i = 0; i < n; ++i)
        {
            // Counting from i + 1 keeps frame 0 away from zero, so it can be told from silence:
            // frame 0 is 0.001 and frame 99 is 0.1. The right channel has the opposite sign, which
            // exposes swapped channels.
            left[static_cast<size_t> (i)] = 0.001f * static_cast<float> (i + 1);
            right[static_cast<size_t> (i)] = -0.001f * static_cast<float> (i + 1);
        }
        // From here on the object points into itself: the slot to data, data to pointers, and
        // those to the two vectors. It has to stay where it was built, and the vectors must keep
        // their size, though their values may still be changed by a test.
        pointers = { left.data(), right.data() };
        data.channels = channels;
        data.frames = n;
        data.sampleRate = rate;
        data.data = pointers.data();
        slot.sample.store (&data);
    }
    std::vector<float> left, right;
    std::array<float*, 2> pointers {};
    SampleData data;
    SampleSlot slot;
};

/** A layer's region record (SampleServerSettings state). */
struct Region
{
    // Positions are fractions of the sample length. Both fade points lie on the region's ends, so
    // no fade is applied, and the default gain of 0.5 plays at unity because the server doubles
    // it.
    explicit Region (float gain = 0.5f, bool reverse = false, float start = 0.0f, float end = 1.0f)
    {
        auto& s = storage.state();
        setEngineStateInt (s, SampleLayerState::Direction, reverse ? 1 : 0);
        setEngineStateFloat (s, SampleLayerState::Start, start);
        setEngineStateFloat (s, SampleLayerState::FadeInEnd, start);
        setEngineStateFloat (s, SampleLayerState::FadeOutStart, end);
        setEngineStateFloat (s, SampleLayerState::End, end);
        setEngineStateFloat (s, SampleLayerState::Gain, gain);
    }
    EngineStateStorage<40> storage;
};

/** A server with one queue, and players registered straight on it. */
struct ServerRig
{
    ServerRig() { server->setLoadQueue (&queue); }

    void assign (int layer, TestSample& sample, const Region& region, int track = 0, int zone = 0, int index = 0)
    {
        // The slot is filled in before assignSample runs. Tests with two tracks use layer 0 twice,
        // and the second call replaces this entry, so they count on the first assignment having
        // already taken its own sample.
        queue.slots[static_cast<size_t> (layer)] = &sample.slot;
        // The queue never reads the stream: any non-null address assigns.
        ASSERT_TRUE (server->assignSample (track, layer, zone, index,
                                           reinterpret_cast<juce::InputStream*> (&sample), &region.storage.state(), nullptr));
    }

    int addPlayer (SamplePlayer& p, int track = 0)
    {
        // The track is set before registration, and the returned index is what the later calls on
        // the server use to name this player. When all entries are taken the index is -1.
        p.track = static_cast<int8_t> (track);
        return server->registerPlayer (&p);
    }

    std::unique_ptr<SampleServer> server = std::make_unique<SampleServer>();
    SlotQueue queue;
};

TEST (SampleLayers, VelocityChoosesOneLayerOrCrossfadesAndTheOtherModesFollowTheirRule)
{
    TestSample a (64), b (64), c (64);
    Region r;
    struct Case
    {
        int layers, mode, velocity, chosen, second;
        float weight;
    };
    // The whole part of f picks the layer and its fraction is the weight of the next one up. With
    // f = 0.5625 that is layer 0 fading towards layer 1, while f = 2.23 lands on the last of three
    // layers, which has no neighbour to fade to. A second layer of -1 means that no crossfade
    // takes place.
    const Case cases[] = {
        { 1, 0, 0, 0, -1, 0.0f },       // one layer: any velocity chooses it
        { 1, 0, 127, 0, -1, 0.0f },
        { 1, 4, 64, 0, -1, 0.0f },
        { 3, 0, 127, 2, -1, 0.0f },     // f = 2.23: the third, no crossfade
        { 2, 0, 40, 0, 1, 0.5625f },    // f = 0.5625: crossfade towards the second
        { 2, 4, 40, 0, -1, 0.0f },      // mode 4 never crossfades
        { 3, 1, 10, 6, -1, 0.0f },      // every layer
        { 3, 3, 127, 0, -1, 0.0f },     // the lowest
        { 3, 5, 127, -1, -1, 0.0f },    // nothing
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.layers << " layers, mode " << k.mode << ", velocity " << k.velocity);
        // A new server for every case keeps an earlier selection from passing for the result of
        // this one.
        ServerRig rig;
        TestSample* samples[] = { &a, &b, &c };
        for (int j = 0; j < k.layers; ++j)
            rig.assign (j, *samples[j], r);
        SamplePlayer p;
        const int i = rig.addPlayer (p);
        // The last two arguments are the zone and the index, matching those given to assign. The
        // result is then read by track, not by player.
        rig.server->selectSampleLayer (i, k.mode, k.velocity, 0, 0);
        const auto& s = *rig.server->selection (0);
        EXPECT_EQ (s.chosenLayer, k.chosen);
        EXPECT_EQ (s.secondLayer, k.second);
        EXPECT_FLOAT_EQ (s.weight, k.weight);
    }
}

TEST (SampleLayers, RandomChoiceIsUniformOverTheAvailableLayers)
{
    ServerRig rig;
    TestSample samples[4] = { TestSample (8), TestSample (8), TestSample (8), TestSample (8) };
    Region r;
    const int layers[] = { 0, 2, 3, 5 };   // layers 1 and 4 hold nothing
    for (int j = 0; j < 4; ++j)
        rig.assign (layers[j], samples[j], r);
    SamplePlayer p;
    const int i = rig.addPlayer (p);

    constexpr int kDraws = 12000;
    int counts[6] = {};
    for (int d = 0; d < kDraws; ++d)
    {
        rig.server->selectSampleLayer (i, 2, 64, 0, 0);
        ++counts[rig.server->selection (0)->chosenLayer];
    }
    EXPECT_EQ (counts[1] + counts[4], 0);
    double chi = 0.0;
    const double expected = kDraws / 4.0;
    for (int layer : layers)
        chi += (counts[layer] - expected) * (counts[layer] - expected) / expected;
    // Each of the four layers is expected 3000 times. Misses of 60 draws on every layer give 4 x
    // 3600 / 3000 = 4.8 and pass; misses of 120 give 19.2 and fail.
    EXPECT_LT (chi, 16.27);     // 3 degrees of freedom, p = 0.001
}

TEST (SampleFetch, EachWindowEntryAddsItsFrameByTheRampedGainBitForBit)
{
    // Windows of whole vectors and of a vector and a tail, forward and
    // reverse, one starting before the region: each entry whose frame lies in
    // the region adds that frame times weight x (gain + entry x step), the
    // rest keep what they held.
    std::vector<float> left (200), right (200);
    for (size_t f = 0; f < left.size(); ++f)
    {
        left[f] = 0.6f * std::sin (0.23f * static_cast<float> (f)) + 1e-3f * static_cast<float> (f);
        right[f] = -0.4f * std::cos (0.71f * static_cast<float> (f));
    }
    struct Case { bool reverse; int first, count, start, end; };
    // In the fifth case entries 0 to 5 would be frames -6 to -1 and are skipped, so entry 6 takes
    // frame 0. In the sixth, read backwards from 30 with the region ending at 25, entry 6 takes
    // frame 24, entry 30 takes frame 0 and the rest stay untouched. The last case uses entries 5
    // to 31 only.
    const Case cases[] = { { false, 20, 40, 0, 200 }, { true, 150, 40, 0, 200 }, { false, 50, 13, 0, 200 },
                           { true, 120, 21, 0, 200 }, { false, -6, 40, 0, 200 }, { true, 30, 40, 0, 25 },
                           { false, 30, 40, 35, 62 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.reverse << " " << c.first << " " << c.count);
        const LayerFrames in { left.data(), right.data(), c.first, c.count, c.reverse, c.start, c.end,
                               c.start, c.end, 0.7f, 1.3f, -0.0173f };
        float outLeft[SampleServer::kWindowFrames], outRight[SampleServer::kWindowFrames];
        // The window starts with values of its own, so overwriting instead of adding shows up, and
        // so does a write to an entry that should have been skipped.
        for (int n = 0; n < SampleServer::kWindowFrames; ++n)
        {
            outLeft[n] = 0.01f * static_cast<float> (n);
            outRight[n] = -0.02f * static_cast<float> (n);
        }
        float expectedLeft[SampleServer::kWindowFrames], expectedRight[SampleServer::kWindowFrames];
        std::copy (std::begin (outLeft), std::end (outLeft), expectedLeft);
        std::copy (std::begin (outRight), std::end (outRight), expectedRight);
        for (int n = 0; n < c.count; ++n)
        {
            const int f = c.first + (c.reverse ? -n : n);
            if (f < c.start || f >= c.end)
                continue;
            // The gain is computed from n each time and not summed up step by step; the order of
            // these operations matters because the results are compared bit for bit. At entry 39
            // the gain has gone from 1.3 to 0.6253 before the weight is applied.
            const float scale = in.weight * (in.gain + static_cast<float> (n) * in.gainStep);
            expectedLeft[n] += left[static_cast<size_t> (f)] * scale;
            expectedRight[n] += right[static_cast<size_t> (f)] * scale;
        }
        addLayerFrames (in, outLeft, outRight);
        // The comparison spans the whole window, so entries past the count must be unchanged as
        // well.
        EXPECT_EQ (std::memcmp (outLeft, expectedLeft, sizeof outLeft), 0);
        EXPECT_EQ (std::memcmp (outRight, expectedRight, sizeof outRight), 0);
    }
}

TEST (SampleFetch, PlaysTheRegionForwardOrFromTheEndAndStopsAfterIt)
{
    TestSample sample (100);
    for (bool reverse : { false, true })
    {
        SCOPED_TRACE (reverse ? "reverse" : "forward");
        ServerRig rig;
        Region region (0.5f, reverse);
        rig.assign (0, sample, region);
        SamplePlayer p;
        p.framesNeeded = 32.0f;
        const int i = rig.addPlayer (p);
        rig.server->selectSampleLayer (i, 3, 64, 0, 0);
        // The trigger goes up only after the layer is chosen, so the first fetch starts the note
        // on that layer.
        p.trigger = 1;

        ASSERT_FALSE (rig.server->fetchSampleFrames (i, kRate));
        // Window frame 4 is the start point; gain 2 x 0.5 = 1.
        const float first = reverse ? 0.0f : sample.left[0];      // frame 100 lies past the end
        EXPECT_FLOAT_EQ (p.windowLeft[4], first);
        EXPECT_FLOAT_EQ (p.windowLeft[5], reverse ? sample.left[99] : sample.left[1]);
        EXPECT_FLOAT_EQ (p.windowRight[5], reverse ? sample.right[99] : sample.right[1]);
        // One block moves the position by 32 frames: from 0 to 32 forwards, or from the end at 100
        // down to 68 in reverse.
        EXPECT_EQ (rig.server->playbackPosition (i, 0), reverse ? 68.0f : 32.0f);

        p.trigger = 0;
        int blocks = 1;
        // A fetch returns true once there is nothing left to play. Blocks starting 0, 32, 64 and
        // 96 frames into the region still play, and the fifth call, at 128, reports the end. The
        // limit of 10 stops the loop if that never happens.
        while (! rig.server->fetchSampleFrames (i, kRate) && blocks < 10)
            ++blocks;
        EXPECT_EQ (blocks, 4);      // 100 frames in blocks of 32
    }
}

TEST (SampleFetch, APlayersWindowHoldsOnlyItsOwnFramesAfterAnotherPlayersLongerFetch)
{
    // Two tracks' players share the server's window: one at the cap of 128
    // frames, then one at 8 near its sample's end. The second sees what it
    // sees on a server of its own in every entry its block can read (its
    // frames and the margins), also at the end of its region.
    TestSample longSample (4000), shortSample (20);
    for (float shortNeeded : { 8.0f, 13.5f })
    {
        SCOPED_TRACE (shortNeeded);
        ServerRig shared, alone;
        Region region;
        shared.assign (0, longSample, region, 0);
        shared.assign (0, shortSample, region, 1);
        alone.assign (0, shortSample, region, 1);
        SamplePlayer longPlayer, shortPlayer, reference;
        longPlayer.framesNeeded = 128.0f;
        shortPlayer.framesNeeded = reference.framesNeeded = shortNeeded;
        const int l = shared.addPlayer (longPlayer, 0);
        const int s = shared.addPlayer (shortPlayer, 1);
        const int r = alone.addPlayer (reference, 1);
        shared.server->selectSampleLayer (l, 3, 64, 0, 0);
        shared.server->selectSampleLayer (s, 3, 64, 0, 0);
        alone.server->selectSampleLayer (r, 3, 64, 0, 0);
        longPlayer.trigger = shortPlayer.trigger = reference.trigger = 1;
        // A block can read its own frames plus 8 entries of margin: 16 entries for 8 frames and 21
        // for 13.5. Entries beyond that may hold anything and are not compared.
        const int entries = static_cast<int> (shortNeeded) + 8;
        for (int block = 0; block < 4; ++block)
        {
            // The long player fetches directly before the short one, so its 128 frames are what
            // the shared window holds when the short player's turn comes.
            shared.server->fetchSampleFrames (l, kRate);
            const bool ended = shared.server->fetchSampleFrames (s, kRate);
            ASSERT_EQ (alone.server->fetchSampleFrames (r, kRate), ended) << block;
            if (ended)
                continue;
            for (int n = 0; n < entries; ++n)
            {
                ASSERT_EQ (shortPlayer.windowLeft[n], reference.windowLeft[n]) << "block " << block << " entry " << n;
                ASSERT_EQ (shortPlayer.windowRight[n], reference.windowRight[n]) << "block " << block << " entry " << n;
            }
            longPlayer.trigger = shortPlayer.trigger = reference.trigger = 0;
        }
    }
}

TEST (SampleFetch, ACrossfadesWindowIsItsOwnWhenOneOfItsLayersHasPlayedOut)
{
    // The window is not cleared between players: whichever of a crossfade's
    // layers plays first writes it. A short layer (20 frames) played out
    // after the first block, first or second in the crossfade, after another
    // player's fetch of 128 frames: the window is what a server of its own
    // gives in every entry the block can read.
    TestSample longSample (4000), shortSample (20), otherLong (4000);
    for (const bool shortFirst : { true, false })
    {
        SCOPED_TRACE (shortFirst ? "short layer first" : "short layer second");
        ServerRig shared, alone;
        Region region;
        shared.assign (0, otherLong, region, 0);
        for (ServerRig* rig : { &shared, &alone })
        {
            rig->assign (2, shortSample, region, 1);
            rig->assign (3, longSample, region, 1);
        }
        SamplePlayer other, player, reference;
        other.framesNeeded = 128.0f;
        player.framesNeeded = reference.framesNeeded = 32.0f;
        const int o = shared.addPlayer (other, 0);
        const int s = shared.addPlayer (player, 1);
        const int r = alone.addPlayer (reference, 1);
        shared.server->selectSampleLayer (o, 3, 64, 0, 0);
        for (auto [rig, i] : { std::pair { &shared, s }, std::pair { &alone, r } })
        {
            // The ordinary selection finds the track's zone and index first; the two layers and
            // the weight are then set by hand. This fixes the order of the layers without
            // depending on how velocity maps to them.
            rig->server->selectSampleLayer (i, 0, 64, 0, 0);
            auto* selection = rig->server->selection (1);
            selection->chosenLayer = static_cast<int8_t> (shortFirst ? 2 : 3);
            selection->secondLayer = static_cast<int8_t> (shortFirst ? 3 : 2);
            selection->weight = 0.25f;
        }
        other.trigger = player.trigger = reference.trigger = 1;
        for (int block = 0; block < 4; ++block)
        {
            shared.server->fetchSampleFrames (o, kRate);
            // The short layer's 20 frames are used up within the first block of 32, yet the player
            // must not report an end, because the long layer goes on sounding.
            ASSERT_FALSE (shared.server->fetchSampleFrames (s, kRate)) << block;
            ASSERT_FALSE (alone.server->fetchSampleFrames (r, kRate)) << block;
            // The 40 entries are the 32 frames of the block and the 8 of margin.
            for (int n = 0; n < 40; ++n)
            {
                ASSERT_EQ (player.windowLeft[n], reference.windowLeft[n]) << "block " << block << " entry " << n;
                ASSERT_EQ (player.windowRight[n], reference.windowRight[n]) << "block " << block << " entry " << n;
            }
            other.trigger = player.trigger = reference.trigger = 0;
        }
    }
}

TEST (SampleFetch, SilentForAnotherRateALoadingTrackOrNoLayerAndCappedAt128Frames)
{
    ServerRig rig;
    TestSample other (400, 48000.0f);
    TestSample good (400);
    Region r;
    rig.assign (0, other, r);
    rig.assign (1, good, r, 0, 1, 0);
    SamplePlayer p;
    const int i = rig.addPlayer (p);
    p.trigger = 1;

    rig.server->selectSampleLayer (i, 3, 64, 0, 0);
    // The 48000 Hz sample is not played at 44100: the fetch reports silence and the position stays
    // at 0.
    EXPECT_TRUE (rig.server->fetchSampleFrames (i, kRate));
    EXPECT_EQ (rig.server->playbackPosition (i, 0), 0.0f);

    rig.server->selectSampleLayer (i, 3, 64, 1, 0);
    // The value names the track being loaded, here the player's own track 0; 255 stands for no
    // track.
    rig.queue.loading = 0;
    EXPECT_TRUE (rig.server->fetchSampleFrames (i, kRate));
    rig.queue.loading = 255;

    p.framesNeeded = 1000.0f;
    // The trigger has been 1 all along, so the remembered value is reset to make the next fetch
    // see a new start.
    rig.server->setPreviousTrigger (i, 0);
    EXPECT_FALSE (rig.server->fetchSampleFrames (i, kRate));
    EXPECT_EQ (rig.server->playbackPosition (i, 1), 128.0f);
    // The window is 136 entries long, the 128 frames of the cap and 8 of margin. With the start at
    // entry 4, the last entry, 135, holds frame 131.
    EXPECT_FLOAT_EQ (p.windowLeft[SampleServer::kWindowFrames - 1], good.left[131]);

    rig.server->selectSampleLayer (i, 3, 64, 5, 5);     // nothing there
    EXPECT_TRUE (rig.server->fetchSampleFrames (i, kRate));
}

TEST (SampleFetch, RegionPositionsPastTheSampleNeverReadOutsideIt)
{
    ServerRig rig;
    TestSample sample (50);
    Region region (0.5f, false, -3.0f, 7.0f);    // set parameter stores raw values unclamped
    rig.assign (0, sample, region);
    SamplePlayer p;
    p.framesNeeded = 128.0f;
    const int i = rig.addPlayer (p);
    rig.server->selectSampleLayer (i, 3, 64, 0, 0);
    p.trigger = 1;
    EXPECT_FALSE (rig.server->fetchSampleFrames (i, kRate));
    // A region from -3 to 7 times the length comes down to the 50 frames that exist: entry 53 is
    // the last frame, 49, and entry 54 is already silent.
    EXPECT_FLOAT_EQ (p.windowLeft[4 + 49], sample.left[49]);
    EXPECT_EQ (p.windowLeft[4 + 50], 0.0f);
    EXPECT_TRUE (rig.server->fetchSampleFrames (i, kRate));
}

TEST (SampleFetch, LayerFramesAddOrWriteEachFrameOfTheRegionWithItsFadesBitForBit)
{
    // Each window entry by the rule itself, frame by frame. The written form
    // gives what the add gives on zeros (a -0 product becomes +0: the zero
    // gain makes them) whatever the window held.
    const auto reference = [] (const LayerFrames& in, float* outLeft, float* outRight) {
        for (int n = 0; n < in.count; ++n)
        {
            const int f = in.reverse ? in.first - n : in.first + n;
            if (f < in.start || f >= in.end)
                continue;
            // Ramp first, then the fade-in, then the fade-out: the same order of multiplication is
            // needed to match the last bit. For the region 20 to 280 with fades at 60 and 200,
            // frame 30 is scaled by 10/40 = 0.25 and frame 240 by 40/80 = 0.5. Where both fades
            // cover a frame, both factors apply.
            float scale = in.weight * (in.gain + static_cast<float> (n) * in.gainStep);
            if (f < in.fadeInEnd && in.fadeInEnd > in.start)
                scale *= static_cast<float> (f - in.start) / static_cast<float> (in.fadeInEnd - in.start);
            if (f >= in.fadeOutStart && in.end > in.fadeOutStart)
                scale *= static_cast<float> (in.end - f) / static_cast<float> (in.end - in.fadeOutStart);
            outLeft[n] += in.left[f] * scale;
            outRight[n] += in.right[f] * scale;
        }
    };
    constexpr int kFrames = 300;
    std::vector<float> left (kFrames), right (kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        left[static_cast<size_t> (i)] = std::sin (0.31f * static_cast<float> (i));
        right[static_cast<size_t> (i)] = 0.3f - std::cos (1.7f * static_cast<float> (i));
    }
    struct Span { int start, end, fadeInEnd, fadeOutStart; };
    // Besides plain fades these hold an empty region (100 to 100), fades that overlap (250 and
    // 50), fade points beyond the opposite end (30 and 0 for 10 to 20) and fade points outside
    // their own end (10 and 260 for 60 to 200), which give no fade.
    const Span regions[] = { { 0, kFrames, 0, kFrames }, { 20, 280, 60, 200 }, { 20, 280, 20, 280 },
                               { 50, 60, 55, 58 },         { 100, 100, 100, 100 }, { 30, 290, 250, 50 },
                               { 0, 120, 119, 1 },         { 10, 20, 30, 0 },
                               { 60, 200, 10, 260 },       { 60, 200, 40, 120 } };
    int compared = 0;
    for (const Span& region : regions)
        for (const bool reverse : { false, true })
            for (const int first : { -140, -10, 0, 17, 39, 55, 59, 60, 150, 260, 279, 296, 310, 450 })
                for (const int count : { 8, 40, 136 })
                    for (const bool written : { false, true })
                        for (const float gain : { 0.9f, 0.0f })
                        {
                            SCOPED_TRACE (testing::Message()
                                          << "region " << region.start << ".." << region.end << " fades "
                                          << region.fadeInEnd << "/" << region.fadeOutStart
                                          << (reverse ? " reversed" : "") << ", first " << first << ", count "
                                          << count << (written ? ", written" : ", added") << ", gain " << gain);
                            const LayerFrames in { left.data(), right.data(), first, count, reverse, region.start,
                                                   region.end, region.fadeInEnd, region.fadeOutStart, 0.75f, gain,
                                                   gain > 0.0f ? -0.0041f : 0.0f };
                            // Added, the window already holds another layer's frames; written,
                            // it holds what the last block left.
                            float expected[2][SampleServer::kWindowFrames], actual[2][SampleServer::kWindowFrames];
                            for (int n = 0; n < SampleServer::kWindowFrames; ++n)
                            {
                                // For the written form the actual window is filled with 7 while
                                // the expected one starts at zero. An entry inside the count but
                                // outside the region must therefore be cleared and not just left
                                // alone.
                                expected[0][n] = expected[1][n] = written ? 0.0f : 0.01f * static_cast<float> (n % 5);
                                actual[0][n] = actual[1][n] = written ? 7.0f : expected[0][n];
                            }
                            reference (in, expected[0], expected[1]);
                            if (written)
                                writeLayerFrames (in, actual[0], actual[1]);
                            else
                                addLayerFrames (in, actual[0], actual[1]);
                            // Past the count the written form is not compared, since the two
                            // windows start out different there; the added form must leave those
                            // entries as they were.
                            const size_t bytes = sizeof (float) * static_cast<size_t> (written ? count : SampleServer::kWindowFrames);
                            ASSERT_EQ (std::memcmp (expected[0], actual[0], bytes), 0);
                            ASSERT_EQ (std::memcmp (expected[1], actual[1], bytes), 0);
                            ++compared;
                        }
    // Guards against a test that passes because its loops ran empty; the lists above give 3360
    // combinations.
    EXPECT_GT (compared, 0);
}

TEST (SampleFetch, AllLayersSumAndACrossfadeMixesByItsWeight)
{
    TestSample a (64), b (64);
    // Ten times louder, the second layer can be told from the first in the sum.
    for (auto& v : b.left)
        v *= 10.0f;
    Region r;
    for (int mode : { 1, 0 })
    {
        SCOPED_TRACE (mode);
        ServerRig rig;
        rig.assign (0, a, r);
        rig.assign (1, b, r);
        SamplePlayer p;
        p.framesNeeded = 16.0f;
        const int i = rig.addPlayer (p);
        rig.server->selectSampleLayer (i, mode, 127, 0, 0);    // mode 0: f = 1.24, no crossfade
        if (mode == 0)
        {
            rig.server->selection (0)->chosenLayer = 0;
            rig.server->selection (0)->secondLayer = 1;
            rig.server->selection (0)->weight = 0.25f;
        }
        p.trigger = 1;
        ASSERT_FALSE (rig.server->fetchSampleFrames (i, kRate));
        // Entry 7 is frame 3, which is 0.004 in a and 0.04 in b. All layers together give 0.044,
        // the crossfade 0.75 x 0.004 + 0.25 x 0.04 = 0.013.
        const float expected = mode == 1 ? a.left[3] + b.left[3] : 0.75f * a.left[3] + 0.25f * b.left[3];
        EXPECT_FLOAT_EQ (p.windowLeft[7], expected);
    }
}

//==============================================================================
/** A sample oscillator of track 1 on a server holding one sample. */
struct PlayerRig
{
    explicit PlayerRig (int transposeRaw = 8128, float gain = 0.5f) : osc (ModuleType::SampleOscillator), region (gain)
    {
        // The server must be in the globals before init, because init is where the oscillator
        // registers its player.
        osc.globals.sampleServer = server.server.get();
        server.assign (0, sample, region);
        osc.set (7, transposeRaw);
        osc.set (10, 3);    // the lowest layer
        osc.init();
        gate = osc.buffers->allocBlockBuffer();
        ModulePort::fill (gate, 0.0f);
        // The gate buffer starts at zero, so the first block(1.0f) is a rise and starts the note.
        graph.connect (kKeyboardSlot, kKeyboardGate, SampleOscillatorInput::Trig, 1.0f, gate);
    }

    SampleOscillatorRun& run() { return sampleOscillatorRun (*osc.instance); }

    void block (float gateValue)
    {
        ModulePort::fill (gate, gateValue);
        graph.process (osc.instance);
    }

    Rig osc;
    ServerRig server;
    TestSample sample { 4000 };
    Region region;
    Graph graph { kSampleOscSlot };
    SignalBuffer* gate = nullptr;
};

TEST (SampleOscillator, PlaysTheSampleFramesAtTheirOwnPitchFromTheNoteStart)
{
    PlayerRig rig;
    ASSERT_GE (rig.run().player.playerIndex, 0);
    rig.block (1.0f);
    for (int n = 0; n < kSignalBlockSamples; ++n)
    {
        ASSERT_FLOAT_EQ (rig.osc.out (0)[n], rig.sample.left[static_cast<size_t> (n)]) << n;
        ASSERT_FLOAT_EQ (rig.osc.out (1)[n], rig.sample.right[static_cast<size_t> (n)]) << n;
    }
    // The gate stays high, which is no new rise, so playback carries on at frame 32 and does not
    // begin again.
    rig.block (1.0f);
    EXPECT_FLOAT_EQ (rig.osc.out (0)[0], rig.sample.left[32]);
}

TEST (SampleOscillator, TransposeAndFmSetTheFramesReadPerBlock)
{
    struct Case
    {
        int raw;
        float fm;
        float frames;
    };
    // A block at the sample's own pitch reads 32 frames. The highest transpose reads four times as
    // many, the lowest a quarter, and an FM value of 0.5 doubles the number to 64.
    const Case cases[] = { { 16256, 0.0f, 128.0f }, { 0, 0.0f, 8.0f }, { 8128, 0.5f, 64.0f }, { 8128, 0.0f, 32.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.raw << " / " << k.fm);
        PlayerRig rig (k.raw);
        SignalBuffer* fm = rig.osc.buffers->allocSmallBuffer();
        ModulePort::fill (fm, k.fm);
        // With an FM of 0 the input is left without a cable, so those cases also cover the
        // unconnected input.
        if (k.fm != 0.0f)
            rig.graph.connect (kLfoSlot, 0, SampleOscillatorInput::FM, 1.0f, fm, 1);
        rig.block (1.0f);
        EXPECT_NEAR (rig.run().player.framesNeeded, k.frames, k.frames * 1e-3f);
    }
}

TEST (SampleOscillator, EachSampleIsTheInterpolationAtItsReadPositionBitForBit)
{
    // Transposes and FM that read between frames, over a sample that is no
    // polynomial, so the interpolation's every term counts.
    struct Case { int raw; float fm; };
    const Case cases[] = { { 8128, 0.0f }, { 9000, 0.0f }, { 7000, 0.13f }, { 16256, -0.21f }, { 3000, 0.4f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.raw << " / " << k.fm);
        PlayerRig rig (k.raw);
        // The new values go into the vectors' existing storage, which the server's sample already
        // points to, so no new assignment is needed.
        for (size_t i = 0; i < rig.sample.left.size(); ++i)
        {
            rig.sample.left[i] = 0.7f * std::sin (0.37f * static_cast<float> (i)) + 0.2f * std::sin (2.9f * static_cast<float> (i));
            rig.sample.right[i] = 0.5f * std::cos (0.11f * static_cast<float> (i) * static_cast<float> (i % 7));
        }
        SignalBuffer* fm = rig.osc.buffers->allocSmallBuffer();
        ModulePort::fill (fm, k.fm);
        if (k.fm != 0.0f)
            rig.graph.connect (kLfoSlot, 0, SampleOscillatorInput::FM, 1.0f, fm, 1);
        for (int block = 0; block < 6; ++block)
        {
            rig.block (1.0f);
            // The player is read after the block, when its window and fraction are still those the
            // block was played from.
            const SamplePlayer& p = rig.run().player;
            const float step = p.framesNeeded / static_cast<float> (kSignalBlockSamples);
            const float* windows[2] = { p.windowLeft, p.windowRight };
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* w = windows[channel];
                float m = 4.0f + p.windowFraction;
                for (int n = 0; n < kSignalBlockSamples; ++n)
                {
                    // The interpolation reads from i - 1 to i + 2, so i is held between 1 and 133
                    // in a window of 136. The fraction is taken from the clamped index.
                    const int i = std::clamp (static_cast<int> (m), 1, SampleServer::kWindowFrames - 3);
                    const float expected = sampleInterpolate (m - static_cast<float> (i), w[i - 1], w[i], w[i + 1], w[i + 2]);
                    ASSERT_EQ (std::memcmp (&expected, rig.osc.out (channel) + n, sizeof expected), 0)
                        << "block " << block << " channel " << channel << " sample " << n << ": " << expected << " vs "
                        << rig.osc.out (channel)[n];
                    // The position is summed up and not computed as n x step, because the two
                    // round differently and the comparison is exact. With 64 frames per block the
                    // step is 2 and the reads fall on 4, 6, 8 and so on, plus the starting
                    // fraction.
                    m += step;
                }
            }
        }
    }
}

TEST (SampleOscillator, LayerGainHalfShowsZeroDecibelsAndPlaysAtUnity)
{
    Rig layer (ModuleType::SampleServerSettings);
    layer.set (SampleLayerState::Gain, 8128);
    EXPECT_NEAR (layer.last.displayValue, 0.0f, 1e-4f);
    EXPECT_EQ (layer.last.displayFormat, 0);
    layer.set (SampleLayerState::Gain, 0);
    // A gain of zero has no finite level in decibels, so the display stops at -120.
    EXPECT_NEAR (layer.last.displayValue, -120.0f, 1e-3f);
}

TEST (SampleOscillator, SeventeenthPlayerIsSilentAndReleaseFreesItsEntry)
{
    ServerRig server;
    SamplePlayer others[16];
    // These take all 16 entries, so the oscillator initialised next finds none free and gets -1.
    for (auto& p : others)
        ASSERT_GE (server.addPlayer (p), 0);

    Rig osc (ModuleType::SampleOscillator);
    osc.globals.sampleServer = server.server.get();
    osc.init();
    EXPECT_EQ (sampleOscillatorRun (*osc.instance).player.playerIndex, -1);
    Graph graph (kSampleOscSlot);
    SignalBuffer* gate = osc.buffers->allocBlockBuffer();
    // The gate is open, so the silence below comes from the missing entry and not from a missing
    // note.
    ModulePort::fill (gate, 1.0f);
    graph.connect (kKeyboardSlot, kKeyboardGate, SampleOscillatorInput::Trig, 1.0f, gate);
    osc.out (0)[0] = 5.0f;
    graph.process (osc.instance);
    EXPECT_EQ (osc.out (0)[0], 0.0f);

    server.server->releasePlayer (&others[3]);
    // The flags are cleared before init is called again, and the module then registers anew and
    // receives entry 3, the one just released.
    osc.instance->flags = 0;
    osc.init();
    EXPECT_EQ (sampleOscillatorRun (*osc.instance).player.playerIndex, 3);
    releaseModule (osc.instance, osc.buffers.get());
    // Releasing the module also gives its player's entry back, so the server keeps no pointer to a
    // player that is gone.
    EXPECT_EQ (server.server->player (3), nullptr);
}

} // namespace
