#pragma once

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Where each effect kind's panel puts its controls, and the captions its
    background picture prints beside them: one table that the panels build
    from and the artwork generator paints from, so a caption never drifts
    away from its control. A knob's caption stands under it, a toggle's on
    its right, a switch's above it, with the switch's position names beside
    (a horizontal one's under) their places. Plain data, no framework
    types. */
namespace FxPanelLayouts
{
enum class ControlType
{
    knob,
    toggle,
    multiSwitch,
};

struct Control
{
    ControlType type;
    /** The knob's label, the toggle's text or the switch's name (not drawn). */
    const char* name;
    /** Printed beside the control on the background. */
    const char* caption;
    int controlId;
    int x, y;
    /** 0 x 0: the control keeps its own size. */
    int width = 0, height = 0;
    /** Switches. */
    int positions = 0;
    bool vertical = true;
    /** Knobs. */
    double minimum = 0.0, maximum = 1.0, interval = 0.001;
    /** Switches: the printed name of each position, position 0 first. */
    std::vector<const char*> positionCaptions {};
};

/** A frame the background draws around some controls, its caption on top. */
struct Group
{
    const char* caption;
    int x, y, width, height;
};

struct Layout
{
    int kind;
    /** Passed to the panel base. */
    const char* title;
    /** What the background prints over the title area. */
    const char* printedTitle;
    int titleAreaX;
    int titleAreaWidth;
    std::vector<Control> controls;
    std::vector<Group> groups {};
    /** Row marks printed at the left of a row of knobs ("L", "R"). */
    std::vector<Group> rowMarks {};
};

constexpr int kKnobSize = 35;
constexpr int kToggleSize = 17;
constexpr int kTitleAreaY = 4;
constexpr int kTitleAreaHeight = 17;

/** The fifteen kinds with a panel, in the panel table's order. */
const std::vector<Layout>& layouts();
/** Null for a kind without a panel of its own. */
const Layout* layoutOf (int kind);
/** The size a control takes on its panel: its own unless the layout sets one. */
void controlSize (const Control& control, int& width, int& height);
} // namespace FxPanelLayouts

} // namespace KORVANE_TAVIK_LOWBREL
