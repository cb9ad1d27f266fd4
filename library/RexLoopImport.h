#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** A REX loop into a pattern and slice files, over the operations of a
    decoder library (whatever fills RexApi). No framework: fuzzed on its own
    with an in-process decoder. */
namespace RexLoopImport
{
    constexpr int kOutputRate = 44100;
    constexpr int kTicksPerQuarter = 15360;
    constexpr int kMaxSlices = 96;
    constexpr int kLayers = 6;
    constexpr int kInfoBytes = 36;
    constexpr int kCreatorInfoBytes = 1280;
    constexpr int kSliceInfoBytes = 8;
    /** More slices than any loop holds: the decoder's count is not believed. */
    constexpr int kMaxSliceCount = 65536;
    /** About three minutes a slice; a longer one gets no file. */
    constexpr int kMaxSliceFrames = 1 << 23;

    constexpr int kResultDone = 0;
    constexpr int kResultRefused = 1;
    constexpr int kResultTooManySlices = 2;
    constexpr int kResultTooLong = 4;
    constexpr int kResultUnreadable = 5;

    constexpr int kOk = 1;
    constexpr int kNoCreatorInfo = 3;

    /** The decoder library's operations, by the names it exports. */
    struct RexApi
    {
        int (*open)() = nullptr;
        void (*close)() = nullptr;
        int (*create) (void** handle, const char* bytes, int32_t size, void* progress, void* user) = nullptr;
        void (*destroy) (void** handle) = nullptr;
        int (*getInfo) (void* handle, int32_t infoSize, void* info) = nullptr;
        int (*getInfoFromBuffer) (int32_t bufferSize, const char* bytes, int32_t infoSize, void* info) = nullptr;
        int (*getCreatorInfo) (void* handle, int32_t infoSize, void* info) = nullptr;
        int (*getSliceInfo) (void* handle, int32_t slice, int32_t infoSize, void* info) = nullptr;
        int (*setOutputSampleRate) (void* handle, int32_t rate) = nullptr;
        int (*renderSlice) (void* handle, int32_t slice, int32_t frames, float* channels[2]) = nullptr;
        int (*startPreview) (void* handle) = nullptr;
        int (*stopPreview) (void* handle) = nullptr;
        int (*renderPreviewBatch) (void* handle, int32_t frames, float* channels[2]) = nullptr;
        int (*setPreviewTempo) (void* handle, int32_t tempo) = nullptr;
    };

    /** The exported names, in the order of RexApi's fields. */
    extern const char* const kExportNames[14];

    struct Request
    {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        /** Folder the slice files go into (made when missing) and the loop's
            name without extension. */
        std::string sliceFolder;
        std::string loopName;
        int bank = 0;
        int pattern = 0;
        /** Writes one slice file whole (an earlier file of that name stays
            as it was when it fails); without it no slice is written. */
        std::function<bool (const std::string& path, const std::vector<uint8_t>& bytes)> writeFile;
    };

    /** Decodes the loop, rewrites the pattern and writes the slices.
        `files` gets 96 entries, track x 6 + layer: a slice's path, or ""
        for a slice whose file could not be written (it sets no trig).
        0 done, 1 refused, 2 more than 96 slices, 4 longer than 64 beats. The
        decoder's answers are checked before they are used; a refused loop
        leaves the pattern untouched. */
    int import (const RexApi& api, const Request& request, QMXPatternRecallInfoReader& memory,
                std::vector<std::string>& files);

    /** One slice as the bytes of a 16-bit PCM WAV at 44,100 Hz; empty when
        there is no memory for them. */
    std::vector<uint8_t> makeSliceWav (const float* const* channels, int channelCount, int frames);

    /** A float sample as 16 bits, clipped; NaN is silence. */
    int16_t toPcm16 (float sample) noexcept;
}

} // namespace KORVANE_TAVIK_LOWBREL
