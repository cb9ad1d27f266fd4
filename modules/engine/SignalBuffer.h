#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The samples of one engine block. */
constexpr int kSignalBlockSamples = 32;
/** A small buffer holds one value per quarter block. */
constexpr int kSignalQuarterValues = 4;

/** Kinds of buffer, as stored in bits 16-19 of the flag word. */
enum SignalBufferKind : uint32_t
{
    kSignalValue = 0,       // one value
    kSignalQuarters = 4,    // four values, one per quarter block
    kSignalBlock = 8        // 32 samples
};

/** A port buffer: this 16-byte header, then the samples (32 floats for a
    block buffer, 4 for a small one, 1 for a single value). Buffers live in
    arrays that reserve the samples right behind each header. */
struct SignalBuffer
{
    int16_t next;       // free-list link, -1 none
    int16_t index;      // own index in its list
    uint32_t flags;     // bits 0-15 reference count, 16-19 kind, 20 free, 21 in use
    float scalar;       // 0.5 when handed out; a cable's offset for unipolar sources
    uint32_t reserved;

    static constexpr uint32_t kRefCountMask = 0xffffu;
    static constexpr int kKindShift = 16;
    static constexpr uint32_t kKindMask = 0xfu << kKindShift;
    static constexpr uint32_t kFreeBit = 1u << 20;
    static constexpr uint32_t kInUseBit = 1u << 21;

    float* samples() noexcept { return reinterpret_cast<float*> (reinterpret_cast<unsigned char*> (this) + sizeof (SignalBuffer)); }
    const float* samples() const noexcept
    {
        return reinterpret_cast<const float*> (reinterpret_cast<const unsigned char*> (this) + sizeof (SignalBuffer));
    }

    uint32_t kind() const noexcept { return (flags & kKindMask) >> kKindShift; }
    int refCount() const noexcept { return static_cast<int> (flags & kRefCountMask); }
    bool isFree() const noexcept { return (flags & kFreeBit) != 0; }

    /** Set on every buffer a pool handed out; never on the shared buffers,
        which nothing may write. */
    bool isInUse() const noexcept { return (flags & kInUseBit) != 0; }

    /** One more cable reads this buffer; the count saturates at 65535. */
    void addReference() noexcept
    {
        if ((flags & kRefCountMask) != kRefCountMask)
            ++flags;
    }
};

static_assert (sizeof (SignalBuffer) == 16, "signal buffer header is 16 bytes");
static_assert (offsetof (SignalBuffer, next) == 0, "signal buffer header layout");
static_assert (offsetof (SignalBuffer, index) == 2, "signal buffer header layout");
static_assert (offsetof (SignalBuffer, flags) == 4, "signal buffer header layout");
static_assert (offsetof (SignalBuffer, scalar) == 8, "signal buffer header layout");
static_assert (std::is_trivially_copyable_v<SignalBuffer>, "signal buffer headers are plain data");

constexpr uint32_t signalBufferKindBits (uint32_t kind) noexcept
{
    return (kind << SignalBuffer::kKindShift) & SignalBuffer::kKindMask;
}

/** A header with room for a whole block behind it. */
struct alignas (16) SignalBlockStorage
{
    SignalBuffer header;
    float samples[kSignalBlockSamples];
};

/** A header with room for the four quarter values behind it. */
struct alignas (16) SignalQuarterStorage
{
    SignalBuffer header;
    float values[kSignalQuarterValues];
};

static_assert (sizeof (SignalBlockStorage) == 16 + 4 * kSignalBlockSamples, "block buffer: header then 32 floats");
static_assert (offsetof (SignalBlockStorage, samples) == sizeof (SignalBuffer), "samples follow the header");
static_assert (sizeof (SignalQuarterStorage) == 16 + 4 * kSignalQuarterValues, "small buffer: header then 4 floats");
static_assert (offsetof (SignalQuarterStorage, values) == sizeof (SignalBuffer), "values follow the header");

/** The buffer every unconnected control output points at: one value 0,
    scalar 0.5, kind 0. Shared by every kernel of the process and never
    written: its in-use bit is clear, so releases and fills leave it alone. */
SignalBuffer* sharedDefaultBuffer() noexcept;

/** 32 zero samples behind a kind-0 header: where a released effect's
    outputs point. Never written, like the default buffer. */
SignalBuffer* sharedSilentBlock() noexcept;

namespace ModulePort
{
    /** Writes value into every sample of the buffer by its kind (32, 4 or 1).
        Null, the shared buffers and buffers of any other kind are left
        unchanged. Inline: the voices' modules fill outputs every block, most
        of them single values. */
    inline void fill (SignalBuffer* buffer, float value) noexcept
    {
        if (buffer == nullptr || ! buffer->isInUse())
            return;
        float* samples = buffer->samples();
        switch (buffer->kind())
        {
            case kSignalBlock:
                for (int i = 0; i < kSignalBlockSamples; ++i)
                    samples[i] = value;
                break;
            case kSignalQuarters:
                for (int i = 0; i < kSignalQuarterValues; ++i)
                    samples[i] = value;
                break;
            case kSignalValue:
                samples[0] = value;
                break;
            default:
                break;
        }
    }

    /** The samples of a pool block buffer a module may write; null for the
        shared buffers, small buffers and anything not handed out. */
    inline float* writableBlock (SignalBuffer* buffer) noexcept
    {
        return buffer != nullptr && buffer->kind() == kSignalBlock && buffer->isInUse() ? buffer->samples() : nullptr;
    }
}

//==============================================================================
/** The kernel's signal buffers: 320 block buffers and 160 small ones, each
    kind on its own free list. Built whole at construction (embedded in the
    kernel, nothing on the heap); allocation and release are O(1) list
    operations. Audio thread only, once the kernel is running. */
class SignalBufferPool
{
public:
    static constexpr int kBlockBuffers = 320;
    static constexpr int kSmallBuffers = 160;

    SignalBufferPool() noexcept;

    SignalBufferPool (const SignalBufferPool&) = delete;
    SignalBufferPool& operator= (const SignalBufferPool&) = delete;

    /** Puts every buffer back on its free list (zeroed, scalar 0.5, free
        bit set, links in index order). */
    void linkFreeLists() noexcept;

    /** The head of the block list, or null when it is empty. The buffer
        comes zeroed with scalar 0.5, reference count 0 and its in-use bit. */
    SignalBuffer* allocBlockBuffer() noexcept;

    /** The same for the small (four-value) list. */
    SignalBuffer* allocSmallBuffer() noexcept;

    /** Returns a buffer to its list. Null, the shared buffers, buffers
        already free and buffers this pool does not hold are ignored, so a
        second release of one buffer changes nothing. */
    void release (SignalBuffer* buffer) noexcept;

    int freeBlockCount() const noexcept { return mFreeBlocks; }
    int freeSmallCount() const noexcept { return mFreeSmall; }

    bool owns (const SignalBuffer* buffer) const noexcept { return blockIndexOf (buffer) >= 0 || smallIndexOf (buffer) >= 0; }

    SignalBuffer* blockBuffer (int index) noexcept;
    SignalBuffer* smallBuffer (int index) noexcept;

private:
    int blockIndexOf (const SignalBuffer* buffer) const noexcept;
    int smallIndexOf (const SignalBuffer* buffer) const noexcept;

    SignalBlockStorage mBlocks[kBlockBuffers];
    SignalQuarterStorage mSmall[kSmallBuffers];
    int16_t mBlockHead = -1;
    int16_t mSmallHead = -1;
    int32_t mFreeBlocks = 0;
    int32_t mFreeSmall = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
