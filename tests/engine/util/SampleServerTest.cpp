/*
 * Drives a SampleServer through assignment, release and player registration, and checks the
 * outcome through its accessors. A fake load queue logs each request and answers with a distinct
 * address per place, so an entry's slot pointer shows which place it serves without any sample
 * being loaded. The fixture attaches that queue before each test, because assignment without one
 * is refused. Places use zero-based track, layer, zone and index, while releaseTrackSamples counts
 * tracks from 1 and takes 0 for all of them. The expected entry numbers rest on the server handing
 * out the lowest free entry first.
 */
#include "modules/samples/SampleServer.h"
#include "vocabulary/ModuleEngineState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kPlaces = SampleServer::kSampleEntries;

// Flattens the coordinates in base 6: (3, 1, 4, 5) gives 3 * 216 + 1 * 36 + 4 * 6 + 5 = 713.
// Ranges are not checked, so (0, 0, 0, 6) gives 6, the same number as (0, 0, 1, 0).
int placeNumber (int track, int layer, int zone, int index)
{
    return ((track * 6 + layer) * 6 + zone) * 6 + index;
}

/** Records requests and hands out a distinct slot address per place. */
class FakeLoadQueue : public SampleLoadQueue
{
public:
    struct Request
    {
        juce::InputStream* stream;
        SampleLoaderListener* listener;
        int track, layer, zone, index;
    };

    int requestLoad (juce::InputStream* stream, SampleLoaderListener* listener, int track, int layer, int zone,
                     int index) override
    {
        requests.push_back ({ stream, listener, track, layer, zone, index });
        // The request is stored before the size is read, so the first call returns 2, and 0 and 1
        // are not returned.
        return static_cast<int> (requests.size()) + 1;
    }

    SampleSlot* sampleSlot (int track, int layer, int zone, int index) override
    {
        const int place = placeNumber (track, layer, zone, index);
        return place == withoutSlot ? nullptr : slotOf (place);
    }

    int loadingTrack() const noexcept override { return 255; }
    void cancelPendingLoads() noexcept override {}

    // Slots are only ever compared, never read.
    SampleSlot* slotOf (int place)
    {
        if (place < 0 || place >= kPlaces)
            return nullptr;
        // The step is one byte, not one SampleSlot, so neighbouring places differ by 1 in address
        // and kPlaces bytes are enough.
        return reinterpret_cast<SampleSlot*> (storage + place);
    }

    std::vector<Request> requests;
    // The one place number for which sampleSlot answers null. No place inside the table has number
    // -1, so by default they all have a slot.
    int withoutSlot = -1;
    unsigned char storage[kPlaces] {};
};

/** Stand-ins for a stream, a listener and a region record: only their
    addresses travel. */
juce::InputStream* stream (std::uintptr_t n) { return reinterpret_cast<juce::InputStream*> (n * 16); }
SampleLoaderListener* listener (std::uintptr_t n) { return reinterpret_cast<SampleLoaderListener*> (n * 16); }

struct SampleServerTest : ::testing::Test
{
    void SetUp() override
    {
        // With 16 * 216 = 3456 places this makes room for 6976 requests, above the 5001 of the
        // longest test, so the log does not reallocate while a test runs.
        requests.reserve (2 * kPlaces + 64);
        server->setLoadQueue (queue.get());
    }

    // Sample number 0 passes a null stream, which empties the place; another n becomes the address
    // n * 16. The result tells whether the request was accepted, not whether the place now holds
    // an entry.
    bool assign (int t, int layer, int zone, int index, std::uintptr_t sample = 1, const ModuleEngineState* data = nullptr)
    {
        return server->assignSample (t, layer, zone, index, sample == 0 ? nullptr : stream (sample), data, listener (2));
    }

