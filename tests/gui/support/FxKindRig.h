#pragma once

// The effect kinds' own panels over a real processor, editor and hub: the
// slot's effect made of the kind through the hub first, as the mixer does
// before it fills the effect window, and the main outputs rendered through
// the engine.

#include "gui/panels/QMXFxEditWindow.h"
#include "gui/panels/QMXFxPanels.h"
#include "gui/support/FxPanelRig.h"

#include "data/program/QMXProgramPreset.h"
#include "support/TempSettings.h"
#include "data/project/QMXProjectPreset.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

#include <utility>

namespace fx_panel_test
{

/** The kinds with a panel of their own, "None" last. */
inline const std::vector<int>& panelKinds()
{
    static const std::vector<int> kinds { 10, 23, 24, 28, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92, 22 };
    return kinds;
}

/** The parameter value a kind's switch writes for a position. */
inline float switchValueOf (int kind, int position)
{
    switch (kind)
    {
        case 91: return QMXMDASubBassPanel::valueForPosition (position);
        case 32: return QMXDistorsionPanel::valueForPosition (position);
        case 24: return QMXChorusPanel::valueForPosition (position);
        default: return (float) position;
    }
}

/** A slot that offers the kind: track 3's second insert, else return 1. */
inline std::pair<int, int> slotFor (int kind)
{
    const auto& inserts = EffectSlotLayout::fxSlotTypes (2);
    if (std::find (inserts.begin(), inserts.end(), kind) != inserts.end())
        return { 2, 1 };
    return { 16, 0 };
}

/** The hub's (owner, effect index) of a panel's (slot, effect index). */
inline std::pair<int, int> hubEffectOf (int slot, int effect)
{
    if (slot >= 0 && slot <= 15)
        return { slot + 1, effect };
    return { 0, slot == 18 ? effect : 2 + effect };
}

/** The stored Effect record of a slot's effect; null when none. */
inline int16_t* effectRecord (Instance& instance, int slot, int effect)
{
    auto* copy = instance.processor->getHub()->getChunkManager();
    if (slot >= 0 && slot <= 15)
        return copy->getTrackProgramPreset (slot + 1)->getInsertEffectRecord (effect);
    const auto [owner, index] = hubEffectOf (slot, effect);
    juce::ignoreUnused (owner);
    // The kit's effect slots: masters 66 and 67, returns 68 and 69.
    return copy->getProjectPreset().getSectionRecord (66 + index);
}

/** The slot's effect becomes the kind, as a type chosen in the mixer does. */
inline bool makeKind (Instance& instance, int slot, int effect, int kind)
{
    const auto [owner, index] = hubEffectOf (slot, effect);
    return instance.processor->getHub()->setEffectType (owner, index, false, true, kind);
}

inline QMXFxKindPanel& kindPanel (std::unique_ptr<QMXFxPanel>& panel)
{
    return *dynamic_cast<QMXFxKindPanel*> (panel.get());
}

/** One instance with its editor, the test's dialogs, an owner and a kit
    preset; `panel` is the kind's panel under test, bound by `bind`. The
    last panel takes its kind's presets with it. */
class FxKindTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        panel.reset();
        test_support::flushMessageLoop();
        EXPECT_EQ (QMXFxPresetStore::get().totalPresetCount(), 0);
    }

    QMXFxKindPanel& bind (int kind, int slot, int effect)
    {
        panel = createFxPanel (kind, instance.gui, &owner);
        panel->bindToSlot (slot, effect, &kit);
        return kindPanel (panel);
    }

    TempSettings temp;
    Instance instance;
    // After the instance: the editor's first instance installs the framework's dialogs.
    Dialogs dialogs;
    Owner owner;
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    std::unique_ptr<QMXFxPanel> panel;
};

/** Renders the main pair through the engine: a pad hit at the start, then
    `frames` frames. The engine takes every command waiting on ring 1 first. */
struct Render
{
    explicit Render (QMXAudioProcessor& p) : processor (p) { processor.prepareToPlay (44100.0, kBlock); }

    std::vector<float> hit (std::pair<int, int> channelAndNote, int frames, int velocity = 110)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < frames; done += kBlock)
        {
            midi.clear();
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channelAndNote.first, channelAndNote.second, (juce::uint8) velocity), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
            // Left and right interleaved: a pan moves the sound between them.
            for (int i = 0; i < kBlock; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                out.push_back (buffer.getSample (1, i));
            }
        }
        return out;
    }

    /** Quiet frames, so what rang out has died away and the commands are taken. */
    void settle (int frames = 44100)
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer none;
        for (int done = 0; done < frames; done += kBlock)
            processor.processBlock (buffer, none);
    }

    static constexpr int kBlock = 256;
    QMXAudioProcessor& processor;
};

inline double rms (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    double sum = 0.0;
    to = std::min (to, samples.size());
    for (size_t i = from; i < to; ++i)
        sum += (double) samples[i] * (double) samples[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (std::min (a.size(), b.size()));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = a[i] - b[i];
    return rms (d);
}

} // namespace fx_panel_test

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/testing/TestProject.h"

namespace fx_panel_test
{
/** Track 1..16 holds the analog program with a short one-shot decay, in
    the working copy and in the engine, loaded as a kit load loads it. The
    render's blocks run the engine meanwhile. */
inline bool makeSoundingTrack (Instance& instance, Render& render, int track, int decayRaw = 500)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    auto& proxy = instance.processor->getKernel()->kernelProxy();
    auto& program = *instance.processor->getHub()->getChunkManager()->getTrackProgramPreset (track);
    test::buildAnalogProgram (program, track);
    test::setOneShotDecay (program, decayRaw);
    // The load reads its acknowledgements off the event ring itself.
    QMXKernelEventDispatcher::ScopedPause pause (*instance.processor->getEventDispatcher());
    const auto drain = [&render] { render.settle (Render::kBlock); };
    const int mask = 1 << (track - 1);
    return test::pushKitData (proxy, instance.processor->getHub()->getChunkManager()->getProjectPreset(), drain)
           && proxy.pushBeginProgramLoad (track)
           && test::drainUntilEvent (proxy, TrackLoad::kTracksLoadedEvent, drain) == mask
           && test::pushProgramData (proxy, program, track, drain) && proxy.pushEndProgramLoad (track)
           && test::drainUntilEvent (proxy, TrackLoad::kTracksReadyEvent, drain) == mask;
}

/** The pad note of track 1..16 on its MIDI channel. */
inline std::pair<int, int> padNote (Instance& instance, int track)
{
    return { instance.processor->getKernel()->program (track - 1)->midiChannel() + 1, 59 + track };
}
} // namespace fx_panel_test
