/*
 * Checks what room a gui message holds: one sized by counts gets an array for a non-zero count and
 * null for zero, and one built from event words copies them.
 */
#include "gui/toolkit/KWGuiMessage.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

TEST (GuiMessage, CountsOfZeroLeaveTheirArraysNull)
{
    struct Case
    {
        int ints, floats;
    };
    // The mixed cases leave out one array at a time, so neither count can pass for the other.
    for (const auto& c : { Case { 0, 0 }, Case { 3, 0 }, Case { 0, 2 }, Case { 4, 1 } })
    {
        KWGuiMessage message (c.ints, c.floats);
        EXPECT_EQ (message.mNumInts, c.ints);
        EXPECT_EQ (message.mNumFloats, c.floats);
        EXPECT_EQ (message.mInts == nullptr, c.ints == 0);
        EXPECT_EQ (message.mFloats == nullptr, c.floats == 0);
        // Every element is there to be filled (the sanitizer build checks).
        for (int i = 0; i < c.ints; ++i)
            message.mInts[i] = i;
        for (int i = 0; i < c.floats; ++i)
            message.mFloats[i] = 1.0f;
    }
}

TEST (GuiMessage, AnEngineEventMessageCopiesItsWordsAndAlwaysHoldsTheEventWord)
{
    const int32_t words[] = { 0x0353, 7, -1 };
    KWKernelEventMessage three (words, 3);
    ASSERT_EQ (three.mNumInts, 3);
    EXPECT_EQ (three.mNumFloats, 0);
    EXPECT_EQ (three.mFloats, nullptr);
    EXPECT_EQ (three.mInts[0], 0x0353);
    EXPECT_EQ (three.mInts[2], -1);

    // No words still give one int, set to 0, so mInts[0] can be read here too.
    KWKernelEventMessage none (nullptr, 0);
    ASSERT_EQ (none.mNumInts, 1);
    EXPECT_EQ (none.mInts[0], 0);
}
