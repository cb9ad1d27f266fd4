// The graph editor's canvas and cables over a real processor: edits by
// synthesised mouse events reach the hub, the program and the engine.

#include "gui/panels/ConnectionWindow.h"
#include "gui/panels/ConnectorComponent.h"
#include "gui/panels/GraphDocumentComponent.h"
#include "gui/panels/GraphDocumentFile.h"
#include "gui/panels/GraphEditorPanel.h"
#include "gui/panels/ModulesListComponent.h"
#include "gui/panels/PluginEditorWindow.h"
#include "data/preset/KorvanePreset.h"
#include "data/program/QMXProgramPreset.h"
#include "library/QMXPresetFilterManager.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/testing/TestProject.h"
#include "modules/filters/VoiceFilter.h"
#include "plugin/QMXAudioProcessor.h"

#include "gui/support/GraphRig.h"

namespace graph_test
{

/** Menus answered by script; alerts kept. */
struct AlertsKept : test_support::ScriptedMenus
{
    // Alerts in the order they were raised. Tests that expect a fresh one clear the list first or
    // install a new object.
    std::vector<Alert> alerts;
    // Keeps a copy and returns at once, so the code under test carries on and the test can read
    // the alert after the call that raised it has ended.
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return 0;
    }
};

// Fixture with one canvas over the rig's graph and an emptied track 1. Tests act on the panel or
// send mouse events to its pins and cables, then compare three views of the result: the working
// graph, the program's own records and the canvas's components. The message log counts how often a
// change of the connections was announced.
class GraphCanvasTest : public GraphRig
{
protected:
    // The canvas is built on a program that is already empty. The log starts listening before the
    // first setProgramIndex, so tests take a count of their own before an edit instead of relying
    // on an absolute number.
    void SetUp() override
    {
        GraphRig::SetUp();
        // A fatal assertion in the base SetUp leaves that function only, so it has to be asked for
        // here before anything of the rig is used.
        ASSERT_FALSE (HasFatalFailure());
        emptyProgram (1);
        // The panel gets a bare pointer to this list, so the list is made first and must outlive
        // the panel; TearDown releases them the other way round.
        modulesList = std::make_unique<ModulesListComponent> (chunkManager);
        panel = std::make_unique<GraphEditorPanel> (gui, modulesList.get(), chunkManager, graph.get());
        gui->addGuiMessageListener (GraphEditorPanel::kConnectionsChangedMessage, &messages);
        // The canvas counts programs from 0 and the hub and chunk manager count tracks from 1, so
        // index 0 here is the same program as track 1 in program() and in the hub calls.
        panel->setProgramIndex (0);
    }

    void TearDown() override
    {
        // Open connection windows belong to this graph and go while it still exists. Then the log
        // stops listening, the panel goes before the list it points to, and the rig, which owns
        // graph and gui, comes last.
        ConnectionWindow::closeAll (*graph);
        gui->removeGuiMessageListener (GraphEditorPanel::kConnectionsChangedMessage, &messages);
        panel.reset();
        modulesList.reset();
        GraphRig::TearDown();
    }

    // Looked up at each call and handed out by reference, so tests see the live program that the
    // hub's edits reach, not a snapshot.
    QMXProgramPreset& program() { return *chunkManager->getTrackProgramPreset (1); }

    // The point is where the box's bottom right corner goes, not its top left: a module added at
    // (400, 300) has its box end there.
    void add (int slot, int x, int y) { panel->addModule (ModuleDescription::forSlot (slot), x, y); }

