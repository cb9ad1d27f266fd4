// The module window a graph node opens, and what every module panel shares:
// the stored values shown, every change written through the hub, the
// track's Param 1 to 3 followed without writing; one window per node, the
// alert for modules that cannot be edited, pins only for types without a
// panel, windows closed with their module and with their own editor only,
// and the LFO window's meter following the playing engine's reports.

#include "gui/panels/GraphDocumentComponent.h"
#include "gui/panels/GraphEditorPanel.h"
#include "gui/panels/PluginEditorWindow.h"
#include "gui/toolkit/QMXColours.h"

#include "gui/support/ModuleWindowRig.h"
#include "modules/context/KernelGlobals.h"
#include "modules/context/ModuleEvents.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/testing/TestProject.h"

#include <set>

using namespace graph_test;

namespace
{
using ModuleWindows = ModuleWindowRig;

/** The LFO panel's controls by parameter. */
constexpr int kLfoRate = 8, kLfoShape = 9, kLfoWidth = 10;
} // namespace

// Follows one window from opening to its close button, with a second node's window beside it.
// Asking again for a node that has a window must return that window, not build another.
TEST_F (ModuleWindows, OneWindowPerNodeTitledAndSizedByItsPanel)
{
    auto& lfo = addModule (kLfo1);
    auto& filter = addModule (kFilter1);
    // The count covers the open windows of every graph, so the checks compare with the number
    // found at the start.
    const int before = ModuleWindow::getNumOpen();
    auto* window = ModuleWindow::openForNode (gui, lfo, *graph);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (ModuleWindow::openForNode (gui, lfo, *graph), window) << "the same window comes back";
    EXPECT_EQ (ModuleWindow::getNumOpen(), before + 1);
    EXPECT_EQ (ModuleWindow::findOpen (*graph, kLfo1), window);

    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getName(), lfo.description.name);
    EXPECT_EQ (window->getBackgroundColour(), QMXColours::lookAndFeelDark);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (30, 30, 29));
    auto* container = dynamic_cast<ModuleContainer*> (window->getContentComponent());
    ASSERT_NE (container, nullptr);
    // The width adds 123 on each side of the panel: a 6 margin, 105 for the pins and a 12 gap. The
    // outputs therefore start at 123 + 400 + 12 = 535 and end 6 short of the right edge at 646.
    // The height adds 6 above and 6 below.
    EXPECT_EQ (container->getBounds().getWidth(), 400 + 246);
    EXPECT_EQ (container->getHeight(), 300 + 12);
    ASSERT_NE (container->getPanel(), nullptr);
    EXPECT_EQ (container->getPanel()->getBounds(), juce::Rectangle<int> (123, 6, 400, 300));
    EXPECT_EQ (container->getName(), container->getPanel()->getName());
    EXPECT_EQ (container->getInputs().getBounds(), juce::Rectangle<int> (6, 6, 105, 300));
    EXPECT_EQ (container->getOutputs().getBounds(), juce::Rectangle<int> (535, 6, 105, 300));

    // Another node has a window of its own.
    auto* second = ModuleWindow::openForNode (gui, filter, *graph);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, window);
    EXPECT_EQ (ModuleWindow::getNumOpen(), before + 2);

    // The close button deletes the window and its panel.
    juce::Component::SafePointer<ModulePanel> panel (container->getPanel());
    window->closeButtonPressed();
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (ModuleWindow::findOpen (*graph, kLfo1), nullptr);
    // Only the LFO's window went; the filter's is still counted.
    EXPECT_EQ (ModuleWindow::getNumOpen(), before + 1);
    EXPECT_TRUE (alerts->alerts.empty());
}

