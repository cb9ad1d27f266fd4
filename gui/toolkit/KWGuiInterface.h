#pragma once

#include "engine/bridge/KernelEventViews.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWGuiMessage.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace juce
{
class Component;
class UndoManager;
} // namespace juce

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneMidiManager;
class KorvanePreset;
class PatternMemoryWriter;
class QMXProjectServices;
class QMXUndoHub;
class QMXUndoableAction;

/** The one interface through which widgets and views reach the system;
    the editor implements it, one per open editor window. Views hold it
    without owning it.

    Message thread, except that notifyParameterChanged, sendGuiMessage and
    sendKernelEvent with immediate false only post and may be called from any
    thread; listeners always run on the message thread. A GUI message handed
    to sendGuiMessage, sendKernelEvent or dispatchKernelEvent belongs to the
    interface from the call on. */
class KWGuiInterface : public KernelEventViews
{
public:
    ~KWGuiInterface() override = default;

    /** The audio thread heard what an armed MIDI learn waited for: the
        mapping manager takes it on the message thread. */
    void midiLearnFeedback (bool isNote, int number) override;

    /** Adds the pair; a pair added twice is called twice. */
    virtual void addParameterListener (int parameterId, KWParameterListener* listener) = 0;
    /** Removes every registration of the pair; an unknown pair is ignored. */
    virtual void removeParameterListener (int parameterId, KWParameterListener* listener) = 0;
    virtual void addKernelListener (int eventCode, KWKernelListener* listener) = 0;
    virtual void removeKernelListener (int eventCode, KWKernelListener* listener) = 0;
    /** Now: the code's listeners get the message's integers; then the message
        is deleted and the caller's pointer (never null) set to null. */
    virtual void dispatchKernelEvent (int eventCode, KWGuiMessage*& message) = 0;
    virtual void addGuiMessageListener (int messageId, KWGuiMessageListener* listener) = 0;
    virtual void removeGuiMessageListener (int messageId, KWGuiMessageListener* listener) = 0;
    /** Takes the message; immediate: delivered and deleted before the call
        returns, else posted and delivered and deleted later. */
    virtual void sendGuiMessage (int messageId, KWGuiMessage* message, bool immediate) = 0;
    /** As sendGuiMessage, for the engine-event listeners of the code. */
    virtual void sendKernelEvent (int eventCode, KWGuiMessage* message, bool immediate) = 0;
    /** The processor's MIDI mapping manager; null without one. */
    virtual KorvaneMidiManager* getMidiManager() = 0;
    /** One step of a user edit (kind 0 grab, 1 release, 2 each value): the
        value is written in every kind; with notifyGui the id's listeners are
        told afterwards (posted). flagA and flagB are ignored. */
    virtual void setParameter (int kind, int parameterId, float value, bool notifyGui, bool flagA, bool flagB) = 0;
    virtual float getParameter (int parameterId) = 0;
    /** Below 100000 reaches parameterChanged of the id's listeners; from
        100000 on, parameterStateChanged (id - 100000) of the listeners of
        id - 100000. */
    virtual void notifyParameterChanged (int parameterId, float value, bool immediate) = 0;
    virtual juce::String getParameterName (int parameterId) = 0;
    virtual juce::String getParameterValueText (int parameterId, float value) = 0;
    virtual juce::String getParameterText (int parameterId) = 0;
    /** Whether the value bubble follows this parameter. */
    virtual bool isParameterValid (int parameterId) = 0;
    virtual void showStringBubble (juce::String text, juce::Component* target) = 0;
    virtual void setStringBubbleText (juce::String text) = 0;
    virtual void hideStringBubble() = 0;
    virtual void showParameterBubble (int parameterId, juce::Component* target) = 0;
    virtual void hideParameterBubble() = 0;
    /** The note-assignment bubble. */
    virtual void showMidiLearnBubbleAlt (int parameterId, juce::Component* target) = 0;
    virtual void hideMidiLearnBubbleAlt() = 0;
    /** The controller-assignment bubble (Ctrl+click). */
    virtual void showMidiLearnBubble (int parameterId, juce::Component* target) = 0;
    virtual void hideMidiLearnBubble() = 0;
    /** Preference reads return the default without an attached store. */
    virtual juce::String getPreferenceString (juce::String key, juce::String defaultValue) = 0;
    virtual int getPreferenceInt (juce::String key, int defaultValue) = 0;
    virtual bool getPreferenceBool (juce::String key, bool defaultValue) = 0;
    virtual void setPreference (juce::String key, juce::String value) = 0;
    virtual juce::UndoManager* getUndoManager() = 0;
    /** What writes the pattern memory while the engine plays it (the hub's
        edit path); null without an engine. */
    virtual PatternMemoryWriter* getPatternMemoryWriter() { return nullptr; }
    /** The hub as the undoable actions see it; null without one. */
    virtual QMXUndoHub* getUndoHub() { return nullptr; }
    /** Takes the action: one step of the processor's history, performed now.
        Without a history it is performed once and deleted. */
    virtual void performUndoableAction (QMXUndoableAction* action);
    /** Takes back (or brings again) the processor's last step, as the
        controller's Undo and Redo keys do; false when there is none. */
    virtual bool undoStep (bool redo)
    {
        juce::ignoreUnused (redo);
        return false;
    }
    /** The entry index views pass to the resource store. */
    virtual int getImageVariantIndex() = 0;
    /** The processor's CPU load in percent; 0 without one. */
    virtual int getCpuLoad() { return 0; }
    /** The narrow way to the current project, the library and the jobs;
        null without one. */
    virtual QMXProjectServices* getProjectServices() { return nullptr; }
    /** The services' current project; null without them or without one. */
    KorvanePreset* getCurrentProject();
    /** Hands the engine the sample preview to play (null: none), which it
        starts from the source's start while the source is active. False
        when the engine cannot be told now, and without an engine. */
    virtual bool playSamplePreview (std::shared_ptr<SamplePreviewSource>) { return false; }

    /** The engine's side of a sub-coded event: wrapped as a GUI message for
        the code's listeners. */
    void dispatchKernelEvent (int eventCode, const int32_t* words, int count) final
    {
        KWGuiMessage* message = new KWKernelEventMessage (words, count);
        dispatchKernelEvent (eventCode, message);
    }
};

} // namespace KORVANE_TAVIK_LOWBREL
