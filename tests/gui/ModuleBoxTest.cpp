// Module boxes and pins of the graph editor, on a test canvas over a real
// processor's working copy: size and place from the node, pins per module
// type with their kinds and colours, the Keyboard's shown output 2 being
// port 5, the hit test, the drag, and the menu through the dialog seam.

#include "gui/panels/GraphDocumentFile.h"
#include "gui/panels/GraphPorts.h"

#include "data/chunks/ModuleChunkNames.h"

#include "gui/support/GraphRig.h"

using namespace graph_test;

namespace
{
// The pin tests compare these values exactly, alpha included, as the three-value constructor makes
// opaque colours. Several kinds share kBlue, so a colour check alone can't tell the modulation
// kinds apart; the name checks do that.
const juce::Colour kGreen { 0, 128, 0 }, kYellow { 255, 255, 0 }, kRed { 255, 0, 0 }, kBlue { 100, 149, 237 },
    kChocolate { 210, 105, 30 };

using ModuleBox = GraphRig;

/** The pin's top as the layout spreads n pins below the title. */
int pinTop (int boxHeight, int index, int n)
{
    // The 30 is the title's height and the 6 half a pin's height, so each pin is centred on its
    // share of the rest. The cast cuts the fraction before the title is added back. In a box 110
    // high with four pins the tops are 40, 56, 72 and 88; with two pins, index 0 gives 80 / 3 - 6
    // = 20.67, cut to 20, so 50.
    return static_cast<int> (((boxHeight - 30) * (index + 1)) / (n + 1.0) - 6) + 30;
}
} // namespace

// The width is the name's width plus 4, held between 116 and 300. The height follows the side with
// more pins, never under 60, and a name wider than 300 adds 20 for its second line: ten inputs
// give 11 x 16 + 30 = 206, and the 900 wide name makes that 226. A name of exactly 300 still
// counts as one line, which the 300 and 301 cases pin down.
TEST (ModuleBoxSize, NamesAndPinCountsSizeTheBox)
{
    struct Case { int nameWidth, inputs, outputs, width, height; };
    for (const auto& c : {
             Case { 0, 0, 0, 116, 60 },        // two pins' width and a margin win over 100
             Case { 80, 2, 1, 116, 78 },       // (2 + 1) x 16 + 30
             Case { 200, 1, 1, 204, 62 },
             Case { 296, 0, 0, 300, 60 },
             Case { 300, 6, 2, 300, 142 },
             Case { 301, 0, 0, 300, 80 },      // wider than 300: cut, on two lines
             Case { 900, 10, 0, 300, 226 },
         })
    {
        const auto size = ModuleComponent::boxSize (c.nameWidth, c.inputs, c.outputs);
        EXPECT_EQ (size.x, c.width) << c.nameWidth << " " << c.inputs;
        EXPECT_EQ (size.y, c.height) << c.nameWidth << " " << c.inputs;
    }
}

