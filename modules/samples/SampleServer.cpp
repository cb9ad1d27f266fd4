#include "modules/samples/SampleServer.h"

#include "modules/samples/SampleSlot.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/WideKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>
#include <tuple>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // The region record of a layer (the SampleServerSettings engine state).
    constexpr int kDirectionWord = 4;
    constexpr int kStartWord = 5;
    constexpr int kFadeInEndWord = 6;
    constexpr int kFadeOutStartWord = 7;
    constexpr int kEndWord = 8;
    constexpr int kGainWord = 9;
    constexpr int kMargin = 4;
    constexpr float kGainSmoothing = 0.05f;

    struct Region
    {
        bool reverse = false;
        float start = 0.0f, fadeInEnd = 0.0f, fadeOutStart = 1.0f, end = 1.0f, gain = 0.5f;
    };

    /** The record's region with every position held inside the sample: set
        parameter stores positions unclamped, and a position past the end
        would read past the buffer. */
    Region regionOf (const ModuleEngineState* data) noexcept
    {
        Region r;
        if (data == nullptr)
            return r;
        // std::clamp (v, 0, 1) as one max and one min: maxss (0, v) is
        // 0 > v ? 0 : v and minss (1, x) is 1 < x ? 1 : x, so a NaN and -0
        // pass as they do through the clamp.
        const auto unit = [data] (int word) {
            const __m128 v = _mm_set_ss (engineStateFloat (*data, word));
            return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (1.0f), _mm_max_ss (_mm_setzero_ps(), v)));
        };
        r.reverse = engineStateInt (*data, kDirectionWord) != 0;
        r.start = unit (kStartWord);
        r.fadeInEnd = unit (kFadeInEndWord);
        r.fadeOutStart = unit (kFadeOutStartWord);
        r.end = unit (kEndWord);
        r.gain = engineStateFloat (*data, kGainWord);
        if (! (r.gain == r.gain))
            r.gain = 0.0f;
        return r;
    }
}

