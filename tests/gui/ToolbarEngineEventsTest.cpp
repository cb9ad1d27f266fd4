// The toolbar's meters and clock lamps fed by the engine itself: a real
// processor renders blocks, its level, clock-beat and LED echo events go
// through the event rings and the dispatcher to the editor, and the
// toolbar's views move from them (no event is made up by the test).

#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXToolbar.h"
#include "gui/support/FxKindRig.h"

#include "engine/bridge/QMXMidiManagers.h"
#include "plugin/EngineParameterIds.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace fx_panel_test;
using test_support::runMessageLoopUntil;

namespace
{
/** A MIDI output that takes every clock byte and sends nowhere. */
struct SilentClockOutput : MidiClockOutput
{
    bool sendAt (uint8_t, double) noexcept override { return true; }
};

class ToolbarEngineEvents : public ::testing::Test
{
protected:
    QMXToolbar& toolbar() { return dynamic_cast<QMXEditorComponent&> (*instance.editor).getToolbar(); }

    /** Blocks of silence with the message loop between them, until done(). */
    bool renderUntil (Render& render, const std::function<bool()>& done, int boundMs = 4000)
    {
        return runMessageLoopUntil ([&] {
            render.settle (Render::kBlock);
            return done();
        }, boundMs);
    }

    /** The processor's view of the standalone host following MIDI clock or sending it. */
    void standalone (int parameter)
    {
        auto& p = *instance.processor;
        p.setParameter (ParamHostKind, static_cast<float> (HostKindStandalone));
        p.setParameterWithFlags (parameter, 1.0f, false, true, false, false, false, false, true, true, true);
    }

    TempSettings temp;
    Instance instance;
};
} // namespace

// A playing track's hits reach the master meters through the engine's
// level events, and the meters fall back once the sound has gone.
TEST_F (ToolbarEngineEvents, TheEnginesLevelsMoveTheMasterMetersAndSilenceLetsThemFall)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    render.settle (4410);
    test_support::flushMessageLoop();
    auto& top = toolbar().getTopMeter();
    auto& bottom = toolbar().getBottomMeter();
    const bool rose = runMessageLoopUntil ([&] {
        render.hit (padNote (instance, 1), 1024);
        return top.getShownLevel() > 0.3f && bottom.getShownLevel() > 0.3f;
    }, 3000);
    EXPECT_TRUE (rose) << top.getShownLevel() << " " << bottom.getShownLevel();
    EXPECT_TRUE (renderUntil (render, [&] { return top.getShownLevel() <= 0.0f && bottom.getShownLevel() <= 0.0f; }))
        << top.getShownLevel();
}

// Following MIDI clock in the standalone kind, each beat of the incoming
// clock (24 clocks) flashes the red clock-in lamp for 200 ms.
TEST_F (ToolbarEngineEvents, ABeatOfTheIncomingClockFlashesTheClockInLamp)
{
    Render render (*instance.processor);
    standalone (ParamFollowMidiClock);
    auto* clock = instance.processor->getMidiClockManager();
    ASSERT_NE (clock, nullptr);
    auto& lamp = toolbar().getClockInLamp();
    render.settle (Render::kBlock * 4);
    test_support::flushMessageLoop();
    EXPECT_FALSE (lamp.isLit()) << "no clock yet";

    auto send = [clock] (uint8_t status, double t) { clock->midiMessageReceived (clock->inputId(), &status, 1, t); };
    const double t0 = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    send (0xFA, t0);
    for (int i = 0; i < 24; ++i)
        send (0xF8, t0 + 0.02 * i);
    EXPECT_TRUE (renderUntil (render, [&] { return lamp.isLit(); }, 2000)) << "lit by the beat";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! lamp.isLit(); }, 2000)) << "dark again after its flash";
}

// Sending MIDI clock in the standalone kind, the beat LED's echo on each
// beat of the playing sequencer flashes the yellow clock-out lamp.
TEST_F (ToolbarEngineEvents, TheBeatLedWhileClockOutRunsFlashesTheClockOutLamp)
{
    Render render (*instance.processor);
    standalone (ParamMidiClockOut);
    instance.processor->getMidiClockOutManager().selectOutput (std::make_unique<SilentClockOutput>());
    auto& lamp = toolbar().getClockOutLamp();
    render.settle (Render::kBlock * 4);
    test_support::flushMessageLoop();
    EXPECT_FALSE (lamp.isLit());
    instance.gui->setParameter (2, ParamTransportState, 1.0f, true, false, false);
    EXPECT_TRUE (renderUntil (render, [&] {
        return instance.processor->getParameter (ParamMidiClockOutRunning) != 0.0f && lamp.isLit();
    })) << "clock out running: " << instance.processor->getParameter (ParamMidiClockOutRunning);
}