    // The ASSERT in the innermost loop leaves only this helper: after such a failure the selection
    // checks are skipped, but the calling test goes on.
    void expectTrackCleared (int t)
    {
        SCOPED_TRACE (t);
        for (int layer = 0; layer < 6; ++layer)
        {
            EXPECT_EQ (server->layerValue (t, layer), 1.0f);
            EXPECT_EQ (server->layerData (t, layer), nullptr);
            for (int zone = 0; zone < 6; ++zone)
                for (int index = 0; index < 6; ++index)
                    ASSERT_EQ (server->sampleIndexAt (t, layer, zone, index), -1);
        }
        // The unset mark depends on the field: 255 for zonePair and indexPair, -1 for the layers,
        // zone and index, and 0 for weight and spare.
        const auto& s = selectionOf (t);
        EXPECT_EQ (s.chosenLayer, -1);
        EXPECT_EQ (s.secondLayer, -1);
        EXPECT_EQ (s.weight, 0.0f);
        EXPECT_EQ (s.zone, -1);
        EXPECT_EQ (s.zonePair, 255);
        EXPECT_EQ (s.index, -1);
        EXPECT_EQ (s.indexPair, 255);
        EXPECT_EQ (s.spare[0], 0);
        EXPECT_EQ (s.spare[1], 0);
    }

    // References for the tests; a null answer here is a fault of the test.
    template <typename T>
    static T& nonNull (T* p)
    {
        // A gtest ASSERT needs a function returning void, so this aborts instead, before a null
        // pointer can be turned into a reference.
        if (p == nullptr)
            std::abort();
        return *p;
    }

    SampleEntry& entryAt (int e) { return nonNull (server->sampleEntry (e)); }
    SampleEntry& playerEntryAt (int i) { return nonNull (server->playerEntry (i)); }
    SampleLayerSelection& selectionOf (int t) { return nonNull (server->selection (t)); }

    /** Marks the track's state so a clear of it shows. */
    void dirtyTrack (int t)
    {
        // Each value differs from its cleared one (0.5 against 1, 1 and 3 against -1, 0.75 and 9
        // against 0), so expectTrackCleared notices a field left behind.
        server->setLayerValue (t, 2, 0.5f);
        auto& s = selectionOf (t);
        s.chosenLayer = 1;
        s.zone = 3;
        s.weight = 0.75f;
        s.spare[1] = 9;
    }

    std::unique_ptr<SampleServer> server = std::make_unique<SampleServer>();
    std::unique_ptr<FakeLoadQueue> queue = std::make_unique<FakeLoadQueue>();
    // Refers to the vector inside queue, so it must be declared after queue and would dangle if
    // queue were replaced.
    std::vector<FakeLoadQueue::Request>& requests = queue->requests;
    // Two records, so that the address shows which assignment set a layer's data.
    EngineStateStorage<40> regions[2];
};
} // namespace

TEST_F (SampleServerTest, StartsWithEveryTrackClearAndNoPlayers)
{
    for (int t = 0; t < 16; ++t)
        expectTrackCleared (t);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (server->player (i), nullptr);
        EXPECT_EQ (server->previousTrigger (i), 0);
        EXPECT_EQ (playerEntryAt (i).slot, nullptr);
    }
    for (int e = 0; e < kPlaces; ++e)
        ASSERT_EQ (entryAt (e).slot, nullptr) << e;
    EXPECT_EQ (server->usedSampleEntryCount(), 0);
}

TEST_F (SampleServerTest, AssignmentQueuesTheLoadAndPointsAnEntryAtThePlacesSlot)
{
    ASSERT_TRUE (assign (3, 1, 4, 5, 7, &regions[0].state()));

    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.stream, stream (7));
    EXPECT_EQ (r.listener, listener (2));
    EXPECT_EQ (r.track, 3);
    EXPECT_EQ (r.layer, 1);
    EXPECT_EQ (r.zone, 4);
    EXPECT_EQ (r.index, 5);

    // The first assignment to an empty table takes entry 0, and its slot must be the address for
    // place 713.
    EXPECT_EQ (server->sampleIndexAt (3, 1, 4, 5), 0);
    EXPECT_EQ (entryAt (0).slot, queue->slotOf (placeNumber (3, 1, 4, 5)));
    EXPECT_EQ (server->sampleEntryOf (3, 1, 4, 5), server->sampleEntry (0));
    EXPECT_EQ (server->layerData (3, 1), &regions[0].state());
    EXPECT_EQ (server->usedSampleEntryCount(), 1);

    // Entries are taken in order, their other fields cleared.
    entryAt (1).offset = 99;
    // Entry 1 is still free here. The junk shows that taking an entry resets its other fields
    // rather than only setting the slot.
    entryAt (1).extra = 0xffffffffffffffffull;
    ASSERT_TRUE (assign (0, 0, 0, 0));
    EXPECT_EQ (server->sampleIndexAt (0, 0, 0, 0), 1);
    EXPECT_EQ (entryAt (1).offset, 0);
    EXPECT_EQ (entryAt (1).extra, 0u);
}

