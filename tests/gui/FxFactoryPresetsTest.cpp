// The factory presets of the effect kinds against their panels and a real
// processor, editor and hub: the sets themselves, applying each one (the
// controls move and write their parameters) and finding it again as the
// preset the controls show, and how a kind without a preset file gets its
// set and keeps what the user did to it.

#include "gui/panels/QMXFxFactoryPresets.h"
#include "gui/support/FxKindRig.h"
#include "support/TempSettings.h"

#include "data/preset/QMXPresetNaming.h"

#include <cmath>
#include <map>
#include <set>

using namespace fx_panel_test;
using test_support::flushMessageLoop;

namespace
{
class FxFactoryPresets : public FxKindTest
{
protected:
    /** The kind's panel on a slot that holds the kind, as the effect window makes it. */
    QMXFxKindPanel& make (int kind)
    {
        const auto [slot, effect] = slotFor (kind);
        EXPECT_TRUE (makeKind (instance, slot, effect, kind));
        instance.writes();
        return bind (kind, slot, effect);
    }

    static void choose (QMXFxPanel& p, const juce::String& name) { chooseByName (p, name); }
};

const std::map<int, std::vector<const char*>>& namesByKind()
{
    static const std::map<int, std::vector<const char*>> names = {
        { 10, { "Big_Hall", "Hall", "Rev_Plate01", "Pre-Delay", "Room", "Small_Room", "Stadium", "Big Dark Space", "Gate Verb" } },
        { 23, { "Soft", "Damage", "Noisy", "Snare_Crusher" } },
        { 24, { "Classic", "Delay", "Detuned", "Dimensional", "Flanger" } },
        { 28, { "Classic_Ping-Pong", "Digital_Dub", "Long_3D", "Slap_Delay", "Tape-Delay" } },
        { 30, { "Dark_Tunnel", "Delayed_Reverb", "Long_Plate", "Small_Plate", "Spring_Reverb" } },
        { 32, { "Extreme", "Overdrive", "Tube_Drive_01", "Tube_Drive_02" } },
        { 34, { "Param_EQ_Bass_Boost", "Param_EQ_Hi_Cut", "Param_EQ_Hi_Enhancer", "Param_EQ_Medium_Cut", "Param_EQ_Presence",
                "AM radio", "Sub bump" } },
        { 40, { "Auto_Filter", "Classic_Resonance", "Space_Out", "Steps_3D" } },
        { 63, { "Attack_Boost", "Smooth", "Snare_Comp", "Compressor-Attack_Sharp" } },
        { 88, { "Bit AM radio", "5 bit decimation", "8 Bit Machine", "10bit saturator", "12 bit vintage sampler", "80's Mirage",
                "Cat in a bag", "dist-tone", "House Wrecker", "MyPC 60", "Overdriven Cassette Tape", "Tape Compressor",
                "Tape Saturator", "Train Wreck", "Low Tone" } },
        { 89, { "Comb hummer", "Hollow Flange", "Jet Flange", "Tamsel Flange", "light flange", "Resonant Evil", "Resonator" } },
        { 90, { "moving ambience", "Slow pan", "Wild panner" } },
        { 91, { "Add_808 kick", "Chopped Low Dirt", "Civic Drive by" } },
        { 92, { "Full Leveler", "Parallel Pumper", "Parallel Punch", "Snapper", "Soft Limit", "Squasher" } },
    };
    return names;
}

using Value = std::array<float, 3>; // kind, id, value

std::vector<Value> valuesOf (const QMXFxPreset& preset)
{
    std::vector<Value> out;
    for (const auto& v : preset.mValues)
        out.push_back ({ (float) v.mKind, (float) v.mControlId, v.mValue });
    return out;
}

/** What a knob makes of a stored value: the nearest of its steps. */
float onSteps (const QMXFxKindPanel& p, int id, float value)
{
    return (float) p.knobWithId (id)->valueOnSteps (value);
}

/** What a control of the panel shows, as a preset value of its kind. */
float shown (const QMXFxKindPanel& p, int kind, int id)
{
    if (kind == 0)
        return (float) p.knobWithId (id)->getValue();
    if (kind == 1)
        return p.toggleWithId (id)->getToggleState() ? 1.0f : 0.0f;
    return (float) p.switchWithId (id)->getPosition();
}

} // namespace

