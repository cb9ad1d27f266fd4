#pragma once

#include <cstdint>

namespace juce
{
class InputStream;
}

namespace KORVANE_TAVIK_LOWBREL
{

class SampleLoaderListener;
struct ModuleEngineState;
struct SampleData;
struct SampleSlot;

/** The part of a sample player's record that the sample store reads and
    writes. The sample oscillator's run-time state holds one, and the store's
    player table points at it. */
struct SamplePlayer
{
    int32_t playerIndex = -1;           // entry in the player table; -1 when it has none
    int8_t track = -1;                  // 0-15
    uint8_t trigger = 0;                // 1 while a note start is pending
    float framesNeeded = 128.0f;        // source frames wanted this block
    const float* windowLeft = nullptr;  // set by the frame fetch
    const float* windowRight = nullptr;
    float windowFraction = 0.0f;        // where in the window's frame 4 the position lies
};

/** Where the store queues sample loads and finds the slot that a load fills.
    Called on the audio thread, so neither call may allocate or wait. */
class SampleLoadQueue
{
public:
    virtual ~SampleLoadQueue() = default;

    /** Queues a load of `stream` into the slot of the place; a null stream
        asks for the slot to be emptied. The stream belongs to the queue from
        this call on, whether the request is taken or not. */
    virtual int requestLoad (juce::InputStream* stream, SampleLoaderListener* listener, int track, int layer, int zone,
                             int index) = 0;

    /** The slot of the place, or null. */
    virtual SampleSlot* sampleSlot (int track, int layer, int zone, int index) = 0;

    /** The track (0-15) whose request is being worked on, 255 while idle. */
    virtual int loadingTrack() const noexcept = 0;

    /** Drops the requests not yet taken (the loader reports them). */
    virtual void cancelPendingLoads() noexcept = 0;
};

/** One entry of the store: free while `slot` is null. */
struct SampleEntry
{
    SampleSlot* slot;
    int32_t offset;     // frames at the start that are not played
    uint64_t extra;
};

/** A track's current choice of sample layers for a note. */
struct SampleLayerSelection
{
    int8_t chosenLayer;     // -1 none, 6 all layers
    int8_t secondLayer;     // -1 none
    float weight;           // crossfade towards the second layer
    int8_t zone;
    uint8_t zonePair;
    int8_t index;
    uint8_t indexPair;
    int32_t spare[2];
};

/** One layer's frames for a block's window: entry n (0 to count - 1) reads
    frame first + n (first - n when reversed) of the sample. Only frames in
    start..end - 1 are added, each times weight * (gain + n * gainStep),
    rising over start..fadeInEnd and falling over fadeOutStart..end. */
struct LayerFrames
{
    const float* left;
    const float* right;
    int first;
    int count;
    bool reverse;
    int start, end, fadeInEnd, fadeOutStart;
    float weight, gain, gainStep;
};

void addLayerFrames (const LayerFrames& frames, float* outLeft, float* outRight) noexcept;

/** addLayerFrames onto a window whose entries 0 to count - 1 hold +0, the
    same bits, without reading the window: the first layer of a block. */
void writeLayerFrames (const LayerFrames& frames, float* outLeft, float* outRight) noexcept;

/** The engine's sample store: for every track, layer, zone and index the
    sample entry that holds its sample, the region record and gain of each
    layer, the layer choice of each track, and the table of the tracks'
    sample players. Audio thread only; the loader thread fills the slots the
    entries point at, never these tables. */
class SampleServer
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kLayers = 6;
    static constexpr int kZones = 6;
    static constexpr int kIndexes = 6;
    static constexpr int kPlayers = 16;
    static constexpr int kSampleEntries = kTracks * kLayers * kZones * kIndexes;   // 3,456: one per place
    static constexpr int kNoEntry = -1;
    /** The selection's chosen layer when every layer plays. */
    static constexpr int kAllLayers = 6;
    /** Frames of the fetch window: at most 128 per block and 4 of margin
        on each side for the interpolation. */
    static constexpr int kMaxFramesPerBlock = 128;
    static constexpr int kWindowFrames = kMaxFramesPerBlock + 8;
    static constexpr int kNotLoading = 255;

