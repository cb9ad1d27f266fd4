/*
 * Checks the lookups that turn pattern numbers, live pad options, effect codes and selector
 * positions into display texts. The first three tests each run a table of inputs through one
 * function and print the input on a mismatch; the last compares the selector name tables with
 * their item counts. Inputs outside a table are part of what is checked: they give an empty text,
 * or a dash for effects. The tests use no fixture and share no variables.
 */
#include "data/chunks/EffectSlotLayout.h"
#include "gui/toolkit/QMXNameTables.h"
#include "plugin/QMXParameterModel.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

TEST (NameTables, PatternsAreNamedByBankLetterAndNumberFromOne)
{
    struct Case
    {
        int pattern;
        const char* name;
    };
    // A bank holds 16 patterns, so 31 is bank 31 / 16 = 1, letter B, and number 31 % 16 + 1 = 16.
    // Valid patterns run 0..63; the numbers on either side give an empty name.
    const Case cases[] = { { 0, "A1" },   { 15, "A16" }, { 16, "B1" }, { 31, "B16" }, { 32, "C1" },
                           { 63, "D16" }, { -1, "" },    { 64, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (QMXNameTables::patternName (c.pattern), juce::String (c.name)) << c.pattern;
}

TEST (NameTables, LivePadOptionTextsKeepTheirTrailingBlanks)
{
    struct Case
    {
        int kind;
        int option;
        const char* text;
    };
    // The comparison goes to the last character, so trimming a blank in the table fails here.
    const Case cases[] = {
        { 0, 0, "1/4" },  { 0, 5, "1/64" }, { 1, 0, "8  " },   { 1, 3, "1  " },  { 1, 4, "1/2" },
        { 2, 0, "1   " }, { 2, 1, "1/2 " }, { 3, 0, "1/2'" },  { 3, 3, "1/4 " }, { 4, 2, "1/8 " },
        { 5, 3, "3/16" }, { 6, 0, "2bits" }, { 6, 5, "7bits" },
        // The empty seventh column and everything outside the table.
        { 0, 6, "" },     { 7, 0, "" },     { -1, 0, "" },     { 0, -1, "" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (livePadFxOptionText (c.kind, c.option), c.text) << c.kind << "," << c.option;
}

TEST (NameTables, EffectsShowTheirShortNameAndEveryOtherCodeADash)
{
    struct Case
    {
        int type;
        const char* name;
    };
    // The codes are sparse: 11 comes right after Reverb and 22 right before Crush, yet both show
    // the dash.
    const Case cases[] = {
        { 10, "Reverb" },  { 23, "Crush" },   { 24, "Chorus" }, { 28, "Delay" },  { 30, "Plate" },
        { 32, "Dist" },    { 34, "EQ" },      { 40, "Phaser" }, { 63, "Comp" },   { 88, "Destroy" },
        { 89, "Flanger" }, { 90, "SpPan" },   { 91, "SubGen" }, { 92, "Limiter" }, { 93, "Scratcher" },
        { 22, "-" },       { 0, "-" },        { 11, "-" },      { 94, "-" },      { -1, "-" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (EffectSlotLayout::fxTypeShortName (c.type), c.name) << c.type;
}

TEST (NameTables, SelectorTablesHoldTheirNamesInItemOrder)
{
    using namespace QMXNameTables;
    // The LFO shows five waveforms, the oscillator six; the fifth reads the
    // same in both although the panels select different values with it.
    EXPECT_EQ (kLfoShapeItems, 5);
    EXPECT_EQ (kOscillatorWaveformItems, static_cast<int> (waveformNames.size()));
    EXPECT_STREQ (nameAt (waveformNames, kLfoShapeItems - 1), "WHITE NOISE");
    EXPECT_STREQ (nameAt (waveformNames, 5), "RANDOM");
    // An index past the end must give an empty text and not a null pointer; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ (nameAt (waveformNames, 6), "");

    EXPECT_STREQ (nameAt (layerModeNames, 0), "Velocity");
    EXPECT_STREQ (nameAt (layerModeNames, 4), "Threshold");
    EXPECT_STREQ (nameAt (bodeShiftScaleNames, 4), "5K");
    EXPECT_STREQ (nameAt (dampingTypeNames, 2), "2P");
    EXPECT_STREQ (nameAt (footageNames, 1), "32'");
    EXPECT_STREQ (nameAt (filterTypeNames, 7), "NOTCH");
    EXPECT_STREQ (nameAt (stereoFilterTypeNames, 2), "HP");
    EXPECT_STREQ (nameAt (stereoFilterTypeNames, -1), "");
}