TEST_F (ModuleWindows, TheKeyboardAndTheSampleOscillatorGetTheAlertAndNoWindow)
{
    for (const int slot : { kKeyboard, kSampleOscillator })
    {
        // Emptied for each slot, so the single alert expected below is the one this slot raised.
        alerts->alerts.clear();
        graph->addNode (ModuleDescription::forSlot (slot), 0.5, 0.5);
        const int before = ModuleWindow::getNumOpen();
        EXPECT_EQ (ModuleWindow::openForNode (gui, *graph->getNodeForId (slot), *graph), nullptr) << slot;
        EXPECT_EQ (ModuleWindow::getNumOpen(), before);
        ASSERT_EQ (alerts->alerts.size(), 1u) << slot;
        const auto& alert = alerts->alerts.front();
        EXPECT_EQ (alert.title, "Not editable");
        EXPECT_EQ (alert.message, "This module is not editable");
        EXPECT_EQ (alert.iconType, 3) << "the information icon";
        EXPECT_EQ (alert.buttons, juce::StringArray ("ok"));
    }
    // This question takes a module type number, not a slot, and needs neither a node nor a window.
    EXPECT_FALSE (ModuleWindow::isEditableModuleType (2));
    EXPECT_FALSE (ModuleWindow::isEditableModuleType (75));
    EXPECT_TRUE (ModuleWindow::isEditableModuleType (3));
}

TEST_F (ModuleWindows, ATypeWithoutAPanelShowsOnlyItsPinsUnderAnEmptyTitle)
{
    // The program inputs are no generator with a panel.
    graph->addNode (ModuleDescription::forSlot (kProgInputs), 0.5, 0.5);
    // Confirms the premise first: the factory has no panel for this type. openForNode() must still
    // give a window, unlike for the two modules that raise the alert.
    ASSERT_EQ (createModulePanel (moduleTypeOfSlot (kProgInputs), gui, *graph->getNodeForId (kProgInputs), *graph),
               nullptr);
    auto* window = ModuleWindow::openForNode (gui, *graph->getNodeForId (kProgInputs), *graph);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String());
    auto* container = dynamic_cast<ModuleContainer*> (window->getContentComponent());
    ASSERT_NE (container, nullptr);
    EXPECT_EQ (container->getPanel(), nullptr);
    // The same frame as around a real panel, here around the 10 by 10 placeholder size: 10 + 246
    // wide, 10 + 12 high, outputs at 123 + 10 + 12 = 145.
    EXPECT_EQ (container->getWidth(), 256);
    EXPECT_EQ (container->getHeight(), 22);
    EXPECT_EQ (container->getOutputs().getX(), 145);
}

TEST_F (ModuleWindows, APanelShowsTheStoredValuesAndWritesEveryChangeThroughTheHub)
{
    addModule (kLfo1);
    // Both words are stored before the panel is made, so what it shows must come from the store:
    // 8128 / 16256 = 0.5, and shape code 2 is SINE.
    store (kLfo1, kLfoRate, 8128);
    store (kLfo1, kLfoShape, 2);
    const auto panel = panelFor (kLfo1);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), QMXPresetChunkManager::getModuleDisplayName (kLfo1));
    EXPECT_EQ (panel->getSlot(), kLfo1);
    EXPECT_EQ (panel->getTrack(), kTrack);
    EXPECT_EQ (panel->getModuleState(), program().getEngineState (kLfo1));
    EXPECT_DOUBLE_EQ (panel->getSlider (kLfoRate)->getValue(), 0.5);
    EXPECT_EQ (panel->getComboBox (kLfoShape)->getText(), "SINE");
    // Filling the controls must not count as a change by the user, or opening a window would
    // already edit the program.
    EXPECT_EQ (word (kLfo1, kLfoRate), 8128) << "opening writes nothing";

    // A drag: one write per value, sent, no undo and no gesture.
    auto* undo = gui->getUndoManager();
    // There may be no undo manager; the count is then 0 here and the comparison after the drag is
    // skipped.
    const int undoBefore = undo != nullptr ? undo->getNumActionsInCurrentTransaction() : 0;
    auto* slider = panel->getSlider (kLfoWidth);
    // Stands for a drag with three stops. Rendering after each lets every write be checked on its
    // own: 4064, 8128 and 12192.
    for (const double v : { 0.25, 0.5, 0.75 })
    {
        slider->setValue (v, juce::sendNotificationSync);
        render();
        EXPECT_EQ (word (kLfo1, kLfoWidth), static_cast<int16_t> (v * 16256)) << v;
    }
    if (undo != nullptr)
    {
        EXPECT_EQ (undo->getNumActionsInCurrentTransaction(), undoBefore);
    }
    // A refused edit would leave the stored word as it was, so the count shows that the hub took
    // every one.
    EXPECT_EQ (hub->getRefusedEdits(), 0);

    // The module's values follow: the engine state holds the new width.
    EXPECT_EQ (panel->getModuleState(), program().getEngineState (kLfo1));

    // A control of another panel writes nothing here.
    juce::Slider stranger;
    // 0.9 differs from the 0.75 last written, so if the panel took this slider for its own, the
    // word would move away from 12192.
    stranger.setValue (0.9, juce::dontSendNotification);
    // The callback is called directly with a slider the panel does not own. The panel has to match
    // the sender against its own controls before it writes.
    panel->sliderValueChanged (&stranger);
    EXPECT_EQ (word (kLfo1, kLfoWidth), static_cast<int16_t> (0.75 * 16256));
}