    /** Every track cleared, no load queue. */
    SampleServer() noexcept;

    SampleServer (const SampleServer&) = delete;
    SampleServer& operator= (const SampleServer&) = delete;

    /** The queue that assignments hand their loads to. */
    void setLoadQueue (SampleLoadQueue* queue) noexcept { mLoadQueue = queue; }
    SampleLoadQueue* loadQueue() const noexcept { return mLoadQueue; }

    /** Clears the assignments of track 1-16, or of every track for 0, and
        drops the track's player from the player table (all players for 0).
        False, changing nothing, for any other value. */
    bool releaseTrackSamples (int track) noexcept;

    /** Queues the load of `sample` for the place (track 0-15, layer, zone and
        index 0-5), frees the entry the place held and, unless sample is null,
        points a free entry at the place's slot and keeps `data` as the
        layer's region record. A place whose slot the queue does not give
        stays empty. False, doing nothing and leaving the stream with the
        caller, for a place outside the table or when no queue is set. */
    bool assignSample (int track, int layer, int zone, int index, juce::InputStream* sample,
                       const ModuleEngineState* data, SampleLoaderListener* listener) noexcept;

    /** Cancels the loads the queue has not taken yet; nothing without one. */
    void cancelPendingLoads() noexcept;

    /** The track the loader works on, 255 while it is idle or absent. */
    int loadingTrack() const noexcept;

    //==============================================================================
    /** At a note start of player i: records zone and index in its track's
        selection and chooses the layer(s) among those holding a sample
        there. Modes: 0 velocity with a crossfade towards the next layer,
        1 every layer, 2 a uniformly random layer, 3 the lowest layer,
        4 velocity without a crossfade; others choose nothing. */
    void selectSampleLayer (int i, int mode, int velocity, int zone, int index) noexcept;

    /** Once per block for player i: fills the fetch window with the
        player's framesNeeded frames (capped at 128) plus 4 frames of margin
        on each side, from its chosen layer(s) with region, fades and gain
        applied, and points the player's window pointers at it. Returns true
        when nothing plays: no layer, no sample, a sample at a rate other
        than engineRate, its track loading, or the region played out. The
        window then holds nothing to read. Audio thread; allocates nothing. */
    bool fetchSampleFrames (int i, float engineRate) noexcept;

    /** The player's playback position in a layer (frames of the usable
        length). */
    float playbackPosition (int i, int layer) const noexcept
    {
        return isPlayer (i) && layer >= 0 && layer < kLayers ? mPositions[i][layer] : 0.0f;
    }

    /** The player's entry in the player table: the one that already holds
        it, else the first empty one (written into player->playerIndex);
        -1 when the table is full or player is null. */
    int registerPlayer (SamplePlayer* player) noexcept;

    /** Takes the player out of the table; a player the table no longer
        holds changes nothing. */
    void releasePlayer (SamplePlayer* player) noexcept;

    //==============================================================================
    // What the players and the frame fetch read and write. Out-of-range
    // arguments give -1, null, 0 or 1.0 and are not written.

    SamplePlayer* player (int i) const noexcept { return isPlayer (i) ? mPlayers[i] : nullptr; }
    SampleEntry* playerEntry (int i) noexcept { return isPlayer (i) ? &mEntries[i] : nullptr; }

    uint8_t previousTrigger (int i) const noexcept { return isPlayer (i) ? mPreviousTriggers[i] : 0; }
    void setPreviousTrigger (int i, uint8_t value) noexcept
    {
        if (isPlayer (i))
            mPreviousTriggers[i] = value;
    }