    // Finds a pin by slot and pin index. The checks are EXPECT because gtest's ASSERT macros
    // return without a value and cannot stand in a function that returns a reference. The caller
    // must therefore have added the module first and pass an index the box really has.
    PinComponent& pin (int slot, int index, bool input)
    {
        auto* box = panel->findModuleComponent (slot);
        EXPECT_NE (box, nullptr);
        auto* p = input ? box->getInputPin (index) : box->getOutputPin (index);
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // Takes the target's centre into the coordinates of the other component, whatever their places
    // in the component tree; with the canvas as the first argument it gives a drop point for the
    // drag helpers.
    static juce::Point<float> centreOn (juce::Component& from, juce::Component& target)
    {
        return from.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    }

    /** Presses the pin, drags to the target's centre (or a canvas point) and releases. */
    void dragPin (PinComponent& from, juce::Point<float> canvasPoint)
    {
        // Mouse events carry positions relative to the component that receives them. The pin keeps
        // the mouse for the whole gesture, so the canvas point is converted into the pin's
        // coordinates once, before the press.
        const auto start = from.getLocalBounds().getCentre().toFloat();
        const auto end = from.getLocalPoint (panel.get(), canvasPoint);
        from.mouseDown (mouseOn (from, start, leftButton, start));
        // One step half way comes before the drop point, so the loose cable is already following
        // the mouse when it reaches the target, as in a real drag.
        from.mouseDrag (mouseOn (from, (start + end) / 2.0f, leftButton, start));
        from.mouseDrag (mouseOn (from, end, leftButton, start));
        // The release carries no button, and the press position stays the same through all four
        // events, which is how the drag distance is measured.
        from.mouseUp (mouseOn (from, end, {}, start));
    }
    // Either pin may be an output or an input; the canvas sorts out the direction from where the
    // drag began.
    void connect (PinComponent& from, PinComponent& to) { dragPin (from, centreOn (*panel, to)); }

    /** Grabs the cable a fifth of the way from one end (its input end, or
        its output end) and drops that end at a canvas point. */
    void dragCableEnd (ConnectorComponent& cable, bool inputEnd, juce::Point<float> dropOnCanvas)
    {
        // The ends come in canvas coordinates, the event needs the cable's own. With ends at x 100
        // and 500 and the cable's left edge at 96, the input end is grabbed at 100 + 0.8 * 400 -
        // 96 = 324, well clear of the stretch near the pin where presses fall through.
        float x1, y1, x2, y2;
        cable.computeEndPoints (x1, y1, x2, y2);
        const float near = inputEnd ? 0.8f : 0.2f;
        const juce::Point<float> grab (x1 + near * (x2 - x1) - (float) cable.getX(),
                                       y1 + near * (y2 - y1) - (float) cable.getY());
        // The cable moves as its end follows the mouse: events are relative
        // to where it is at each one.
        const auto at = [&] (juce::Point<float> p) { return cable.getLocalPoint (panel.get(), p); };
        // The first drag of 20 pixels each way is what pulls the end loose; the next one carries
        // it to the drop point. The release may delete the cable, so a caller must not use its
        // reference afterwards and should ask the panel for the connector again.
        cable.mouseDown (mouseOn (cable, grab, leftButton, grab));
        cable.mouseDrag (mouseOn (cable, grab + juce::Point<float> (20, 20), leftButton, grab));
        cable.mouseDrag (mouseOn (cable, at (dropOnCanvas), leftButton, grab));
        cable.mouseUp (mouseOn (cable, at (dropOnCanvas), {}, grab));
    }

    // Runs the waiting messages first, then gives the count since the fixture was set up. Tests
    // compare two of its results to see how many announcements an edit caused. Some call it for
    // the flush alone, since the canvas follows an undo when the message arrives, not during the
    // undo call.
    int heard20()
    {
        test_support::flushMessageLoop();
        return static_cast<int> (messages.heard.size());
    }

    test_support::MessageLog messages;
    // Declared before the panel, so that even without TearDown's resets the members would be
    // destroyed with the panel first and the list it points to after it.
    std::unique_ptr<ModulesListComponent> modulesList;
    std::unique_ptr<GraphEditorPanel> panel;
};

TEST (ConnectKinds, FollowTheKindTable)
{
    struct Case
    {
        int output;
        std::vector<int> inputs;
    };
    const std::vector<Case> cases = {
        { 0, { 0, 3, 4, 5 } }, { 1, { 2, 3, 4 } }, { 2, { 3, 4, 5 } }, { 3, { 3, 4, 5 } }, { 4, { 1 } }, { 5, { 6 } },
        { 6, {} },
    };
    // Inputs run from -1 to 7, one beyond the known kinds 0 to 6 on each side, so an unknown input
    // kind must be refused for every output too. Output kind 4, for example, is accepted by input
    // kind 1 and refused by the eight others.
    for (const auto& c : cases)
        for (int input = -1; input <= 7; ++input)
        {
            const bool expected = std::find (c.inputs.begin(), c.inputs.end(), input) != c.inputs.end();
            EXPECT_EQ (canConnectKinds (c.output, input), expected) << c.output << " -> " << input;
        }
}

TEST_F (GraphCanvasTest, ALevelCableIsEightPixelsHighWithItsArrowPointingToTheDestination)
{
    // Both directions share the same bounds: from x 100 to 500 at y 200, a margin of 4 on each
    // side gives a left edge of 96, a top of 196, a width of 400 + 8 and a height of 0 + 8.
    // Direction may show in the arrow alone.
    for (const bool leftToRight : { true, false })
    {
        ConnectorComponent cable (graph.get());
        panel->addAndMakeVisible (cable);
        const float x1 = leftToRight ? 100.0f : 500.0f, x2 = leftToRight ? 500.0f : 100.0f;
        cable.setLooseSourcePoint (x1, 200.0f);
        cable.setLooseDestinationPoint (x2, 200.0f);
        EXPECT_EQ (cable.getBounds(), juce::Rectangle<int> (96, 196, 408, 8));
        // The arrow's tip lies 4 pixels past the middle towards the destination.
        const float mid = 300.0f - 96.0f, tip = leftToRight ? mid + 3.5f : mid - 3.5f,
                    tail = leftToRight ? mid - 3.5f : mid + 3.5f;
        // Path points are in the cable's coordinates, where the line runs at y 4 and its middle is
        // x 204. Drawn left to right, the tip is probed at 207.5 and the base at 200.5. At y -0.5,
        // which is 4.5 pixels above the line, the wide base still covers the point and the tip no
        // longer does.
        EXPECT_TRUE (cable.getLinePath().contains (tip, 4.0f)) << leftToRight;
        EXPECT_TRUE (cable.getLinePath().contains (tail, -0.5f)) << leftToRight;   // the wide base
        EXPECT_FALSE (cable.getLinePath().contains (tip, -0.5f)) << leftToRight;   // the narrow tip
        // The cable is a local of this loop pass, so it leaves the panel's children before its
        // scope ends.
        panel->removeChildComponent (&cable);
    }
}

TEST_F (GraphCanvasTest, PressesWithinSevenPixelsOfAnEndFallThroughToThePin)
{
    // The cable lies above the pins' plugs, so it has to let presses close to its ends through or
    // a pin with a cable could not be grabbed. With its left edge at 96, the first end is at local
    // x 4: x 10 is 6 pixels away and refused, x 13 is 9 away and taken.
    ConnectorComponent cable (graph.get());
    panel->addAndMakeVisible (cable);
    cable.setLooseSourcePoint (100.0f, 200.0f);
    cable.setLooseDestinationPoint (300.0f, 200.0f);
    const int y = 200 - cable.getY();
    EXPECT_FALSE (cable.hitTest (100 - cable.getX() + 6, y));
    EXPECT_FALSE (cable.hitTest (300 - cable.getX() - 6, y));
    EXPECT_TRUE (cable.hitTest (100 - cable.getX() + 9, y));
    EXPECT_TRUE (cable.hitTest (200 - cable.getX(), y));
    EXPECT_FALSE (cable.hitTest (200 - cable.getX(), 0));   // 4 pixels off the line
    panel->removeChildComponent (&cable);
}

TEST_F (GraphCanvasTest, AnEmptyProgramOffersEveryTypeOnceKeyboardFirst)
{
    EXPECT_EQ (panel->getNumModuleComponents(), 0);
    // Answers are queued before the click, because the menu takes its answer while it is being
    // shown. An answer of 0 is a menu closed without a choice, so this click looks at the items
    // and adds nothing.
    menus->answers.push_back (0);
    panel->mouseDown (mouseOn (*panel, { 400, 300 }, rightButton, { 400, 300 }));
    // One entry for the submenu and 14 for the types. Each item's id is the slot to be filled plus
    // kAddItemBase, which is how the choice finds its way back to a slot.
    ASSERT_EQ (menus->items.size(), 15u);   // the submenu and its items
    EXPECT_EQ (menus->items[0].text, "Add module");
    EXPECT_EQ (menus->items[1].text, "Keyboard");
    EXPECT_EQ (menus->items[1].id, kKeyboard + GraphEditorPanel::kAddItemBase);
    EXPECT_EQ (menus->items[2].text, "Oscillator");
    EXPECT_EQ (menus->items[2].id, kOscillator1 + GraphEditorPanel::kAddItemBase);

    // A left click shows nothing.
    const int shown = menus->menusShown;
    // The counter is compared rather than the items, since those of the last menu stay in the
    // script after it closes.
    panel->mouseDown (mouseOn (*panel, { 400, 300 }, leftButton, { 400, 300 }));
    EXPECT_EQ (menus->menusShown, shown);
}

TEST_F (GraphCanvasTest, AddingTakesTheLowestFreeSlotOfTheTypeAtTheClickPoint)
{
    // Gives the id behind a label in the last menu shown, or -1 when the label was not offered.
    const auto offered = [this] (const juce::String& text) {
        const auto it = std::find_if (menus->items.begin(), menus->items.end(),
                                      [&text] (const auto& item) { return item.text == text; });
        return it != menus->items.end() ? it->id : -1;
    };
    // On the second pass oscillator 1 is taken, so the one "Oscillator" entry must now carry the
    // id of oscillator 2. The scripted answer is that same id, and the choice adds the module.
    for (const int slot : { kOscillator1, kOscillator2 })
    {
        menus->answers.push_back (slot + GraphEditorPanel::kAddItemBase);
        panel->mouseDown (mouseOn (*panel, { 400, 300 }, rightButton, { 400, 300 }));
        EXPECT_EQ (offered ("Oscillator"), slot + GraphEditorPanel::kAddItemBase);
    }
    ASSERT_NE (panel->findModuleComponent (kOscillator1), nullptr);
    ASSERT_NE (panel->findModuleComponent (kOscillator2), nullptr);
    // The click point becomes the bottom right corner of the box, and the program stores that same
    // corner, not the top left one.
    EXPECT_EQ (panel->findModuleComponent (kOscillator1)->getBounds().getBottomRight(), juce::Point<int> (400, 300));
    int x = 0, y = 0;
    program().getModulePosition (kOscillator1, x, y);
    EXPECT_EQ (juce::Point<int> (x, y), juce::Point<int> (400, 300));

    // Deleting oscillator 1 brings its slot back first in the menu.
    panel->deleteModule (kOscillator1);
    EXPECT_EQ (panel->findModuleComponent (kOscillator1), nullptr);   // gone at once
    menus->answers.push_back (0);
    panel->mouseDown (mouseOn (*panel, { 10, 10 }, rightButton, { 10, 10 }));
    EXPECT_EQ (offered ("Oscillator"), kOscillator1 + GraphEditorPanel::kAddItemBase);
    int length = 0;
    const int16_t* record = program().getRecord (kOscillator1, length);
    ASSERT_NE (record, nullptr);
    EXPECT_LT (record[3], 0);   // the program has no module there
}

TEST_F (GraphCanvasTest, NineteenNodesHideTheMenuAndTwentyRefuseAnAdd)
{
    // Placed directly, without the menu. The two limits are one apart: with 19 nodes the click
    // offers no items any more, yet a twentieth module can still be placed from code, and what is
    // refused is the twenty-first.
    for (int i = 0; i < 19; ++i)
        panel->placeModule (ModuleDescription::forSlot (i), 200, 200);
    menus->answers.push_back (0);
    panel->mouseDown (mouseOn (*panel, { 10, 10 }, rightButton, { 10, 10 }));
    EXPECT_TRUE (menus->items.empty());
    panel->placeModule (ModuleDescription::forSlot (19), 200, 200);
    add (kLfo1, 300, 300);
    EXPECT_EQ (graph->getNumNodes(), 20);
    int length = 0;
    // The refused module must be missing from the program as well as from the graph; a negative
    // word 3 marks a slot without a module.
    EXPECT_LT (program().getRecord (kLfo1, length)[3], 0);
}

TEST_F (GraphCanvasTest, AModuleTheProgramRefusesGetsNoBox)
{
    // The program already holds its 20 modules, the canvas shows none.
    for (int slot = 0; slot < 20; ++slot)
        ASSERT_TRUE (hub->addModule (1, slot, 0, -1, -1)) << slot;
    // The canvas and its graph are empty, so their own count would let the module in. The refusal
    // comes from the program, and the add must then leave no node and no box behind and keep the
    // slot in the list.
    add (kLfo1, 300, 300);
    EXPECT_EQ (graph->getNumNodes(), 0);
    EXPECT_EQ (panel->getNumModuleComponents(), 0);
    EXPECT_GE (modulesList->indexOfSlot (kLfo1), 0);   // still offered
}

// The default corner (100, 100) is nearer the canvas's edge than a box is
// large: the box goes as near it as the canvas allows, its top-left at
// (0, 0), and the program stores that corner.
TEST_F (GraphCanvasTest, AReloadPlacesConnectedModulesWithoutPlaceAtTheDefaultCornerAndStoresThem)
{
    // Writes to the program behind the canvas's back, so nothing shows until the reload below.
    // Both calls give 0, which makes it the sign of success here, not an index.
    ASSERT_EQ (program().addModule (kLfo1, 0, 400, 300), 0);
    ASSERT_EQ (program().addModule (kFilter1, 0, -1, -1), 0);
    // The filter now has a cable but no stored place, the case the reload has to repair.
    program().removeModulePosition (kFilter1);
    ASSERT_GE (program().addConnection (kLfo1, 0, kFilter1, 1, 16256, 0, 0, 0), 0);
    panel->setProgramIndex (0);
    auto* filter = panel->findModuleComponent (kFilter1);
    ASSERT_NE (filter, nullptr);
    // These sizes are what make the test meaningful: a box larger than 100 each way cannot end at
    // (100, 100) without leaving the canvas, so it has to be moved.
    ASSERT_GT (filter->getWidth(), 100);
    ASSERT_GT (filter->getHeight(), 100);
    EXPECT_EQ (filter->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (panel->findModuleComponent (kLfo1)->getBounds().getBottomRight(), juce::Point<int> (400, 300));
    int x = -1, y = -1;
    program().getModulePosition (kFilter1, x, y);
    // What gets stored is the corner after the move, so the next load finds the box where the user
    // saw it instead of working it out again.
    EXPECT_EQ (juce::Point<int> (x, y), filter->getBounds().getBottomRight());
    ASSERT_EQ (panel->getNumConnectors(), 1);
    auto* cable = panel->getConnector (0);
    EXPECT_EQ (cable->getSourceSlot(), kLfo1);
    EXPECT_EQ (cable->getDestinationSlot(), kFilter1);
    EXPECT_TRUE (cable->getDescription().startsWith ("Lfo 1 ")) << cable->getDescription();
    EXPECT_TRUE (cable->getDescription().contains (" to ")) << cable->getDescription();
}

TEST_F (GraphCanvasTest, DraggingFromAnOutputToAnAllowedInputConnectsThroughTheHub)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    // The baseline is taken after the modules are in, so the single message expected below belongs
    // to the cable alone.
    const int before = heard20();
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
    EXPECT_EQ (panel->getNumConnectors(), 1);
    // A finished drag hands its loose cable over: the canvas keeps one connector and no dragged
    // cable.
    EXPECT_EQ (panel->getDraggedCable(), nullptr);
    EXPECT_EQ (heard20(), before + 1);
    auto* cable = panel->getConnector (0);
    // The cable's ends are the two pins' plugs.
    float x1, y1, x2, y2, px, py;
    cable->computeEndPoints (x1, y1, x2, y2);
    panel->findModuleComponent (kLfo1)->getPinPosition (0, false, px, py);
    EXPECT_EQ (juce::Point<float> (x1, y1), juce::Point<float> (px, py));

    // From the input end backwards works as well.
    add (kOscillator1, 300, 600);
    // The drag starts at the input, but the connection is still stored with the oscillator's
    // output as its source.
    connect (pin (kFilter1, 0, true), pin (kOscillator1, 0, false));
    EXPECT_NE (graph->getConnectionBetween (kOscillator1, 0, kFilter1, 0), nullptr);
}

TEST_F (GraphCanvasTest, RefusedDropsAddNothing)
{
    add (kOscillator1, 300, 300);
    add (kLfo1, 300, 600);
    add (kEnvelope1, 700, 300);
    add (kFilter1, 700, 600);
    auto& envelope = *panel->findModuleComponent (kEnvelope1);
    auto& oscillator = *panel->findModuleComponent (kOscillator1);
    // Makes sure the first drop below is refused for its kinds; if the table ever allowed this
    // pair, the test would say so here instead of failing further down.
    ASSERT_FALSE (canConnectKinds (oscillator.getOutputPinKind (0), envelope.getInputPinKind (0)));
    const int before = graph->getNumConnections();
    connect (pin (kOscillator1, 0, false), pin (kEnvelope1, 0, true));   // wrong kind
    connect (pin (kOscillator1, 0, false), pin (kLfo1, 0, false));       // an output
    dragPin (pin (kOscillator1, 0, false), { 1000, 1000 });              // nowhere
    // A refused drop must leave nothing in any of the three places: no connection in the graph, no
    // connector on the canvas and no loose cable still held by the mouse.
    EXPECT_EQ (graph->getNumConnections(), before);
    EXPECT_EQ (panel->getNumConnectors(), 0);
    EXPECT_EQ (panel->getDraggedCable(), nullptr);

    // The same connection twice is refused the second time.
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    EXPECT_EQ (graph->getNumConnections(), before + 1);
    EXPECT_FALSE (panel->canConnectPins (kLfo1, 0, kFilter1, 1));
}

// The analog and physical-model defaults store the Keyboard's corner at
// (60, 260), left of its 116-pixel box's width: the box stands whole on the
// canvas at its left edge, at the stored height, like every other box.
TEST_F (GraphCanvasTest, TheDefaultProgramsKeyboardStandsWholeOnTheCanvas)
{
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE (kind);
        // Resets the program without telling the canvas, so the stored corner can be read before
        // setProgramIndex lays out the boxes. With a box 116 wide, a right edge at 60 would put
        // the left edge at -56; it is held at 0, while the height needs no such correction.
        program().resetToInstrumentKind (kind);
        int x = -1, y = -1;
        program().getModulePosition (kKeyboard, x, y);
        ASSERT_EQ (juce::Point<int> (x, y), juce::Point<int> (60, 260));
        panel->setProgramIndex (0);
        auto* keyboard = panel->findModuleComponent (kKeyboard);
        ASSERT_NE (keyboard, nullptr);
        EXPECT_EQ (keyboard->getBounds(), juce::Rectangle<int> (0, 260 - keyboard->getHeight(), keyboard->getWidth(),
                                                                keyboard->getHeight()));
        // Without a second box the loop below would repeat the check just made.
        ASSERT_GT (panel->getNumModuleComponents(), 1);
        for (auto* child : panel->getChildren())
        {
            // The canvas's children are not all boxes, cables are among them, so the cast picks
            // out the modules.
            if (auto* box = dynamic_cast<ModuleComponent*> (child))
            {
                EXPECT_TRUE (panel->getLocalBounds().contains (box->getBounds())) << box->getName();
            }
        }
    }
}

