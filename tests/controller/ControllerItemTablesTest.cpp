// What the controller's notes and control changes mean: one table over the
// pads, every button row, the touch pad and every control change, each case
// a short sequence of messages on a clock of the test's own.

#include "controller/QMXHWItemMapping.h"
#include "data/chunks/EffectSlotLayout.h"
#include "support/FakeControllerOwner.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerActions;

namespace
{
// One detent of a relative control change: the message value minus 64 counts the steps, so 70 on
// controller 24 moves 0.5 to 0.5 + 6/127, about 0.547, and 63 moves down by one.
constexpr float kStep = 1.0f / 127.0f;

// One incoming message with what the mapping must answer. The helpers below fill it by position,
// so a new or moved field has to be matched in each of their initializers.
struct Step
{
    enum Kind
    {
        note,
        control
    } kind;
    int number;
    int value;         // velocity or control value
    bool isOn = true;  // notes only
    // A result of -1 means that the message yields no parameter; it may still queue side actions,
    // which the case lists separately.
    int expectId;
    // Left empty, the value of a mapped control change goes unchecked, and so does the velocity of
    // a note.
    std::optional<float> expectValue {};  // control changes: the new value; notes: the velocity
    // Time matters only to rows about double presses, holds and encoder spacing; the others leave
    // every message at the same instant.
    uint32_t atMs = 1000;                  // the clock when it arrives
};

// The optional velocityOut is the velocity after the call, which can differ from the one sent:
// with 3257 on, 90 comes back as 127.
Step press (int number, int velocity, int expectId, std::optional<float> velocityOut = {}, uint32_t atMs = 1000)
{
    return { Step::note, number, velocity, true, expectId, velocityOut, atMs };
}
// Takes no expected velocity, so what a release leaves in it is not compared.
Step release (int number, int velocity, int expectId, uint32_t atMs = 1000)
{
    return { Step::note, number, velocity, false, expectId, {}, atMs };
}
// Buttons share note 17, and the number travels as the velocity; button (38, 2546) therefore sends
// note 17 with velocity 38.
Step button (int b, int expectId, uint32_t atMs = 1000) { return press (17, b, expectId, {}, atMs); }
Step buttonUp (int b, int expectId, uint32_t atMs = 1000) { return release (17, b, expectId, atMs); }
// A control change has no on or off, so isOn is filled with true just to reach the fields after
// it.
Step cc (int number, int value, int expectId, std::optional<float> expectValue = {}, uint32_t atMs = 1000)
{
    return { Step::control, number, value, true, expectId, expectValue, atMs };
}

// A row of the table. Its parameters are set before the first step, and the steps then run in
// order against one mapping, so later steps see the buttons and times that earlier ones left.
struct Case
{
    const char* what;
    std::vector<std::pair<int, float>> parameters;
    std::vector<Step> steps;
    /** Side actions queued over the whole case, in order; unchecked when absent. */
    std::optional<std::vector<RecordedAction>> actions {};
};

// Expected send level: the step is added on the linear side of a 0.3 power curve. From 0.5, six
// steps up give 0.5^(1/0.3) = 0.099, plus 0.047 is 0.146, and raised to 0.3 that is about 0.56.
// From 0.2, fourteen steps down fall below zero and are clamped to 0; without the clamp, the
// fractional power of a negative number would be NaN.
float curve (float current, float d) { return std::pow (juce::jlimit (0.0f, 1.0f, std::pow (current, 1.0f / 0.3f) + d / 127.0f), 0.3f); }

// An empty list that is present, which demands that no side action was queued. Leaving the field
// out of a row skips that check instead.
const std::vector<RecordedAction> none;

// Builds the rows by value. A mapped result is only returned and not written back to the owner, so
// steps of one row start from the same stored parameters: in the select-mode encoder row, 143
// steps up to 159, and the later step down gives 39, the neighbour of 143 and not of 159.
std::vector<Case> cases()
{
    // The timed rows sit around their limits. For button 38, presses at 1100 and 1150 count as
    // double against the one accepted at 1000, while 1250 is 250 ms after it and is accepted
    // again, which shows that a double press does not restart the window. Encoder slots add the
    // pad to the stored number: 143 on pad 1 drives 144 and 39 on pad 8 drives 47, whereas 340 on
    // pad 1 drives 340 + 12 = 352.
    return {
        // Pads: notes 0-7, plus 8 with "Show Instruments", by pad mode.
        { "pad 3, upper pads, mute mode", { { 2545, 1 }, { 2546, 2 } }, { press (3, 90, 18, 90.0f), release (3, 0, 18) }, none },
        { "pad 3, upper pads, trigger mode", { { 2545, 1 } }, { press (3, 90, 2474, 90.0f), release (3, 0, 2474) }, none },
        { "pad 3, solo mode", { { 2546, 3 } }, { press (3, 90, 26) } },
        { "pad 0, select mode", { { 2546, 1 } }, { press (0, 90, 2538) } },
        { "velocity note-on 0 still counts as a pad", {}, { press (7, 0, 2470, 0.0f) } },
        { "fixed velocity", { { 2449, 1 }, { 2450, 0.5f }, { 3257, 1 } }, { press (1, 90, 2464, 63.0f) } },
        { "full velocity", { { 3257, 1 } }, { press (1, 90, 2464, 127.0f) } },
        { "notes between the pads and the buttons mean nothing", {}, { press (9, 90, -1), press (100, 90, -1) }, none },

        // Buttons: note 17, the button number as velocity; plain rows give
        // their target for press and release alike.
        { "step buttons", {}, { button (0, 3186), button (15, 3186), buttonUp (5, 3186) } },
        { "patterns and banks", {}, { button (16, 2483), button (31, 2498), button (32, 2479), buttonUp (35, 2482) } },
        { "plain rows",
          {},
          { button (39, 2546), button (40, 2546), button (41, 1490), button (43, 1490), button (44, 2545), button (45, 2566),
            button (46, 105), button (47, 2560), button (48, 3203), button (50, 2570), button (51, 2571), button (54, 107),
            buttonUp (54, 107), button (55, -1), button (127, -1) },
          none },
        { "38: a press within 200 ms of the last accepted one is a double press",
          {},
          { button (38, 2546, 1000), button (38, 3252, 1100), button (38, 3252, 1150), button (38, 2546, 1250),
            buttonUp (38, 2546, 1260) },
          none },
        { "49 in select mode toggles the metronome",
          { { 2546, 1 } },
          { button (49, -1), buttonUp (49, -1) },
          std::vector<RecordedAction> { integerAction (2575, 1, kNotifyGui | kPostHook) } },
        { "49 in other modes", {}, { button (49, 3214), buttonUp (49, -1) }, none },
        { "52 in select mode toggles quantized recording",
          { { 2546, 1 }, { 2413, 1 } },
          { button (52, -1), buttonUp (52, -1) },
          std::vector<RecordedAction> { integerAction (2413, 0, kNotifyGui | kPostHook) } },
        { "52 in other modes arms recording", {}, { button (52, 2568), buttonUp (52, -1) }, none },
        { "53: a short click, then a hold of a second switches the jog mode",
          {},
          { button (53, -1, 5000), buttonUp (53, 3213, 5500), button (53, -1, 8000), buttonUp (53, 3223, 9000) },
          std::vector<RecordedAction> { integerAction (3224, 5000, 0), integerAction (3224, 0, 0),
                                        integerAction (3224, 8000, 0), integerAction (3224, 0, 0) } },
        { "36 + 37 held a second toggle the pattern-length edit",
          {},
          { button (37, 3225, 1000), button (36, -1, 1100), buttonUp (37, -1, 2100), buttonUp (36, 2561, 2200) },
          std::vector<RecordedAction> { integerAction (2565, 1, kNotifyGui | kToKernel | kPostHook),
                                        integerAction (3226, 0, kNotifyGui | kPostHook) } },
        { "36 + 37 held briefly toggle the follow mode",
          { { 2410, 1 } },
          { button (36, 3226, 1000), button (37, -1, 1100), buttonUp (36, 2410, 1600) },
          std::vector<RecordedAction> { integerAction (2410, 0, kNotifyGui | kPostHook) } },
        { "36 alone, and alone while the length is edited",
          {},
          { button (36, 3226), buttonUp (36, 2561) },
          std::vector<RecordedAction> { integerAction (3226, 0, kNotifyGui | kPostHook) } },
        { "37 alone while the length is edited", { { 2565, 1 } }, { button (37, 3225), buttonUp (37, -1) }, none },

        // Touch pad: both axes touched start the effect, either released ends it.
        { "touch with the master filter",
          { { 5, 0.25f } },
          { press (64, 127, -1), press (65, 0, -1), release (64, 0, -1), release (65, 0, -1) },
          std::vector<RecordedAction> { integerAction (3222, 1, kNotifyGui | kToKernel), floatAction (5, 0.25f, kHost),
                                        integerAction (6, 0, kToKernel | kHost), integerAction (3222, 0, kNotifyGui | kToKernel),
                                        integerAction (6, 1, kToKernel | kHost) } },
        { "touch with the roller",
          { { 1490, 2 } },
          { press (65, 10, -1), press (64, 10, -1), release (65, 0, -1) },
          std::vector<RecordedAction> { integerAction (3222, 1, kNotifyGui | kToKernel), integerAction (2574, 0, kToKernel),
                                        integerAction (3222, 0, kNotifyGui | kToKernel), integerAction (2574, 1, kToKernel) } },
        { "touch with a latched slicer keeps it on when 64 lets go",
          { { 1490, 1 }, { 2415, 1 } },
          { press (64, 10, -1), press (65, 10, -1), release (64, 0, -1) },
          std::vector<RecordedAction> { integerAction (3222, 1, kNotifyGui | kToKernel),
                                        integerAction (3222, 0, kNotifyGui | kToKernel) } },
        { "a release of an axis never touched does nothing", {}, { release (64, 0, -1) }, none },

        // Control changes: relative steps around 64.
        { "drum volume, pan, resonance, cutoff and main volume",
          { { 2539, 0.5f }, { 2540, 0.0f }, { 2542, 1.0f }, { 2541, 0.5f }, { 0, 0.5f } },
          { cc (24, 70, 2539, 0.5f + 6 * kStep), cc (25, 10, 2540, 0.0f), cc (28, 127, 2542, 1.0f),
            cc (29, 63, 2541, 0.5f - kStep), cc (31, 64, 0, 0.5f) },
          none },
        { "sends follow their curve", { { 2544, 0.5f }, { 2543, 0.2f } }, { cc (26, 70, 2544, curve (0.5f, 6)), cc (27, 50, 2543, curve (0.2f, -14)) } },
        { "jog wheel in tune mode stops at 17 and -16",
          { { 3258, 1 }, { 3259, 16 } },
          { cc (30, 70, 3259, 17.0f) } },
        { "jog wheel in tune mode, downwards", { { 3258, 1 }, { 3259, -15 } }, { cc (30, 60, 3259, -16.0f) } },
        { "jog wheel steps its position unlimited", { { 3212, 5 } }, { cc (30, 50, 3212, -9.0f) } },
        { "shuffle stops at one half", { { 2, 0.4f } }, { cc (32, 127, 2, 0.5f) } },
        { "loop divide by the loop resolution", { { 2562, 4 }, { 106, 0.5f } }, { cc (34, 65, 106, 0.75f) } },
        { "loop divide without a resolution is no change", {}, { cc (34, 65, -1) } },
        { "loop position", { { 2562, 2 }, { 106, 0.5f } }, { cc (33, 65, 108, 1.0f / 3.0f) } },
        { "tempo only standalone or without host tempo", { { 3202, 3 }, { 2441, 1 } }, { cc (35, 70, -1) } },
        { "tempo in select mode", { { 3202, 1 }, { 2546, 1 }, { 3246, 0.5f } }, { cc (35, 67, 3246, 0.5f + 3.0f / 3000.0f) } },
        { "BPM speed in other modes", { { 1, 0.5f } }, { cc (35, 61, 1, 0.5f - 3.0f / 3000.0f) } },
        { "unlisted controllers", {}, { cc (36, 70, -1), cc (63, 70, -1), cc (127, 70, -1) } },

        // Encoders 0-23: three a pad, driving the parameter their slot names.
        { "encoder 1 of pad 1 drives its track's parameter",
          { { 785, 143 }, { 144, 0.5f } },
          { cc (4, 66, 144, 0.5f + 2 * kStep) } },
        { "an insert effect's slot counts twelve a pad", { { 785, 340 }, { 352, 0.5f } }, { cc (4, 63, 352, 0.5f - kStep) } },
        { "upper pads", { { 2545, 1 }, { 792, 39 }, { 47, 0.0f } }, { cc (1, 70, 47, 6 * kStep) } },
        { "select mode: encoders step through the targets, 64 is down, 300 ms apart",
          { { 2546, 1 }, { 785, 143 } },
          { cc (4, 65, 785, 159.0f, 1000), cc (4, 65, -1, {}, 1200), cc (4, 64, 785, 39.0f, 1300) } },
        { "select mode: a slot value in no list starts again", { { 2546, 1 }, { 768, 5 } }, { cc (0, 70, 768, 143.0f) } },

        // Touch pad position: only while touched.
        { "touch position while not touched", {}, { cc (64, 100, -1) } },
        { "touch position plays the master filter", { { 3222, 1 }, { 3262, -1 } }, { cc (64, 127, 3, 1.0f), cc (65, 0, 4, 0.0f) } },
        { "touch position plays the slicer", { { 3222, 1 }, { 3262, -1 }, { 1490, 1 } }, { cc (64, 127, 109, 0.4f), cc (65, 0, 109, 0.6f) } },
        { "touch position plays the roller's rate", { { 3222, 1 }, { 3262, -1 }, { 1490, 2 } }, { cc (64, 127, 2572, 8.0f), cc (64, 40, 2572, 2.0f) } },
        { "touch position picks the filter type while its button is held",
          { { 3222, 1 }, { 3262, 0 }, { 3263, 2 } },
          { cc (64, 100, 5, 3.0f / 7.0f) },
          std::vector<RecordedAction> { integerAction (3263, 3, kToKernel | kHost), integerAction (3264, 1, kToKernel | kHost) } },
    };
}

class ItemTables : public testing::TestWithParam<Case>
{
};

// GoogleTest accepts only letters, digits and underscores in a parameterized test's name and needs
// each to be unique. Spaces and punctuation are therefore dropped and the row's index is appended,
// so "pad 3, solo mode" at index 2 becomes "pad3solomode_2".
std::string caseName (const testing::TestParamInfo<Case>& info)
{
    std::string name;
    // The cast keeps isalnum defined for characters that are negative as plain char.
    for (const char* c = info.param.what; *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)))
            name += *c;
    return name + "_" + std::to_string (info.index);
}
} // namespace