    /** The sample entry (0-3,455) of a place, or -1. */
    int sampleIndexAt (int track, int layer, int zone, int index) const noexcept
    {
        return isPlace (track, layer, zone, index) ? mSampleIndex[track][layer][zone][index] : kNoEntry;
    }

    /** Sample entry e (0-3,455), or null. */
    SampleEntry* sampleEntry (int e) noexcept { return isSampleEntry (e) ? &mEntries[kPlayers + e] : nullptr; }
    const SampleEntry* sampleEntry (int e) const noexcept { return isSampleEntry (e) ? &mEntries[kPlayers + e] : nullptr; }

    /** The entry of a place, or null when it holds none. */
    SampleEntry* sampleEntryOf (int track, int layer, int zone, int index) noexcept
    {
        return sampleEntry (sampleIndexAt (track, layer, zone, index));
    }

    const ModuleEngineState* layerData (int track, int layer) const noexcept
    {
        return isLayer (track, layer) ? mLayerData[track][layer] : nullptr;
    }

    float layerValue (int track, int layer) const noexcept { return isLayer (track, layer) ? mLayerValue[track][layer] : 1.0f; }
    void setLayerValue (int track, int layer, float value) noexcept
    {
        if (isLayer (track, layer))
            mLayerValue[track][layer] = value;
    }

    SampleLayerSelection* selection (int track) noexcept { return isTrack (track) ? &mSelection[track] : nullptr; }

    /** Sample entries in use. */
    int usedSampleEntryCount() const noexcept { return mUsedSampleEntries; }

private:
    static constexpr bool isTrack (int t) noexcept { return t >= 0 && t < kTracks; }
    static constexpr bool isPlayer (int i) noexcept { return i >= 0 && i < kPlayers; }
    static constexpr bool isSampleEntry (int e) noexcept { return e >= 0 && e < kSampleEntries; }
    static constexpr bool isLayer (int t, int layer) noexcept { return isTrack (t) && layer >= 0 && layer < kLayers; }
    static constexpr bool isPlace (int t, int layer, int zone, int index) noexcept
    {
        return isLayer (t, layer) && zone >= 0 && zone < kZones && index >= 0 && index < kIndexes;
    }

    /** fetchSampleFrames in the wide and the baseline kernels' forms. */
    bool fetchFramesWide (int i, float engineRate) noexcept;
    bool fetchFramesBaseline (int i, float engineRate) noexcept;
    [[gnu::always_inline]] bool fetchFrames (int i, float engineRate) noexcept;
    /** One layer's block of player i (p): its position and gain moved on
        and its frames added to the window, or written over it while nothing
        is `written` yet; true when the layer has nothing more to play. */
    [[gnu::always_inline]] bool fetchLayer (SamplePlayer& p, int i, int t, int layer, int entryOffset,
                                            const SampleData& sample, float frames, bool restart, float weight,
                                            bool& written) noexcept;
    void clearTrack (int t) noexcept;
    void dropPlayer (int i) noexcept;
    void freeSampleEntry (int e) noexcept;
    int takeSampleEntry() noexcept;

    SamplePlayer* mPlayers[kPlayers] {};
    uint8_t mPreviousTriggers[kPlayers] {};
    SampleEntry mEntries[kPlayers + kSampleEntries] {};
    int32_t mSampleIndex[kTracks][kLayers][kZones][kIndexes] {};
    const ModuleEngineState* mLayerData[kTracks][kLayers] {};
    float mLayerValue[kTracks][kLayers] {};
    SampleLayerSelection mSelection[kTracks] {};

    float mPositions[kPlayers][kLayers] {};
    float mWindowLeft[kWindowFrames] {};
    float mWindowRight[kWindowFrames] {};
    uint32_t mRandom = 22222;

    SampleLoadQueue* mLoadQueue = nullptr;
    int32_t mUsedSampleEntries = 0;
    int32_t mFirstFreeEntry = 0;    // every sample entry below it is in use
};

} // namespace KORVANE_TAVIK_LOWBREL
