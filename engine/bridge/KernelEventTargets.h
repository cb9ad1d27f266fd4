#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXUndoableAction;
class QMXUndoHub;

/** What the kernel event dispatcher's handler asks of the processor.
    Message thread only. The processor's own operations of these names
    answer the first five; the rest do nothing until the host parameter
    path gives them bodies. */
class KernelEventProcessor
{
public:
    virtual ~KernelEventProcessor() = default;

    virtual float getParameter (int id) = 0;
    /** Takes ownership of the action. */
    virtual void performUndoableAction (QMXUndoableAction* action) = 0;
    /** Each shows "Nothing to undo" / "Nothing to redo" when there is nothing. */
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    virtual void setUndoPending (int id, bool flag) noexcept = 0;

    virtual bool isUndoPending (int /*id*/) const noexcept { return false; }
    virtual bool isUndoableParameter (int /*id*/) { return false; }
    /** Host parameters (id < 767): the value as an automation change. */
    virtual void notifyHostOfParameter (int /*id*/, float /*value*/) {}
    virtual void beginHostGesture (int /*id*/) {}
    virtual void endHostGesture (int /*id*/) {}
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
    /** Sends the engine a gesture commit; it answers settled or changed. */
    virtual void commitParameterGesture (int /*id*/, float /*value*/) {}
    virtual void saveCurrentProject() {}
    /** The hub as the undo actions see it; null without one. */
    virtual QMXUndoHub* getUndoHub() { return nullptr; }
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