// Macros move what a control shows, never the stored word. The test sets up two targets that must
// be followed and two that must not, then compares the shown values and, at the end, the words.
TEST_F (ModuleWindows, TheTracksMacrosMoveTheControlsTheyTargetWithoutWriting)
{
    addModule (kLfo1);
    addModule (kFilter1);
    store (kLfo1, kLfoRate, 1000);
    store (kLfo1, kLfoWidth, 2000);
    // Param 2 drives the rate absolutely, Param 3 the width relatively; a
    // Param 1 target addresses another module, Param 4 the rate again.
    setModuleTarget (1, 0, kLfo1, kLfoRate, 4064, 12192, 0);
    // The last argument selects the mode, 0 for absolute and 1 for relative. This is target 1 of
    // Param 3, hence the (2, 1) when its value is asked for below.
    setModuleTarget (2, 1, kLfo1, kLfoWidth, 0, 16256, 1);
    // The filter target uses the same parameter number as the LFO's rate, so a panel that compared
    // the number but not the slot would move its rate by mistake.
    setModuleTarget (0, 0, kFilter1, kLfoRate, 0, 16256, 0);
    setModuleTarget (3, 0, kLfo1, kLfoRate, 0, 16256, 0);
    const auto panel = panelFor (kLfo1);
    auto* rate = panel->getSlider (kLfoRate);
    auto* width = panel->getSlider (kLfoWidth);

    moveMacro (1, 0.5f);
    // With the target's limits this is 4064 + 0.5 x (12192 - 4064) = 8128, half of the scale.
    EXPECT_NEAR (rate->getValue(), 8128.0 / 16256, 0.0011) << "min + value x (max - min)";
    moveMacro (2, 0.75f);
    const float cached = program().getMacroTargetValue (2, 1);
    // In relative mode the macro adds its distance from the centre, here 0.75 - 0.5 = 0.25, to the
    // target's cached value. A cached 0.125 would give 0.375, that is 6096 of 16256.
    EXPECT_NEAR (width->getValue(), static_cast<int> ((cached + 0.75f - 0.5f) * 16256) / 16256.0, 0.0011);

    // Taken before the two foreign macros move. Param 4 would take the rate to the top of its
    // range if it were followed.
    const double rateShown = rate->getValue(), widthShown = width->getValue();
    moveMacro (0, 1.0f);   // another module's target
    moveMacro (3, 1.0f);   // Param 4 is not followed
    EXPECT_EQ (rate->getValue(), rateShown);
    EXPECT_EQ (width->getValue(), widthShown);

    // Renders first, so that a write still on its way would reach the store before the words are
    // compared.
    render();
    EXPECT_EQ (word (kLfo1, kLfoRate), 1000) << "a macro-driven value is shown, not stored";
    EXPECT_EQ (word (kLfo1, kLfoWidth), 2000);
}