// Pins are what a box shows, ports are what connections use. The two numberings agree except at
// the Keyboard, type 2, so code that goes from one to the other has to use the mapping functions
// even where they seem to change nothing.
TEST (ModuleBoxPorts, ShownPinsPerTypeAndTheKeyboardsPort5)
{
    struct Case { int type, inputs, outputs; };
    for (const auto& c : { Case { 1, 0, 1 }, Case { 2, 0, 3 }, Case { 3, 4, 2 }, Case { 4, 4, 1 }, Case { 6, 6, 2 },
                           Case { 7, 4, 0 }, Case { 8, 4, 1 }, Case { 9, 6, 1 }, Case { 13, 3, 1 }, Case { 14, 3, 3 },
                           Case { 47, 0, 4 }, Case { 49, 10, 2 }, Case { 58, 0, 8 }, Case { 62, 1, 0 },
                           Case { 73, 2, 1 }, Case { 74, 5, 2 }, Case { 75, 4, 2 }, Case { 82, 3, 1 }, Case { 83, 5, 1 } })
    {
        EXPECT_EQ (visibleInputCount (c.type), c.inputs) << c.type;
        EXPECT_EQ (visibleOutputCount (c.type), c.outputs) << c.type;
    }
    // The two directions must undo each other: pin 2 leads to port 5 and port 5 back to pin 2.
    // Port 2 gives -1, so a caller has to expect a port with no pin.
    EXPECT_EQ (outputPinToPort (2, 2), 5);
    EXPECT_EQ (outputPortToPin (2, 5), 2);
    EXPECT_EQ (outputPortToPin (2, 2), -1) << "the keyboard's port 2 has no pin";
    // Pin 3 lies past the Keyboard's three shown pins and still maps to itself, so the mapping is
    // no range check.
    for (const int pin : { 0, 1, 3 })
    {
        EXPECT_EQ (outputPinToPort (2, pin), pin);
        EXPECT_EQ (outputPortToPin (2, pin), pin);
    }
    // These types map straight through, again without a look at the pin count: type 7 has no
    // outputs, yet output 5 comes back as 5.
    for (const int type : { 3, 7, 13 })
        for (const int n : { 0, 2, 5 })
        {
            EXPECT_EQ (outputPinToPort (type, n), n);
            EXPECT_EQ (outputPortToPin (type, n), n);
            EXPECT_EQ (inputPinToPort (type, n), n);
            EXPECT_EQ (inputPortToPin (type, n), n);
        }
    EXPECT_STREQ (moduleTypeDisplayName (7), "Output");
    EXPECT_STREQ (moduleTypeDisplayName (47), "Keyboard");
    EXPECT_STREQ (moduleTypeDisplayName (40), "Dual Phaser");
    EXPECT_STREQ (moduleTypeDisplayName (11), "RingMod");
    EXPECT_STREQ (moduleTypeDisplayName (3), "Oscillator");
}

// A code has a meaning only together with its side: 1 is Trig on an input but Audio on an output.
// Inputs use 0 to 6 and outputs 0 to 5, so a kind carried across without its side would get a
// wrong name and colour.
TEST (ModuleBoxKinds, EachSideNamesAndColoursItsCodes)
{
    struct Case { int code; bool input; const char* name; juce::Colour colour; };
    for (const auto& c : { Case { 0, true, "Env Modulation", kGreen }, Case { 1, true, "Trig", kYellow },
                           Case { 2, true, "Audio", kRed }, Case { 3, true, "Fast Modulation", kBlue },
                           Case { 4, true, "Medium Modulation", kBlue }, Case { 5, true, "Slow Modulation", kBlue },
                           Case { 6, true, "Sync", kChocolate }, Case { 0, false, "Env Modulation", kGreen },
                           Case { 1, false, "Audio", kRed }, Case { 2, false, "Medium Modulation", kBlue },
                           Case { 3, false, "Slow Modulation", kBlue }, Case { 4, false, "Trig", kYellow },
                           Case { 5, false, "Sync", kChocolate } })
    {
        const ConnectionTypedComponent kind (c.code, c.input);
        EXPECT_TRUE (kind.isTyped());
        EXPECT_EQ (kind.getKindName(), c.name) << c.code << c.input;
        EXPECT_EQ (kind.getKindColour(), c.colour) << c.code << c.input;
        EXPECT_TRUE (kind.getKindColour().isOpaque());
    }

    // Outside a side's table the kind keeps its earlier name and colour.
    ConnectionTypedComponent kind;
    // A kind built without a code is untyped and black until setType gives it a code from its
    // side's table.
    EXPECT_FALSE (kind.isTyped());
    EXPECT_EQ (kind.getKindColour(), juce::Colour (juce::Colours::black));
    kind.setType (2, true);
    // 7 and 6 are the first codes past the input and output tables. The kind was set to input code
    // 2 just before, so Audio and red must last through all three calls, while the code and the
    // side themselves do change.
    for (const auto& [code, input] : { std::pair { 7, true }, std::pair { 6, false }, std::pair { -1, true } })
    {
        kind.setType (code, input);
        EXPECT_EQ (kind.getKindCode(), code);
        EXPECT_EQ (kind.isInputKind(), input);
        EXPECT_EQ (kind.getKindName(), "Audio");
        EXPECT_EQ (kind.getKindColour(), kRed);
    }
}

