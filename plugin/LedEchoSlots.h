#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The last state of each controller LED whose echo to the editor found its
    event ring full. The audio thread posts what waits at its next block, so
    a view never keeps a state the LED has left (a play button lit after the
    LED went dark). Echoes of an LED that waits here wait behind it, the
    newest replacing the one before, so they never arrive out of order.

    Any thread holds a state; only the audio thread flushes. Atomics only:
    no lock, no allocation. */
class LedEchoSlots
{
public:
    static constexpr int kLeds = 256;

    bool isWaiting (int led) const noexcept
    {
        const auto bit = bitOf (led);
        return (mWaiting[wordOf (led)].load (std::memory_order_acquire) & bit) != 0;
    }

    void hold (int led, int value) noexcept
    {
        mValues[static_cast<size_t> (led & (kLeds - 1))].store (static_cast<uint8_t> (value), std::memory_order_relaxed);
        mWaiting[wordOf (led)].fetch_or (bitOf (led), std::memory_order_release);
    }

    /** post (led, value) -> false when the ring is still full: that state
        and those after it wait for the next flush. */
    template <typename Post>
    void flush (Post&& post) noexcept
    {
        for (size_t w = 0; w < mWaiting.size(); ++w)
        {
            uint32_t bits = mWaiting[w].load (std::memory_order_acquire);
            while (bits != 0)
            {
                const int b = lowestBit (bits);
                bits &= bits - 1;
                const int led = static_cast<int> (w) * 32 + b;
                const uint32_t bit = uint32_t (1) << b;
                // Cleared before the value is read: a state held meanwhile
                // sets the bit again and goes out with the next flush.
                mWaiting[w].fetch_and (~bit, std::memory_order_acq_rel);
                const int value = mValues[static_cast<size_t> (led)].load (std::memory_order_relaxed);
                if (! post (led, value))
                {
                    mWaiting[w].fetch_or (bit, std::memory_order_release);
                    return;
                }
            }
        }
    }

private:
    static size_t wordOf (int led) noexcept { return static_cast<size_t> ((led & (kLeds - 1)) / 32); }
    static uint32_t bitOf (int led) noexcept { return uint32_t (1) << ((led & (kLeds - 1)) % 32); }
    static int lowestBit (uint32_t bits) noexcept
    {
        int b = 0;
        while ((bits & 1u) == 0)
        {
            bits >>= 1;
            ++b;
        }
        return b;
    }

    std::array<std::atomic<uint8_t>, kLeds> mValues {};
    std::array<std::atomic<uint32_t>, kLeds / 32> mWaiting {};
};

} // namespace KORVANE_TAVIK_LOWBREL
