#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the product commands and the parameter application ask of the
    processor: controller feedback, messages, parameter re-sends, track
    automation and the undo bookkeeping. Called on the
    audio thread from the command interpreter: implementations neither lock
    nor allocate (they queue what the message thread must do). */
class ProductCommandHost
{
public:
    virtual ~ProductCommandHost() = default;

    virtual void setControllerLed (int led, int value, bool echoToGui, bool wake) = 0;
    /** length bytes of text (at most 128), not terminated. */
    virtual void showControllerText (const char* text, int length, bool echoToGui, bool touch, bool force,
                                     bool ledRefresh, int a, int b) = 0;
    virtual void showLoadedMessage (int which) = 0;
    virtual void serviceControllerOwnership() = 0;
    /** Track 0-15, kind 0-38; the processor re-sends kinds 0-35 and ignores
        the rest. */
    virtual void resendTrackParameter (int track, int kind) = 0;
    virtual void setUndoPending (int id, bool pending) = 0;
    /** After a load's modules: every host parameter's stored value is given
        to the engine again, so what the host reads is what plays. */
    virtual void reapplyHostParameters() {}

    /** Per-track parameters that have an automation lane. */
    virtual bool isAutomatableTrackParameter (int id) = 0;
    /** The lane of the track parameter id is switched on. */
    virtual bool isParameterAutomationEnabled (int id) = 0;
    /** Queues the lane of the track parameter id for erasing and switches
        it off (nothing when it is off). */
    virtual void clearParameterAutomation (int id) = 0;
};

/** The live recorder and the note-repeat roller, as the MIDI filter reaches
    them. Audio thread, from the command parser. */
class LiveInputHandler
{
public:
    virtual ~LiveInputHandler() = default;

    /** True while the roller repeats a held pad. */
    virtual bool isRollerActive() const noexcept = 0;
    /** Records a played message; false when the recorder takes it, so it
        does not reach the tracks. */
    virtual bool liveRecord (uint8_t status, uint8_t data1, uint8_t data2) noexcept = 0;
    /** True when the roller takes the message. */
    virtual bool padInput (uint8_t status, uint8_t data1, uint8_t data2) noexcept = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
