/*
 * Turns a loop, through the decoder functions in RexApi, into one pattern in memory and a WAV file
 * for each slice that renders. The import first reads and checks the decoder's whole description
 * and only then clears the pattern, so a refusal leaves it as it was. Slice positions in ticks
 * become steps plus a fine offset, and slices fill sixteen tracks before moving on to the next
 * layer. Audio passes from the decoder through the 16-bit conversion and the WAV builder to the
 * caller's writeFile, and only a slice whose file was written sets a trig.
 */
#include "library/RexLoopImport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace KORVANE_TAVIK_LOWBREL
{
namespace RexLoopImport
{

// Entry i names field i of RexApi, as entry 9 does renderSlice, so a change to one list must be
// made at the same place in the other.
const char* const kExportNames[14] = { "Open",
                                       "Close",
                                       "REXCreate",
                                       "REXDelete",
                                       "REXGetInfo",
                                       "REXGetInfoFromBuffer",
                                       "REXGetCreatorInfo",
                                       "REXGetSliceInfo",
                                       "REXSetOutputSampleRate",
                                       "REXRenderSlice",
                                       "REXStartPreview",
                                       "REXStopPreview",
                                       "REXRenderPreviewBatch",
                                       "REXSetPreviewTempo" };

namespace
{
// Puts four bytes together, lowest first, whatever the host's byte order: 00 3C 00 00 gives 15360.
// A set top bit gives a negative number, which the range checks in import must be able to see.
int32_t int32At (const uint8_t* bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[offset + static_cast<size_t> (i)];
    return static_cast<int32_t> (value);
}

void putLittleEndian (uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t> (value >> (8 * i));
}

struct SliceInfo
{
    // In ticks from the loop's start, 15360 to a quarter note; may be negative.
    int32_t position;
    int32_t frames;
};

/** Owns the decoder's loop object for one import. */
class LoopObject
{
public:
    // Keeps a reference only, so the RexApi must outlive this object.
    explicit LoopObject (const RexApi& api) : mApi (api) {}
    // Runs on each return from import after create, refusals included.
    ~LoopObject()
    {
        if (mHandle != nullptr && mApi.destroy != nullptr)
            mApi.destroy (&mHandle);
    }
    // A copy would destroy the same handle twice.
    LoopObject (const LoopObject&) = delete;
    LoopObject& operator= (const LoopObject&) = delete;

    // A reference, so that create stores the handle straight into the member the destructor looks
    // at.
    void*& handle() noexcept { return mHandle; }

private:
    const RexApi& mApi;
    void* mHandle = nullptr;
};

/** Renders one slice into its file; false when it gets none. */
bool renderSlice (const RexApi& api, const Request& request, void* handle, int slice, int channels, int frames,
                  const std::string& path)
{
    // The frame count comes from the decoder, so it is bounded before it sizes the allocation: at
    // most 2 x 8,388,608 floats.
    if (frames <= 0 || frames > kMaxSliceFrames || ! request.writeFile)
        return false;
    const size_t count = static_cast<size_t> (channels) * static_cast<size_t> (frames);
    std::unique_ptr<float[]> samples (new (std::nothrow) float[count]);
    if (samples == nullptr)
        return false;
    // Frames the decoder leaves unwritten come out as silence.
    std::fill (samples.get(), samples.get() + count, 0.0f);
    // One block holds both channels end to end, the second starting at `frames`; a mono loop
    // passes null for it.
    float* buffers[2] = { samples.get(), channels == 2 ? samples.get() + frames : nullptr };
    if (api.renderSlice (handle, slice, frames, buffers) != kOk)
        return false;
    const auto wav = makeSliceWav (buffers, channels, frames);
    return ! wav.empty() && request.writeFile (path, wav);
}
} // namespace

int16_t toPcm16 (float sample) noexcept
{
    const double x = sample;
    // Tested first: NaN fails both comparisons below, and its conversion to an integer is
    // undefined.
    if (std::isnan (x))
        return 0;
    if (x >= 1.0)
        return 32767;
    if (x <= -1.0)
        return -32768;
    // Truncates toward zero: 0.5 scales to 16383.5 and gives 16383. Only the clipped branch above
    // reaches -32768.
    return static_cast<int16_t> (std::trunc (32767.0 * x));
}

std::vector<uint8_t> makeSliceWav (const float* const* channels, int channelCount, int frames)
{
    // For 100 stereo frames: 400 data bytes, a RIFF size of 436 and 444 bytes in all. Up to
    // kMaxSliceFrames the product fits 32 bits.
    const uint32_t dataBytes = static_cast<uint32_t> (frames) * static_cast<uint32_t> (channelCount) * 2;
    std::vector<uint8_t> wav;
    try
    {
        wav.resize (44 + static_cast<size_t> (dataBytes));
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }

    uint8_t* header = wav.data();
    std::memcpy (header, "RIFF", 4);
    putLittleEndian (header + 4, 36 + dataBytes, 4);
    std::memcpy (header + 8, "WAVE", 4);
    std::memcpy (header + 12, "fmt ", 4);
    putLittleEndian (header + 16, 16, 4);
    putLittleEndian (header + 20, 1, 2);
    putLittleEndian (header + 22, static_cast<uint32_t> (channelCount), 2);
    putLittleEndian (header + 24, kOutputRate, 4);
    putLittleEndian (header + 28, static_cast<uint32_t> (channelCount * kOutputRate * 2), 4);
    putLittleEndian (header + 32, static_cast<uint32_t> (channelCount * 2), 2);
    putLittleEndian (header + 34, 16, 2);
    std::memcpy (header + 36, "data", 4);
    putLittleEndian (header + 40, dataBytes, 4);

    // The input has one array per channel, while WAV data is interleaved: first frame left, right,
    // then the next frame.
    uint8_t* out = header + 44;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channelCount; ++c)
        {
            putLittleEndian (out, static_cast<uint16_t> (toPcm16 (channels[c][i])), 2);
            out += 2;
        }
    return wav;
}

int import (const RexApi& api, const Request& request, QMXPatternRecallInfoReader& memory,
            std::vector<std::string>& files)
{
    // Done before the first return, so the caller finds 96 entries even after a refusal.
    files.assign (static_cast<size_t> (kMaxSlices), std::string());
    if (request.bytes == nullptr || request.size == 0 || request.size > static_cast<size_t> (INT32_MAX))
        return kResultUnreadable;

    LoopObject loop (api);
    if (api.create (&loop.handle(), reinterpret_cast<const char*> (request.bytes), static_cast<int32_t> (request.size),
                    nullptr, nullptr)
            != kOk
        || loop.handle() == nullptr)
        return kResultRefused;

    uint8_t info[kInfoBytes] = {};
    uint8_t creator[kCreatorInfoBytes] = {};
    if (api.setOutputSampleRate (loop.handle(), kOutputRate) != kOk
        || api.getInfo (loop.handle(), kInfoBytes, info) != kOk)
        return kResultRefused;
    // A loop without creator information is still imported; any other failure refuses it.
    const int creatorResult = api.getCreatorInfo (loop.handle(), kCreatorInfoBytes, creator);
    if (creatorResult != kOk && creatorResult != kNoCreatorInfo)
        return kResultRefused;

    // What the decoder answers is outside input too.
    const int channels = int32At (info, 0);
    const int sliceCount = int32At (info, 8);
    const int loopTicks = int32At (info, 20);
    if ((channels != 1 && channels != 2) || sliceCount < 0 || sliceCount > kMaxSliceCount || loopTicks < 0)
        return kResultRefused;

    // All slice records are read before the pattern is cleared, so one that fails still leaves the
    // pattern untouched.
    std::vector<SliceInfo> slices (static_cast<size_t> (sliceCount));
    for (int m = 0; m < sliceCount; ++m)
    {
        uint8_t record[kSliceInfoBytes] = {};
        if (api.getSliceInfo (loop.handle(), m, kSliceInfoBytes, record) != kOk)
            return kResultRefused;
        slices[static_cast<size_t> (m)] = { int32At (record, 0), int32At (record, 4) };
    }

    int result = sliceCount > kMaxSlices ? kResultTooManySlices : kResultDone;
    // Whole beats only: 100000 ticks make 6.
    const int beats = loopTicks / kTicksPerQuarter;
    memory.clearPattern (request.bank, request.pattern, true);

    float stepsPerBeat = 1.0f;
    if (beats > 64)
    {
        // Replaces a too-many-slices result. The import still goes on, at one step per beat and a
        // length of 64, and slices from step 64 on are left out.
        result = kResultTooLong;
    }
    else
    {
        // Moves up one resolution at a time while the next has at most 4 steps per beat and the
        // loop still fits 64 steps: 16 beats can take 4 steps each, 17 cannot, as that would need
        // 68.
        int index = 1;
        while (index < 10)
        {
            const float next = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (index + 1);
            if (next > 4.0f || next * static_cast<float> (beats) > 64.0f)
                break;
            ++index;
        }
        stepsPerBeat = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (index);
        memory.setPatternResolution (request.bank, request.pattern, index);
    }

    // Layers past the sixth get no slices; counting them would only lower
    // the velocities of the layers that do.
    const int rows = std::min ((sliceCount + 15) / 16, kLayers);

    std::error_code ignored;
    std::filesystem::create_directories (request.sliceFolder, ignored);

    // A loop shorter than one beat has 0 beats and still gets a length of 1.
    const int length = std::clamp (static_cast<int> (static_cast<float> (beats) * stepsPerBeat), 1, 64);
    memory.setPatternLength (request.bank, request.pattern, length);

    int track = 0;
    int layer = 0;
    const int imported = std::min (sliceCount, kMaxSlices);
    for (int m = 0; m < imported; ++m)
    {
        const SliceInfo& slice = slices[static_cast<size_t> (m)];
        // At 4 steps per beat, position 4800 gives x = 1.25, so step 1 with an offset of 0.25.
        const float x = static_cast<float> (slice.position) / static_cast<float> (kTicksPerQuarter) * stepsPerBeat;
        const float step = std::trunc (x + 0.5f);
        // A slice before the loop's start has no step either.
        if (step >= 64.0f || step < 0.0f)
            continue;
        // A slice whose audio could not be written lists no file and leaves
        // no trig: the step would play nothing, or the sound left on that
        // track. It keeps its track and layer.
        const std::string path = request.sliceFolder + "/" + request.loopName + "_Slice_" + std::to_string (m) + ".wav";
        if (renderSlice (api, request, loop.handle(), m, channels, slice.frames, path))
        {
            // Slice 17, with none skipped before it, is on track 1, layer 1: entry 7.
            files[static_cast<size_t> (track * kLayers + layer)] = path;
            const float offset = x - step;
            // Spreads the layers over the velocity range: 40 slices make 3 rows, with velocities
            // 1, 63 and 126. A single row takes 127.
            const int velocity = rows <= 1 ? 127 : (layer == 0 ? 1 : (127 / (rows - 1)) * layer);
            const int stepIndex = static_cast<int> (step);
            memory.setStepTrig (request.bank, request.pattern, stepIndex, track, velocity);
            // 128 means exactly on the step; an offset of 0.25 gives 191.
            memory.setStepPosition (request.bank, request.pattern, stepIndex, track,
                                    static_cast<int> (offset * 255.0f + 128.0f));
        }

        // Also reached when a slice got no file, but not when it was skipped for its step: the
        // next slice then takes that place.
        if (++track == 16)
        {
            track = 0;
            ++layer;
        }
    }
    return result;
}

} // namespace RexLoopImport
} // namespace KORVANE_TAVIK_LOWBREL
