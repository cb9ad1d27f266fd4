#pragma once

#include <cstdint>

namespace test_support
{

/** A millisecond clock that moves only when a test moves it, for timing
    rules (hover delays, double clicks, auto-hide) without waiting. */
class FakeClock
{
public:
    explicit FakeClock (uint32_t startMs = 1000) : mNowMs (startMs) {}

    uint32_t nowMs() const noexcept { return mNowMs; }
    void advance (uint32_t ms) noexcept { mNowMs += ms; }

    /** A plain function reading this clock, for code that takes one. */
    auto source() const
    {
        return [this] { return mNowMs; };
    }

private:
    uint32_t mNowMs;
};

} // namespace test_support
