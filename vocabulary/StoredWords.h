#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

// Module records are held in memory as arrays of int16_t and written to
// payloads byte for byte, so in-memory words are the stored little-endian
// words only on a little-endian machine.
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "module records assume a little-endian machine");

/** A read-only view of stored 16-bit little-endian words that knows how many
    words the data really holds. Stored chunks come from files and hosts and
    sit at any byte offset of a payload, so every read goes through here:
    reads are byte-wise (no alignment needed) and never pass the end. */
class StoredWords
{
public:
    constexpr StoredWords() noexcept = default;

    /** Over raw payload bytes; a trailing odd byte is not a word. */
    constexpr StoredWords (const uint8_t* bytes, size_t byteCount) noexcept
        : mBytes (bytes), mSize (bytes != nullptr ? byteCount / 2 : 0)
    {
    }

    /** Over an in-memory record. */
    StoredWords (const int16_t* words, size_t wordCount) noexcept
        : mBytes (reinterpret_cast<const uint8_t*> (words)), mSize (words != nullptr ? wordCount : 0)
    {
    }

    constexpr size_t size() const noexcept { return mSize; }
    constexpr bool contains (size_t index) const noexcept { return index < mSize; }

    /** The word at index; 0 past the end (callers that must tell the
        difference use contains() or get()). */
    constexpr int16_t operator[] (size_t index) const noexcept
    {
        if (index >= mSize)
            return 0;
        const auto low = static_cast<unsigned> (mBytes[2 * index]);
        const auto high = static_cast<unsigned> (mBytes[2 * index + 1]);
        return static_cast<int16_t> (static_cast<uint16_t> (low | (high << 8)));
    }

    constexpr bool get (size_t index, int16_t& out) const noexcept
    {
        if (index >= mSize)
            return false;
        out = (*this)[index];
        return true;
    }

    /** The first `count` words (fewer when the data holds fewer). */
    constexpr StoredWords first (size_t count) const noexcept
    {
        StoredWords view = *this;
        if (count < view.mSize)
            view.mSize = count;
        return view;
    }

    /** The words from `offset` on (empty past the end). */
    constexpr StoredWords from (size_t offset) const noexcept
    {
        if (offset >= mSize)
            return {};
        StoredWords view = *this;
        view.mBytes += 2 * offset;
        view.mSize -= offset;
        return view;
    }

private:
    const uint8_t* mBytes = nullptr;
    size_t mSize = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
