#pragma once

namespace juce
{
class AudioProcessorEditor;
class String;
class UndoManager;
}

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class KernelGlobals;
class KorvaneAudioFilter;
class KorvaneMidiManager;
class QMXFolders;
class QMXKernelEventDispatcher;
class QMXParameterModel;
class QMXPresetChunkManager;
class QMXProjectServices;
class QMXTimer;
class QMXUIEventManager;
class UIToUICmdSender;

/** The open editor as the processor sees it; the GUI's editor implements it.
    Message thread. */
class QMXEditorInterface
{
public:
    virtual ~QMXEditorInterface() = default;

    virtual juce::AudioProcessorEditor& getEditorWindow() noexcept = 0;
    /** A host change of a parameter while the editor is open. */
    virtual void setParameter (int id, float value, bool notifyGui, bool a, bool b, bool c) = 0;

    // What the hub tells the views; an editor without the views ignores them.
    /** GUI message 40: a load's or save's progress (-1 when it ends) and title. */
    virtual void postLoadProgress (float /*fraction*/, const juce::String& /*title*/) {}
    /** The views re-read what a loaded track (0..15), or the kit (-1), changed. */
    virtual void onPresetLoading (int /*track*/) {}
    /** GUI message 43: a text from the jog-wheel browser with its number. */
    virtual void postEditorText (const juce::String& /*text*/, int /*number*/) {}
    /** GUI message 0: a track's (16: every track's) pattern content changed. */
    virtual void postTrackChanged (int /*track*/) {}
    /** GUI message 1: the song chain changed. */
    virtual void postSongChanged() {}
    /** GUI message 20: a track program's cables changed. */
    virtual void postConnectionsChanged() {}
    /** An engine parameter event the views asked to hear: the parameter
        listeners of the id are told. */
    virtual void notifyParameterListeners (int /*id*/, float /*value*/) {}

#if QMX_TEST_HOOKS
    /** Test builds: the paint passes of the editor's window since the last call
        (how many, the longest in wall and thread time, and their thread
        time together, in microseconds); false when it keeps none. */
    virtual bool takePaintTimes (long long& /*paints*/, long long& /*longestWallUs*/, long long& /*longestCpuUs*/,
                                 long long& /*totalCpuUs*/)
    {
        return false;
    }
    /** Test builds: whether the editor has made all it makes while open
        (some of it comes only after its first paint). */
    virtual bool isFullyMade() { return true; }
#endif
};

/** What an editor is built over: the processor's parts it reaches. */
struct QMXEditorLinks
{
    KorvaneAudioFilter& owner;
    KorvaneMidiManager& midiManager;
    AudioKernelProxy* proxy;
    QMXUIEventManager* hub;
    UIToUICmdSender* commandSender;
    QMXPresetChunkManager* chunkManager;
    /** What the views reach the library and the current project through. */
    QMXProjectServices* services;
    QMXKernelEventDispatcher* dispatcher;
    QMXParameterModel* model;
    QMXTimer* timer;
    juce::UndoManager& undoManager;
    KernelGlobals* globals;
};

/** Makes the processor's views. The GUI registers the one factory (the
    plug-in's entry has it do so before any processor exists), so the system
    builds and links without the GUI; without a factory a processor has no
    editor. Message thread. */
class QMXEditorFactory
{
public:
    virtual ~QMXEditorFactory() = default;

    /** The GUI's process-wide objects (look-and-feels, helpers), made with
        the first living processor and deleted with the last; they reach the
        process's folders through the one given. */
    virtual void createSharedObjects (QMXFolders& folders) = 0;
    virtual void deleteSharedObjects (QMXFolders& folders) = 0;

    /** A new editor; the caller owns its window. */
    virtual QMXEditorInterface* createEditor (const QMXEditorLinks& links) = 0;
};

/** Registers the factory (it must outlive every processor); any thread. */
void setEditorFactory (QMXEditorFactory* factory) noexcept;
QMXEditorFactory* getEditorFactory() noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