TEST_F (GraphCanvasTest, TheKeyboardsThirdPinIsCheckedForDuplicatesAsPort5)
{
    add (kKeyboard, 300, 300);
    add (kEnvelope1, 700, 300);
    auto& keyboard = *panel->findModuleComponent (kKeyboard);
    auto& envelope = *panel->findModuleComponent (kEnvelope1);
    // Searches for an input that takes the kind of the keyboard's output pin 2, so the test does
    // not depend on the order of the envelope's pins.
    int input = -1;
    for (int i = 0; i < envelope.getNumInputPins() && input < 0; ++i)
        if (canConnectKinds (keyboard.getOutputPinKind (2), envelope.getInputPinKind (i)))
            input = i;
    ASSERT_GE (input, 0);
    connect (pin (kKeyboard, 2, false), pin (kEnvelope1, input, true));
    // The connection is kept under port 5 although the pin's index is 2. The check on the next
    // line is asked with the pin index and must translate it the same way; comparing 2 with the
    // stored 5 would miss the duplicate.
    EXPECT_NE (graph->getConnectionBetween (kKeyboard, 5, kEnvelope1, input), nullptr);
    EXPECT_FALSE (panel->canConnectPins (kKeyboard, 2, kEnvelope1, input));
}

TEST_F (GraphCanvasTest, DraggingACableAwayRemovesItAndDroppingOnAnotherInputMovesIt)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    add (kOscillator1, 700, 700);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    ASSERT_EQ (panel->getNumConnectors(), 1);
    auto* cable = panel->getConnector (0);
    // The first oscillator input the canvas itself accepts for the LFO. The search stops at the
    // first hit because the condition also asks for a target still below 0.
    int target = -1;
    auto& osc = *panel->findModuleComponent (kOscillator1);
    for (int i = 0; i < osc.getNumInputPins() && target < 0; ++i)
        if (panel->canConnectPins (kLfo1, 0, kOscillator1, i))
            target = i;
    ASSERT_GE (target, 0);
    const int before = heard20();

    // Grab it near the destination end (beyond the dead zone) and drop it on
    // the oscillator's input.
    float x1, y1, x2, y2;
    cable->computeEndPoints (x1, y1, x2, y2);
    const juce::Point<float> grab ((x1 + 4 * x2) / 5 - cable->getX(), (y1 + 4 * y2) / 5 - cable->getY());
    // The cable moves as its end follows the mouse: events are relative to
    // where it is at each one.
    const auto dropOnCanvas = centreOn (*panel, pin (kOscillator1, target, true));
    const auto at = [&] (juce::Point<float> p) { return cable->getLocalPoint (panel.get(), p); };
    // The drop deletes this connector and the canvas makes a new one for the new connection. The
    // safe pointer turns null at that moment, so the test can see it without touching the dead
    // component.
    juce::Component::SafePointer<ConnectorComponent> watch (cable);
    cable->mouseDown (mouseOn (*cable, grab, leftButton, grab));
    cable->mouseDrag (mouseOn (*cable, grab + juce::Point<float> (20, 20), leftButton, grab));
    // The connection is already gone when the end comes loose, not first at the drop. The same
    // connector has become the dragged cable, with -1 standing for its missing destination.
    EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
    EXPECT_EQ (panel->getDraggedCable(), cable);
    EXPECT_EQ (cable->getDestinationSlot(), -1);
    cable->mouseDrag (mouseOn (*cable, at (dropOnCanvas), leftButton, grab));
    cable->mouseUp (mouseOn (*cable, at (dropOnCanvas), {}, grab));
    EXPECT_EQ (watch.getComponent(), nullptr);
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kOscillator1, target), nullptr);
    // Two messages for a move: one when the old connection is taken out, one when the new one is
    // made.
    EXPECT_EQ (heard20(), before + 2);
    ASSERT_EQ (panel->getNumConnectors(), 1);

    // Dropped on empty canvas, the connection stays removed.
    cable = panel->getConnector (0);
    cable->computeEndPoints (x1, y1, x2, y2);
    // A fifth of the way from the source this time. With ends at x 300 and 700 that is canvas x
    // 380, nearer to the source, so the source end must be the one that comes loose.
    const juce::Point<float> grab2 ((4 * x1 + x2) / 5 - cable->getX(), (4 * y1 + y2) / 5 - cable->getY());
    const juce::Point<float> away (1200, 1100);
    cable->mouseDown (mouseOn (*cable, grab2, leftButton, grab2));
    cable->mouseDrag (mouseOn (*cable, grab2 + juce::Point<float> (20, 0), leftButton, grab2));
    EXPECT_EQ (cable->getSourceSlot(), -1);   // the nearer end came loose
    cable->mouseDrag (mouseOn (*cable, at (away), leftButton, grab2));
    cable->mouseUp (mouseOn (*cable, at (away), {}, grab2));
    // Nothing was under the drop, so the removal made at the start of the drag stands and no
    // connector is left.
    EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kOscillator1, target), nullptr);
    EXPECT_EQ (panel->getNumConnectors(), 0);
}

