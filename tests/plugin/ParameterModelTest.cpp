// The parameter model in process: parameter changes as module writes, the
// display pairs it keeps, and the texts it prints.

#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Checks how a parameter change is turned into writes to engine modules and into the text a user
// sees. The fixture chains a handler, a preset copy and a model, so no processor or running engine
// is needed. A change goes through toModuleMessages, which fills a list of targets, picks a
// display index and may keep a pair of display value and format for that id. The text functions
// then read that pair, and for some ids the handler's current values as well, so what a test
// stores or translates first decides what it reads back.
struct Write
{
    int kind, owner, raw, slot, parameter;
};

// The members are declared in order of dependence: the handler takes its file from the temporary
// folder, the preset copy takes the handler, and the model is given the copy. Destruction runs the
// other way, so the model goes first and the folder last.
class ParameterModelTest : public testing::Test
{
protected:
    // The model is built with a null pointer and gets its presets only here. Without this call it
    // would be in the state of the model named alone in the last test, which gets no display from
    // a module.
    ParameterModelTest() { model.setChunkManager (&copy); }

    std::vector<Write> translate (int id, float value, int& displayIndex)
    {
        ParameterTarget targets[ParameterModelInterface::kMaxTargets];
        float display = 0.0f;
        int32_t format = 0;
        model.toModuleMessages (id, value, targets, displayIndex, display, format);
        std::vector<Write> writes;
        // The first empty target ends the list, and a completely filled array needs no end mark.
        // The display value and format are dropped here; tests that need them read the stored pair
        // instead.
        for (const auto& t : targets)
        {
            if (t.isEmpty())
                break;
            writes.push_back ({ t.kind(), t.owner(), t.raw(), t.slot(), t.parameter() });
        }
        return writes;
    }

    TempSettings temp;
    QMXParameterHandler handler { 1, temp.root().getChildFile ("plugin.prefs") };
    QMXPresetChunkManager copy { &handler };
    QMXParameterModel model { nullptr };
};

// EXPECT_EQ on two vectors compares their elements with this operator. The raw values must match
// exactly, so a change in rounding by a single unit fails the test.
bool operator== (const Write& a, const Write& b)
{
    return a.kind == b.kind && a.owner == b.owner && a.raw == b.raw && a.slot == b.slot && a.parameter == b.parameter;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Write. A
// failed comparison then prints the fields instead of raw bytes.
void PrintTo (const Write& w, std::ostream* os)
{
    *os << "{kind " << w.kind << " owner " << w.owner << " raw " << w.raw << " slot " << w.slot << " p" << w.parameter
        << "}";
}
} // namespace