// Fourteen sets, 81 presets with distinct names, each a value for every
// control of its kind's panel in the order of the panel's lists (knobs,
// toggles, switches), of the control's own kind, inside its range and on
// its steps. "Rev_Plate01" alone leaves a knob out.
TEST_F (FxFactoryPresets, EachKindsSetHoldsAValueForEveryControlOfItsPanelInListOrder)
{
    int total = 0;
    std::set<juce::String> names;
    for (const int kind : panelKinds())
    {
        SCOPED_TRACE (kind);
        const auto presets = fxFactoryPresets (kind);
        if (kind == 22)
        {
            EXPECT_TRUE (presets.empty());
            continue;
        }
        const auto& expectedNames = namesByKind().at (kind);
        ASSERT_EQ (presets.size(), expectedNames.size());
        auto& p = make (kind);
        const auto order = valuesOf (p.createSnapShotPreset ("order"));
        for (size_t i = 0; i < presets.size(); ++i)
        {
            const auto& preset = presets[i];
            SCOPED_TRACE (preset.mName);
            EXPECT_EQ (preset.mName, expectedNames[i]);
            EXPECT_TRUE (preset.mFactory);
            names.insert (preset.mName);
            ++total;

            auto expectedOrder = order;
            if (preset.mName == "Rev_Plate01")
                expectedOrder.erase (std::remove_if (expectedOrder.begin(), expectedOrder.end(),
                                                     [] (const Value& v) { return v[0] == 0.0f && v[1] == 0.0f; }),
                                     expectedOrder.end());
            const auto values = valuesOf (preset);
            ASSERT_EQ (values.size(), expectedOrder.size());
            for (size_t k = 0; k < values.size(); ++k)
            {
                const int valueKind = (int) values[k][0], id = (int) values[k][1];
                const float v = values[k][2];
                EXPECT_EQ (valueKind, (int) expectedOrder[k][0]) << k;
                EXPECT_EQ (id, (int) expectedOrder[k][1]) << k;
                if (valueKind == 0)
                {
                    const auto& knob = *p.knobWithId (id);
                    EXPECT_GE ((double) v, knob.getMinimum() - 1.0e-7) << id;
                    EXPECT_LE ((double) v, knob.getMaximum()) << id;
                    const double steps = ((double) v - knob.getMinimum()) / knob.getInterval();
                    EXPECT_NEAR (steps, std::round (steps), 1.0e-3) << id << " lies on the knob's steps";
                }
                else if (valueKind == 1)
                    EXPECT_TRUE (v == 0.0f || v == 1.0f) << id;
                else
                {
                    EXPECT_EQ (v, std::trunc (v)) << id;
                    EXPECT_GE (v, 0.0f) << id;
                    EXPECT_LT (v, (float) p.switchWithId (id)->getNumPositions()) << id;
                }
            }
        }
        panel.reset();
    }
    EXPECT_EQ (total, 81);
    EXPECT_EQ (names.size(), 81u) << "no two presets share a name, whatever their kinds";
    EXPECT_TRUE (fxFactoryPresets (93).empty());
    EXPECT_TRUE (fxFactoryPresets (0).empty());
}