// Each case names a slot, and the type is looked up from it, since the port names and kinds belong
// to the type. The colours are listed from the top pin down, so their number is also the expected
// number of pins.
TEST_F (ModuleBox, PinsFollowTheTypeWithTheirKindsNamesAndPlaces)
{
    struct Case
    {
        int slot;
        std::vector<juce::Colour> inputs, outputs;
    };
    const std::vector<Case> cases = {
        { kKeyboard, {}, { kYellow, kBlue, kBlue } },
        { kOscillator1, { kBlue, kBlue, kBlue, kChocolate }, { kRed, kChocolate } },
        { kFilter1, { kRed, kBlue, kBlue, kBlue }, { kRed } },
        { kEnvelope1, { kYellow, kBlue, kBlue, kBlue, kBlue, kBlue }, { kGreen, kYellow } },
        { kVca1, { kRed, kGreen, kBlue, kBlue }, {} },
        { kRingMod1, { kYellow, kRed, kRed }, { kRed } },
        { kProgInputs, {}, { kBlue, kBlue, kBlue, kBlue } },
    };
    // This is the x of each box's right edge. Seven boxes in steps of 200 run from 300 to 1500.
    int right = 300;
    for (const auto& c : cases)
    {
        auto& box = placeBox (c.slot, right, 400);
        right += 200;
        const int type = moduleTypeOfSlot (c.slot);
        // These two checks stop the test on a mismatch, because the loops below index the colour
        // lists by the box's own pin count and would read past their ends.
        ASSERT_EQ (box.getNumInputPins(), (int) c.inputs.size()) << c.slot;
        ASSERT_EQ (box.getNumOutputPins(), (int) c.outputs.size()) << c.slot;
        EXPECT_EQ (box.getName(), ModuleDescription::forSlot (c.slot).name);
        for (int i = 0; i < box.getNumInputPins(); ++i)
        {
            auto* pin = box.getInputPin (i);
            EXPECT_EQ (pin->getKindColour(), c.inputs[(size_t) i]) << c.slot << " in " << i;
            EXPECT_EQ (pin->getTooltip(), pin->getKindName());
            EXPECT_EQ (pin->getPortName(), juce::String (getModuleInputName (type, i)));
            EXPECT_EQ (box.getInputPinKind (i), pin->getKindCode());
            // An input pin is 48 x 12 and flush with the box's left edge; output pins have the
            // same width and end at the right edge, hence the width - 48 below.
            EXPECT_EQ (pin->getBounds(), juce::Rectangle<int> (0, pinTop (box.getHeight(), i, box.getNumInputPins()), 48, 12));
        }
        for (int i = 0; i < box.getNumOutputPins(); ++i)
        {
            auto* pin = box.getOutputPin (i);
            EXPECT_EQ (pin->getKindColour(), c.outputs[(size_t) i]) << c.slot << " out " << i;
            // The output index goes through the pin to port mapping before the name is looked up.
            // Without it the Keyboard's third pin would be compared with port 2 rather than port
            // 5.
            EXPECT_EQ (pin->getPortName(), juce::String (getModuleOutputName (type, outputPinToPort (type, i))));
            EXPECT_EQ (box.getOutputPinKind (i), modulePortKind (type, outputPinToPort (type, i)));
            EXPECT_EQ (pin->getX(), box.getWidth() - 48);
            EXPECT_EQ (pin->getY(), pinTop (box.getHeight(), i, box.getNumOutputPins()));
        }
        // Past the pins: the codes no connection rule accepts.
        for (const int outside : { -1, box.getNumInputPins(), 40 })
            EXPECT_EQ (box.getInputPinKind (outside), 7);
        // The pin count is itself the first index past the end. 6 is one more than the last output
        // code, as 7 is for inputs, so neither can be mistaken for a real kind.
        for (const int outside : { -1, box.getNumOutputPins(), 40 })
            EXPECT_EQ (box.getOutputPinKind (outside), 6);
    }
}