// Follows a value the whole way from a sounding voice to the meter, then checks that the meter
// ignores other LFOs, falls back without reports, and that closing the window ends the watch. The
// order counts: the kit has to be loaded and the track active before the note is played.
TEST_F (ModuleWindows, TheLfoWindowShowsTheValueThePlayingEngineReportsAndStoresNothing)
{
    // A held note keeps its voice (and the voice's LFO) running; the kit
    // goes to the engine as a kit load sends it.
    test::buildAnalogProgram (program(), kTrack);
    auto& lfo = addModule (kLfo1);
    // A result of 0 or more means that the hub accepted the connection.
    ASSERT_GE (hub->addConnection (kTrack, kLfo1, 0, kVca1, 2), 0);
    store (kLfo1, kLfoShape, 2);
    ASSERT_TRUE (hub->applyKitToEngine());
    // Rendering inside the condition keeps the engine running while the load is under way. It ends
    // once the hub is neither busy nor waiting and the kernel reports the track active, or fails
    // after ten seconds.
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] {
        render (4);
        return ! hub->isLoadBusy() && hub->getWaitingMode() == 0 && processor->getKernel()->isTrackActive (0);
    }, 10000));
    // Reads the LFO's words 0 to 18, so that the state before opening and after closing can be
    // compared as a whole.
    const auto storedWords = [this] {
        std::vector<int16_t> w;
        for (int id = 0; id < 19; ++id)
            w.push_back (word (kLfo1, id));
        return w;
    };
    const auto stored = storedWords();
    // The switch has to be off to begin with: a watch that worked by turning it on in the program
    // would then show up in the final comparison.
    ASSERT_EQ (stored[7], 0) << "the stored switch is off";
    const KernelGlobals& globals = *processor->getKernel()->globals();

    auto* window = ModuleWindow::openForNode (gui, lfo, *graph);
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<LFOPanel*> (dynamic_cast<ModuleContainer&> (*window->getContentComponent()).getPanel());
    ASSERT_NE (panel, nullptr);
    auto& meter = panel->getValueMeter();
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (310, 25, 50, 150));
    EXPECT_TRUE (panel->isWatchingEngine());
    // The panel registers with the hub as soon as it is open, but the engine learns of it only
    // with the render that follows.
    EXPECT_EQ (hub->getModuleWatchers (kTrack, kLfo1), 1);
    render();
    EXPECT_EQ (globals.watchedLfos, 1u) << "the engine follows track 1's first LFO";

    // Pad 1 held: its voice runs the LFO, whose reports come through ring 2,
    // the dispatcher and the editor to the panel.
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
    processor->processBlock (buffer, note);
    // Five different values prove that the meter moves and does not just show one report. The last
    // must also exceed 0.1 in size, so that the bar is long enough for the pixel checks.
    std::set<float> seen;
    EXPECT_TRUE (test_support::runMessageLoopUntil ([&] {
        render (8);
        seen.insert (meter.getValue());
        return seen.size() >= 5 && std::abs (meter.getValue()) > 0.1f;
    }, 10000)) << seen.size();

    // The bar reaches from the centre line toward the value's side.
    const float v = meter.getValue();
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    // The bar is drawn at twice the value's size and stops at the edge. In a meter 150 high, a
    // value of 0.25 reaches int (0.5 x 75) = 37 from the centre line at 75.
    const int centre = meter.getHeight() / 2, reach = static_cast<int> (std::min (1.0f, 2.0f * std::abs (v)) * centre);
    // Pixel rows count downwards, so a positive value goes up, toward smaller rows. For 0.25 the
    // bar is looked for at 75 - 18 = 57 and the background at 85.
    const int towards = v > 0.0f ? -1 : 1;
    EXPECT_EQ (image.getPixelAt (25, centre + towards * reach / 2), LFOPanel::ValueMeter::kBar) << v;
    EXPECT_EQ (image.getPixelAt (25, centre - towards * 10), LFOPanel::ValueMeter::kBackground) << v;

    // The track's second LFO, or the first LFO of another track, leaves the meter alone.
    for (const uint32_t address : { moduleEventAddress (8, 1, 0, kTrack), moduleEventAddress (8, 0, 0, kTrack + 1) })
    {
        const int32_t other[] = { static_cast<int32_t> (LfoValueEvent::eventWord), static_cast<int32_t> (address), 4000 };
        gui->dispatchKernelEvent (LfoValueEvent::subCode, other, 3);
    }
    // The test runs no message loop between reading v and this line, so an exact comparison holds.
    EXPECT_EQ (meter.getValue(), v);

    // Without reports (nothing renders) the meter goes back to its rest.
    EXPECT_TRUE (test_support::runMessageLoopUntil ([&] { return meter.getValue() == 0.0f; }, 3000));

    // Closing deletes the panel and the meter with it, so neither may be used from here on. The
    // hub's count drops at once, the engine's only after the next render.
    window->closeButtonPressed();
    EXPECT_EQ (hub->getModuleWatchers (kTrack, kLfo1), 0);
    render();
    EXPECT_EQ (globals.watchedLfos, 0u) << "the engine let the LFO go with the window";
    EXPECT_EQ (storedWords(), stored) << "opening and closing the window stored nothing";
}