// Each set's first preset value by value, so no column sits under another
// control's id; and the values the sets are known by.
TEST_F (FxFactoryPresets, TheSetsHoldTheirValuesUnderTheirControlsIds)
{
    const std::map<juce::String, std::vector<Value>> rows = {
        { "Big_Hall", { { 0, 6, 1 }, { 0, 5, 0.29200003f }, { 0, 3, 0.92700005f }, { 0, 4, 0.98f }, { 0, 1, 0 }, { 0, 2, 0 },
                        { 0, 0, 0.116000004f } } },
        { "Soft", { { 0, 0, 10.0f / 15.0f }, { 0, 1, 1.0f / 9.0f } } },
        { "Classic", { { 0, 1, 0.5f }, { 0, 0, 0.5f }, { 0, 3, 1 }, { 0, 4, 0.5f }, { 0, 5, 0 }, { 1, 6, 0 }, { 2, 2, 1 } } },
        { "Classic_Ping-Pong", { { 0, 3, 0.58000004f }, { 0, 4, 0.42400002f }, { 0, 5, 0.18800001f }, { 0, 6, 0.568f },
                                 { 0, 7, 0.388f }, { 1, 0, 1 }, { 1, 1, 0 }, { 1, 2, 1 } } },
        { "Dark_Tunnel", { { 0, 0, 0.54200006f }, { 0, 1, 0 }, { 0, 5, 1 }, { 0, 2, 0.648f }, { 0, 3, 0 }, { 0, 4, 0.132f } } },
        { "Extreme", { { 0, 1, 1 }, { 0, 2, 0.080000006f }, { 2, 0, 1 } } },
        { "Param_EQ_Bass_Boost", { { 0, 1, 0.64000005f }, { 0, 0, 0.492f }, { 0, 5, 0.72400004f }, { 0, 3, 0.21200001f },
                                   { 0, 4, 0.5f }, { 0, 7, 0.5f }, { 0, 8, 0.536f } } },
        { "Auto_Filter", { { 0, 3, 0.064f }, { 0, 0, 0.78000003f }, { 0, 1, 0.55200005f }, { 0, 7, 0.036000002f },
                           { 0, 4, 0.91200006f }, { 0, 5, 0.52400005f }, { 1, 8, 0 }, { 1, 9, 0 }, { 2, 2, 0 }, { 2, 6, 0 } } },
        { "Attack_Boost", { { 0, 0, 0.5f }, { 0, 1, 0 }, { 0, 3, 0.57600003f }, { 0, 4, 0 }, { 0, 2, 0.46800002f }, { 0, 5, 0.6f } } },
        { "Bit AM radio", { { 0, 0, 0.88400006f }, { 0, 1, 0.38000003f }, { 0, 4, 0.36f }, { 0, 2, 0.85600007f },
                            { 0, 3, 0.536f }, { 0, 5, 0.41700003f } } },
        { "Comb hummer", { { 0, 3, 0.016f }, { 0, 1, 0.804f }, { 0, 0, 0.984f }, { 0, 2, 0.94000006f } } },
        { "moving ambience", { { 0, 0, 0.448f }, { 0, 1, 0.70400006f } } },
        { "Chopped Low Dirt", { { 0, 3, 1 }, { 0, 2, 0.56f }, { 0, 1, 0.512f }, { 2, 0, 2 } } },
        { "Full Leveler", { { 0, 0, 0 }, { 0, 4, 1 }, { 0, 2, 0 }, { 0, 3, 0.28800002f }, { 0, 1, 0.76400006f } } },
    };
    std::map<juce::String, QMXFxPreset> all;
    std::vector<float> degradeLevels;
    std::vector<std::pair<float, float>> delayLinkAndPingPong;
    for (const auto& [kind, names] : namesByKind())
        for (auto& preset : fxFactoryPresets (kind))
        {
            for (const auto& v : preset.mValues)
            {
                if (kind == 88 && v.mControlId == 5)
                    degradeLevels.push_back (v.mValue);
            }
            if (kind == 28)
                delayLinkAndPingPong.push_back ({ preset.mValues[6].mValue, preset.mValues[7].mValue });
            all.emplace (preset.mName, preset);
        }
    for (const auto& [name, values] : rows)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (all.count (name), 1u);
        EXPECT_EQ (valuesOf (all.at (name)), values);
    }
    // Many values lie one float step above the thousandth they stand for.
    EXPECT_EQ (all.at ("Full Leveler").mValues[3].mValue, std::nextafter (0.288f, 1.0f));
    EXPECT_EQ (QMXFxPresetStore::formatValue (all.at ("Full Leveler").mValues[3].mValue), "0.288000017");
    EXPECT_EQ (all.at ("Tube_Drive_01").mValues[2].mValue, 2.0f);
    EXPECT_EQ (all.at ("Overdrive").mValues[2].mValue, 0.0f);
    ASSERT_EQ (degradeLevels.size(), 15u);
    for (const float level : degradeLevels)
    {
        EXPECT_GE (level, 0.396f);
        EXPECT_LE (level, 0.62600005f);
    }
    for (const auto& [link, pingPong] : delayLinkAndPingPong)
        EXPECT_FALSE (link != 0.0f && pingPong != 0.0f) << "no preset asks for both";
}