TEST_F (ParameterModelTest, ChangesBecomeTheModuleWritesOfTheirIds)
{
    // Track 2's insert effect 1 holds a Reverb2.
    int16_t* insert = copy.getTrackProgramPreset (3)->getInsertEffectRecord (0);
    ASSERT_NE (insert, nullptr);
    // Only the high byte is replaced, with 10 for Reverb2, and the low byte keeps its content.
    // Preset 3 belongs to track 2 because presets count from 1, which is also why the Reverb2
    // writes below expect owner 3.
    insert[11] = static_cast<int16_t> ((10 << 8) | (insert[11] & 0xff));

    struct Case
    {
        const char* what;
        int id;
        float value;
        std::function<void()> setup;
        std::vector<Write> writes;
        int displayIndex;
    };
    // Continuous values scale by 16256, so 0.5 gives 8128 and 0.25 gives 4064, while choices such
    // as a mixer main of 5 are written as they are. One id can need several writes: MMF 2
    // resonance at 0.25 writes 4064 and its complement 12192. An index of -1 means the model
    // decides the display itself. An index of 0 does not promise a write, as the missing Reverb2
    // parameter shows.
    const Case cases[] = {
        { "pan centre, track 3", 57 + 3, 0.5f, {}, { { 0, 4, 12192, 20, 8 }, { 0, 4, 12192, 21, 8 } }, -1 },
        { "pan 0.75, track 1", 57, 0.75f, {}, { { 0, 1, 3280, 20, 8 }, { 0, 1, 16071, 21, 8 } }, -1 },
        { "filter type OB-BPF", 5, 4.0f / 7.0f, {}, { { 0, 0, 0, 70, 3 } }, -1 },
        { "filter type LPF", 5, 0.0f, {}, { { 0, 0, 0, 74, 9 } }, -1 },
        { "filter type MMF 2", 5, 1.0f, {}, { { 0, 0, 1, 70, 3 } }, -1 },
        { "resonance of MMF 2", 4, 0.25f, [this] { handler.setValue (5, 1.0f); },
          { { 0, 0, 4064, 70, 6 }, { 0, 0, 12192, 70, 4 } }, 0 },
        { "resonance of LPF", 4, 0.25f, [this] { handler.setValue (5, 0.0f); }, { { 0, 0, 4064, 74, 8 } }, 0 },
        { "choke group 3, track 2", 2375 + 2, 3.0f, {}, { { 0, 0, 4, 73, 12 } }, 0 },
        { "no choke group, track 2", 2375 + 2, 0.0f, {}, { { 0, 0, 0, 73, 12 } }, 0 },
        { "cutoff of track 6", 197, 0.5f, {}, { { 0, 0, 8128, 58, 7 } }, 0 },
        { "cutoff of track 7", 198, 0.5f, {}, { { 0, 0, 8128, 58, 14 } }, 0 },
        { "mixer main of channel 2", 7 + 2, 5.0f, {},
          { { 0, 0, 5, 63, 13 }, { 0, 0, 5, 64, 13 }, { 0, 0, 5, 65, 13 } }, 0 },
        { "Reverb2 parameter 0, track 2", 335 + 12 * 2, 0.5f, {}, { { 0, 3, 8128, 48, 19 } }, 0 },
        { "Reverb2 has no parameter 8", 335 + 12 * 2 + 8, 0.5f, {}, {}, 0 },
        { "Reverb2 bypass", 335 + 12 * 2 + 10, 1.0f, {}, { { 0, 3, 16256, 48, 7 } }, 0 },
        { "sample server 2 level 5, track 1", 1010 + 6 + 2, 3.0f, {}, { { 0, 2, 3, 34, 4 } }, 0 },
        { "sample server 0 p8, track 0", 1394, 0.5f, {}, { { 0, 1, 8128, 32, 8 } }, 0 },
        { "selected drum pan", 2540, 0.5f, [this] { model.setSelectedTrack (2); },
          { { 0, 3, 12192, 20, 8 }, { 0, 3, 12192, 21, 8 } }, -1 },
        { "selected drum volume", 2539, 1.0f, [this] { model.setSelectedTrack (15); }, { { 0, 0, 16256, 63, 64 } }, 0 },
        { "an id without module", 120, 0.3f, {}, {}, -1 },
    };
    for (const auto& c : cases)
    {
        // The cases share one model and handler, so a filter type or selected track set by one
        // setup stays for the cases after it. A case that depends on such state has to set it
        // itself.
        SCOPED_TRACE (c.what);
        if (c.setup)
            c.setup();
        // 99 is no expected index, so a call that left the output untouched would fail, even where
        // no write is expected.
        int displayIndex = 99;
        EXPECT_EQ (translate (c.id, c.value, displayIndex), c.writes);
        EXPECT_EQ (displayIndex, c.displayIndex);
    }
}