TEST_F (GraphCanvasTest, AOnePixelDragNeitherRemovesNorMovesACable)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    auto* cable = panel->getConnector (0);
    const juce::Point<float> mid (cable->getWidth() / 2.0f, cable->getHeight() / 2.0f);
    cable->mouseDown (mouseOn (*cable, mid, leftButton, mid));
    // Built by hand to set what a real, barely moved mouse reports: a position one pixel from the
    // press, and false as the last argument, which says the mouse has not been dragged. The same
    // event serves as drag and release.
    auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), mid + juce::Point<float> (1, 0),
                               leftButton, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, cable, cable, juce::Time::getCurrentTime(), mid,
                               juce::Time::getCurrentTime(), 1, false);
    cable->mouseDrag (e);
    cable->mouseUp (e);
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
    EXPECT_EQ (panel->getNumConnectors(), 1);
}

TEST_F (GraphCanvasTest, DeletingAndDisconnectingRemoveTheModulesCablesAtOnce)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    add (kOscillator1, 300, 600);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    connect (pin (kOscillator1, 0, false), pin (kFilter1, 0, true));
    ASSERT_EQ (panel->getNumConnectors(), 2);
    // Takes off the LFO's cable and leaves its box; the filter's other cable stays, so the count
    // falls from 2 to 1. Deleting the filter then takes that cable with it.
    panel->disconnectModule (kLfo1);
    EXPECT_EQ (panel->getNumConnectors(), 1);
    EXPECT_NE (panel->findModuleComponent (kLfo1), nullptr);
    panel->deleteModule (kFilter1);
    EXPECT_EQ (panel->getNumConnectors(), 0);
    EXPECT_EQ (panel->findModuleComponent (kFilter1), nullptr);
    // The counts are read without running the message loop: canvas and graph must be right as soon
    // as the call returns.
    EXPECT_EQ (graph->getNumConnections(), 0);
    // A deleted module's slot goes back to the list, so the type can be offered again.
    EXPECT_GE (modulesList->indexOfSlot (kFilter1), 0);
}