// Runs one row: prepare a new owner, feed the messages one by one through mapNote or mapControl,
// compare each answer at once, and compare the queued actions only at the end, since they
// accumulate over the whole row.
TEST_P (ItemTables, MapsEachMessageOfTheRow)
{
    const Case& c = GetParam();
    FakeControllerOwner owner;
    // Set before the row's own parameters so that a row can override it, as the filter-type row
    // does with 3262 = 0.
    owner.set (3262, -1);
    for (const auto& [id, value] : c.parameters)
        owner.set (id, value);
    // One mapping serves all steps, because held buttons, touched axes and the last accepted press
    // have to survive from one message to the next.
    QMXHWItemMapping items (&owner);
    uint32_t now = 0;
    // The clock reads now by reference, so assigning a step's time before its message is enough to
    // move it; no test waits in real time.
    items.setClock ([&now] { return now; });

    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        const Step& s = c.steps[i];
        // Adds the step's index to a failure, as one row can hold a dozen messages.
        SCOPED_TRACE ("step " + std::to_string (i));
        now = s.atMs;
        if (s.kind == Step::note)
        {
            // A local copy, because mapNote takes the velocity by reference and may rewrite it.
            // With 2449 and 3257 on and 2450 at 0.5, an incoming 90 must come back as 63, which is
            // 63.5 with its fraction dropped.
            int velocity = s.value;
            EXPECT_EQ (items.mapNote (s.number, velocity, s.isOn), s.expectId);
            if (s.expectValue)
            {
                EXPECT_EQ (velocity, static_cast<int> (*s.expectValue));
            }
        }
        else
        {
            // Starts at 0 so that the -1 expected for an unmapped controller must have been
            // written by mapControl itself.
            float value = 0.0f;
            EXPECT_EQ (items.mapControl (s.number, static_cast<float> (s.value), value), s.expectId);
            // Checked even when the row gives no expected value: no target always comes with the
            // value -1.
            if (s.expectId < 0)
            {
                EXPECT_EQ (value, -1.0f);
            }
            else if (s.expectValue)
            {
                // A tolerance is needed because the steps and the power curve round in float; it
                // is far smaller than one detent of about 0.0079.
                EXPECT_NEAR (value, *s.expectValue, 1e-5f);
            }
        }
    }
    if (c.actions)
    {
        EXPECT_EQ (owner.actions(), *c.actions);
    }
}