namespace
{
    /** The layer's frames added to the window or, `over`, written over it
        as if added to zeros: entries 0 to count - 1 hold 0 + each product
        (so a -0 product gives +0, as the add does) and 0 outside the
        region, and the window is not read. */
    template <bool over>
    QMX_KERNEL_INLINE void layerFrames (const LayerFrames& in, float* outLeft, float* outRight) noexcept
    {
        const int first = in.first, count = in.count, a = in.start, b = in.end, k = in.fadeInEnd, l = in.fadeOutStart;
        const float weight = in.weight, g = in.gain, step = in.gainStep;
        const float* const left = in.left;
        const float* const right = in.right;
        const bool reverse = in.reverse;
        const int direction = reverse ? -1 : 1;
        // The window entries whose frame lies in a..b (n0 to n1), and among
        // them those outside both fades (p0 to p1), where a frame is only scaled
        // by the gain's ramp. Most blocks read frames inside the region and
        // outside both fades: all entries, found by two tests.
        int n0 = 0, n1 = count, p0 = 0, p1 = count;
        const int lowest = reverse ? first - count + 1 : first;
        const int pastHighest = reverse ? first + 1 : first + count;
        if (lowest < std::max (a, k) || pastHighest > std::min (b, l))
        {
            const auto entriesOf = [first, count, reverse] (int from, int to) noexcept {
                const int lo = reverse ? first - to + 1 : from - first;
                const int hi = reverse ? first - from + 1 : to - first;
                return std::pair<int, int> { std::clamp (lo, 0, count), std::clamp (hi, 0, count) };
            };
            std::tie (n0, n1) = entriesOf (a, b);
            std::tie (p0, p1) = entriesOf (k, l);
            p0 = std::clamp (p0, n0, n1);
            p1 = std::clamp (p1, p0, n1);
        }
        typedef float Octet __attribute__ ((vector_size (32)));
        if constexpr (over)
        {
            // The entries outside n0..n1 zeroed a vector at a time, before
            // the region's entries are written: the last vector of each run
            // may reach into them (or past count, never past the window).
            constexpr int kLastOctet = SampleServer::kWindowFrames - 8;
            const Octet zero {};
            const auto zeroFrom = [&] (int from, int to) noexcept {
                for (int n = from; n < to; n += 8)
                {
                    const int at = std::min (n, kLastOctet);
                    std::memcpy (outLeft + at, &zero, sizeof zero);
                    std::memcpy (outRight + at, &zero, sizeof zero);
                }
            };
            zeroFrom (0, n0);
            zeroFrom (n1, count);
        }
        const auto faded = [&] (int n) noexcept {
            const int f = first + direction * n;
            float scale = weight * (g + static_cast<float> (n) * step);
            if (f < k && k > a)
                scale *= static_cast<float> (f - a) / static_cast<float> (k - a);
            if (f >= l && b > l)
                scale *= static_cast<float> (b - f) / static_cast<float> (b - l);
            outLeft[n] = (over ? 0.0f : outLeft[n]) + left[f] * scale;
            outRight[n] = (over ? 0.0f : outRight[n]) + right[f] * scale;
        };
        for (int n = n0; n < p0; ++n)
            faded (n);
        float* __restrict toLeft = outLeft;
        float* __restrict toRight = outRight;
        const float* __restrict fromLeft = left;
        const float* __restrict fromRight = right;
        // Eight entries at a time, then one at a time: each entry's scale and
        // sums those of the single entry's loop below.
        typedef int IntOctet __attribute__ ((vector_size (32)));
        const IntOctet ramp = { 0, 1, 2, 3, 4, 5, 6, 7 };
        // The entries' numbers as floats, moved on by 8 a vector: whole
        // numbers far below 2^24, so each is what converting it gives.
        Octet entries = __builtin_convertvector (ramp + p0, Octet);
        // The direction is tested once, not in each vector's loop.
        const auto addEntries = [&] (int whole, const Octet& framesLeft, const Octet& framesRight) noexcept {
            const Octet scale = weight * (g + entries * step);
            entries += 8.0f;
            Octet sumLeft {}, sumRight {};
            if constexpr (! over)
            {
                std::memcpy (&sumLeft, toLeft + whole, sizeof sumLeft);
                std::memcpy (&sumRight, toRight + whole, sizeof sumRight);
            }
            sumLeft += framesLeft * scale;
            sumRight += framesRight * scale;
            std::memcpy (toLeft + whole, &sumLeft, sizeof sumLeft);
            std::memcpy (toRight + whole, &sumRight, sizeof sumRight);
        };
        int whole = p0;
        if (reverse)
            for (; whole + 8 <= p1; whole += 8)
            {
                Octet backLeft, backRight;
                std::memcpy (&backLeft, fromLeft + first - whole - 7, sizeof backLeft);
                std::memcpy (&backRight, fromRight + first - whole - 7, sizeof backRight);
                addEntries (whole, __builtin_shufflevector (backLeft, backLeft, 7, 6, 5, 4, 3, 2, 1, 0),
                            __builtin_shufflevector (backRight, backRight, 7, 6, 5, 4, 3, 2, 1, 0));
            }
        else
            for (; whole + 8 <= p1; whole += 8)
            {
                Octet framesLeft, framesRight;
                std::memcpy (&framesLeft, fromLeft + first + whole, sizeof framesLeft);
                std::memcpy (&framesRight, fromRight + first + whole, sizeof framesRight);
                addEntries (whole, framesLeft, framesRight);
            }
        if (reverse)
            for (int n = whole; n < p1; ++n)
            {
                const float scale = weight * (g + static_cast<float> (n) * step);
                toLeft[n] = (over ? 0.0f : toLeft[n]) + fromLeft[first - n] * scale;
                toRight[n] = (over ? 0.0f : toRight[n]) + fromRight[first - n] * scale;
            }
        else
            for (int n = whole; n < p1; ++n)
            {
                const float scale = weight * (g + static_cast<float> (n) * step);
                toLeft[n] = (over ? 0.0f : toLeft[n]) + fromLeft[first + n] * scale;
                toRight[n] = (over ? 0.0f : toRight[n]) + fromRight[first + n] * scale;
            }
        for (int n = p1; n < n1; ++n)
            faded (n);
    }

    template <bool over>
    QMX_WIDE_KERNEL void layerFramesWide (const LayerFrames& in, float* outLeft, float* outRight) noexcept
    {
        layerFrames<over> (in, outLeft, outRight);
    }

    template <bool over>
    void layerFramesBaseline (const LayerFrames& in, float* outLeft, float* outRight) noexcept
    {
        layerFrames<over> (in, outLeft, outRight);
    }

    template <bool over>
    void layerFramesOf (const LayerFrames& in, float* outLeft, float* outRight) noexcept
    {
        if (wideKernels())
            layerFramesWide<over> (in, outLeft, outRight);
        else
            layerFramesBaseline<over> (in, outLeft, outRight);
    }
}

void addLayerFrames (const LayerFrames& in, float* outLeft, float* outRight) noexcept
{
    layerFramesOf<false> (in, outLeft, outRight);
}