TEST_F (SampleServerTest, ReassigningOnePlaceNeverHoldsMoreThanOneEntry)
{
    ASSERT_TRUE (assign (2, 0, 0, 0));
    // 5000 rounds exceed the 3456 entries, so losing one per round would fill the table. The old
    // entry must also be freed before the search: searching first would alternate between entries
    // 1 and 2 and end on 2. Samples start at 1 because 0 would empty the place.
    for (int n = 0; n < 5000; ++n)
        ASSERT_TRUE (assign (5, 3, 2, 1, static_cast<std::uintptr_t> (n + 1)));

    EXPECT_EQ (server->usedSampleEntryCount(), 2);
    EXPECT_EQ (server->sampleIndexAt (5, 3, 2, 1), 1);   // the freed entry is the first free one again
    EXPECT_EQ (requests.size(), 5001u);
}

TEST_F (SampleServerTest, NullSampleEmptiesThePlaceButStillQueuesTheRequest)
{
    ASSERT_TRUE (assign (4, 2, 1, 0, 1, &regions[0].state()));
    ASSERT_EQ (server->usedSampleEntryCount(), 1);

    // Passing the other region record lets the last check tell a kept record from an overwritten
    // one.
    ASSERT_TRUE (assign (4, 2, 1, 0, 0, &regions[1].state()));
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].stream, nullptr);
    EXPECT_EQ (server->sampleIndexAt (4, 2, 1, 0), -1);
    EXPECT_EQ (entryAt (0).slot, nullptr);
    EXPECT_EQ (server->usedSampleEntryCount(), 0);
    EXPECT_EQ (server->layerData (4, 2), &regions[0].state());   // the region record is only taken with a sample
}

TEST_F (SampleServerTest, PlaceWithoutASlotStaysEmpty)
{
    ASSERT_TRUE (assign (1, 1, 1, 1));
    // Set only after the first assignment, so the second one must also give up the entry the place
    // already holds.
    queue->withoutSlot = placeNumber (1, 1, 1, 1);

    ASSERT_TRUE (assign (1, 1, 1, 1));
    EXPECT_EQ (server->sampleIndexAt (1, 1, 1, 1), -1);
    EXPECT_EQ (server->usedSampleEntryCount(), 0);
    EXPECT_EQ (requests.size(), 2u);
}

TEST_F (SampleServerTest, PlacesOutsideTheTableAndAMissingQueueAreRefused)
{
    struct Place { int track, layer, zone, index; };
    // Each row moves a single coordinate just past one end. A check of the flattened number alone
    // would not catch them all: (0, 6, 0, 0) gives 216, the first place of track 1.
    const Place outside[] = {
        { 16, 0, 0, 0 }, { -1, 0, 0, 0 }, { 0, 6, 0, 0 }, { 0, -1, 0, 0 },
        { 0, 0, 6, 0 }, { 0, 0, -1, 0 }, { 0, 0, 0, 6 }, { 0, 0, 0, -1 },
    };
    for (const auto& p : outside)
    {
        EXPECT_FALSE (assign (p.track, p.layer, p.zone, p.index, 1, &regions[0].state()))
            << p.track << " " << p.layer << " " << p.zone << " " << p.index;
        EXPECT_EQ (server->sampleIndexAt (p.track, p.layer, p.zone, p.index), -1);
    }
    // The range check has to come before the request, or the queue would have logged these places.
    EXPECT_TRUE (requests.empty());
    EXPECT_EQ (server->usedSampleEntryCount(), 0);

    // The place is valid here, so the missing queue alone causes the refusal.
    SampleServer unattached;
    EXPECT_FALSE (unattached.assignSample (0, 0, 0, 0, stream (1), nullptr, nullptr));
    EXPECT_EQ (unattached.sampleIndexAt (0, 0, 0, 0), -1);

    // Readers answer neutrally outside their ranges.
    EXPECT_EQ (server->sampleEntry (kPlaces), nullptr);
    EXPECT_EQ (server->sampleEntry (-1), nullptr);
    EXPECT_EQ (server->selection (16), nullptr);
    EXPECT_EQ (server->layerData (0, 6), nullptr);
    EXPECT_EQ (server->layerValue (16, 0), 1.0f);
    EXPECT_EQ (server->player (16), nullptr);
    EXPECT_EQ (server->playerEntry (-1), nullptr);
}

