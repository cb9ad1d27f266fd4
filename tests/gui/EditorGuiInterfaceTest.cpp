#include "gui/editor/QMXEditorComponent.h"
#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/KWBubbles.h"
#include "plugin/QMXAudioProcessor.h"

#include "gui/support/MessageLoop.h"
#include "support/TempSettings.h"

#include "controller/KorvaneMidiManager.h"
#include "plugin/EngineParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::flushMessageLoop;

namespace
{
struct Calls : KWParameterListener, KWKernelListener, KWGuiMessageListener
{
    void parameterChanged (int id, float value) override { values.push_back ({ id, value }); }
    void parameterStateChanged (int id, float value) override { states.push_back ({ id, value }); }
    void handleKernelEvent (int code, const int32_t* w) override { events.push_back ({ code, w[0], w[1], w[2] }); }
    void handleGuiMessage (int id, KWGuiMessage* m) override { messages.push_back ({ id, m->mInts[0] }); }

    std::vector<std::pair<int, float>> values, states;
    std::vector<std::array<int32_t, 4>> events;
    std::vector<std::pair<int, int32_t>> messages;
};
} // namespace

class EditorGuiInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        editor.reset (processor->createEditor());
        ASSERT_NE (dynamic_cast<KWGuiInterface*> (editor.get()), nullptr);
    }
    KWGuiInterface& gui() { return dynamic_cast<KWGuiInterface&> (*editor); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (EditorGuiInterface, RegistriesAndMessagesGoThroughTheEditorsMessenger)
{
    Calls calls;
    gui().addParameterListener (7, &calls);
    gui().addKernelListener (40, &calls);
    gui().addGuiMessageListener (31, &calls);

    gui().notifyParameterChanged (100007, 2.0f, true);
    EXPECT_EQ (calls.states, (std::vector<std::pair<int, float>> { { 7, 2.0f } }));
    EXPECT_TRUE (calls.values.empty());

    // The engine's side, as the engine-event dispatcher calls it.
    const int32_t words[] = { 0x2853, 3, 4 };
    static_cast<KernelEventViews&> (gui()).dispatchKernelEvent (40, words, 3);
    EXPECT_EQ (calls.events, (std::vector<std::array<int32_t, 4>> { { 40, 0x2853, 3, 4 } }));

    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = 1;
    gui().sendGuiMessage (31, message, false);
    EXPECT_TRUE (calls.messages.empty());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (calls.messages, (std::vector<std::pair<int, int32_t>> { { 31, 1 } }));

    gui().removeParameterListener (7, &calls);
    gui().removeKernelListener (40, &calls);
    gui().removeGuiMessageListener (31, &calls);
}

TEST_F (EditorGuiInterface, GrabStepAndReleaseEachWriteTheValueAndThenTellTheListeners)
{
    constexpr int kId = 1;
    Calls calls;
    gui().addParameterListener (kId, &calls);
    for (const int kind : { 0, 2, 1 })
    {
        const float value = 0.25f + 0.25f * static_cast<float> (kind);
        calls.values.clear();
        gui().setParameter (kind, kId, value, true, false, false);
        EXPECT_FLOAT_EQ (gui().getParameter (kId), value) << kind;
        EXPECT_TRUE (calls.values.empty()) << "the listeners are told later";
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (calls.values, (std::vector<std::pair<int, float>> { { kId, value } })) << kind;
    }

    calls.values.clear();
    gui().setParameter (2, kId, 0.5f, false, false, false);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (calls.values.empty());
    gui().removeParameterListener (kId, &calls);
}

TEST_F (EditorGuiInterface, FixedAnswersWithoutAPreferenceStore)
{
    EXPECT_EQ (gui().getImageVariantIndex(), 2);
    EXPECT_EQ (gui().getUndoManager(), &processor->getUndoManager());
    EXPECT_TRUE (gui().getPreferenceBool ("anything", true));
    EXPECT_EQ (gui().getPreferenceInt ("anything", 7), 7);
    gui().setPreference ("key", "value");
    EXPECT_EQ (gui().getPreferenceString ("key", "default"), "default");
    EXPECT_TRUE (gui().isParameterValid (3000));
}

// A host note heard while a note learn is armed reaches the open editor
// through the engine-event dispatcher, which completes the learn: the
// pad's target now answers that note.
TEST_F (EditorGuiInterface, AHostNoteHeardDuringANoteLearnIsLearntThroughTheEditor)
{
    constexpr int kTarget = 2465;
    auto& midi = processor->getMidiManager();
    processor->prepareToPlay (44100.0, 32);
    midi.setNoteLearnTarget (kTarget);

    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 45, 0.8f), 0);
    processor->processBlock (buffer, notes);

    EXPECT_TRUE (test_support::runMessageLoopUntil ([&] { return midi.getNoteForTarget (kTarget) == 45; }));
}