/** The cable between the ends in track 1's program, or null. */
const Connection* programCable (QMXProgramPreset& p, int sourceSlot, int sourceOutput, int destinationSlot,
                                int destinationInput)
{
    // Looks the connection up by the key made from its two ends, so it tells what the program
    // holds, whatever the canvas shows. Tests ask again after each step instead of keeping the
    // pointer across an edit.
    return p.getConnectionManager().findConnectionByKey (
        connectionKeyOf (sourceSlot, sourceOutput, 0, destinationSlot, destinationInput));
}

// A cable drawn, and the same cable moved to another input, are two steps:
// undo takes the move back (the cable returns to its first input with the
// amount and polarity it had) and then the drawing; redo brings both back,
// the amount too. The canvas follows each step on its GUI message 20.
TEST_F (GraphCanvasTest, EachCableGestureIsOneUndoStepAndTheCanvasFollows)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    add (kOscillator1, 700, 700);
    // Empties the history so that the steps counted below are the cable gestures alone.
    processor->getUndoManager().clearUndoHistory();
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    const Connection* drawn = programCable (program(), kLfo1, 0, kFilter1, 1);
    ASSERT_NE (drawn, nullptr);
    const int key = static_cast<int> (connectionKey (*drawn));
    // Amount and polarity are changed between the two gestures and add no step of their own: two
    // undos below use up the whole history. They must nevertheless survive the move and its undo.
    ASSERT_TRUE (hub->setConnectionAmount (1, key, 12345));
    ASSERT_TRUE (hub->setConnectionPolarity (1, key, 1));
    int target = -1;
    for (int i = 0; i < panel->findModuleComponent (kOscillator1)->getNumInputPins() && target < 0; ++i)
        if (panel->canConnectPins (kLfo1, 0, kOscillator1, i))
            target = i;
    ASSERT_GE (target, 0);

    // The move: its input end dropped on the oscillator's input.
    dragCableEnd (*panel->getConnector (0), true, centreOn (*panel, pin (kOscillator1, target, true)));
    ASSERT_NE (programCable (program(), kLfo1, 0, kOscillator1, target), nullptr);
    ASSERT_EQ (programCable (program(), kLfo1, 0, kFilter1, 1), nullptr);
    // Counted after the move, so each undo below accounts for exactly one message of its own.
    const int heard = heard20();

    ASSERT_TRUE (processor->undo());
    const Connection* back = programCable (program(), kLfo1, 0, kFilter1, 1);
    ASSERT_NE (back, nullptr) << "the move is one step";
    EXPECT_EQ (connectionAmount (*back), 12345);
    EXPECT_EQ (connectionMode (*back), 1);
    EXPECT_EQ (programCable (program(), kLfo1, 0, kOscillator1, target), nullptr);
    // This also runs the message loop. The canvas rebuilds its cables from that message, so the
    // connector checks have to come after it.
    EXPECT_EQ (heard20(), heard + 1);
    ASSERT_EQ (panel->getNumConnectors(), 1) << "the canvas follows";
    auto* restored = panel->getConnector (0);
    EXPECT_EQ (restored->getDestinationSlot(), kFilter1);
    // Opened now so that the next undo, which takes this cable out of the program, has a window to
    // close.
    ASSERT_NE (ConnectionWindow::openForConnector (gui, *restored, graph.get()), nullptr);

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (program().getConnectionCount(), 0);
    EXPECT_EQ (heard20(), heard + 2);
    EXPECT_EQ (panel->getNumConnectors(), 0);
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 0) << "the window of a cable the undo took out closes";
    EXPECT_FALSE (processor->undo()) << "module additions are no steps";

    ASSERT_TRUE (processor->redo());
    back = programCable (program(), kLfo1, 0, kFilter1, 1);
    ASSERT_NE (back, nullptr);
    // The amount was set after the cable was drawn, so redoing the drawing as first made would not
    // have it. The undo has to note the cable's state at the moment it takes it out, and the redo
    // puts that back.
    EXPECT_EQ (connectionAmount (*back), 12345) << "the cable as it was taken out";
    ASSERT_TRUE (processor->redo());
    EXPECT_NE (programCable (program(), kLfo1, 0, kOscillator1, target), nullptr);
    EXPECT_EQ (programCable (program(), kLfo1, 0, kFilter1, 1), nullptr);
    EXPECT_EQ (program().getConnectionCount(), 1);
    // Called for the flush alone; the connectors read below follow the redo when its message
    // arrives.
    heard20();
    ASSERT_EQ (panel->getNumConnectors(), 1);
    EXPECT_EQ (panel->getConnector (0)->getDestinationSlot(), kOscillator1);
}

// A user takes a cable back with the editor's undo keys, in the editor window
// and in the graph editor's own window; other shortcuts stay the host's.
TEST_F (GraphCanvasTest, TheUndoKeysTakeACableBackAndBringItAgainInEitherWindow)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    processor->getUndoManager().clearUndoHistory();
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    // Asks the program, not the canvas, so the answer is right straight after a key without
    // running the message loop.
    const auto cabled = [this] { return programCable (program(), kLfo1, 0, kFilter1, 1) != nullptr; };
    ASSERT_TRUE (cabled());

    using juce::KeyPress;
    using juce::ModifierKeys;
    // JUCE's commandModifier is the Command key on a Mac and Ctrl elsewhere, so one set of key
    // presses serves all platforms.
    const KeyPress undo ('z', ModifierKeys::commandModifier, 0);
    const KeyPress redo ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier, 0);
    const KeyPress redoToo ('y', ModifierKeys::commandModifier, 0);
    auto* editorKeys = dynamic_cast<juce::KeyListener*> (editor.get());
    ASSERT_NE (editorKeys, nullptr);
    // The two windows take turns below: undo here, redo in the editor, undo in the editor, redo
    // here. That works because both step through the processor's one history.
    PluginEditorWindow window (gui, chunkManager, hub);

    EXPECT_TRUE (window.keyPressed (undo));
    EXPECT_FALSE (cabled()) << "undone in the graph editor's window";
    EXPECT_TRUE (editorKeys->keyPressed (redo, editor.get()));
    EXPECT_TRUE (cabled()) << "redone in the editor";
    EXPECT_TRUE (editorKeys->keyPressed (undo, editor.get()));
    EXPECT_FALSE (cabled());
    EXPECT_TRUE (window.keyPressed (redoToo));
    EXPECT_TRUE (cabled());
    heard20();
    EXPECT_EQ (panel->getNumConnectors(), 1) << "the canvas follows the keys' steps";

    EXPECT_FALSE (editorKeys->keyPressed (KeyPress ('s', ModifierKeys::commandModifier, 0), editor.get()))
        << "a shortcut of the host's goes on to the host";
    EXPECT_TRUE (cabled());
}