TEST_F (SampleServerTest, EveryPlaceGetsItsOwnEntryAndAClearOfAllFreesThem)
{
    for (int t = 0; t < 16; ++t)
        for (int layer = 0; layer < 6; ++layer)
            for (int zone = 0; zone < 6; ++zone)
                for (int index = 0; index < 6; ++index)
                    ASSERT_TRUE (assign (t, layer, zone, index));

    EXPECT_EQ (server->usedSampleEntryCount(), kPlaces);
    // The used count alone would not show two places sharing an entry, so each entry is marked
    // when a place names it.
    std::vector<bool> seen (kPlaces, false);
    for (int place = 0; place < kPlaces; ++place)
    {
        // Undoes placeNumber: 713 / 216 = 3, 713 / 36 % 6 = 1, 713 / 6 % 6 = 4 and 713 % 6 = 5.
        const int e = server->sampleIndexAt (place / 216, place / 36 % 6, place / 6 % 6, place % 6);
        ASSERT_GE (e, 0);
        ASSERT_LT (e, kPlaces);
        ASSERT_FALSE (seen[static_cast<size_t> (e)]) << "entry " << e << " named twice";
        seen[static_cast<size_t> (e)] = true;
    }

    // Reassigning a place of a full table reuses its own entry.
    ASSERT_TRUE (assign (15, 5, 5, 5));
    // This place was filled last and holds the last entry. With no other entry free, the call can
    // only succeed by releasing that one first.
    EXPECT_EQ (server->sampleIndexAt (15, 5, 5, 5), kPlaces - 1);
    EXPECT_EQ (server->usedSampleEntryCount(), kPlaces);

    ASSERT_TRUE (server->releaseTrackSamples (0));
    EXPECT_EQ (server->usedSampleEntryCount(), 0);
    for (int t = 0; t < 16; ++t)
        expectTrackCleared (t);
    for (int e = 0; e < kPlaces; ++e)
        ASSERT_EQ (entryAt (e).slot, nullptr) << e;

    ASSERT_TRUE (assign (9, 0, 0, 0));
    EXPECT_EQ (server->sampleIndexAt (9, 0, 0, 0), 0);
}

TEST_F (SampleServerTest, ReleasingOneTrackLeavesTheOthersAlone)
{
    // Entries are taken in pairs: 0 and 1 for track 3, 2 and 3 for track 4, 4 and 5 for track 5.
    // So otherEntry is 5 and freedEntry is 2.
    for (int t : { 3, 4, 5 })
    {
        ASSERT_TRUE (assign (t, 0, 0, 0, 1, &regions[0].state()));
        ASSERT_TRUE (assign (t, 5, 5, 5, 1, &regions[1].state()));
        dirtyTrack (t);
    }
    const int otherEntry = server->sampleIndexAt (5, 5, 5, 5);
    const int freedEntry = server->sampleIndexAt (4, 0, 0, 0);

    // Track number 5 is track index 4.
    ASSERT_TRUE (server->releaseTrackSamples (5));
    expectTrackCleared (4);
    EXPECT_EQ (server->usedSampleEntryCount(), 4);

    for (int t : { 3, 5 })
    {
        SCOPED_TRACE (t);
        EXPECT_NE (server->sampleIndexAt (t, 0, 0, 0), -1);
        EXPECT_NE (server->sampleIndexAt (t, 5, 5, 5), -1);
        EXPECT_EQ (server->layerData (t, 0), &regions[0].state());
        EXPECT_EQ (server->layerValue (t, 2), 0.5f);
        EXPECT_EQ (selectionOf (t).chosenLayer, 1);
        EXPECT_EQ (selectionOf (t).spare[1], 9);
    }
    // Releasing entries 2 and 3 must not shift the ones behind them, since places refer to entries
    // by number.
    EXPECT_EQ (server->sampleIndexAt (5, 5, 5, 5), otherEntry);

    // The freed entries are the first ones taken again.
    ASSERT_TRUE (assign (10, 1, 1, 1));
    EXPECT_EQ (server->sampleIndexAt (10, 1, 1, 1), freedEntry);
}