// Every factory preset, chosen in its panel's menu: its controls move to
// its values, write their parameters (a switch its kind's value for the
// position), the kit records it, and the menu then finds it as the preset
// the controls show. "Rev_Plate01" leaves its missing knob where it was
// and is never found.
TEST_F (FxFactoryPresets, ApplyingEachPresetMovesItsControlsWritesThemAndIsFoundAgain)
{
    for (const int kind : panelKinds())
    {
        if (kind == 22)
            continue;
        SCOPED_TRACE (kind);
        auto& p = make (kind);
        const int first = p.getFirstParameterId();
        const auto& names = namesByKind().at (kind);
        ASSERT_EQ (itemsOf (p.getPresetCombo()).size(), (int) names.size()) << "the kind has no file: its set is listed";
        int itemId = 0;
        for (const auto& preset : fxFactoryPresets (kind))
        {
            ++itemId;
            SCOPED_TRACE (preset.mName);
            const float untouched = p.knobWithId (0) != nullptr ? (float) p.knobWithId (0)->getValue() : 0.0f;
            choose (p, preset.mName);
            for (const auto& v : preset.mValues)
            {
                const float expected = v.mKind == 0 ? onSteps (p, v.mControlId, v.mValue) : v.mValue;
                EXPECT_EQ (shown (p, v.mKind, v.mControlId), expected) << v.mControlId;
                EXPECT_NEAR (expected, v.mValue, 1.0e-6f) << v.mControlId;
                const float parameter = v.mKind == 2 ? switchValueOf (kind, (int) v.mValue) : expected;
                EXPECT_EQ (instance.gui->getParameter (first + v.mControlId), parameter) << v.mControlId;
            }
            EXPECT_EQ (kit.getAttribute (QMXPresetNaming::makeFxPresetNumberKey (p.getSlot(), p.getEffectIndex())),
                       juce::String (itemId));
            EXPECT_EQ (kit.getAttribute (QMXPresetNaming::makeFxPresetModifiedKey (p.getSlot(), p.getEffectIndex())), "False");
            EXPECT_FALSE (p.isPresetModified());

            p.fillPresetCombo();
            ASSERT_TRUE (flushMessageLoop());
            if (preset.mName == "Rev_Plate01")
            {
                EXPECT_EQ ((float) p.knobWithId (0)->getValue(), untouched);
                EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
            }
            else
                EXPECT_EQ (p.getPresetCombo().getText(), preset.mName);
            // The ring to the engine stays open for the next one.
            instance.writes();
        }
        panel.reset();
    }
}