// "Disconnect" takes all of a module's cables off in one step. A step that
// cannot come back whole changes nothing: once the filter is deleted (no
// step), undoing a move of a cable off it would take the moved cable out
// and fail to put the old one back; the moved cable stays, and the history
// ends there.
TEST_F (GraphCanvasTest, ADisconnectIsOneStepAndAStepThatCannotComeBackWholeChangesNothing)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    add (kOscillator1, 300, 600);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    connect (pin (kOscillator1, 0, false), pin (kFilter1, 0, true));
    // Cleared after the cables are drawn, so the disconnect is the one step there is and a single
    // undo must bring both cables back.
    processor->getUndoManager().clearUndoHistory();
    panel->disconnectModule (kFilter1);
    ASSERT_EQ (program().getConnectionCount(), 0);
    ASSERT_TRUE (processor->undo());
    EXPECT_NE (programCable (program(), kLfo1, 0, kFilter1, 1), nullptr);
    EXPECT_NE (programCable (program(), kOscillator1, 0, kFilter1, 0), nullptr);
    heard20();
    EXPECT_EQ (panel->getNumConnectors(), 2);

    // The LFO's cable moved from the filter to the oscillator's first input.
    panel->removeConnectionBetween (kOscillator1, 0, kFilter1, 0);
    heard20();
    ASSERT_EQ (panel->getNumConnectors(), 1);
    ASSERT_TRUE (panel->canConnectPins (kLfo1, 0, kOscillator1, 0));
    dragCableEnd (*panel->getConnector (0), true, centreOn (*panel, pin (kOscillator1, 0, true)));
    ASSERT_NE (programCable (program(), kLfo1, 0, kOscillator1, 0), nullptr);
    // The cable moved away from the filter before this, so the deletion does not touch it. What it
    // takes away is the place the next undo would have to return the cable to.
    panel->deleteModule (kFilter1);
    processor->undo();
    EXPECT_NE (programCable (program(), kLfo1, 0, kOscillator1, 0), nullptr) << "the moved cable stays";
    EXPECT_EQ (program().getConnectionCount(), 1);
    EXPECT_FALSE (processor->undo()) << "the history ended there";
    heard20();
    EXPECT_EQ (panel->getNumConnectors(), 1);
}

TEST_F (GraphCanvasTest, ModulationCablesOpenOneWindowThatSendsItsEditsOthersAreNotEditable)
{
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    add (kOscillator1, 300, 600);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    connect (pin (kOscillator1, 0, false), pin (kFilter1, 0, true));
    ConnectorComponent* modulation = nullptr;
    ConnectorComponent* audio = nullptr;
    // The conditional picks which of the two pointers is assigned, so each connector is sorted by
    // its source in one line. The order of connectors on the canvas does not matter.
    for (int i = 0; i < panel->getNumConnectors(); ++i)
        (panel->getConnector (i)->getSourceSlot() == kLfo1 ? modulation : audio) = panel->getConnector (i);
    ASSERT_TRUE (modulation != nullptr && audio != nullptr);

    const auto mid = [] (ConnectorComponent& c) { return juce::Point<float> (c.getWidth() / 2.0f, c.getHeight() / 2.0f); };
    // The old script is destroyed before the new one is constructed; a single reset with a new
    // object would have the two alive together. The bare pointer is for reading, the ownership
    // goes to menus.
    menus.reset();
    auto* alerts = new AlertsKept();
    menus.reset (alerts);
    audio->mouseDoubleClick (mouseOn (*audio, mid (*audio), leftButton, mid (*audio), 2));
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 0);
    ASSERT_EQ (alerts->alerts.size(), 1u);
    EXPECT_EQ (alerts->alerts[0].iconType, 3) << "the information icon";
    EXPECT_EQ (alerts->alerts[0].title, "Not editable");
    EXPECT_EQ (alerts->alerts[0].message, "Connections of this type are not editable");

    modulation->mouseDoubleClick (mouseOn (*modulation, mid (*modulation), leftButton, mid (*modulation), 2));
    // The second double click must find the window already open for this key and not add another.
    modulation->mouseDoubleClick (mouseOn (*modulation, mid (*modulation), leftButton, mid (*modulation), 2));
    ASSERT_EQ (ConnectionWindow::getNumOpen(), 1);
    // Taken now as a number, because the reload further down deletes the connector this pointer
    // leads to while the window stays registered under the key.
    const int key = modulation->getConnectionKey();
    ASSERT_NE (ConnectionWindow::findOpen (*graph, key), nullptr);
    auto* panelOfWindow = ConnectionWindow::findOpen (*graph, key)->getPanel();
    ASSERT_NE (panelOfWindow, nullptr);
    // The synchronous notification calls the listeners before setValue returns, so the hub can be
    // read on the next line. Half way down gives -0.5 * 16256 = -8128.
    panelOfWindow->getAmountSlider().setValue (-0.5, juce::sendNotificationSync);
    EXPECT_EQ (hub->getConnectionAmount (1, key), static_cast<int16_t> (-0.5 * 16256));
    // Combo box ids start at 1, since JUCE uses 0 for no selection; the second entry therefore
    // stands for polarity 1.
    panelOfWindow->getPolarityBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (hub->getConnectionPolarity (1, key), 1);

    // A reload deletes the cable; the window keeps no pointer to it, and the
    // removal of its connection closes it.
    panel->setProgramIndex (0);
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 1);
    panel->removeConnectionBetween (kLfo1, 0, kFilter1, 1);
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 0);
}

TEST_F (GraphCanvasTest, EachDocumentOpensAndClosesOnlyItsOwnConnectionWindows)
{
    // Two editors on the same program: the same cable, the same key.
    add (kLfo1, 300, 300);
    add (kFilter1, 700, 300);
    connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    ASSERT_EQ (graph->getNumConnections(), 1);
    // The key is made from the connection's ends, so it is the same number in both documents; the
    // graph has to be part of the lookup to tell their windows apart.
    const int key = static_cast<int> (connectionKey (*graph->getConnection (0)));

    auto docA = std::make_unique<GraphDocumentComponent> (gui, chunkManager, hub);
    auto docB = std::make_unique<GraphDocumentComponent> (gui, chunkManager, hub);
    // Reloads the document's canvas, double clicks its first cable and returns the window found
    // for that graph and key, or null if there is no cable. Each call makes a new connector, so
    // finding the same window again shows that it is tied to the key and not to the component.
    const auto openOn = [] (GraphDocumentComponent& doc) -> ConnectionWindow*
    {
        doc.setProgramIndex (0);
        auto* cable = doc.getCanvas()->getConnector (0);
        if (cable == nullptr)
            return nullptr;
        const juce::Point<float> mid (cable->getWidth() / 2.0f, cable->getHeight() / 2.0f);
        cable->mouseDoubleClick (mouseOn (*cable, mid, leftButton, mid, 2));
        return ConnectionWindow::findOpen (doc.getGraph(), cable->getConnectionKey());
    };
    auto* windowA = openOn (*docA);
    auto* windowB = openOn (*docB);
    ASSERT_NE (windowA, nullptr);
    ASSERT_NE (windowB, nullptr);
    EXPECT_NE (windowA, windowB) << "each graph has its own window of the key";
    EXPECT_EQ (openOn (*docA), windowA) << "a second open of the cable gives this graph's window";
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 2);

    // Removing the connection on one canvas closes that canvas's window only.
    docA->getCanvas()->removeConnectionBetween (kLfo1, 0, kFilter1, 1);
    EXPECT_EQ (ConnectionWindow::findOpen (docA->getGraph(), key), nullptr);
    EXPECT_EQ (ConnectionWindow::findOpen (docB->getGraph(), key), windowB);
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 1);

    // Closing a document closes its windows only.
    hub->addConnection (1, kLfo1, 0, kFilter1, 1);
    ASSERT_NE (openOn (*docA), nullptr);
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 2);
    docA.reset();
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 1);
    EXPECT_EQ (ConnectionWindow::findOpen (docB->getGraph(), key), windowB);
    docB.reset();
    EXPECT_EQ (ConnectionWindow::getNumOpen(), 0);
}

//==============================================================================
/** The canvas as the editor window makes it: with the preset manager and the
    project view, and the owner of the graph's file operations. */