// Each row becomes a test of its own, so a failing row neither stops nor influences the others.
INSTANTIATE_TEST_SUITE_P (Rows, ItemTables, testing::ValuesIn (cases()), caseName);

// The encoder targets of a pad: the twelve track parameters, then each
// insert effect's entry and its continuous parameters, wrapping both ways.
TEST (ItemTablesEncoderTargets, StepThroughTheTrackParametersAndTheInsertEffects)
{
    // Collects the indexes of an effect's continuous parameters from the layout itself, so the
    // expected targets below follow the layout instead of repeating its numbers.
    auto continuousOf = [] (int type) {
        std::vector<int> indexes;
        for (int i = 0; i < EffectSlotLayout::fxParameterCount (type); ++i)
            if (EffectSlotLayout::isFxParameterContinuous (type, i))
                indexes.push_back (i);
        return indexes;
    };
    FakeControllerOwner owner;
    QMXHWItemMapping items (&owner);
    // An effect slot stores the type less 22, so an unset slot, 0, means type 22. The expectations
    // that follow rely on that type having no parameters.
    ASSERT_EQ (EffectSlotLayout::fxParameterCount (22), 0) << "kind 0 is the empty effect";
    // The third argument is the direction, true for up, and the last is the current target. The
    // track list begins at 143 and ends at 39.
    EXPECT_EQ (items.stepEncoderTarget (2, 0, true, 39), 143) << "no effects: the end wraps to the start";
    EXPECT_EQ (items.stepEncoderTarget (2, 0, false, 143), 39);
    EXPECT_EQ (items.stepEncoderTarget (2, 0, true, 143), 159);
    EXPECT_EQ (items.stepEncoderTarget (2, 0, true, 346), 143) << "an entry of a missing effect is in no list";

    constexpr int kType = 23;
    const auto continuous = continuousOf (kType);
    // Stops the test here if the list is empty, since front() and back() below would then be
    // undefined.
    ASSERT_FALSE (continuous.empty());
    // Gives pad 2 a first insert effect by storing 23 - 22 = 1. Its entry 346 now belongs to the
    // list and follows 39, where the wrap to 143 was before.
    owner.set (836 + 2, kType - 22);
    EXPECT_EQ (items.stepEncoderTarget (2, 1, true, 39), 346);
    // A parameter's target is 335 plus its index, skipping those that are not continuous.
    EXPECT_EQ (items.stepEncoderTarget (2, 1, true, 346), 335 + continuous.front());
    EXPECT_EQ (items.stepEncoderTarget (2, 1, false, 143), 335 + continuous.back()) << "down from the start wraps";

    // Adds a second effect of the same type. Its entry is 538 and its parameters count from 527,
    // so the first effect's last parameter no longer wraps but leads on to 538.
    owner.set (852 + 2, kType - 22);
    EXPECT_EQ (items.stepEncoderTarget (2, 1, true, 335 + continuous.back()), 538);
    EXPECT_EQ (items.stepEncoderTarget (2, 1, false, 538), 335 + continuous.back());
    // With both slots filled, the wrap to 143 moves to the end of the second effect.
    EXPECT_EQ (items.stepEncoderTarget (2, 1, true, 527 + continuous.back()), 143);

    // An insert effect with parameters but none continuous: down from the
    // second effect's entry goes to the volume, not to the first's entry.
    for (int type = 23; type < 94; ++type)
        if (EffectSlotLayout::fxParameterCount (type) > 0 && continuousOf (type).empty())
        {
            SCOPED_TRACE (type);
            // Replaces only the first effect; the second keeps its type from above, so 538 is
            // still in the list as the neighbour to reach.
            owner.set (836 + 2, static_cast<float> (type - 22));
            // The two directions differ here: up from 346 goes straight to 538, but down from 538
            // passes over 346 and lands on 39.
            EXPECT_EQ (items.stepEncoderTarget (2, 1, true, 346), 538);
            EXPECT_EQ (items.stepEncoderTarget (2, 1, false, 538), 39);
            // The first type that fits is enough, so the search ends with it.
            break;
        }
}

// While the owner renders an audio export, nothing maps and nothing is queued.
TEST (ItemTablesExport, NothingMapsWhileAnExportRenders)
{
    FakeControllerOwner owner;
    owner.exporting = true;
    QMXHWItemMapping items (&owner);
    int velocity = 100;
    float value = 0.0f;
    EXPECT_EQ (items.mapNote (0, velocity, true), -1);
    // The assignment is itself an lvalue in C++, so it sets the velocity and still binds to the
    // reference. Button 49 would otherwise give 3214 in this mode.
    EXPECT_EQ (items.mapNote (17, velocity = 49, true), -1);
    EXPECT_EQ (items.mapControl (24, 70.0f, value), -1);
    // The refusal during an export also writes -1, just as an unlisted controller does.
    EXPECT_EQ (value, -1.0f);
    owner.exporting = false;
    EXPECT_TRUE (owner.actions().empty());

    // Built without an owner, the mapping has no parameters to read and must answer -1 to notes
    // and control changes alike.
    QMXHWItemMapping ownerless;
    EXPECT_EQ (ownerless.mapNote (0, velocity = 100, true), -1);
    EXPECT_EQ (ownerless.mapControl (24, 70.0f, value), -1);
}