// The chorus presets set the panel's shape switch and tempo-sync toggle.
TEST_F (FxFactoryPresets, AChorusPresetSetsItsShapeAndSync)
{
    auto& p = make (24);
    const int first = p.getFirstParameterId();
    auto& shape = *p.switchWithId (2);
    auto& sync = *p.toggleWithId (6);
    click (sync);
    choose (p, "Delay");
    EXPECT_EQ (shape.getPosition(), 0) << "NOISE";
    EXPECT_EQ (instance.gui->getParameter (first + 2), 1.0f);
    EXPECT_FALSE (sync.getToggleState());
    EXPECT_EQ (instance.gui->getParameter (first + 6), 0.0f);
    choose (p, "Classic");
    EXPECT_EQ (shape.getPosition(), 1) << "SINUS";
    EXPECT_EQ (instance.gui->getParameter (first + 2), 0.0f);
}

// Without a file the kind lists its set; the first save writes it into the
// new file with the factory flag beside the user's preset, and from then on
// the file is what the menu lists: a deleted factory preset stays deleted.
TEST_F (FxFactoryPresets, AKindWithoutAFileListsItsSetWhichItsFileKeepsFromTheFirstSave)
{
    const auto file = presetFile (28);
    ASSERT_FALSE (file.exists());
    auto& p = make (28);
    const auto factoryNames = itemsOf (p.getPresetCombo());
    EXPECT_EQ (factoryNames, juce::StringArray ({ "Classic_Ping-Pong", "Digital_Dub", "Long_3D", "Slap_Delay", "Tape-Delay" }));
    EXPECT_FALSE (file.exists()) << "listing writes nothing";

    click (p.getSaveButton());
    p.getSaveAsPanel().getNameField().setText ("Mine");
    click (p.getSaveAsPanel().getOkButton());
    ASSERT_FALSE (p.getSaveAsPanel().isVisible());
    ASSERT_TRUE (file.existsAsFile());
    auto flags = [&file] {
        juce::StringArray out;
        if (auto xml = juce::parseXML (file))
            for (auto* e : xml->getChildIterator())
                out.add (e->getStringAttribute ("value") + "=" + e->getStringAttribute ("factory"));
        return out;
    };
    EXPECT_EQ (flags(), juce::StringArray ({ "Classic_Ping-Pong=1", "Digital_Dub=1", "Long_3D=1", "Slap_Delay=1", "Tape-Delay=1",
                                             "Mine=0" }));

    p.fillPresetCombo();
    choose (p, "Long_3D");
    click (p.getDeleteButton());
    EXPECT_EQ (namesInFile (28), juce::StringArray ({ "Classic_Ping-Pong", "Digital_Dub", "Slap_Delay", "Tape-Delay", "Mine" }));
    panel.reset();
    auto& again = make (28);
    EXPECT_EQ (itemsOf (again.getPresetCombo()),
               juce::StringArray ({ "Classic_Ping-Pong", "Digital_Dub", "Slap_Delay", "Tape-Delay", "Mine" }));

    // A file the user emptied stays empty.
    panel.reset();
    writePresetFile (28, {});
    EXPECT_EQ (itemsOf (make (28).getPresetCombo()).size(), 0);
}

// Run by hand, the panel's own operation appends its set after what the
// store holds, each time it runs.
TEST_F (FxFactoryPresets, InitPresetsAppendsTheKindsSetEachTimeItRuns)
{
    writePresetFile (92, { { "User", { { 0.0f, 0.0f, 0.5f } } } });
    auto& p = make (92);
    p.InitPresets();
    p.InitPresets();
    juce::StringArray expected ({ "User" });
    for (int round = 0; round < 2; ++round)
        for (const auto* name : namesByKind().at (92))
            expected.add (name);
    juce::StringArray stored;
    for (const auto& preset : QMXFxPresetStore::get().presetsOfKind (92))
        stored.add (preset.mName);
    EXPECT_EQ (stored, expected);
    panel = createFxPanel (22, instance.gui, &owner);
    panel->InitPresets();
    EXPECT_TRUE (QMXFxPresetStore::get().presetsOfKind (22).empty());
}

