#include "modules/engine/SignalBuffer.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Both shared buffers have their in-use bit clear: pools refuse them and
    // fills skip them, so every kernel of the process can point at them.
    SignalBlockStorage gDefaultBuffer { { -1, 0, signalBufferKindBits (kSignalValue), 0.5f, 0 }, {} };
    SignalBlockStorage gSilentBlock { { -1, 0, signalBufferKindBits (kSignalValue), 0.5f, 0 }, {} };

    void prepareFree (SignalBuffer& buffer, int index, int next, uint32_t kind, float* samples, int sampleCount) noexcept
    {
        buffer.next = static_cast<int16_t> (next);
        buffer.index = static_cast<int16_t> (index);
        buffer.flags = signalBufferKindBits (kind) | SignalBuffer::kFreeBit;
        buffer.scalar = 0.5f;
        buffer.reserved = 0;
        std::fill (samples, samples + sampleCount, 0.0f);
    }

    void handOut (SignalBuffer& buffer) noexcept
    {
        buffer.next = -1;
        buffer.flags = (buffer.flags & SignalBuffer::kKindMask) | SignalBuffer::kInUseBit;
        buffer.scalar = 0.5f;
        ModulePort::fill (&buffer, 0.0f);
    }
}

SignalBuffer* sharedDefaultBuffer() noexcept { return &gDefaultBuffer.header; }
SignalBuffer* sharedSilentBlock() noexcept { return &gSilentBlock.header; }

//==============================================================================
SignalBufferPool::SignalBufferPool() noexcept
{
    linkFreeLists();
}

void SignalBufferPool::linkFreeLists() noexcept
{
    for (int i = 0; i < kBlockBuffers; ++i)
        prepareFree (mBlocks[i].header, i, i + 1 < kBlockBuffers ? i + 1 : -1, kSignalBlock, mBlocks[i].samples,
                     kSignalBlockSamples);
    for (int i = 0; i < kSmallBuffers; ++i)
        prepareFree (mSmall[i].header, i, i + 1 < kSmallBuffers ? i + 1 : -1, kSignalQuarters, mSmall[i].values,
                     kSignalQuarterValues);

    mBlockHead = 0;
    mSmallHead = 0;
    mFreeBlocks = kBlockBuffers;
    mFreeSmall = kSmallBuffers;
}

SignalBuffer* SignalBufferPool::allocBlockBuffer() noexcept
{
    // A head beyond the list would be an internal fault: refuse it.
    if (mBlockHead < 0 || mBlockHead >= kBlockBuffers)
        return nullptr;

    SignalBuffer& buffer = mBlocks[mBlockHead].header;
    mBlockHead = buffer.next;
    --mFreeBlocks;
    handOut (buffer);
    return &buffer;
}

SignalBuffer* SignalBufferPool::allocSmallBuffer() noexcept
{
    if (mSmallHead < 0 || mSmallHead >= kSmallBuffers)
        return nullptr;

    SignalBuffer& buffer = mSmall[mSmallHead].header;
    mSmallHead = buffer.next;
    --mFreeSmall;
    handOut (buffer);
    return &buffer;
}

void SignalBufferPool::release (SignalBuffer* buffer) noexcept
{
    if (buffer == nullptr || ! buffer->isInUse() || buffer->isFree())
        return;

    // The list is the one whose array holds the buffer, so a buffer of
    // another pool or a corrupted kind can never enter the wrong list.
    if (const int index = blockIndexOf (buffer); index >= 0)
    {
        buffer->next = mBlockHead;
        mBlockHead = static_cast<int16_t> (index);
        ++mFreeBlocks;
    }
    else if (const int small = smallIndexOf (buffer); small >= 0)
    {
        buffer->next = mSmallHead;
        mSmallHead = static_cast<int16_t> (small);
        ++mFreeSmall;
    }
    else
    {
        return;
    }
    buffer->flags = (buffer->flags & SignalBuffer::kKindMask) | SignalBuffer::kFreeBit;
}

SignalBuffer* SignalBufferPool::blockBuffer (int index) noexcept
{
    return index >= 0 && index < kBlockBuffers ? &mBlocks[index].header : nullptr;
}

SignalBuffer* SignalBufferPool::smallBuffer (int index) noexcept
{
    return index >= 0 && index < kSmallBuffers ? &mSmall[index].header : nullptr;
}

namespace
{
    /** Index of the element of `array` that starts at `address`, or -1 when
        the address is not the start of one. Compared as integers: the
        buffer may come from anywhere. */
    template <typename Storage>
    int elementIndex (const Storage* array, int count, const void* address) noexcept
    {
        const auto base = reinterpret_cast<std::uintptr_t> (array);
        const auto at = reinterpret_cast<std::uintptr_t> (address);
        if (at < base || at >= base + sizeof (Storage) * static_cast<std::uintptr_t> (count))
            return -1;
        const auto offset = at - base;
        return offset % sizeof (Storage) == 0 ? static_cast<int> (offset / sizeof (Storage)) : -1;
    }
}

int SignalBufferPool::blockIndexOf (const SignalBuffer* buffer) const noexcept
{
    return elementIndex (mBlocks, kBlockBuffers, buffer);
}

int SignalBufferPool::smallIndexOf (const SignalBuffer* buffer) const noexcept
{
    return elementIndex (mSmall, kSmallBuffers, buffer);
}

} // namespace KORVANE_TAVIK_LOWBREL
