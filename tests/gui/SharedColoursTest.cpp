/*
 * Pins the shared colours to exact ARGB values and checks how a parameter value is turned into a
 * palette entry. The named colours and the three live pad palettes are compared with literals
 * first; the lookups are then compared with the palettes themselves, so a changed colour fails in
 * one place only.
 */
#include "gui/toolkit/QMXColours.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

using namespace KORVANE_TAVIK_LOWBREL;

TEST (SharedColours, ColoursHoldTheirFourBytes)
{
    using namespace QMXColours;
    struct Case
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    };
    const Case cases[] = {
        { "blue", colourBlue, 0xff7aacdeu },
        { "light blue", colourLightBlue, 0xffbfdfffu },
        { "orange", colourOrange, 0xffff9900u },
        { "navy", colourNavy, 0xff0f1d2au },
        // 0.7 * 255 is 178.5, which rounds to even: 178, not 179.
        { "translucent blue", colourBlueTranslucent, 0xb27aacdeu },
        { "dark", lookAndFeelDark, 0xff1e1e1du },
        { "pale blue", lookAndFeelPaleBlue, 0xffe2ebfau },
        { "grey", lookAndFeelGrey, 0xffbdbfc0u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (SharedColours, LivePadPalettesHoldTheirEntries)
{
    using namespace QMXColours;
    const juce::uint32 filter[] = { 0xffff9900u, 0xff228b22u, 0xff4169e1u, 0xffa169a1u,
                                    0xffa12221u, 0xff2122a1u, 0xff21a2a1u, 0x00000000u };
    const juce::uint32 fx[] = { 0xffff9900u, 0xffffd700u, 0xff228b22u, 0xff4169e1u, 0xffee82eeu, 0xffff6347u, 0xffff6347u };
    const juce::uint32 mode[] = { 0xffffd700u, 0xff228b22u, 0xff4169e1u, 0xffee82eeu };
    // The sizes must match before the loops below index both arrays.
    ASSERT_EQ (livePadFilterColours.size(), std::size (filter));
    ASSERT_EQ (livePadFxColours.size(), std::size (fx));
    ASSERT_EQ (livePadModeColours.size(), std::size (mode));
    for (size_t i = 0; i < std::size (filter); ++i)
        EXPECT_EQ (livePadFilterColours[i].getARGB(), filter[i]) << "filter " << i;
    for (size_t i = 0; i < std::size (fx); ++i)
        EXPECT_EQ (livePadFxColours[i].getARGB(), fx[i]) << "fx " << i;
    for (size_t i = 0; i < std::size (mode); ++i)
        EXPECT_EQ (livePadModeColours[i].getARGB(), mode[i]) << "mode " << i;
    // The last filter entry draws nothing at all.
    EXPECT_TRUE (livePadFilterColours[7].isTransparent());
}

TEST (SharedColours, ParameterValuesPickTheirEntryAndNeverReadOutsideThePalette)
{
    using namespace QMXColours;
    // NaN fails every ordered comparison, so a range check has to catch it explicitly or by the
    // way it is written.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value;
        size_t entry;
    };
    // The value is scaled by the last index, 7, and rounded: 3/7 gives 3, and 0.5 gives 3.5, hence
    // entry 4. Values outside 0 to 1 stop at the nearest end, and NaN takes entry 0.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 3.0f / 7.0f, 3 }, Case { 0.5f, 4 }, Case { 1.0f, 7 },
                           Case { 2.0f, 7 }, Case { -1.0f, 0 }, Case { nan, 0 } })
        EXPECT_EQ (livePadFilterColourFor (c.value), livePadFilterColours[c.entry]) << c.value;
    // Four entries, so the scale is 3: a third gives entry 1, and 5.0 stops at entry 3.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 1.0f / 3.0f, 1 }, Case { 1.0f, 3 }, Case { 5.0f, 3 }, Case { nan, 0 } })
        EXPECT_EQ (livePadModeColourFor (c.value), livePadModeColours[c.entry]) << c.value;
    // This lookup takes an index, not a 0 to 1 value. Out of range it falls back to entry 0 on
    // both sides, so 7 gives entry 0 and not the last one.
    EXPECT_EQ (livePadFxColourFor (6), livePadFxColours[6]);
    EXPECT_EQ (livePadFxColourFor (7), livePadFxColours[0]);
    EXPECT_EQ (livePadFxColourFor (-1), livePadFxColours[0]);
}