TEST_F (ModuleBox, TheKeyboardsThirdPinIsPort5)
{
    auto& box = placeBox (kKeyboard, 300, 300);
    ASSERT_EQ (box.getNumOutputPins(), 3);
    EXPECT_EQ (box.getOutputPin (2)->getPortName(), juce::String (getModuleOutputName (2, 5)));
    // The names of ports 2 and 5 must differ, or the check above would also pass for a pin that
    // had missed the mapping.
    EXPECT_NE (box.getOutputPin (2)->getPortName(), juce::String (getModuleOutputName (2, 2)));

    // Pressing a pin starts a cable with its port; an input pin's loose end is the source.
    auto* pin = box.getOutputPin (2);
    pin->mouseDown (mouseOn (*pin, { 40, 6 }, leftButton, { 40, 6 }));
    auto& filter = placeBox (kFilter1, 800, 300);
    auto* input = filter.getInputPin (1);
    input->mouseDown (mouseOn (*input, { 5, 6 }, leftButton, { 5, 6 }));
    ASSERT_EQ (canvas->cableStarts.size(), 2u);
    // A record holds the source's slot and port, then the destination's, with slot -1 for the
    // loose end. The Keyboard's end carries port 5, while the loose end carries the pin's own
    // index, 2. For the filter's input pin both numbers are 1.
    EXPECT_EQ (canvas->cableStarts[0], (TestCanvas::CableCall { kKeyboard, 5, -1, 2 }));
    EXPECT_EQ (canvas->cableStarts[1], (TestCanvas::CableCall { -1, 1, kFilter1, 1 }));
    // The pin hands its drag and its release on to the canvas. The Keyboard's pin was only
    // pressed, so the single move and the single finish both come from the filter's pin.
    input->mouseDrag (mouseOn (*input, { 50, 6 }, leftButton, { 5, 6 }));
    input->mouseUp (mouseOn (*input, { 60, 6 }, leftButton, { 5, 6 }));
    EXPECT_EQ (canvas->cableMoves, 1);
    EXPECT_EQ (canvas->cableFinishes, 1);
}