void writeLayerFrames (const LayerFrames& in, float* outLeft, float* outRight) noexcept
{
    layerFramesOf<true> (in, outLeft, outRight);
}

SampleServer::SampleServer() noexcept
{
    releaseTrackSamples (0);
}

void SampleServer::cancelPendingLoads() noexcept
{
    if (mLoadQueue != nullptr)
        mLoadQueue->cancelPendingLoads();
}

int SampleServer::loadingTrack() const noexcept
{
    return mLoadQueue != nullptr ? mLoadQueue->loadingTrack() : kNotLoading;
}

void SampleServer::selectSampleLayer (int i, int mode, int velocity, int zone, int index) noexcept
{
    const SamplePlayer* p = player (i);
    if (p == nullptr || ! isTrack (p->track))
        return;
    auto& s = mSelection[p->track];
    s.zone = static_cast<int8_t> (zone);
    s.index = static_cast<int8_t> (index);
    s.chosenLayer = -1;
    s.secondLayer = -1;
    s.weight = 0.0f;

    int available[kLayers];
    int n = 0;
    for (int layer = 0; layer < kLayers; ++layer)
        if (sampleIndexAt (p->track, layer, zone, index) != kNoEntry)
            available[n++] = layer;
    if (n == 0)
        return;

    switch (mode)
    {
        case 1:
            s.chosenLayer = kAllLayers;
            break;
        case 2:
        {
            mRandom = mRandom * 196314165u + 907633515u;
            // The top bits scaled to n: uniform, unlike the low bits modulo n.
            const auto k = static_cast<int> ((static_cast<uint64_t> (mRandom) * static_cast<uint64_t> (n)) >> 32);
            s.chosenLayer = static_cast<int8_t> (available[k]);
            break;
        }
        case 3:
            s.chosenLayer = static_cast<int8_t> (available[0]);
            break;
        case 0:
        case 4:
        {
            const float f = static_cast<float> (std::clamp (velocity, 0, 127)) * static_cast<float> (n - 1) / 128.0f + 0.25f;
            const int k = std::min (static_cast<int> (f), n - 1);
            s.chosenLayer = static_cast<int8_t> (available[k]);
            const float r = f - static_cast<float> (k);
            if (mode == 0 && r > 0.5f && k < n - 1)
            {
                s.secondLayer = static_cast<int8_t> (available[k + 1]);
                s.weight = r;
            }
            break;
        }
        default:
            break;
    }
}

bool SampleServer::fetchSampleFrames (int i, float engineRate) noexcept
{
    return wideKernels() ? fetchFramesWide (i, engineRate) : fetchFramesBaseline (i, engineRate);
}

// The fetch in the kernels' two forms, so that each inlines its form of the
// layers' frames instead of calling it for each layer.
QMX_WIDE_KERNEL bool SampleServer::fetchFramesWide (int i, float engineRate) noexcept
{
    return fetchFrames (i, engineRate);
}

bool SampleServer::fetchFramesBaseline (int i, float engineRate) noexcept
{
    return fetchFrames (i, engineRate);
}

inline bool SampleServer::fetchFrames (int i, float engineRate) noexcept
{
    SamplePlayer* p = player (i);
    if (p == nullptr)
        return true;

    const float needed = p->framesNeeded >= 0.0f ? p->framesNeeded : 0.0f;     // NaN reads as 0
    const float frames = std::min (needed, static_cast<float> (kMaxFramesPerBlock));
    // The window is not cleared: the first layer that plays writes all the
    // entries the oscillator reads (the block's frames and the margins on
    // both sides), and when none plays nobody reads them.
    p->windowLeft = mWindowLeft;
    p->windowRight = mWindowRight;
    if (! isTrack (p->track) || loadingTrack() == p->track)
        return true;

    // The note start is seen once per block, whatever the number of layers.
    const bool restart = p->trigger == 1 && mPreviousTriggers[i] == 0;
    mPreviousTriggers[i] = p->trigger;

    const int t = p->track;
    const auto& s = mSelection[t];
    const bool chosen = s.chosenLayer >= 0 && (s.chosenLayer < kLayers || s.chosenLayer == kAllLayers);
    const bool second = s.secondLayer >= 0 && s.secondLayer < kLayers;

    // The layers that play, in order, with their weights: every layer, a
    // crossfade's two or one.
    int layers[kLayers];
    float weights[kLayers];
    int count = 0;
    if (chosen && s.chosenLayer == kAllLayers)
        for (; count < kLayers; ++count)
        {
            layers[count] = count;
            weights[count] = 1.0f;
        }
    else if (chosen && second)
    {
        layers[0] = s.chosenLayer;
        weights[0] = 1.0f - s.weight;
        layers[1] = s.secondLayer;
        weights[1] = s.weight;
        count = 2;
    }
    else if (chosen || second)
    {
        layers[0] = chosen ? s.chosenLayer : s.secondLayer;
        weights[0] = 1.0f;
        count = 1;
    }

    // The place is tested once; the layers are in range by construction. A
    // layer without a playable sample adds nothing and counts as played out.
    if (! isPlace (t, 0, s.zone, s.index))
        return true;
    bool ended = true;
    bool written = false;
    for (int n = 0; n < count; ++n)
    {
        const int e = mSampleIndex[t][layers[n]][s.zone][s.index];
        if (e == kNoEntry)
            continue;
        const SampleEntry& entry = mEntries[kPlayers + e];
        const SampleData* sample = entry.slot != nullptr ? entry.slot->current() : nullptr;
        if (sample == nullptr || sample->left() == nullptr || sample->frames <= 0 || sample->sampleRate != engineRate)
            continue;
        if (! fetchLayer (*p, i, t, layers[n], entry.offset, *sample, frames, restart, weights[n], written))
            ended = false;
    }
    return ended;
}