TEST_F (SampleServerTest, ReleasingATrackDropsItsFirstPlayerOnly)
{
    // Players 0 and 2 share track 4, which shows that a release drops only the one with the lower
    // index.
    SamplePlayer players[4];
    players[0].track = 4;
    players[1].track = 2;
    players[2].track = 4;
    players[3].track = 0;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ (server->registerPlayer (&players[i]), i);
        server->setPreviousTrigger (i, 1);
        playerEntryAt (i).slot = queue->slotOf (i);
    }

    ASSERT_TRUE (server->releaseTrackSamples (5));
    EXPECT_EQ (server->player (0), nullptr);
    EXPECT_EQ (server->previousTrigger (0), 0);
    EXPECT_EQ (playerEntryAt (0).slot, nullptr);
    EXPECT_EQ (players[0].playerIndex, -1);     // told that it has no entry now

    for (int i : { 1, 2, 3 })
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (server->player (i), &players[i]);
        EXPECT_EQ (server->previousTrigger (i), 1);
        EXPECT_EQ (playerEntryAt (i).slot, queue->slotOf (i));
        EXPECT_EQ (players[i].playerIndex, i);
    }

    // A track without a player is still cleared.
    ASSERT_TRUE (assign (7, 0, 0, 0));
    ASSERT_TRUE (server->releaseTrackSamples (8));
    expectTrackCleared (7);

    // With 0 the limit of one player does not apply: the whole player table is emptied, and the
    // players still in it are told.
    ASSERT_TRUE (server->releaseTrackSamples (0));
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (server->player (i), nullptr);
        EXPECT_EQ (server->previousTrigger (i), 0);
        EXPECT_EQ (playerEntryAt (i).slot, nullptr);
    }
    for (const auto& p : players)
        EXPECT_EQ (p.playerIndex, -1);
}

TEST_F (SampleServerTest, TrackNumbersOutsideZeroToSixteenChangeNothing)
{
    ASSERT_TRUE (assign (0, 0, 0, 0));
    ASSERT_TRUE (assign (15, 0, 0, 0));
    SamplePlayer p;
    p.track = 15;
    ASSERT_EQ (server->registerPlayer (&p), 0);

    for (int track : { -1, 17, 255 })
    {
        EXPECT_FALSE (server->releaseTrackSamples (track)) << track;
        EXPECT_EQ (server->usedSampleEntryCount(), 2);
        EXPECT_EQ (server->player (0), &p);
    }

    // 16 is the last valid number and means track index 15, so that track loses its sample and
    // player while track 0 keeps entry 0.
    ASSERT_TRUE (server->releaseTrackSamples (16));
    EXPECT_EQ (server->sampleIndexAt (15, 0, 0, 0), -1);
    EXPECT_EQ (server->sampleIndexAt (0, 0, 0, 0), 0);
    EXPECT_EQ (server->player (0), nullptr);
}

TEST_F (SampleServerTest, PlayerTableRegistrationAndRelease)
{
    // One player more than the table's 16 entries, so the last is turned away until another is
    // released.
    SamplePlayer players[17];
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ (server->registerPlayer (&players[i]), i);

    // A player already in the table keeps its entry; a full table gives -1.
    EXPECT_EQ (server->registerPlayer (&players[5]), 5);
    EXPECT_EQ (server->registerPlayer (&players[16]), -1);
    EXPECT_EQ (players[16].playerIndex, -1);
    EXPECT_EQ (server->registerPlayer (nullptr), -1);

    server->releasePlayer (&players[5]);
    EXPECT_EQ (server->player (5), nullptr);
    EXPECT_EQ (players[5].playerIndex, -1);
    EXPECT_EQ (server->registerPlayer (&players[16]), 5);

    // A player the table dropped cannot clear the entry's new owner, even if
    // it still names that index.
    players[5].playerIndex = 5;
    // The release must compare the stored pointer as well as playerIndex, or it would remove
    // players[16] from entry 5.
    server->releasePlayer (&players[5]);
    EXPECT_EQ (server->player (5), &players[16]);
    EXPECT_EQ (players[16].playerIndex, 5);
    server->releasePlayer (nullptr);
}