// Hidden pins still count as pins: they keep their index, their place and their share of the box's
// height, so the indices used by connections don't shift. With four pins in a height of 110, the
// hidden ones sit at 72 and 88.
TEST_F (ModuleBox, TheSampleOscillatorHidesItsPitchInputsInTheirPlaces)
{
    auto& box = placeBox (kSampleOscillator, 500, 500);
    ASSERT_EQ (box.getNumInputPins(), 4);
    EXPECT_TRUE (box.getInputPin (0)->isVisible());
    EXPECT_TRUE (box.getInputPin (1)->isVisible());
    EXPECT_FALSE (box.getInputPin (2)->isVisible());
    EXPECT_FALSE (box.getInputPin (3)->isVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (box.getInputPin (i)->getY(), pinTop (box.getHeight(), i, 4)) << i;
    EXPECT_EQ (box.getHeight(), 110) << "(4 + 1) x 16 + 30";
}

TEST_F (ModuleBox, TheNodePlaceIsTheBoxsBottomRightCorner)
{
    // Boxes of even and odd widths, and a name wider than a box may be.
    for (const int slot : { kOscillator1, kVca1, kSampleOscillator, kProgInputs })
    {
        auto& box = placeBox (slot, 400, 300);
        EXPECT_EQ (box.getRight(), 400) << slot;
        EXPECT_EQ (box.getBottom(), 300) << slot;
    }
    // The first box placed is Oscillator 1's, as the loop began with that slot.
    auto& box = *canvas->boxes.front();
    EXPECT_GE (box.getWidth(), 116);
    // This is the same rule as boxSize, applied to the name's real width in the box's font, so the
    // check holds whatever font the machine supplies.
    EXPECT_EQ (box.getWidth(), std::max (116, std::min (ModuleComponent::boxFont().getStringWidth ("Oscillator 1") + 4, 300)));

    // The node moves, the box follows at the next refresh; the node gone, the refresh says so.
    graph->setNodePosition (kOscillator1, 0.5, 0.5);
    // Node positions are fractions of the canvas, and the box only reads them when it is
    // refreshed. Half of each side is 800 and 600.
    ASSERT_TRUE (box.refreshFromNode());
    EXPECT_EQ (box.getBounds().getBottomRight(), juce::Point<int> (800, 600));
    // Removing the node leaves the box itself alive, so the call below is valid; its false result
    // tells the caller that the box no longer stands for a module.
    graph->removeNode (kOscillator1);
    EXPECT_FALSE (box.refreshFromNode());
}

// The anchor is where a cable meets the pin, in canvas coordinates: box position plus pin position
// plus the plug's offset. Along the 48 wide pin that offset is 7.2 for an input and 40.8 for an
// output, and 6 down, half the pin's height.
TEST_F (ModuleBox, AnchorsSitOnThePinsPlugs)
{
    auto& box = placeBox (kOscillator1, 600, 500);
    float x = -1, y = -1;
    ASSERT_TRUE (box.getPinPosition (3, true, x, y));
    const auto* in = box.getInputPin (3);
    EXPECT_FLOAT_EQ (x, box.getX() + in->getX() + 48 * 0.15f);
    EXPECT_FLOAT_EQ (y, box.getY() + in->getY() + 6.0f);
    ASSERT_TRUE (box.getPinPosition (1, false, x, y));
    const auto* out = box.getOutputPin (1);
    EXPECT_FLOAT_EQ (x, box.getX() + out->getX() + 48 * 0.85f);
    EXPECT_FLOAT_EQ (y, box.getY() + out->getY() + 6.0f);
    // A failed lookup must leave the caller's values alone, so both start from a number no anchor
    // here would have. The oscillator has two outputs, which makes 2 the first index that fails.
    x = y = -7;
    EXPECT_FALSE (box.getPinPosition (2, false, x, y));
    EXPECT_FALSE (box.getPinPosition (-1, true, x, y));
    EXPECT_EQ (x, -7.0f);
    EXPECT_EQ (y, -7.0f);
}

// The body takes the mouse for x from 16 to w - 33 and y from 3 to h - 7, here 16 to 83 and 3 to
// 103. Outside that only the pins do: the input's top is at 40, so (2, 43) hits, and the output's
// at 64, so 67 hits in its column and 61 doesn't. The cases sit on both sides of each limit.
TEST_F (ModuleBox, TheBodyAndThePinsTakeTheMouse)
{
    auto& box = placeBox (kFilter1, 500, 500);   // 116 x 110, four inputs, one output
    const int w = box.getWidth(), h = box.getHeight();
    const auto* out = box.getOutputPin (0);
    struct Case { int x, y; bool hit; };
    for (const auto& c : { Case { 16, 3, true }, Case { 15, 10, false }, Case { w - 33, 10, true },
                           Case { w - 32, 10, false }, Case { 40, 2, false }, Case { 40, h - 7, true },
                           Case { 40, h - 6, false }, Case { 2, box.getInputPin (0)->getY() + 3, true },
                           Case { w - 2, out->getY() + 3, true }, Case { w - 2, out->getY() - 3, false } })
        EXPECT_EQ (box.hitTest (c.x, c.y), c.hit) << c.x << ", " << c.y;
}

// The canvas and window records are not cleared between cases, so each expected list also holds
// what earlier cases left. Delete comes last and adds only to the deleted list: it does not go
// through the canvas's disconnect call as well.
TEST_F (ModuleBox, TheMenuDeletesDisconnectsOrOpensTheWindowOfItsModule)
{
    auto& box = placeBox (kLfo1, 500, 500);
    const auto click = mouseOn (box, { 50, 20 }, rightButton, { 50, 20 });
    struct Case { int answer; std::vector<int> deleted, disconnected, opened; };
    for (const auto& c : { Case { 0, {}, {}, {} }, Case { 2, {}, { kLfo1 }, {} }, Case { 3, {}, { kLfo1 }, { kLfo1 } },
                           Case { 1, { kLfo1 }, { kLfo1 }, { kLfo1 } } })
    {
        // The answer has to be queued before the click, because the menu is shown and answered
        // inside mouseDown.
        menus->answers.push_back (c.answer);
        box.mouseDown (click);
        EXPECT_EQ (canvas->deleted, c.deleted) << c.answer;
        EXPECT_EQ (canvas->disconnected, c.disconnected) << c.answer;
        EXPECT_EQ (windows.opened, c.opened) << c.answer;
    }
    EXPECT_EQ (menus->menusShown, 4);
    std::vector<std::pair<int, juce::String>> items;
    // Four menus were shown, yet the list compared below holds the entries of one. The ids are the
    // same numbers the cases gave as answers.
    for (const auto& item : menus->items)
        items.emplace_back (item.id, item.text);
    EXPECT_EQ (items, (std::vector<std::pair<int, juce::String>> ({ { 1, "Delete this module" },
                                                                     { 2, "Disconnect all pins" },
                                                                     { 0, "" },
                                                                     { 3, "Show module UI" } })));
    // A left click shows no menu.
    box.mouseDown (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }));
    EXPECT_EQ (menus->menusShown, 4);
}