class GraphCanvasFiles : public GraphCanvasTest
{
protected:
    // Rebuilds the canvas after the base has made one, now that the project manager is at hand.
    // The old panel goes before its list is replaced, because it holds a bare pointer to that
    // list. Owner and program follow, and last a script that keeps alerts.
    void SetUp() override
    {
        GraphCanvasTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        projects = processor->getProjectFilterManager();
        ASSERT_NE (projects, nullptr);
        panel.reset();
        modulesList = std::make_unique<ModulesListComponent> (chunkManager);
        panel = std::make_unique<GraphEditorPanel> (gui, modulesList.get(), chunkManager, graph.get());
        graph->setOwner (panel.get());
        panel->setProgramIndex (0);
        menus.reset();
        alerts = new AlertsKept();
        menus.reset (alerts);
    }

    void TearDown() override
    {
        // Must run while the alert log still exists and the owner is still set. The owner is then
        // cleared before the base destroys the panel, so the graph is not left pointing to it.
        test_support::flushMessageLoop();   // an alert posted by a load lands in the log
        graph->setOwner (nullptr);
        GraphCanvasTest::TearDown();
    }

    /** An LFO modulating the filter's cutoff, the oscillator apart. */
    void buildPatch()
    {
        // Leaves two boxes and one cable, with no oscillator among them.
        add (kLfo1, 300, 300);
        add (kFilter1, 700, 300);
        connect (pin (kLfo1, 0, false), pin (kFilter1, 1, true));
    }

    // Neither pointer owns anything: the processor keeps the manager and menus keeps the alert
    // log.
    QMXPresetFilterManager* projects = nullptr;
    AlertsKept* alerts = nullptr;
};

TEST_F (GraphCanvasFiles, ASavedDocumentLoadsBackItsModulesPlacesAndCables)
{
    buildPatch();
    ASSERT_EQ (panel->getNumConnectors(), 1);
    auto* project = projects->getCurrentPreset();
    ASSERT_NE (project, nullptr);
    // Remembered to show that saving writes a copy: the current project must still name this file
    // afterwards, while loading, further down, does switch it to the document.
    const auto projectFile = project->getFile();
    const auto file = temp.root().getChildFile ("patch.qmx");

    ASSERT_TRUE (graph->saveDocument (file).wasOk());
    EXPECT_TRUE (GraphDocumentFile::check (file, *chunkManager).wasOk()) << "a whole project in the preset layout";
    EXPECT_EQ (projects->getCurrentPreset()->getFile(), projectFile) << "the current project keeps its own file";

    // Changed after the save: the filter and the cable go, an oscillator comes.
    panel->deleteModule (kFilter1);
    add (kOscillator1, 400, 700);
    ASSERT_EQ (panel->getNumConnectors(), 0);

    ASSERT_TRUE (graph->loadDocument (file).wasOk());
    // Lets the load's posted messages arrive, so that canvas and alert log are read in their final
    // state.
    test_support::flushMessageLoop();
    ASSERT_NE (panel->findModuleComponent (kLfo1), nullptr);
    ASSERT_NE (panel->findModuleComponent (kFilter1), nullptr);
    EXPECT_EQ (panel->findModuleComponent (kOscillator1), nullptr);
    EXPECT_EQ (panel->getNumModuleComponents(), 2);
    // Right and bottom are compared because the stored point is the box's bottom right corner; the
    // module was added at (700, 300).
    EXPECT_EQ (panel->findModuleComponent (kFilter1)->getRight(), 700);
    EXPECT_EQ (panel->findModuleComponent (kFilter1)->getBottom(), 300);
    ASSERT_EQ (panel->getNumConnectors(), 1);
    EXPECT_EQ (panel->getConnector (0)->getSourceSlot(), kLfo1);
    EXPECT_EQ (panel->getConnector (0)->getDestinationSlot(), kFilter1);
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr) << "the working copy holds it again";
    // Two answers mean that there is no module: no record at all, or a record whose word 3 is
    // negative.
    const int16_t* oscillator = program().getRecordWordPointer (kOscillator1, 3);
    EXPECT_TRUE (oscillator == nullptr || *oscillator < 0) << "the oscillator added after the save is gone";
    EXPECT_EQ (projects->getCurrentPreset()->getFile(), file) << "the document is the current project";
    EXPECT_TRUE (alerts->alerts.empty());
}

