/*
 * Maps each track, layer, zone and index to an entry in one shared table, and keeps a small
 * register of players. The first kPlayers entries of that table belong to the players and the rest
 * to samples, so sample entry e sits at kPlayers + e. An entry is free exactly when its slot is
 * null, and the used count and first-free hint must change along with the slots.
 */
#include "engine/samples/SampleServer.h"

namespace KORVANE_TAVIK_LOWBREL
{

SampleServer::SampleServer() noexcept
{
    releaseTrackSamples (0);
}

bool SampleServer::releaseTrackSamples (int track) noexcept
{
    // Tracks count from 1 here, since 0 means all of them: track 3 clears row 2 and looks for a
    // player whose own track is 2.
    if (track < 0 || track > kTracks)
        return false;

    if (track == 0)
    {
        for (int t = 0; t < kTracks; ++t)
            clearTrack (t);
        for (int i = 0; i < kPlayers; ++i)
            dropPlayer (i);
        for (auto& entry : mEntries)
            entry.slot = nullptr;
        mUsedSampleEntries = 0;
        mFirstFreeEntry = 0;
        return true;
    }

    int found = -1;
    for (int i = 0; i < kPlayers && found < 0; ++i)
        if (mPlayers[i] != nullptr && mPlayers[i]->track + 1 == track)
            found = i;

    clearTrack (track - 1);
    if (found >= 0)
        dropPlayer (found);
    return true;
}

bool SampleServer::assignSample (int track, int layer, int zone, int index, juce::InputStream* sample,
                                 const ModuleEngineState* data, SampleLoaderListener* listener) noexcept
{
    if (! isPlace (track, layer, zone, index) || mLoadQueue == nullptr)
        return false;

    // The queue is told even when sample is null; in that case the place is only emptied below.
    mLoadQueue->requestLoad (sample, listener, track, layer, zone, index);

    // Free the old entry first, so that reassigning one place never holds
    // more than one entry.
    auto& place = mSampleIndex[track][layer][zone][index];
    if (place != kNoEntry)
    {
        freeSampleEntry (place);
        place = kNoEntry;
    }

    if (sample == nullptr)
        return true;

    mLayerData[track][layer] = data;

    // An entry that points nowhere reads as free, so without a slot the
    // place stays empty rather than naming such an entry.
    SampleSlot* slot = mLoadQueue->sampleSlot (track, layer, zone, index);
    if (slot == nullptr)
        return true;

    // When the table is full the place stays empty, yet the result is true, which only says that
    // the arguments were valid and the request went to the queue.
    const int e = takeSampleEntry();
    if (e == kNoEntry)
        return true;

    auto& entry = mEntries[kPlayers + e];
    entry.offset = 0;
    entry.extra = 0;
    entry.slot = slot;
    place = e;
    return true;
}

int SampleServer::registerPlayer (SamplePlayer* player) noexcept
{
    if (player == nullptr)
        return -1;

    int chosen = -1;
    for (int i = 0; i < kPlayers && chosen < 0; ++i)
        if (mPlayers[i] == player)
            chosen = i;

    // Runs only if the player is not registered yet, so registering twice returns the same index.
    for (int i = 0; i < kPlayers && chosen < 0; ++i)
        if (mPlayers[i] == nullptr)
            chosen = i;

    if (chosen >= 0)
        mPlayers[chosen] = player;
    // With a full table this stores -1, the same mark dropPlayer leaves.
    player->playerIndex = chosen;
    return chosen;
}

void SampleServer::releasePlayer (SamplePlayer* player) noexcept
{
    if (player == nullptr)
        return;

    // Looked up by address: an index the player kept after the table dropped
    // it may belong to another player by now.
    for (int i = 0; i < kPlayers; ++i)
        if (mPlayers[i] == player)
            dropPlayer (i);
}

void SampleServer::clearTrack (int t) noexcept
{
    auto& s = mSelection[t];
    s.chosenLayer = -1;
    s.secondLayer = -1;
    s.weight = 0.0f;
    s.zone = -1;
    s.zonePair = 255;
    s.index = -1;
    s.indexPair = 255;
    s.spare[0] = 0;
    s.spare[1] = 0;

    for (int layer = 0; layer < kLayers; ++layer)
    {
        for (auto& zone : mSampleIndex[t][layer])
        {
            for (auto& place : zone)
            {
                if (place != kNoEntry)
                    freeSampleEntry (place);
                place = kNoEntry;
            }
        }
        mLayerValue[t][layer] = 1.0f;
        mLayerData[t][layer] = nullptr;
    }
}

void SampleServer::dropPlayer (int i) noexcept
{
    // The player learns that it has no entry any more, so it stops using
    // this index.
    if (mPlayers[i] != nullptr && mPlayers[i]->playerIndex == i)
        mPlayers[i]->playerIndex = -1;
    mPlayers[i] = nullptr;
    mPreviousTriggers[i] = 0;
    mEntries[i].slot = nullptr;
}

void SampleServer::freeSampleEntry (int e) noexcept
{
    if (! isSampleEntry (e))
        return;
    auto& entry = mEntries[kPlayers + e];
    // An entry already free must not lower the count a second time.
    if (entry.slot == nullptr)
        return;
    entry.slot = nullptr;
    --mUsedSampleEntries;
    // No free entry may lie below the hint, because the search starts there. With the hint at 5,
    // freeing entry 2 moves it to 2, while freeing 7 leaves it.
    if (e < mFirstFreeEntry)
        mFirstFreeEntry = e;
}

int SampleServer::takeSampleEntry() noexcept
{
    for (int e = mFirstFreeEntry; e < kSampleEntries; ++e)
    {
        if (mEntries[kPlayers + e].slot == nullptr)
        {
            // The entry is counted before its slot is set, so the caller must set a non-null slot
            // at once or the entry still reads as free.
            ++mUsedSampleEntries;
            mFirstFreeEntry = e + 1;
            return e;
        }
    }
    mFirstFreeEntry = kSampleEntries;
    return kNoEntry;
}

} // namespace KORVANE_TAVIK_LOWBREL
