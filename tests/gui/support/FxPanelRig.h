#pragma once

// A real processor with its editor as the GUI interface of effect panels:
// what a panel writes is read back from the hub's store and from ring 1 on
// its way to the engine; the dialogs are answered by the test.

#include "data/chunks/EffectSlotLayout.h"
#include "data/preset/KorvanePreset.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "gui/panels/QMXFxPanel.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "plugin/QMXAudioProcessor.h"
#include "platform/QMXDialogs.h"

#include "gui/support/FxPresetFiles.h"
#include "gui/support/KnobStrip.h"
#include "gui/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

namespace fx_panel_test
{
using namespace KORVANE_TAVIK_LOWBREL;

constexpr int kDelay = 28, kChorus = 24;

/** Answers every menu with one id and every alert with 0, keeping what they showed. */
struct Dialogs : QMXDialogs
{
    struct Item
    {
        int id;
        juce::String text;
        bool ticked;
    };
    int answer = 0;
    /** What every alert answers: 0 the last button ("No", "Cancel"), 1 the first. */
    int alertAnswer = 0;
    std::vector<std::vector<Item>> menus;
    std::vector<Alert> alerts;

    Dialogs() { QMXDialogs::install (this); }
    ~Dialogs() override { QMXDialogs::install (nullptr); }
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return alertAnswer;
    }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override { return false; }
    int runMenu (juce::PopupMenu& menu) override
    {
        menus.emplace_back();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            menus.back().push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
        return answer;
    }
};

struct Owner : FXEditorListener
{
    std::vector<std::array<int, 3>> chosen;
    std::function<void (int, int, int)> onChoice;
    void fxTypeSelected (int slot, int effectIndex, int kind) override
    {
        chosen.push_back ({ slot, effectIndex, kind });
        if (onChoice)
            onChoice (slot, effectIndex, kind);
    }
};

/** Knobs 0 to 7, a toggle 8 and a three-position switch 9 that writes its
    position, as a kind's panel with switches does. */
struct TestPanel : QMXFxPanel
{
    static constexpr int kToggleId = 8, kSwitchId = 9, kKnobs = 8;

    TestPanel (KWGuiInterface* gui, FXEditorListener* owner, int kind) : QMXFxPanel (gui, owner, kind, "Test")
    {
        for (int16_t id = 0; id < kKnobs; ++id)
            addKnob ("knob", 5, id, 0.0, 1.0, 0.001, false, false)->setTopLeftPosition (20 + 37 * id, 60);
        addToggle ("toggle", kToggleId)->setBounds (140, 30, 17, 17);
        addSwitch (kSwitchId, 3, true)->setTopLeftPosition (320, 40);
    }
    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override
    {
        QMXFxPanel::switchValueChanged (controlId, parameterId, position);
        mGui->setParameter (2, parameterId, (float) position, false, false, false);
    }
    QMXFXKnob& knob (int id) const { return *getKnobs()[(size_t) id]; }
    QMXToggleButton& toggle() const { return *getToggles()[0]; }
    QMXTwoOrThreeOrFourValueSwitch& threeWay() const { return *getSwitches()[0]; }
};

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods,
                                 juce::Point<float> down)
{
    return test_support::mouseAt (c, p, mods, down);
}

/** A press and release at one point. */
inline void click (juce::Component& c, juce::Point<float> at = { 5.0f, 5.0f })
{
    c.mouseDown (mouseAt (c, at, test_support::leftButton, at));
    c.mouseUp (mouseAt (c, at, {}, at));
}

/** A vertical drag by `up` pixels. */
inline void drag (juce::Component& c, float up)
{
    const juce::Point<float> down { 5.0f, 60.0f }, at { 5.0f, 60.0f - up };
    c.mouseDown (mouseAt (c, down, test_support::leftButton, down));
    c.mouseDrag (mouseAt (c, at, test_support::leftButton, down));
    c.mouseUp (mouseAt (c, at, {}, down));
}

/** One instance: its processor, editor and the set-parameter commands it sent to the engine. */
struct Instance
{
    Instance()
        : processor (createQMXAudioProcessor (true)), editor (processor->createEditor()),
          gui (dynamic_cast<KWGuiInterface*> (editor.get()))
    {
        test_support::flushMessageLoop();
        writes();
    }
    ~Instance()
    {
        editor.reset();
        processor.reset();
    }

    /** Every parameter value set sent to the engine since the last call: (id, value). */
    std::vector<std::pair<int, float>> writes()
    {
        std::vector<std::pair<int, float>> out;
        CommandMessage m;
        auto& ring = processor->getKernel()->kernelProxy().guiRing();
        while (ring.pop (m))
            if ((m.words[kMessageCommandWord] & 0xFF) == CommandOpcode::setParameter)
            {
                float value = 0.0f;
                std::memcpy (&value, &m.words[kMessagePayloadWord], sizeof value);
                out.push_back ({ (int) ((m.words[kMessageCommandWord] >> 8) & 0xFFFF), value });
            }
        return out;
    }

    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    KWGuiInterface* gui;
};

/** The last value sent for an id; -100 when none was. */
inline float lastWrite (const std::vector<std::pair<int, float>>& writes, int id)
{
    float value = -100.0f;
    for (const auto& [i, v] : writes)
        if (i == id)
            value = v;
    return value;
}

/** A preset chosen in the panel's menu by its name: the choice arrives
    later, and the knobs write after it. */
inline void chooseByName (QMXFxPanel& panel, const juce::String& name)
{
    auto& combo = panel.getPresetCombo();
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == name)
            combo.setSelectedId (combo.getItemId (i));
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_TRUE (test_support::flushMessageLoop());
}

inline juce::StringArray itemsOf (const juce::ComboBox& combo)
{
    juce::StringArray out;
    for (int i = 0; i < combo.getNumItems(); ++i)
        out.add (combo.getItemText (i));
    return out;
}

/** Every control of a TestPanel as (kind, id, value), at the given values. */
inline std::vector<std::array<float, 3>> allControls (float knobs, float toggle, float position)
{
    std::vector<std::array<float, 3>> params;
    for (int id = 0; id < TestPanel::kKnobs; ++id)
        params.push_back ({ 0.0f, (float) id, knobs });
    params.push_back ({ 1.0f, (float) TestPanel::kToggleId, toggle });
    params.push_back ({ 2.0f, (float) TestPanel::kSwitchId, position });
    return params;
}

/** A slot's parameters as the engine holds them before its panel is made. */
inline void holdValues (Instance& instance, int slot, int effect, float knobs, bool ticked, int position)
{
    const int first = EffectSlotLayout::fxSlotFirstParameterId (slot, effect);
    for (int id = 0; id < TestPanel::kKnobs; ++id)
        instance.gui->setParameter (2, first + id, knobs, false, false, false);
    instance.gui->setParameter (2, first + TestPanel::kToggleId, ticked ? 1.0f : 0.0f, false, false, false);
    instance.gui->setParameter (2, first + TestPanel::kSwitchId, (float) position, false, false, false);
    instance.writes();
}

} // namespace fx_panel_test