TEST_F (ParameterModelTest, DecidedDisplaysAreStoredAndShownAsValueTexts)
{
    struct Case
    {
        int id;
        float value;
        float stored;
        int format;
        const char* text;
    };
    // The pan's 0.8934 is 0.5 plus half the difference of its two written levels, (16071 - 3280) /
    // 16256 = 0.787, and the text shows that difference as 0.79. Filter type 4/7 is stored as
    // index 4. Ids 5 and 120 share format 13, yet one prints a name and the other a number, so the
    // id matters too.
    for (const auto& c : { Case { 60, 0.5f, 0.5f, 16, "centred" }, Case { 57, 0.75f, 0.8934f, 16, "0.79 right" },
                           Case { 5, 4.0f / 7.0f, 4.0f, 13, "OB-BPF" }, Case { 105, 1.0f, 1.0f, 9, "ON" },
                           Case { 120, 0.3f, 0.3f, 13, "0.30" } })
    {
        SCOPED_TRACE (c.id);
        int displayIndex = 0;
        translate (c.id, c.value, displayIndex);
        float stored = 0.0f;
        int32_t format = 0;
        model.getStoredValue (c.id, stored, format);
        EXPECT_NEAR (stored, c.stored, 1e-4f);
        EXPECT_EQ (format, c.format);
        EXPECT_EQ (model.getValueText (c.id), juce::String (c.text));
    }

    // The selected drum's pan shows its value but keeps no pair.
    model.storeValue (2540, 0.0f, 0);
    int displayIndex = 0;
    translate (2540, 0.75f, displayIndex);
    // Both start away from zero, so the zeros checked below must have been read from the pair
    // stored before the translation.
    float stored = 1.0f;
    int32_t format = 1;
    model.getStoredValue (2540, stored, format);
    EXPECT_EQ (stored, 0.0f);
    EXPECT_EQ (format, 0);
}

TEST (ParameterModelFormat, DisplayValuesPrintAsTheirFormat)
{
    struct Case
    {
        float x;
        int format;
        const char* text;
    };
    // Whole-number formats cut towards zero, so -3.7 prints -3 and 250.7 prints 250. A pan of 0.25
    // lies half way from centre to the left edge and prints 0.50 left. The unknown format 77 falls
    // back to two decimals, and 3.0e12 stops at the largest int, since converting a float beyond
    // that range is undefined in C++.
    for (const auto& c : { Case { -3.7f, 0, "-3 db" }, Case { 5.2f, 0, " 5 db" }, Case { 12.0f, 0, "12 db" },
                           Case { 15000.0f, 1, "15  kHz" }, Case { 1234.0f, 1, "1.2 kHz" }, Case { 440.0f, 1, "440  Hz" },
                           Case { 50.0f, 15, " 50  Hz" }, Case { 95.0f, 2, " 95.0 bpm" }, Case { 120.0f, 2, "120.0 bpm" },
                           Case { 0.0f, 3, "Stopped" }, Case { 1.0f, 3, "Tempo" }, Case { 2.0f, 3, "Tempo * 2" },
                           Case { -4.0f, 3, "Tempo / 4" }, Case { 250.7f, 5, "250 ms" }, Case { 12.0f, 6, "+12 semitone" },
                           Case { 1.0f, 9, "ON" }, Case { 0.5f, 9, "OFF" }, Case { 75.0f, 11, "75%" },
                           Case { 90.0f, 12, "90 deg" }, Case { 0.25f, 16, "0.50 left" }, Case { 0.5f, 16, "centred" },
                           Case { 2.0f, 19, "1:2.00" }, Case { 0.5f, 4, "0.50" }, Case { 0.5f, 77, "0.50" },
                           Case { 3.0e12f, 0, "2147483647 db" } })
        EXPECT_EQ (QMXParameterModel::formatDisplayValue (c.x, c.format), juce::String (c.text)) << c.x << " " << c.format;
}