TEST_F (GraphCanvasFiles, ABadDocumentSaysSoAndChangesNothing)
{
    buildPatch();
    const auto good = temp.root().getChildFile ("good.qmx");
    ASSERT_TRUE (graph->saveDocument (good).wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    const auto cut = temp.root().getChildFile ("cut.qmx");
    // Half of a good document: it begins like a real one and breaks off, unlike the noise file,
    // which is wrong from its first bytes.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto noise = temp.root().getChildFile ("noise.qmx");
    ASSERT_TRUE (noise.replaceWithText ("XML not really a preset"));
    const auto missing = temp.root().getChildFile ("missing.qmx");
    panel->deleteModule (kFilter1);   // what a load would bring back
    auto* project = projects->getCurrentPreset();

    // The deleted filter is the telltale. The good file, and the cut one made from it, come from a
    // patch with the filter and its cable, so even a partly applied load could show up here. The
    // project is compared by pointer: the same object must still be current.
    const auto unchanged = [&] (const juce::String& what)
    {
        EXPECT_EQ (panel->getNumModuleComponents(), 1) << what;
        EXPECT_EQ (panel->findModuleComponent (kFilter1), nullptr) << what;
        EXPECT_EQ (graph->getNumConnections(), 0) << what;
        EXPECT_EQ (projects->getCurrentPreset(), project) << what;
    };
    for (const auto& bad : { cut, noise, missing })
    {
        const auto result = graph->loadDocument (bad);
        EXPECT_TRUE (result.failed()) << bad.getFileName();
        EXPECT_FALSE (result.getErrorMessage().isEmpty()) << bad.getFileName();
        unchanged (bad.getFileName());
    }

    // Past the document's check, the canvas refuses it too; the project
    // view names the file in its alert.
    for (const auto& bad : { noise, missing })
    {
        // Emptied on each pass so that the alert counted below comes from this file and not from
        // an earlier attempt.
        alerts->alerts.clear();
        EXPECT_EQ (panel->loadGraphPreset (bad).getErrorMessage(), "Unable to open file") << bad.getFileName();
        test_support::flushMessageLoop();
        unchanged (bad.getFileName());
        if (bad == noise)
        {
            ASSERT_EQ (alerts->alerts.size(), 1u);
            EXPECT_TRUE (alerts->alerts[0].message.contains (noise.getFullPathName()));
        }
    }
}

//==============================================================================
/** Track 1 plays the analog program through the engine: the saw of
    oscillator 1 into both Vcas, held while the key is down. */
class GraphCanvasSound : public GraphCanvasTest
{
protected:
    // The block size used for preparing and for every processed buffer. The constants below name
    // pin indexes; several are 0 and differ only in which module and side they are used on.
    static constexpr int kBlock = 256;
    static constexpr int kOscillatorOut = 0, kFilterAudioIn = 0, kFilterCutoffIn = 1, kFilterOut = 0,
                         kVcaAudioIn = 0, kLfoOut = 0;

    void SetUp() override
    {
        GraphCanvasTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        // The engine has to be prepared first, because loading the track already runs audio blocks
        // to let the kernel take its commands.
        processor->prepareToPlay (44100.0, kBlock);
        ASSERT_TRUE (loadAnalogTrack());
        // Boxes apart, so that every pin can be reached.
        const std::vector<std::array<int, 3>> corners = { { test::AnalogSlots::keyboard, 150, 200 },
                                                          { test::AnalogSlots::oscillator, 350, 200 },
                                                          { test::AnalogSlots::envelope, 350, 500 },
                                                          { test::AnalogSlots::leftVca, 1000, 200 },
                                                          { test::AnalogSlots::rightVca, 1000, 500 } };
        // Writes the places into the program and then has the canvas load it, so the boxes are
        // laid out from these corners.
        for (const auto& c : corners)
            program().setModulePosition (c[0], c[1], c[2]);
        panel->setProgramIndex (0);
    }

    void TearDown() override
    {
        processor->releaseResources();
        GraphCanvasTest::TearDown();
    }

    // The chain of && is the protocol: kit data, begin, wait for the loaded event, program data,
    // end, wait for the ready event. A step that fails stops the rest and gives false. Each wait
    // runs single blocks through drain, since the kernel moves on while audio is processed. The
    // dispatcher is paused until the function returns, so its regular work does not come between
    // these waits and their events.
    bool loadAnalogTrack()
    {
        auto& proxy = processor->getKernel()->kernelProxy();
        test::buildAnalogProgram (program(), 1);
        QMXKernelEventDispatcher::ScopedPause pause (*processor->getEventDispatcher());
        const auto drain = [this] { settle (kBlock); };
        return test::pushKitData (proxy, chunkManager->getProjectPreset(), drain) && proxy.pushBeginProgramLoad (1)
               && test::drainUntilEvent (proxy, TrackLoad::kTracksLoadedEvent, drain) == 1
               && test::pushProgramData (proxy, program(), 1, drain) && proxy.pushEndProgramLoad (1)
               && test::drainUntilEvent (proxy, TrackLoad::kTracksReadyEvent, drain) == 1;
    }

    /** Quiet blocks: the commands waiting are taken and what rang has died. */
    void settle (int frames)
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer none;
        // Rounds up to whole blocks: half a second, 22050 frames, becomes 87 blocks or 22272
        // frames.
        for (int done = 0; done < frames; done += kBlock)
            processor->processBlock (buffer, none);
    }

    /** The left output of a held note on track 1, then its release. */
    std::vector<float> holdNote (int frames)
    {
        // The program counts MIDI channels from 0, JUCE's messages from 1.
        const int channel = processor->getKernel()->program (0)->midiChannel() + 1;
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < frames; done += kBlock)
        {
            midi.clear();
            // The note on goes into the first block alone; the later blocks carry no events, so
            // the note is simply held. Asked for 44100 frames, the loop records 173 whole blocks,
            // 44288 samples.
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 110), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < kBlock; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (channel, 60), 0);
        // The release is played but not recorded. The half second after it lets the note die away,
        // so the next call starts from quiet and two recordings can be compared.
        processor->processBlock (buffer, midi);
        settle (44100 / 2);
        return out;
    }

    /** The brightness of each window after the attack: the level of the
        signal's slope against its own level, which a lower cutoff lowers
        whatever the loudness. */
    static std::vector<double> brightnessOverTime (const std::vector<float>& s, size_t window = 2048)
    {
        std::vector<double> out;
        // Skipping 4096 samples leaves the attack out and also makes s[i - 1] valid for the first
        // window. A recording of 44288 samples gives 19 windows; an incomplete one at the end is
        // dropped.
        for (size_t from = 4096; from + window <= s.size(); from += window)
        {
            double level = 0.0, slope = 0.0;
            for (size_t i = from; i < from + window; ++i)
            {
                const double x = s[i], previous = s[i - 1];
                level += x * x;
                const double d = x - previous;
                slope += d * d;
            }
            // Loudness cancels out: samples twice as large make both sums four times as large and
            // leave the ratio alone. A window that is practically silent gives 0 instead of a
            // division by almost nothing.
            out.push_back (level > 1.0e-9 ? std::sqrt (slope / level) : 0.0);
        }
        return out;
    }

    static double spread (const std::vector<double>& v)
    {
        // The brightest window against the darkest, 1.0 when nothing changes. An empty list or a
        // window at 0 gives 0.0; the test for empty comes first, so the end iterator is not read.
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        return v.empty() || *lo <= 0.0 ? 0.0 : *hi / *lo;
    }
};

TEST_F (GraphCanvasSound, AnLfoCabledToTheFilterCutoffOnTheCanvasMakesTheBrightnessMove)
{
    using S = test::AnalogSlots;
    // The saw goes through filter 1 instead of straight to the Vcas.
    add (kFilter1, 700, 350);
    ASSERT_NE (panel->findModuleComponent (kFilter1), nullptr);
    // Both direct paths have to go. If one were left, the unfiltered saw would still reach a Vca
    // and hide part of what the filter does.
    for (const int vca : { S::leftVca, S::rightVca })
        panel->removeConnectionBetween (S::oscillator, kOscillatorOut, vca, kVcaAudioIn);
    connect (pin (S::oscillator, kOscillatorOut, false), pin (kFilter1, kFilterAudioIn, true));
    for (const int vca : { S::leftVca, S::rightVca })
        connect (pin (kFilter1, kFilterOut, false), pin (vca, kVcaAudioIn, true));
    ASSERT_NE (graph->getConnectionBetween (S::oscillator, kOscillatorOut, kFilter1, 0), nullptr);
    ASSERT_NE (graph->getConnectionBetween (kFilter1, kFilterOut, S::leftVca, 0), nullptr);
    ASSERT_EQ (graph->getConnectionBetween (S::oscillator, kOscillatorOut, S::leftVca, 0), nullptr);
    ASSERT_TRUE (hub->setModuleParameter (1, kFilter1, VoiceFilterId::Cutoff, 8128, true));   // half way
    // Cables and parameters reach the kernel as commands taken during audio blocks, so a few quiet
    // ones run before the note is recorded.
    settle (4 * kBlock);

    const auto steady = holdNote (44100);
    // Checked before the brightness, because silence would give a spread of 0 and so pass for a
    // steady tone.
    ASSERT_GT (*std::max_element (steady.begin(), steady.end()), 0.01f) << "the filtered saw sounds";
    const auto steadyBrightness = brightnessOverTime (steady);

    add (kLfo1, 350, 800);
    connect (pin (kLfo1, kLfoOut, false), pin (kFilter1, kFilterCutoffIn, true));
    ASSERT_NE (graph->getConnectionBetween (kLfo1, kLfoOut, kFilter1, 1), nullptr);
    settle (4 * kBlock);
    // The same note and length as before; the LFO's cable is the one difference between the two
    // recordings.
    const auto moving = holdNote (44100);
    const auto movingBrightness = brightnessOverTime (moving);

    EXPECT_LT (spread (steadyBrightness), 1.1) << "without the cable the brightness holds";
    // The limits leave a gap on purpose between holding still and moving: below 1.1 the brightest
    // window is less than a tenth above the darkest, while the sweep has to exceed it by more than
    // three tenths.
    EXPECT_GT (spread (movingBrightness), 1.3) << "the LFO sweeps the cutoff";

    // Taking the cable off (as dragging it away does) stops the sweep.
    panel->removeConnectionBetween (kLfo1, kLfoOut, kFilter1, kFilterCutoffIn);
    ASSERT_EQ (graph->getConnectionBetween (kLfo1, kLfoOut, kFilter1, 1), nullptr);
    settle (4 * kBlock);
    // The LFO module is still in the program here, so a steady result shows that it was the cable,
    // not the module's presence, that moved the cutoff.
    EXPECT_LT (spread (brightnessOverTime (holdNote (44100))), 1.1);
}

} // namespace graph_test
