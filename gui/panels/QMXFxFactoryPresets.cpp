/*
 * Keeps a built-in table of effect presets and turns the rows of one effect kind into preset
 * objects on request. Each set pairs a list of columns, which name the controls, with rows of bare
 * numbers, so a number has a meaning only through the column at the same index. fxFactoryPresets
 * walks the table, joins the two and leaves out empty cells. The table is built once and only read
 * afterwards, while every call returns a fresh list that the caller owns.
 */
#include "gui/panels/QMXFxFactoryPresets.h"

#include <cmath>
#include <limits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Short names keep the table readable: { K, 6 } is the knob with control id 6. In the rows below a
// K cell lies within 0 to 1, a T cell is 0 or 1 for off or on, and an S cell is a switch position
// from 0 to 2.
constexpr int K = QMXFxPresetValue::kFxSlider;
constexpr int T = QMXFxPresetValue::kFxToggleButton;
constexpr int S = QMXFxPresetValue::kFxTwoOrThreeValueSlider;
/** A cell without a value: the preset leaves that control where it is. */
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Says which control the value at the same index of a row belongs to. The panel looks for a
// control by kind and id together, so a wrong kind with the right id reaches nothing.
struct Column
{
    // The control kind, one of K, T or S; not the effect kind that Set carries under the same
    // name.
    int kind;
    // An offset within the effect's slot, not a parameter number: the panel adds the slot's first
    // parameter id to it.
    int controlId;
};

// One preset as the table stores it. It carries no control ids of its own and can be read only
// together with the columns of its set.
struct Row
{
    // Becomes the text of the menu item, and the panel finds the chosen preset again by this text,
    // so names within a kind have to differ.
    const char* name;
    // One number for each column, in column order. A shorter row would give the last columns no
    // value, and numbers beyond the last column are ignored.
    std::vector<float> values;
};

// All presets of one effect kind. In the set of kind 32 the columns are knob 1, knob 2 and switch
// 0, so the row { 0.376, 0.561, 2 } of "Tube_Drive_01" turns the two knobs to those values and
// puts the switch in its third position.
struct Set
{
    // The effect kind, compared with the argument of fxFactoryPresets.
    int kind;
    // The order need not follow the ids: the set of kind 10 begins with knobs 6, 5 and 3. What
    // counts is that it agrees with the rows; moving a column without moving that cell in every
    // row hands the numbers to the wrong controls.
    std::vector<Column> columns;
    // Kept in menu order, since the presets are returned in the order of the rows.
    std::vector<Row> rows;
};

