#pragma once

// The graph editor's model and boxes over a real processor: its editor as
// the GUI interface, its hub and its project working copy. A test canvas
// holds the boxes and keeps what they ask of it; menus are answered by
// script.

#include "gui/panels/GraphCanvas.h"
#include "gui/panels/ModuleComponent.h"
#include "gui/panels/PresetGraph.h"
#include "data/program/QMXProgramPreset.h"
#include "vocabulary/Connection.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"
#include "gui/support/MessageLoop.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace graph_test
{
using namespace KORVANE_TAVIK_LOWBREL;

constexpr int kCanvasWidth = 1600, kCanvasHeight = 1200;
constexpr int kKeyboard = 0, kOscillator1 = 1, kOscillator2 = 2, kFilter1 = 10, kEnvelope1 = 14, kEnvelope2 = 15,
              kVca1 = 20, kLfo1 = 22, kRingMod1 = 28, kSampleOscillator = 41, kProgInputs = 47;

/** Change messages of a broadcaster, once the message loop has run. */
struct ChangeCounter : juce::ChangeListener
{
    int heard = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
};

/** The windows a graph asks for, kept in order. */
struct WindowLog : GraphWindows
{
    std::vector<int> closedForSlot;
    int closedAllModules = 0, closedAllConnections = 0;
    std::vector<int> opened;
    juce::Component window;

    void closeModuleWindowsOf (int slot) override { closedForSlot.push_back (slot); }
    void closeAllModuleWindows() override { ++closedAllModules; }
    void closeAllConnectionWindows() override { ++closedAllConnections; }
    juce::Component* openModuleWindow (Node& node) override
    {
        opened.push_back (node.id);
        return &window;
    }
};

/** A canvas of the editor's size that owns its boxes, refreshes them on a
    rebuild (deleting those whose node is gone) and keeps every call. */
struct TestCanvas : juce::Component, GraphCanvas
{
    struct CableCall
    {
        int sourceSlot, sourceOutput, destinationSlot, destinationInput;
        bool operator== (const CableCall& o) const
        {
            return sourceSlot == o.sourceSlot && sourceOutput == o.sourceOutput && destinationSlot == o.destinationSlot
                   && destinationInput == o.destinationInput;
        }
    };

    std::vector<std::unique_ptr<ModuleComponent>> boxes;
    int rebuilds = 0, cableMoves = 0, cableFinishes = 0;
    std::vector<int> deleted, disconnected;
    std::vector<std::array<int, 3>> corners;
    std::vector<CableCall> cableStarts;

    TestCanvas() { setSize (kCanvasWidth, kCanvasHeight); }

    ModuleComponent& add (KWGuiInterface* gui, PresetGraph& graph, int slot)
    {
        auto node = graph.getNodeForId (slot);
        boxes.push_back (std::make_unique<ModuleComponent> (gui, &graph, node->description, slot));
        addAndMakeVisible (*boxes.back());
        boxes.back()->refreshFromNode();
        return *boxes.back();
    }

    void rebuildComponents() override
    {
        ++rebuilds;
        for (auto it = boxes.begin(); it != boxes.end();)
            it = (*it)->refreshFromNode() ? it + 1 : boxes.erase (it);
    }
    /** With a graph, a delete removes the node and rebuilds at once, as a
        canvas may: the box that asked is gone when the call returns. */
    PresetGraph* deleteAtOnce = nullptr;
    void deleteModule (int slot) override
    {
        deleted.push_back (slot);
        if (deleteAtOnce != nullptr)
        {
            deleteAtOnce->removeNode (slot);
            rebuildComponents();
        }
    }
    void disconnectModule (int slot) override { disconnected.push_back (slot); }
    void storeModuleCorner (int slot, int right, int bottom) override { corners.push_back ({ slot, right, bottom }); }
    void startCableDrag (int a, int b, int c, int d, const juce::MouseEvent&) override { cableStarts.push_back ({ a, b, c, d }); }
    void moveCableDrag (const juce::MouseEvent&) override { ++cableMoves; }
    void finishCableDrag (const juce::MouseEvent&) override { ++cableFinishes; }
};

/** A synthesised mouse event on the target at pos, pressed at downPos. */
inline juce::MouseEvent mouseOn (juce::Component& target, juce::Point<float> pos, juce::ModifierKeys mods,
                                 juce::Point<float> downPos, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPos, now, clicks, pos != downPos);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

class GraphRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        editor.reset (processor->createEditor());
        ASSERT_TRUE (test_support::flushMessageLoop());
        gui = dynamic_cast<KWGuiInterface*> (editor.get());
        ASSERT_NE (gui, nullptr);
        hub = processor->getHub();
        ASSERT_NE (hub, nullptr);
        chunkManager = hub->getChunkManager();
        ASSERT_NE (chunkManager, nullptr);
        graph = std::make_unique<PresetGraph> (gui, chunkManager, hub);
        graph->setTrack (1);
        graph->setWindows (&windows);
        menus = std::make_unique<test_support::ScriptedMenus>();
    }

    void TearDown() override
    {
        menus.reset();
        canvas.reset();
        graph.reset();
        editor.reset();
        processor.reset();
    }

    /** The track's program without modules, connections or positions. */
    void emptyProgram (int track)
    {
        auto& p = *chunkManager->getTrackProgramPreset (track);
        for (int slot = 0; slot < QMXProgramPreset::kSoundSlots; ++slot)
            p.removeModule (slot);
        auto& list = p.getConnectionManager();
        while (list.getNumConnections() > 0)
        {
            const Connection c = *list.getConnection (0);
            ASSERT_GE (p.removeConnection (connectionSourceSlot (c), connectionSourcePort (c), connectionDestSlot (c),
                                           connectionDestInput (c)), 0);
        }
        p.clearModulePositions();
    }

    /** A node for the slot with its box's corner at (right, bottom) pixels. */
    ModuleComponent& placeBox (int slot, int right, int bottom)
    {
        graph->addNode (ModuleDescription::forSlot (slot), right / double (kCanvasWidth), bottom / double (kCanvasHeight));
        if (canvas == nullptr)
            canvas = std::make_unique<TestCanvas>();
        return canvas->add (gui, *graph, slot);
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    KWGuiInterface* gui = nullptr;
    QMXUIEventManager* hub = nullptr;
    QMXPresetChunkManager* chunkManager = nullptr;
    WindowLog windows;
    std::unique_ptr<PresetGraph> graph;
    std::unique_ptr<TestCanvas> canvas;
    std::unique_ptr<test_support::ScriptedMenus> menus;
};

} // namespace graph_test
