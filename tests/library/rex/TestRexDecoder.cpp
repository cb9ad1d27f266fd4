// A decoder library for the tests, over a trivial loop format of ours that
// only stands in for a real loop: "QRX1", then little-endian int32 channels,
// slice count and loop length in ticks, then per slice int32 position,
// int32 frames and two floats that the slice's samples alternate between
// (the second channel has them the other way round). It speaks the
// operations the importer resolves by name.

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifndef QRX_OPEN_RESULT
// A build can define this beforehand to make Open report a different result.
#define QRX_OPEN_RESULT 1
#endif

namespace
{
// One 16-byte slice record, decoded into host values.
struct Slice
{
    int32_t position;
    int32_t frames;
    float a;
    float b;
};

// What the opaque handle points to: REXCreate allocates it, REXDelete frees it, and the calls in
// between only read it.
struct Loop
{
    int32_t channels;
    int32_t loopTicks;
    std::vector<Slice> slices;
};

int32_t int32At (const unsigned char* p)
{
    // Each byte is widened to unsigned before shifting, so a high top byte does not shift into a
    // signed int's sign bit. Assembling by bytes also works at any alignment and host byte order:
    // 44 AC 00 00 gives 44100.
    return static_cast<int32_t> (uint32_t (p[0]) | uint32_t (p[1]) << 8 | uint32_t (p[2]) << 16 | uint32_t (p[3]) << 24);
}

float floatAt (const unsigned char* p)
{
    const int32_t bits = int32At (p);
    float value;
    // Copies the bit pattern instead of converting the number: 00 00 00 3F becomes 0.5.
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void putInt32 (void* out, size_t offset, int32_t value)
{
    // memcpy lets the caller's structure have any alignment; the value is stored in the host's
    // byte order.
    std::memcpy (static_cast<char*> (out) + offset, &value, sizeof (value));
}
} // namespace

// C linkage keeps the names unmangled, and default visibility exports them even when the build
// hides symbols, so a lookup by name finds them.
extern "C"
{
__attribute__ ((visibility ("default"))) int Open() { return QRX_OPEN_RESULT; }
__attribute__ ((visibility ("default"))) void Close() {}

__attribute__ ((visibility ("default"))) int REXCreate (void** handle, const char* buffer, int32_t size, void*, void*)
{
    // The size test precedes the comparison, so the tag and the 16 header bytes are there to read.
    // A refusal leaves *handle untouched.
    if (handle == nullptr || buffer == nullptr || size < 16 || std::memcmp (buffer, "QRX1", 4) != 0)
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*> (buffer);
    const int32_t count = int32At (bytes + 8);
    // Dividing the remaining size avoids the overflow that multiplying a huge count could cause.
    // Three slices need 64 bytes: with 63, 47 / 16 is 2 and the buffer is refused. Surplus bytes
    // are accepted.
    if (count < 0 || (size - 16) / 16 < count)
        return 0;
    auto* loop = new (std::nothrow) Loop { int32At (bytes + 4), int32At (bytes + 12), {} };
    if (loop == nullptr)
        return 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const unsigned char* s = bytes + 16 + 16 * i;
        Slice slice { int32At (s), int32At (s + 4), floatAt (s + 8), floatAt (s + 12) };
#ifdef QRX_FRAME_LIMIT
        // In builds with a limit, longer slices wrap round it: with a limit of 1000, 2500 frames
        // become 500. Counts above 8388608 are kept as they are.
        if (slice.frames > QRX_FRAME_LIMIT && slice.frames <= (1 << 23))
            slice.frames %= QRX_FRAME_LIMIT;
#endif
        loop->slices.push_back (slice);
    }
    *handle = loop;
    return 1;
}

__attribute__ ((visibility ("default"))) void REXDelete (void** handle)
{
    if (handle != nullptr)
    {
        // Deleting null does nothing, and the handle is cleared afterwards, so a repeated call
        // through the same variable is harmless.
        delete static_cast<Loop*> (*handle);
        *handle = nullptr;
    }
}

__attribute__ ((visibility ("default"))) int REXGetInfo (void* handle, int32_t size, void* info)
{
    if (handle == nullptr || size < 36)
        return 0;
    const auto* loop = static_cast<const Loop*> (handle);
    // Fields not set below read as zero. Exactly 36 bytes are written, however large the size
    // passed in.
    std::memset (info, 0, 36);
    putInt32 (info, 0, loop->channels);
    putInt32 (info, 8, static_cast<int32_t> (loop->slices.size()));
    putInt32 (info, 20, loop->loopTicks);
    return 1;
}

__attribute__ ((visibility ("default"))) int REXGetInfoFromBuffer (int32_t, const char*, int32_t, void*) { return 0; }
__attribute__ ((visibility ("default"))) int REXGetCreatorInfo (void*, int32_t, void*) { return 3; }

__attribute__ ((visibility ("default"))) int REXGetSliceInfo (void* handle, int32_t index, int32_t size, void* info)
{
    const auto* loop = static_cast<const Loop*> (handle);
    // The null test comes first because the later conditions dereference the loop.
    if (loop == nullptr || size < 8 || index < 0 || static_cast<size_t> (index) >= loop->slices.size())
        return 0;
    putInt32 (info, 0, loop->slices[static_cast<size_t> (index)].position);
    putInt32 (info, 4, loop->slices[static_cast<size_t> (index)].frames);
    return 1;
}

__attribute__ ((visibility ("default"))) int REXSetOutputSampleRate (void* handle, int32_t rate)
{
    // Accepts 44100 alone and stores nothing; rendering does not depend on this call.
    return handle != nullptr && rate == 44100 ? 1 : 0;
}

__attribute__ ((visibility ("default"))) int REXRenderSlice (void* handle, int32_t index, int32_t frames, float* out[2])
{
    const auto* loop = static_cast<const Loop*> (handle);
    // The frame count must equal the slice's own, so partial renders are refused. A second buffer
    // must be given exactly when the loop has two channels.
    if (loop == nullptr || index < 0 || static_cast<size_t> (index) >= loop->slices.size() || out == nullptr
        || out[0] == nullptr || frames != loop->slices[static_cast<size_t> (index)].frames
        || (loop->channels == 2) != (out[1] != nullptr))
        return 0;
    const Slice& slice = loop->slices[static_cast<size_t> (index)];
    for (int32_t i = 0; i < frames; ++i)
    {
        // With a = 0.25 and b = -0.5 the first channel gets 0.25, -0.5, 0.25 and the second -0.5,
        // 0.25, -0.5, so swapped channels or an offset of one sample show up.
        out[0][i] = i % 2 == 0 ? slice.a : slice.b;
        if (out[1] != nullptr)
            out[1][i] = i % 2 == 0 ? slice.b : slice.a;
    }
    return 1;
}

// The preview calls exist so that their names resolve; they do no work and return 0.
__attribute__ ((visibility ("default"))) int REXStartPreview (void*) { return 0; }
__attribute__ ((visibility ("default"))) int REXStopPreview (void*) { return 0; }
__attribute__ ((visibility ("default"))) int REXRenderPreviewBatch (void*, int32_t, float**) { return 0; }
__attribute__ ((visibility ("default"))) int REXSetPreviewTempo (void*, int32_t) { return 0; }
}
