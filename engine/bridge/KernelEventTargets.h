#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the kernel event dispatcher's handler asks of the processor.
    Message thread only. The change gestures (host gesture, settle test,
    undo step) are the processor's; the handler only hands the events on. */
class KernelEventProcessor
{
public:
    virtual ~KernelEventProcessor() = default;

    /** Each shows "Nothing to undo" / "Nothing to redo" when there is nothing. */
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    /** Host parameters (id < 767): the value as an automation change. */
    virtual void notifyHostOfParameter (int id, float value) = 0;
    /** The engine's changed event: start value, value, host gesture word. */
    virtual void onParameterChanged (int id, float start, float value, bool hostGesture) = 0;
    /** The engine's settled event with the value that stands. */
    virtual void onParameterSettled (int id, float value) = 0;
};

/** What the handler asks of the GUI-engine hub. Message thread only; every
    operation does nothing until the hub gives it a body. */
class KernelEventHub
{
public:
    virtual ~KernelEventHub() = default;

    /** The parameter listeners of the id, through the hub's editor interface. */
    virtual void notifyParameterListeners (int /*id*/, float /*value*/) {}
    /** 16-bit masks of the engine's track load states. */
    virtual void onTracksReleased (int /*trackMask*/) {}
    virtual void setAllTracksReleased (int /*trackMask*/) {}
    virtual void saveCurrentProject() {}
    /** The engine cancelled the kit push under way: its remaining tracks
        only get their end-load. */
    virtual void cancelKitPush() {}
    /** The engine asks for the whole kit again from the working copy. */
    virtual bool applyKitToEngine() { return false; }
    /** Lane 0..35 of track 0..15 was rewritten under the engine. */
    virtual void notifyPatternChanged (int /*track*/, int /*lane*/) {}
    /** The views re-read the song chain. */
    virtual void notifySongChanged() {}
};

/** The sequencer's undo actions made from engine events (pattern and song
    edits from the controller, erase, copy, a recording pass). Message
    thread; the payloads are the events' own words. */
class KernelEventActions
{
public:
    virtual ~KernelEventActions() = default;

    /** The 56-byte QMXPatternAction image. */
    virtual void patternActionEvent (const uint8_t* image) = 0;
    virtual void eraseEvent (int32_t what, int32_t index) = 0;
    /** Four (kind, value) pairs. */
    virtual void copyEvent (const int32_t (&pairs)[8]) = 0;
    virtual void recordSessionEvent() = 0;
    /** The 32-byte QMXSongAction image. */
    virtual void songActionEvent (const uint8_t* image) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
