/*
 * Checks that setSampleRate derives the whole set of timing values from one requested rate, and
 * that the product's globals answer through the generic base class. Each table row gets a fresh
 * globals object, so a value left by an earlier rate can't satisfy a later row.
 */
#include "modules/context/KernelGlobals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct RateCase
{
    float requested;
    float rate;
    int index;
};
} // namespace

TEST (KernelGlobals, RateTableAndFallback)
{
    const RateCase cases[] = {
        { 44100.0f, 44100.0f, 0 }, { 48000.0f, 48000.0f, 1 }, { 88200.0f, 88200.0f, 2 },
        { 96000.0f, 96000.0f, 3 }, { 192000.0f, 192000.0f, 4 },
        // Other rates keep their own values (a 22050 Hz host must not get
        // 44100 Hz timing), with the index of the nearest engine rate.
        { 22050.0f, 22050.0f, 0 }, { 47999.0f, 47999.0f, 1 }, { 32000.0f, 32000.0f, 0 },
        { 176400.0f, 176400.0f, 4 }, { 384000.0f, 384000.0f, 4 }, { 91000.0f, 91000.0f, 2 }, { 93000.0f, 93000.0f, 3 },
        // What is no rate at all falls back to 44100.
        { 0.0f, 44100.0f, 0 }, { -1.0f, 44100.0f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 44100.0f, 0 },
        { std::numeric_limits<float>::infinity(), 44100.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        QMXKernelGlobals g;
        g.setSampleRate (c.requested);
        EXPECT_EQ (g.sampleRate, c.rate);
        EXPECT_EQ (g.rateIndex, c.index);
        EXPECT_EQ (g.doubleRate, 2.0f * c.rate);
        EXPECT_FLOAT_EQ (g.inverseDoubleRate, 1.0f / (2.0f * c.rate));
        EXPECT_FLOAT_EQ (g.samplesPerMs, c.rate / 1000.0f);
        EXPECT_FLOAT_EQ (g.blockSeconds, 32.0f / c.rate);
        EXPECT_FLOAT_EQ (g.blocksPerSecond, c.rate / 32.0f);
        EXPECT_FLOAT_EQ (g.blockMs, 32000.0f / c.rate);
        EXPECT_FLOAT_EQ (g.blocksPerMs, c.rate / 32000.0f);
        // A block is 32 samples, and the cast cuts off the fraction: at 48000 Hz a block lasts
        // 666.67 microseconds and is stored as 666.
        EXPECT_EQ (g.blockMicros, static_cast<int64_t> (1000.0f / c.rate * 32.0f * 1000.0f));
    }
}

TEST (KernelGlobals, ProductFieldsReplaceTheGenericOnes)
{
    QMXKernelGlobals product;
    KernelGlobals& g = product;
    *g.playPositionField() = 3.5f;
    // The write went through the base reference, so the pointer it returned must lead to the
    // product's own member.
    EXPECT_EQ (product.playPosition, 3.5f);
    EXPECT_EQ (*g.settingByteB(), 16);
    EXPECT_EQ (*g.settingByteA(), 1);
    EXPECT_EQ (g.tempo, 120.0f);
}
