#pragma once

// Module windows, their panels and connection columns over the graph rig's
// real processor: modules are added to track 1's emptied program through
// the hub, values are stored through it, and the engine renders blocks so
// its command ring never fills. Alerts are kept.

#include "gui/panels/ModuleContainer.h"
#include "gui/panels/ModulePanel.h"
#include "gui/panels/ModulePanels.h"
#include "vocabulary/ModuleSlot.h"

#include "gui/support/GraphRig.h"

#include <vector>

namespace graph_test
{

/** Answers menus as the scripted dialogs do and keeps every alert. */
struct AlertLog : test_support::ScriptedMenus
{
    std::vector<Alert> alerts;
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return 0;
    }
};

constexpr int kTrack = 1;
constexpr int kMiniMixer1 = 24, kBodShift1 = 30, kCvModulator1 = 38, kStereoFilter = 40, kKarplusStrong1 = 42,
              kSpringMass = 44;

class ModuleWindowRig : public GraphRig
{
protected:
    void SetUp() override
    {
        GraphRig::SetUp();
        menus.reset();
        auto log = std::make_unique<AlertLog>();
        alerts = log.get();
        menus = std::move (log);
        emptyProgram (kTrack);
        processor->prepareToPlay (44100.0, 32);
    }

    void TearDown() override
    {
        ModuleWindow::closeAll (*graph);
        processor->releaseResources();
        GraphRig::TearDown();
    }

    QMXProgramPreset& program() { return *chunkManager->getTrackProgramPreset (kTrack); }

    /** The module in the program (through the hub) and its node in the graph. */
    Node& addModule (int slot)
    {
        EXPECT_TRUE (hub->addModule (kTrack, slot, 0, -1, -1)) << slot;
        render();
        graph->addNode (ModuleDescription::forSlot (slot), 0.5, 0.5);
        return *graph->getNodeForId (slot);
    }

    std::unique_ptr<ModulePanel> panelFor (int slot)
    {
        auto node = graph->getNodeForId (slot);
        EXPECT_NE (node, nullptr) << slot;
        return createModulePanel (moduleTypeOfSlot (slot), gui, *node, *graph);
    }

    int16_t word (int slot, int parameter)
    {
        return static_cast<int16_t> (static_cast<uint16_t> (chunkManager->getChunkWord (kTrack, slot, parameter)));
    }

    void store (int slot, int parameter, int raw)
    {
        EXPECT_TRUE (hub->setModuleParameter (kTrack, slot, parameter, raw, true));
        render();
    }

    /** A few engine blocks: the commands sent so far are taken in. */
    void render (int blocks = 2)
    {
        juce::AudioBuffer<float> buffer (34, 32);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    /** A macro target of Param macro + 1 on a parameter of the slot. */
    void setModuleTarget (int macro, int target, int slot, int parameter, int min, int max, int mode)
    {
        int16_t* w = program().getMacroTargetWords (macro, target);
        ASSERT_NE (w, nullptr);
        std::fill (w, w + 15, int16_t (0));
        w[0] = 1;
        w[1] = kTrack;
        w[2] = static_cast<int16_t> (moduleKindOfSlot (slot));
        w[3] = static_cast<int16_t> (moduleTypeOfSlot (slot));
        w[4] = static_cast<int16_t> (moduleInstanceOfSlot (slot));
        w[5] = static_cast<int16_t> (parameter);
        w[7] = static_cast<int16_t> (min);
        w[8] = static_cast<int16_t> (max);
        w[14] = static_cast<int16_t> (mode);
        program().updateMacroTargetValue (macro, target);
    }

    /** Param macro + 1 of the track moved, as the editor tells its listeners. */
    void moveMacro (int macro, float value)
    {
        const int id = ModulePanel::kFirstMacroId + kTrack + 16 * macro;
        gui->notifyParameterChanged (id, value, true);
        ASSERT_TRUE (test_support::flushMessageLoop());
    }

    AlertLog* alerts = nullptr;
};

} // namespace graph_test
