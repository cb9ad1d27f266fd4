#pragma once

// The main panel's sequencer and pattern recall sections in the real
// editor, hub and engine: their lookups, the controller's light echo, host
// blocks, and presses as the framework hands them to a component.

#include "gui/instrument/QMXMainPanel.h"
#include "gui/sequencer/QMXPatternRecallSection.h"
#include "gui/sequencer/QMXSequencerSection.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

namespace test_support
{

class SequencerSections : public EditorContent
{
protected:
    void SetUp() override
    {
        EditorContent::SetUp();
        processor->prepareToPlay (44100.0, 512);
    }

    KORVANE_TAVIK_LOWBREL::QMXMainPanel& panel() const { return content().getMainPanel(); }
    KORVANE_TAVIK_LOWBREL::QMXSequencerSection& sequencer() const
    {
        return dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXSequencerSection&> (panel().getSequencerSection());
    }
    KORVANE_TAVIK_LOWBREL::QMXPatternRecallSection& recall() const
    {
        return dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXPatternRecallSection&> (panel().getPatternRecallSection());
    }
    KORVANE_TAVIK_LOWBREL::QMXPatternRecallInfoReader& memory() const
    {
        return *processor->getHub()->getChunkManager()->getPatternRecallInfoReader();
    }

    /** Stored without telling anyone, as a value the engine holds. */
    void store (int id, float value) { editor->setParameter (id, value, false, false, false, false); }
    float value (int id) { return editor->getParameter (id); }

    /** One host block: the engine takes what the views sent. */
    void render (int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (34, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
            processor->processBlock (buffer, midi);
    }

    /** The controller's light echo: engine event 2 with the item and its state. */
    void lightEcho (int item, int state)
    {
        const int32_t words[1] = { (int32_t) (0x53u | 2u << 8 | ((uint32_t) item & 0xffu) << 16 | (uint32_t) state << 24) };
        static_cast<KORVANE_TAVIK_LOWBREL::KWGuiInterface&> (*editor).dispatchKernelEvent (2, words, 1);
    }

    /** A press and release at a point of the target, as the framework hands them over. */
    static void pressAndRelease (juce::Component& target, juce::ModifierKeys mods, juce::Point<float> at = { 15.0f, 12.0f })
    {
        target.mouseDown (mouseAt (target, at, mods, at));
        target.mouseUp (mouseAt (target, at, mods, at));
    }

    /** Follows GUI messages of the ids given, from now until the rig ends. */
    MessageLog& listen (std::initializer_list<int> ids)
    {
        for (const int id : ids)
            editor->addGuiMessageListener (id, &log);
        return log;
    }

    void TearDown() override
    {
        if (editor != nullptr)
            for (const int id : { 0, 1, 2, 3, 17, 34, 36 })
                editor->removeGuiMessageListener (id, &log);
        EditorContent::TearDown();
    }

    static bool lit (const juce::Button& b) { return b.getToggleState(); }

    MessageLog log;
};

} // namespace test_support