TEST_F (ParameterModelTest, SpecialValueTextsReadTheirStoredAndCurrentValues)
{
    struct Case
    {
        int id;
        float stored;
        std::vector<std::pair<int, float>> values;
        const char* text;
    };
    // Ranges count from 1: stored 2 for id 2561 is 2 * 16 + 1 = 33 up to 48. Indices past the end,
    // such as filter type 9, give an empty text. The note length 1/8 gains Triplet or Swing from
    // parameter 2456 when 2573 is 0.3, and neither at 0.5.
    const Case cases[] = {
        { 2564, 1.0f, {}, "1 step" },
        { 2564, 16.0f, {}, "16 steps" },
        { 3246, 1.0f, {}, "-" },
        { 3246, 0.85f, {}, "---" },
        { 3246, 1.06f, {}, "++" },
        { 2572, 0.0f, { { 2572, 2.0f }, { 2573, 0.3f }, { 2456, 1.0f } }, "1/8 Triplet" },
        { 2572, 0.0f, { { 2572, 2.0f }, { 2573, 0.3f }, { 2456, 0.0f } }, "1/8 Swing" },
        { 2573, 0.0f, { { 2572, 2.0f }, { 2573, 0.5f } }, "1/8" },
        { 2572, 0.0f, { { 2572, 3.0f } }, "" },
        { 5, 9.0f, {}, "" },
        { 2561, 2.0f, {}, "33 - 48" },
        { 2561, 7.0f, {}, "" },
        { 3261, 1.0f, {}, "Vol/Pan" },
        { 111, 4.0f, {}, "Strobe" },
        { 109, 2.0f, { { 111, 1.0f / 32.0f } }, "Tape  2  " },
        { 107, 1.0f, {}, "Shift by one step" },
        { 2545, 1.0f, {}, " 9 - 16" },
        { 2563, 0.5f, {}, "1/16" },
        { 106, 1.0f, { { 2562, 0.0f } }, "1/4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Values stay set for later cases: the plain 1/8 case still runs with 2456 at 0 from the
        // case before it.
        for (const auto& [id, value] : c.values)
            handler.setValue (id, value);
        model.storeValue (c.id, c.stored, 13);
        EXPECT_EQ (model.getValueText (c.id), juce::String (c.text));
    }
}

TEST_F (ParameterModelTest, ModuleDisplaysAskACopyOfTheModuleState)
{
    // Main volume: the kit's GlobalKernelLevels answers.
    const float* state = copy.getProjectPreset().getSectionEngineState (71);
    ASSERT_NE (state, nullptr);
    const auto floats = static_cast<size_t> (QMXProjectPreset::getSectionEngineStateSize (71));
    // This is a copy of the floats, while state still points at the live preset, so the memcmp
    // below detects even a one-bit change made by asking for the display.
    const std::vector<float> before (state, state + floats);

    float display = 0.0f;
    int32_t format = -1;
    EXPECT_TRUE (model.getDisplayValue (0, 0.3f, display, format));
    EXPECT_NE (format, -1);
    EXPECT_FALSE (model.getDisplayText (0, 0.3f).isEmpty());
    EXPECT_EQ (std::memcmp (before.data(), state, floats * sizeof (float)), 0);

    // Decided here: no module is asked and no text comes back.
    EXPECT_FALSE (model.getDisplayValue (57, 0.75f, display, format));
    EXPECT_TRUE (model.getDisplayText (57, 0.75f).isEmpty());

    // A host's text of a value it asks about changes no stored pair.
    EXPECT_EQ (model.getHostText (57, 0.75f), "0.79 right");
    // No change of id 57 was translated in this test, so its pair must still be 0 after both
    // queries; the 1.0 shows that the value was really read.
    float stored = 1.0f;
    model.getStoredValue (57, stored, format);
    EXPECT_EQ (stored, 0.0f);

    // With no preset copy there is no module state to ask, so the call returns false and hands
    // back the parameter value 0.3 itself.
    QMXParameterModel alone (nullptr);
    EXPECT_FALSE (alone.getDisplayValue (0, 0.3f, display, format));
    EXPECT_EQ (display, 0.3f);
}