// An engine parameter event with its GUI bit reaches the open editor's
// listeners of the id and the MIDI learn manager's parameter listeners
// (the jog-wheel browser is one); once the editor has gone, only the ids
// the hub itself follows (the jog wheel among them) still get through.
// A second change within the events' spacing is held, not lost: the
// last value of a fast jog-wheel turn arrives once the spacing has passed.
TEST_F (EditorGuiInterface, EngineParameterEventsReachTheEditorAndTheJogWheelsLastValueReachesTheMidiListeners)
{
    struct MidiListener : KorvaneMidiManagerListener
    {
        void parameterChanged (int id, float value) override { heard.push_back ({ id, value }); }
        std::vector<std::pair<int, float>> heard;
    };
    constexpr int kOwner = 3215;
    constexpr int kNotifyGui = 1;
    auto heardBy = [] (const std::vector<std::pair<int, float>>& values, int id, float value) {
        return std::find (values.begin(), values.end(), std::pair { id, value }) != values.end();
    };
    auto& midi = processor->getMidiManager();
    MidiListener wheel;
    midi.addParameterChangeListener (&wheel);
    Calls calls;
    gui().addParameterListener (kOwner, &calls);
    processor->prepareToPlay (44100.0, 32);

    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer none;
    auto block = [&] { processor->processBlock (buffer, none); };
    auto act = [&] (int id, int value) {
        ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionIntegerValue, id, value, kNotifyGui));
        block();
    };
    // The host goes on rendering while the views wait.
    auto renderUntil = [&] (const std::function<bool()>& done) {
        return test_support::runMessageLoopUntil ([&] { block(); return done(); });
    };
    act (kOwner, 1);
    act (ParamJogWheel, 5);
    act (ParamJogWheel, 6);
    EXPECT_TRUE (renderUntil ([&] { return heardBy (calls.values, kOwner, 1.0f) && heardBy (wheel.heard, ParamJogWheel, 6.0f); }));
    EXPECT_TRUE (heardBy (wheel.heard, ParamJogWheel, 5.0f));
    EXPECT_TRUE (heardBy (wheel.heard, kOwner, 1.0f));

    gui().removeParameterListener (kOwner, &calls);
    editor.reset();
    wheel.heard.clear();
    act (kOwner, 2);
    act (ParamJogWheel, 7);
    EXPECT_TRUE (renderUntil ([&] { return heardBy (wheel.heard, ParamJogWheel, 7.0f); }));
    EXPECT_TRUE (flushMessageLoop());
    EXPECT_FALSE (heardBy (wheel.heard, kOwner, 2.0f)) << "no editor: the owner flag is not the hub's to follow";
    midi.removeParameterChangeListener (&wheel);
}