// The last argument of mouseOn is the click count. A press and release without a drag must also
// leave no trace: no corner stored and no unsaved change, or opening a window would mark the
// document as edited.
TEST_F (ModuleBox, ADoubleClickOpensTheWindowAndASingleOneDoesNothing)
{
    auto& box = placeBox (kEnvelope1, 500, 500);
    graph->setChangedFlag (false);
    box.mouseDown (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }));
    box.mouseUp (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }, 1));
    EXPECT_TRUE (windows.opened.empty());
    box.mouseDown (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }, 2));
    box.mouseUp (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }, 2));
    EXPECT_EQ (windows.opened, std::vector<int> ({ kEnvelope1 }));
    EXPECT_TRUE (canvas->corners.empty());
    EXPECT_FALSE (graph->hasChangedSinceSaved());

    // Without a window for the module nothing more happens.
    graph->setWindows (nullptr);
    // The fixture's window object still exists and keeps its record; only the graph's link to it
    // is gone. The count of 1 is therefore the earlier double click.
    box.mouseUp (mouseOn (box, { 50, 20 }, leftButton, { 50, 20 }, 2));
    EXPECT_EQ (windows.opened.size(), 1u);
}

TEST_F (ModuleBox, DraggingMovesTheModuleWithinTheCanvasAndStoresItsCorner)
{
    auto& box = placeBox (kOscillator1, 400, 300);
    // The flag is cleared after the box is placed, so that the checks below see only what the drag
    // does.
    graph->setChangedFlag (false);
    const auto start = box.getPosition();
    const juce::Point<float> down { 50, 20 };
    box.mouseDown (mouseOn (box, down, leftButton, down));
    // Drag positions are measured from the point of the press. The box's corner goes from (400,
    // 300) to (520, 345), which the node stores as fractions of the canvas, 0.325 and 0.2875.
    box.mouseDrag (mouseOn (box, down + juce::Point<float> (120, 45), leftButton, down));
    EXPECT_EQ (canvas->rebuilds, 1);
    EXPECT_EQ (box.getPosition(), start + juce::Point<int> (120, 45));
    double x = 0, y = 0;
    graph->getNodePosition (kOscillator1, x, y);
    EXPECT_DOUBLE_EQ (x, 520.0 / kCanvasWidth);
    EXPECT_DOUBLE_EQ (y, 345.0 / kCanvasHeight);

    // Far past the canvas's corner: the box's corner stays on it.
    box.mouseDrag (mouseOn (box, down + juce::Point<float> (5000, 5000), leftButton, down));
    // The node's place follows every drag event, held to at most 1.0 on each axis.
    graph->getNodePosition (kOscillator1, x, y);
    EXPECT_EQ (x, 1.0);
    EXPECT_EQ (y, 1.0);
    EXPECT_EQ (box.getBounds().getBottomRight(), juce::Point<int> (kCanvasWidth, kCanvasHeight));
    EXPECT_FALSE (graph->hasChangedSinceSaved()) << "until the drag ends";
    // Only the release marks the graph as changed and reports the corner, so a drag of many events
    // yields one record: the slot, then the corner in canvas pixels.
    box.mouseUp (mouseOn (box, down + juce::Point<float> (5000, 5000), leftButton, down));
    EXPECT_TRUE (graph->hasChangedSinceSaved());
    ASSERT_EQ (canvas->corners.size(), 1u);
    EXPECT_EQ (canvas->corners[0], (std::array<int, 3> { kOscillator1, kCanvasWidth, kCanvasHeight }));
}