// The graph closes windows through the GraphWindows object it was given. Two graphs with the same
// track and slot show that a window belongs to its graph and not to the slot number.
TEST_F (ModuleWindows, DeletingAModuleOrClearingTheGraphClosesItsWindowsOnly)
{
    auto& lfo = addModule (kLfo1);
    auto& filter = addModule (kFilter1);
    // The graph's windows are those of the document component's kind.
    struct Windows : GraphWindows
    {
        PresetGraph* g;
        KWGuiInterface* gui;
        void closeModuleWindowsOf (int slot) override { ModuleWindow::closeForNode (*g, slot); }
        void closeAllModuleWindows() override { ModuleWindow::closeAll (*g); }
        void closeAllConnectionWindows() override {}
        juce::Component* openModuleWindow (Node& n) override { return ModuleWindow::openForNode (gui, n, *g); }
    } real;
    real.g = graph.get();
    real.gui = gui;
    graph->setWindows (&real);

    // A second graph of the same process, with a window on the same slot.
    PresetGraph other (gui, chunkManager, hub);
    other.setTrack (kTrack);
    other.addNode (ModuleDescription::forSlot (kLfo1), 0.5, 0.5);
    auto* otherWindow = ModuleWindow::openForNode (gui, *other.getNodeForId (kLfo1), other);
    ASSERT_NE (otherWindow, nullptr);

    ASSERT_NE (real.openModuleWindow (lfo), nullptr);
    ASSERT_NE (real.openModuleWindow (filter), nullptr);
    graph->removeNode (kLfo1);
    EXPECT_EQ (ModuleWindow::findOpen (*graph, kFilter1) != nullptr, true);
    EXPECT_EQ (ModuleWindow::findOpen (other, kLfo1), otherWindow) << "another graph's window of the slot stays";
    // Left are the first graph's filter window and the other graph's LFO window.
    EXPECT_EQ (ModuleWindow::getNumOpen(), 2);

    graph->clear();
    EXPECT_EQ (ModuleWindow::getNumOpen(), 1);
    EXPECT_EQ (ModuleWindow::findOpen (other, kLfo1), otherWindow);
    // The other graph is local to this test, so its window is closed before the graph goes out of
    // scope.
    ModuleWindow::closeAll (other);
    EXPECT_EQ (ModuleWindow::getNumOpen(), 0);
    // Puts the fixture's own object back, since the graph would otherwise keep a pointer to a
    // local that ends with this test.
    graph->setWindows (&windows);
}

//==============================================================================
namespace
{
/** Two instances with their editors, the graph editor open on track 1 of each. */
class ModuleWindowsOfTwoEditors : public ::testing::Test
{
protected:
    // The editor is declared after the processor, so it is also destroyed first when the members
    // are released.
    struct Instance
    {
        std::unique_ptr<QMXAudioProcessor> processor;
        std::unique_ptr<QMXEditorComponent> editor;

        // Gives null as long as the editor has no preset editor window, which is how SetUp() tells
        // whether the graph editor opened.
        GraphDocumentComponent* document() const
        {
            auto* window = editor->getPresetEditorWindow();
            return window != nullptr ? window->getGraphDocumentComponent() : nullptr;
        }
    };

    void SetUp() override
    {
        // Both instances get the same steps, so each has an editor and a document of its own in
        // one process. If an assertion fails here, the test body is skipped but TearDown() still
        // runs, and its resets accept null pointers.
        for (auto* i : { &a, &b })
        {
            i->processor.reset (createQMXAudioProcessor (true));
            ASSERT_NE (i->processor, nullptr);
            i->editor.reset (dynamic_cast<QMXEditorComponent*> (i->processor->createEditor()));
            ASSERT_NE (i->editor, nullptr);
            ASSERT_TRUE (test_support::flushMessageLoop());
            i->editor->setParameter (3250, 1.0f, false, false, false, false);
            auto* m = new KWGuiMessage (1, 0);
            m->mInts[0] = 0;
            i->editor->sendGuiMessage (13, m, false);
            // The message loop has to run before the document is asked for, as the check below
            // needs the graph editor's window to exist.
            ASSERT_TRUE (test_support::flushMessageLoop());
            ASSERT_NE (i->document(), nullptr);
        }
        menus = std::make_unique<AlertLog>();
    }