// The table is built at the first call and not at program start, so it does not depend on the
// order in which other static objects are set up. Callers get a reference to the one copy, which
// stays valid until the program ends.
const std::vector<Set>& sets()
{
    static const std::vector<Set> table = {
        { 10,
          { { K, 6 }, { K, 5 }, { K, 3 }, { K, 4 }, { K, 1 }, { K, 2 }, { K, 0 } },
          {
              { "Big_Hall", { 1.0f, 0.29200003f, 0.92700005f, 0.98f, 0.0f, 0.0f, 0.116000004f } },
              { "Hall", { 1.0f, 0.24400002f, 0.45100003f, 0.28f, 0.208f, 0.17600001f, 0.172f } },
              { "Rev_Plate01", { 0.41000003f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, kNone } },
              { "Pre-Delay", { 1.0f, 0.624f, 0.45100003f, 0.27600002f, 0.0f, 0.0f, 0.78800005f } },
              { "Room", { 1.0f, 0.0f, 0.832f, 0.272f, 0.372f, 0.0f, 0.112f } },
              { "Small_Room", { 1.0f, 0.46800002f, 0.81100005f, 0.0f, 0.0f, 0.17600001f, 0.20400001f } },
              { "Stadium", { 1.0f, 0.43600002f, 0.45100003f, 0.84000003f, 0.532f, 0.17600001f, 0.224f } },
              { "Big Dark Space", { 1.0f, 0.628f, 0.263f, 1.0f, 0.73200005f, 0.528f, 0.98800004f } },
              { "Gate Verb", { 1.0f, 1.0f, 0.24300002f, 0.57600003f, 0.35200003f, 0.044000003f, 0.0f } },
          } },
        { 23,
          { { K, 0 }, { K, 1 } },
          {
              { "Soft", { 0.6666667f, 0.11111111f } },
              { "Damage", { 0.33333334f, 1.0f } },
              { "Noisy", { 0.73333335f, 0.8888889f } },
              { "Snare_Crusher", { 0.4666667f, 0.33333334f } },
          } },
        // The last two values are the tempo-sync toggle (id 6), then the
        // shape switch (id 2), as the panel's lists hold them: stored under
        // each other's id, they would set neither control and never match.
        { 24,
          { { K, 1 }, { K, 0 }, { K, 3 }, { K, 4 }, { K, 5 }, { T, 6 }, { S, 2 } },
          {
              { "Classic", { 0.5f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f } },
              { "Delay", { 1.0f, 0.864f, 1.0f, 1.0f, 0.61600006f, 0.0f, 0.0f } },
              { "Detuned", { 1.0f, 0.90400004f, 1.0f, 0.532f, 0.128f, 0.0f, 1.0f } },
              { "Dimensional", { 0.69600004f, 0.81200004f, 1.0f, 0.504f, 0.0f, 0.0f, 1.0f } },
              { "Flanger", { 0.476f, 0.44400004f, 1.0f, 0.532f, 0.632f, 0.0f, 1.0f } },
          } },
        { 28,
          { { K, 3 }, { K, 4 }, { K, 5 }, { K, 6 }, { K, 7 }, { T, 0 }, { T, 1 }, { T, 2 } },
          {
              { "Classic_Ping-Pong", { 0.58000004f, 0.42400002f, 0.18800001f, 0.568f, 0.388f, 1.0f, 0.0f, 1.0f } },
              { "Digital_Dub", { 0.66400003f, 0.42000002f, 0.344f, 0.90400004f, 0.45200002f, 0.0f, 0.0f, 0.0f } },
              { "Long_3D", { 0.66400003f, 0.30800003f, 0.0f, 0.90400004f, 0.512f, 1.0f, 0.0f, 0.0f } },
              { "Slap_Delay", { 0.34f, 0.30800003f, 0.404f, 0.328f, 0.512f, 0.0f, 1.0f, 0.0f } },
              { "Tape-Delay", { 0.504f, 0.544f, 0.528f, 0.504f, 0.504f, 0.0f, 1.0f, 0.0f } },
          } },
        { 30,
          { { K, 0 }, { K, 1 }, { K, 5 }, { K, 2 }, { K, 3 }, { K, 4 } },
          {
              { "Dark_Tunnel", { 0.54200006f, 0.0f, 1.0f, 0.648f, 0.0f, 0.132f } },
              { "Delayed_Reverb", { 0.54200006f, 0.47200003f, 1.0f, 0.648f, 0.312f, 0.716f } },
              { "Long_Plate", { 0.638f, 0.22800002f, 1.0f, 0.21200001f, 0.432f, 0.4f } },
              { "Small_Plate", { 0.33f, 0.22800002f, 1.0f, 0.21200001f, 0.432f, 0.4f } },
              { "Spring_Reverb", { 0.54200006f, 0.0f, 0.0f, 0.648f, 0.312f, 0.716f } },
          } },
        { 32,
          { { K, 1 }, { K, 2 }, { S, 0 } },
          {
              { "Extreme", { 1.0f, 0.080000006f, 1.0f } },
              { "Overdrive", { 1.0f, 1.0f, 0.0f } },
              { "Tube_Drive_01", { 0.37600002f, 0.56100005f, 2.0f } },
              { "Tube_Drive_02", { 0.76400006f, 0.56100005f, 2.0f } },
          } },
        { 34,
          { { K, 1 }, { K, 0 }, { K, 5 }, { K, 3 }, { K, 4 }, { K, 7 }, { K, 8 } },
          {
              { "Param_EQ_Bass_Boost", { 0.64000005f, 0.492f, 0.72400004f, 0.21200001f, 0.5f, 0.5f, 0.536f } },
              { "Param_EQ_Hi_Cut", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.92800003f, 0.0f } },
              { "Param_EQ_Hi_Enhancer", { 0.504f, 0.512f, 0.476f, 0.55200005f, 1.0f, 0.8f, 1.0f } },
              { "Param_EQ_Medium_Cut", { 0.504f, 0.512f, 0.264f, 0.568f, 1.0f, 0.5f, 0.536f } },
              { "Param_EQ_Presence", { 0.504f, 0.512f, 0.78400004f, 0.568f, 1.0f, 0.5f, 0.536f } },
              { "AM radio", { 0.064f, 0.36f, 0.8880001f, 0.504f, 1.0f, 0.5f, 0.388f } },
              { "Sub bump", { 0.72f, 0.21200001f, 0.544f, 0.21200001f, 0.5f, 0.5f, 0.49600002f } },
          } },
        { 40,
          { { K, 3 }, { K, 0 }, { K, 1 }, { K, 7 }, { K, 4 }, { K, 5 }, { T, 8 }, { T, 9 }, { S, 2 }, { S, 6 } },
          {
              { "Auto_Filter", { 0.064f, 0.78000003f, 0.55200005f, 0.036000002f, 0.91200006f, 0.52400005f, 0, 0, 0, 0 } },
              { "Classic_Resonance", { 0.388f, 0.63600004f, 0.41200003f, 0.44400004f, 0.64400005f, 0.388f, 0, 0, 0, 0 } },
              { "Space_Out", { 0.684f, 0.63600004f, 0.60400003f, 0.8f, 0.652f, 0.60400003f, 0, 0, 0, 0 } },
              { "Steps_3D", { 0.388f, 0.0f, 0.252f, 0.44400004f, 0.0f, 0.30800003f, 0, 0, 0, 0 } },
          } },
        { 63,
          { { K, 0 }, { K, 1 }, { K, 3 }, { K, 4 }, { K, 2 }, { K, 5 } },
          {
              { "Attack_Boost", { 0.5f, 0.0f, 0.57600003f, 0.0f, 0.46800002f, 0.6f } },
              { "Smooth", { 0.54f, 0.22800002f, 0.0f, 0.30400002f, 0.656f, 0.75600004f } },
              { "Snare_Comp", { 0.5f, 0.432f, 0.23600002f, 0.224f, 0.27600002f, 0.564f } },
              { "Compressor-Attack_Sharp", { 0.5f, 0.448f, 0.652f, 0.0f, 0.82400006f, 0.6f } },
          } },
        { 88,
          { { K, 0 }, { K, 1 }, { K, 4 }, { K, 2 }, { K, 3 }, { K, 5 } },
          {
              { "Bit AM radio", { 0.88400006f, 0.38000003f, 0.36f, 0.85600007f, 0.536f, 0.41700003f } },
              { "5 bit decimation", { 0.63600004f, 0.124000005f, 0.504f, 0.70400006f, 0.67600006f, 0.514f } },
              { "8 Bit Machine", { 0.79200006f, 0.41200003f, 0.504f, 0.47200003f, 0.75600004f, 0.62600005f } },
              { "10bit saturator", { 0.744f, 0.532f, 0.52000004f, 0.79200006f, 0.592f, 0.47800002f } },
              { "12 bit vintage sampler", { 0.684f, 0.72400004f, 0.46800002f, 0.8880001f, 0.508f, 0.514f } },
              { "80's Mirage", { 1.0f, 0.38000003f, 0.46f, 0.66f, 0.5f, 0.39600003f } },
              { "Cat in a bag", { 0.19600001f, 0.62f, 0.156f, 0.532f, 0.94000006f, 0.60800004f } },
              { "dist-tone", { 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } },
              { "House Wrecker", { 0.46800002f, 1.0f, 0.22000001f, 0.36f, 1.0f, 0.611f } },
              { "MyPC 60", { 0.772f, 0.88400006f, 0.5f, 0.93600005f, 0.5f, 0.421f } },
              { "Overdriven Cassette Tape", { 0.67600006f, 1.0f, 0.508f, 0.67200005f, 0.284f, 0.47100002f } },
              { "Tape Compressor", { 0.744f, 1.0f, 0.5f, 1.0f, 0.508f, 0.514f } },
              { "Tape Saturator", { 0.712f, 0.73600006f, 0.5f, 0.5f, 0.76000005f, 0.48200002f } },
              { "Train Wreck", { 0.528f, 0.356f, 0.72400004f, 0.37600002f, 0.748f, 0.62600005f } },
              { "Low Tone", { 0.8880001f, 1.0f, 0.324f, 0.76000005f, 0.192f, 0.601f } },
          } },
        { 89,
          { { K, 3 }, { K, 1 }, { K, 0 }, { K, 2 } },
          {
              { "Comb hummer", { 0.016f, 0.804f, 0.984f, 0.94000006f } },
              { "Hollow Flange", { 0.46800002f, 0.18400002f, 0.48400003f, 0.112f } },
              { "Jet Flange", { 0.776f, 0.36f, 0.192f, 0.808f } },
              { "Tamsel Flange", { 0.264f, 0.33600003f, 0.864f, 0.90800005f } },
              { "light flange", { 0.768f, 0.52000004f, 0.16800001f, 0.52000004f } },
              { "Resonant Evil", { 0.536f, 1.0f, 0.36800003f, 0.08400001f } },
              { "Resonator", { 0.95600003f, 0.124000005f, 0.0f, 0.156f } },
          } },
        { 90,
          { { K, 0 }, { K, 1 } },
          {
              { "moving ambience", { 0.448f, 0.70400006f } },
              { "Slow pan", { 0.82400006f, 0.41200003f } },
              { "Wild panner", { 0.82400006f, 1.0f } },
          } },
        { 91,
          { { K, 3 }, { K, 2 }, { K, 1 }, { S, 0 } },
          {
              { "Add_808 kick", { 0.81200004f, 0.836f, 0.512f, 0.0f } },
              { "Chopped Low Dirt", { 1.0f, 0.56f, 0.512f, 2.0f } },
              { "Civic Drive by", { 0.78400004f, 0.76400006f, 0.52000004f, 0.0f } },
          } },
        { 92,
          { { K, 0 }, { K, 4 }, { K, 2 }, { K, 3 }, { K, 1 } },
          {
              { "Full Leveler", { 0.0f, 1.0f, 0.0f, 0.28800002f, 0.76400006f } },
              { "Parallel Pumper", { 0.57600003f, 0.34f, 0.0f, 0.79200006f, 0.61200005f } },
              { "Parallel Punch", { 0.39600003f, 0.66800004f, 0.504f, 0.20400001f, 0.628f } },
              { "Snapper", { 0.588f, 0.39600003f, 0.40800002f, 0.46f, 0.64000005f } },
              { "Soft Limit", { 0.73200005f, 0.312f, 0.0f, 0.49600002f, 0.564f } },
              { "Squasher", { 0.060000002f, 0.568f, 0.0f, 0.33200002f, 0.82800007f } },
          } },
    };
    return table;
}
} // namespace