// Dragged far past the canvas's top-left corner, the box stops with its
// own top-left there: whole on the canvas, where it can be grabbed again.
TEST_F (ModuleBox, DraggedPastTheTopLeftTheBoxStaysWholeOnTheCanvas)
{
    // Since the stored place is the bottom-right corner, its lower limit is the box's own size and
    // not 0. That is why the corner reported at the end equals the box's width and height.
    auto& box = placeBox (kOscillator1, 400, 300);
    const juce::Point<float> down { 50, 20 };
    box.mouseDown (mouseOn (box, down, leftButton, down));
    box.mouseDrag (mouseOn (box, down - juce::Point<float> (5000, 5000), leftButton, down));
    EXPECT_EQ (box.getPosition(), juce::Point<int> (0, 0));
    box.mouseUp (mouseOn (box, down - juce::Point<float> (5000, 5000), leftButton, down));
    ASSERT_EQ (canvas->corners.size(), 1u);
    EXPECT_EQ (canvas->corners[0], (std::array<int, 3> { kOscillator1, box.getWidth(), box.getHeight() }));
}

// The button held after the menu has closed can still send drag and release events. They must not
// count as a move: no position, no rebuild, no stored corner and no unsaved change.
TEST_F (ModuleBox, ARightClickDoesNotMoveTheBox)
{
    auto& box = placeBox (kOscillator1, 400, 300);
    graph->setChangedFlag (false);
    const auto start = box.getBounds();
    const juce::Point<float> down { 50, 20 };
    box.mouseDown (mouseOn (box, down, rightButton, down));   // the menu is dismissed
    box.mouseDrag (mouseOn (box, down + juce::Point<float> (80, 80), rightButton, down));
    box.mouseUp (mouseOn (box, down + juce::Point<float> (80, 80), rightButton, down));
    EXPECT_EQ (box.getBounds(), start);
    EXPECT_EQ (canvas->rebuilds, 0);
    EXPECT_TRUE (canvas->corners.empty());
    EXPECT_FALSE (graph->hasChangedSinceSaved());
}

TEST_F (ModuleBox, TheBoxPaintsItsBodyAndThePinsTheirKinds)
{
    auto& box = placeBox (kOscillator1, 400, 300);
    // The image is exactly the size of the box, so the box's own coordinates serve as pixel
    // coordinates below.
    juce::Image shot (juce::Image::RGB, box.getWidth(), box.getHeight(), true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so the drawing is
        // finished by then. The white fill makes any spot the box leaves unpainted differ from its
        // body. paintEntireComponent draws the child pins too, which paint alone would not.
        juce::Graphics g (shot);
        g.fillAll (juce::Colours::white);
        box.paintEntireComponent (g, true);
    }
    EXPECT_EQ (shot.getPixelAt (box.getWidth() / 2, box.getHeight() - 8), juce::Colour (211, 211, 211)) << "the body";
    // The grey outline along the bottom edge, darker than the body and white.
    const auto edge = shot.getPixelAt (box.getWidth() / 2, box.getHeight() - 4);
    // Equal red, green and blue mean some shade of grey; staying under 200 sets it apart from the
    // body's 211 and the fill's 255 without fixing the exact shade.
    EXPECT_EQ (edge.getRed(), edge.getGreen());
    EXPECT_EQ (edge.getGreen(), edge.getBlue());
    EXPECT_LT (edge.getRed(), 200);
    // The plugs' centres: inputs at the left of a pin, outputs at the right.
    const auto* in = box.getInputPin (3);
    EXPECT_EQ (shot.getPixelAt (in->getX() + 6, in->getY() + 6), kChocolate);
    const auto* out = box.getOutputPin (0);
    EXPECT_EQ (shot.getPixelAt (out->getRight() - 6, out->getY() + 6), kRed);
    // The plate's left edge inside its outline, away from the text.
    EXPECT_EQ (shot.getPixelAt (out->getX() + 2, out->getY() + 6), kRed);
    // An input's plate is checked at its right end and an output's at its left, the ends that face
    // away from the plugs.
    EXPECT_EQ (shot.getPixelAt (in->getRight() - 2, in->getY() + 6), kChocolate);
}