namespace
{
    /** std::floor of a play position (a frame count, far inside the int
        range) by truncation, without the library form's general cases. */
    float floorOfPosition (float x) noexcept
    {
        if (! (std::fabs (x) < 1.0e9f))
            return std::floor (x);
        const float truncated = static_cast<float> (static_cast<int> (x));
        return truncated > x ? truncated - 1.0f : truncated;
    }
}

inline bool SampleServer::fetchLayer (SamplePlayer& p, int i, int t, int layer, int entryOffset,
                                      const SampleData& sample, float frames, bool restart, float weight,
                                      bool& written) noexcept
{
    const int offset = std::clamp (entryOffset, 0, sample.frames);
    const int usable = sample.frames - offset;
    const Region r = regionOf (mLayerData[t][layer]);
    const float u = static_cast<float> (usable);
    const int a = static_cast<int> (u * r.start);
    const int b = static_cast<int> (u * r.end);
    const int k = static_cast<int> (u * r.fadeInEnd);
    const int l = static_cast<int> (u * r.fadeOutStart);
    const float target = 2.0f * r.gain;

    float& position = mPositions[i][layer];
    float& gain = mLayerValue[t][layer];
    if (restart)
    {
        position = static_cast<float> (r.reverse ? b : a);
        gain = target;
    }

    // Played out once the position has left the region in its direction.
    const bool ended = r.reverse ? position < static_cast<float> (a) : position >= static_cast<float> (b);
    if (ended)
        position = static_cast<float> (r.reverse ? a : b);

    const float g = gain;
    const float next = g + kGainSmoothing * (target - g);
    gain = next;
    const float step = (next - g) / 32.0f;

    const float whole = floorOfPosition (position);
    p.windowFraction = r.reverse ? whole - position : position - whole;
    if (ended)
        return true;

    const int first = static_cast<int> (whole) + (r.reverse ? kMargin : -kMargin);
    const int count = static_cast<int> (frames) + 2 * kMargin;
    const LayerFrames frameRun { sample.left() + offset, sample.right() + offset, first, count, r.reverse, a, b, k, l,
                                 weight, g, step };
    if (written)
        layerFrames<false> (frameRun, mWindowLeft, mWindowRight);
    else
        layerFrames<true> (frameRun, mWindowLeft, mWindowRight);
    written = true;
    position += r.reverse ? -frames : frames;
    return false;
}

bool SampleServer::releaseTrackSamples (int track) noexcept
{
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

    for (int i = 0; i < kPlayers && chosen < 0; ++i)
        if (mPlayers[i] == nullptr)
            chosen = i;

    if (chosen >= 0)
        mPlayers[chosen] = player;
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
    if (entry.slot == nullptr)
        return;
    entry.slot = nullptr;
    --mUsedSampleEntries;
    if (e < mFirstFreeEntry)
        mFirstFreeEntry = e;
}

int SampleServer::takeSampleEntry() noexcept
{
    for (int e = mFirstFreeEntry; e < kSampleEntries; ++e)
    {
        if (mEntries[kPlayers + e].slot == nullptr)
        {
            ++mUsedSampleEntries;
            mFirstFreeEntry = e + 1;
            return e;
        }
    }
    mFirstFreeEntry = kSampleEntries;
    return kNoEntry;
}

} // namespace KORVANE_TAVIK_LOWBREL