// A view's edit goes to the engine with the host's and the undo's flags:
// the host hears the new value and a change gesture opens for it. (The
// editor's writes once left both out, so the host neither recorded a view's
// edit nor saw its gesture.)
TEST_F (EditorGuiInterface, AViewsEditReachesTheHostWithItsGesture)
{
    struct HostView : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int id, float value) override
        {
            changes.push_back ({ id, value });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int id) override { begun.push_back (id); }
        std::vector<std::pair<int, float>> changes;
        std::vector<int> begun;
    } host;
    constexpr int kKnob = 12;
    processor->prepareToPlay (44100.0, 32);
    processor->addListener (&host);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer none;

    gui().setParameter (2, kKnob, 0.8f, false, false, false);
    EXPECT_TRUE (test_support::runMessageLoopUntil ([&] {
        processor->processBlock (buffer, none);
        return ! host.begun.empty() && ! host.changes.empty();
    }));
    processor->removeListener (&host);
    EXPECT_EQ (host.begun, std::vector<int> { kKnob });
    ASSERT_FALSE (host.changes.empty());
    EXPECT_EQ (host.changes.back(), (std::pair<int, float> { kKnob, 0.8f }));
}

// The learn bubbles come first: while one shows, the value and text bubbles
// stay as they are. 2546 is never learned, and id -1 only hides the others.
TEST_F (EditorGuiInterface, LearnBubblesTakePrecedenceOverTheValueAndTextBubbles)
{
    auto& base = dynamic_cast<KorvaneAudioFilterEditor&> (*editor);
    auto& value = base.getValueBubble();
    auto& text = base.getStringBubble();
    auto& controller = base.getControllerLearnBubble();
    auto& note = base.getNoteLearnBubble();
    juce::Component target;
    target.setBounds (100, 100, 40, 40);
    editor->addAndMakeVisible (target);
    auto shown = [&] {
        return std::array<bool, 4> { value.isVisible(), text.isVisible(), controller.isVisible(), note.isVisible() };
    };
    using Shown = std::array<bool, 4>;

    gui().showParameterBubble (1, &target);
    gui().showStringBubble ("hint", &target);
    EXPECT_EQ (shown(), (Shown { true, true, false, false }));

    gui().showMidiLearnBubble (ParamPadMode, &target);
    EXPECT_EQ (shown(), (Shown { true, true, false, false })) << "2546 cannot be learned";

    gui().showMidiLearnBubbleAlt (5, &target);
    EXPECT_EQ (shown(), (Shown { false, true, false, true }));
    gui().showMidiLearnBubble (-1, &target);
    EXPECT_EQ (shown(), (Shown { false, true, false, false })) << "-1 hides the others, shows none";

    gui().showMidiLearnBubble (5, &target);
    EXPECT_EQ (shown(), (Shown { false, true, true, false }));
    gui().hideStringBubble();
    gui().showParameterBubble (1, &target);
    gui().showStringBubble ("other", &target);
    EXPECT_EQ (shown(), (Shown { false, false, true, false })) << "blocked while a learn bubble shows";
    EXPECT_EQ (text.getText(), "");

    gui().hideMidiLearnBubble();
    gui().showStringBubble ("other", &target);
    EXPECT_EQ (text.getText(), "other");
    gui().showParameterBubble (1, &target);
    EXPECT_EQ (shown(), (Shown { true, true, false, false }));
    gui().hideParameterBubble();
    gui().hideStringBubble();
    EXPECT_EQ (shown(), (Shown { false, false, false, false }));
    editor->removeChildComponent (&target);
}


// The editor opens and closes while the host renders on its own thread:
// nothing the editor does makes the render wait or race (the sanitizer
// builds run this too), and each editor finds the engine where the last
// left it.
TEST_F (EditorGuiInterface, OpeningAndClosingWhileAnotherThreadRendersIsSafe)
{
    processor->prepareToPlay (44100.0, 64);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, 64);
        juce::MidiBuffer none;
        while (! stop.load())
        {
            processor->processBlock (buffer, none);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    for (int i = 0; i < 20; ++i)
    {
        editor.reset();
        ASSERT_TRUE (flushMessageLoop());
        editor.reset (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        gui().setParameter (2, 1, 0.1f + 0.04f * static_cast<float> (i), true, false, false);
        ASSERT_TRUE (flushMessageLoop());
    }
    const int before = blocks.load();
    EXPECT_TRUE (test_support::runMessageLoopUntil ([&] { return blocks.load() > before + 5; }));
    stop.store (true);
    audio.join();
    EXPECT_FLOAT_EQ (gui().getParameter (1), 0.1f + 0.04f * 19.0f);
}