// Kind 23 gives four presets, the first being "Soft" with 0.6666667 for knob 0 and 0.11111111 for
// knob 1. A kind without a set gives an empty list, which is not an error.
std::vector<QMXFxPreset> fxFactoryPresets (int kind)
{
    std::vector<QMXFxPreset> out;
    for (const auto& set : sets())
    {
        // The walk goes on after a match, so two sets of the same kind would be joined in table
        // order; at present each kind has one set.
        if (set.kind != kind)
            continue;
        for (const auto& row : set.rows)
        {
            // The name is read as UTF-8 because juce expects plain ASCII when a String is made
            // directly from a char pointer. The second argument flags the preset as a factory one.
            QMXFxPreset preset (juce::String::fromUTF8 (row.name), true);
            // Stopping at the shorter of the two lists keeps a row of the wrong length from
            // reading past either end. An empty cell is a NaN, which is not equal even to itself,
            // so it has to be found with isnan. Skipped cells leave no gap: a row of seven cells
            // with one empty yields six values, each still carrying its own control id.
            for (size_t i = 0; i < row.values.size() && i < set.columns.size(); ++i)
                if (! std::isnan (row.values[i]))
                    preset.addValue (row.values[i], set.columns[i].kind, set.columns[i].controlId);
            // Moved, since the preset is not needed here any more and its list of values need not
            // be copied.
            out.push_back (std::move (preset));
        }
    }
    return out;
}

} // namespace KORVANE_TAVIK_LOWBREL