    void TearDown() override
    {
        menus.reset();
        for (auto* i : { &a, &b })
        {
            // An editor refers to its processor, so it has to go first.
            i->editor.reset();
            i->processor.reset();
        }
    }

    /** The window of a node of the document's graph, opened as its box does. */
    static juce::Component* open (GraphDocumentComponent& document, int slot)
    {
        auto& graph = document.getGraph();
        auto node = graph.getNodeForId (slot);
        // The start program may already hold the module; a node is added only if the slot is free.
        if (node == nullptr)
            node = graph.addNode (ModuleDescription::forSlot (slot), 0.5, 0.5);
        auto* windows = graph.getWindows();
        return windows != nullptr ? windows->openModuleWindow (*node) : nullptr;
    }

    TempSettings temp;
    Instance a, b;
    std::unique_ptr<AlertLog> menus;
};
} // namespace

TEST_F (ModuleWindowsOfTwoEditors, ClosingOneEditorClosesItsOwnWindowsOnly)
{
    auto& docA = *a.document();
    auto& docB = *b.document();
    ASSERT_NE (open (docA, kLfo1), nullptr);
    ASSERT_NE (open (docA, kFilter1), nullptr);
    ASSERT_NE (open (docB, kLfo1), nullptr);
    EXPECT_EQ (ModuleWindow::getNumOpen(), 3);
    // Same slot in both documents, yet two windows, since each lookup goes by graph.
    EXPECT_NE (ModuleWindow::findOpen (docA.getGraph(), kLfo1), ModuleWindow::findOpen (docB.getGraph(), kLfo1));

    // Deleting a module through the graph closes its window.
    docA.getGraph().removeNode (kFilter1);
    EXPECT_EQ (ModuleWindow::getNumOpen(), 2);

    // Remembers which window must survive, because a count of 1 alone could not tell whose window
    // was left.
    auto* kept = ModuleWindow::findOpen (docB.getGraph(), kLfo1);
    // Only the editor goes, while its processor stays. docA refers into that editor and must not
    // be used any more; the same holds for docB after the second reset.
    a.editor.reset();
    EXPECT_EQ (ModuleWindow::getNumOpen(), 1) << "the closed editor's windows are gone";
    EXPECT_EQ (ModuleWindow::findOpen (docB.getGraph(), kLfo1), kept) << "the other instance's window stays";
    b.editor.reset();
    EXPECT_EQ (ModuleWindow::getNumOpen(), 0);
}

TEST_F (ModuleWindowsOfTwoEditors, ShowModuleUiOnABoxOpensItsWindowAndDeletingTheModuleClosesIt)
{
    auto& doc = *a.document();
    auto* canvas = doc.getCanvas();
    ModuleComponent* box = nullptr;
    // Takes the first of these generators that has a box on the canvas, so the test does not
    // depend on one particular module in the start program.
    for (const int slot : { kOscillator1, kFilter1, kEnvelope1, kLfo1, kVca1 })
        if ((box = canvas->findModuleComponent (slot)) != nullptr)
            break;
    ASSERT_NE (box, nullptr) << "the start program shows a generator";
    // Copied out, because the box is deleted with its module below while the slot is still needed
    // for the last lookup.
    const int slot = box->getSlot();
    // The answer is queued before the right click, since the menu takes it while the click is
    // being handled. Each call queues one answer for one menu.
    const auto showUi = [&] {
        menus->answers.push_back (ModuleComponent::showWindowItem);
        box->mouseDown (mouseOn (*box, { 50, 20 }, rightButton, { 50, 20 }));
    };
    showUi();
    auto* window = ModuleWindow::findOpen (doc.getGraph(), slot);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    showUi();
    EXPECT_EQ (ModuleWindow::getNumOpen(), 1) << "the same window again";
    EXPECT_TRUE (menus->alerts.empty());

    // After this the box is gone, so neither it nor showUi may be used again.
    canvas->deleteModule (slot);   // and the box with it
    EXPECT_EQ (ModuleWindow::findOpen (doc.getGraph(), slot), nullptr);
    EXPECT_EQ (ModuleWindow::getNumOpen(), 0);
}