TEST_F (ModuleBox, AModuleTheHubAddsAtAPointHasItsBoxCornerThere)
{
    auto& program = *chunkManager->getTrackProgramPreset (1);
    ASSERT_TRUE (hub->addModule (1, kLfo1, 0, 400, 300));
    ASSERT_TRUE (hub->addModule (1, kFilter1, 0, -1, -1));
    // With any stored position removed, the filter has to take the default corner when the program
    // is read.
    program.removeModulePosition (kFilter1);
    // The hub answers with a negative number when no connection was made, and the checks on the
    // filter's input would then mean nothing.
    ASSERT_GE (hub->addConnection (1, kLfo1, 0, kFilter1, 1), 0);

    // The program's modules as a reload places them: the LFO at its point,
    // the filter it feeds at the default corner.
    const auto placed = GraphDocumentFile::modulesOfProgram (program);
    // Slots are looked up by search, so the test does not depend on the order of the list. A
    // missing slot gives end(), which is ruled out before the results are dereferenced.
    const auto find = [&placed] (int slot) {
        return std::find_if (placed.begin(), placed.end(), [slot] (const auto& m) { return m.slot == slot; });
    };
    ASSERT_NE (find (kLfo1), placed.end());
    ASSERT_NE (find (kFilter1), placed.end());
    EXPECT_EQ (*find (kLfo1), (GraphDocumentFile::PlacedModule { kLfo1, 400, 300 }));
    EXPECT_EQ (*find (kFilter1), (GraphDocumentFile::PlacedModule { kFilter1, 100, 100 }));
    for (const auto& m : placed)
    {
        // Unless the box, larger than the corner is far from the canvas's edge, would stick out.
        auto& box = placeBox (m.slot, m.x, m.y);
        // The filter's box is 116 x 110, so with its corner at (100, 100) it would start at (-16,
        // -10). It is pushed back onto the canvas and its corner lands at (116, 110), while the
        // LFO's stays at (400, 300).
        EXPECT_EQ (box.getBounds().getBottomRight(),
                   juce::Point<int> (std::max (m.x, box.getWidth()), std::max (m.y, box.getHeight())))
            << m.slot;
    }
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
}

// Here the canvas removes the node and its box while the box's mouseDown is still running. After
// the delete call mouseDown must not touch the box's members again, as the object is gone.
TEST_F (ModuleBox, ADeleteThatTakesTheBoxAwayAtOnceEndsTheClick)
{
    placeBox (kOscillator1, 300, 300);
    auto& box = placeBox (kLfo1, 600, 300);
    // With this pointer set the canvas really deletes from the graph; in the menu test above it
    // only records the request, and the box lives on.
    canvas->deleteAtOnce = graph.get();
    menus->answers.push_back (ModuleComponent::deleteItem);
    box.mouseDown (mouseOn (box, { 50, 20 }, rightButton, { 50, 20 }));   // box is deleted inside
    // From here the box reference dangles, so the checks go through the canvas, the graph and the
    // windows. The oscillator's box must be the one left, and the LFO's window must have been
    // closed once.
    EXPECT_EQ (canvas->deleted, std::vector<int> ({ kLfo1 }));
    ASSERT_EQ (canvas->boxes.size(), 1u);
    EXPECT_EQ (canvas->boxes[0]->getSlot(), kOscillator1);
    EXPECT_EQ (graph->getNodeForId (kLfo1), nullptr);
    EXPECT_EQ (windows.closedForSlot, std::vector<int> ({ kLfo1 }));
}
