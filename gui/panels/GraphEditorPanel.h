#pragma once

#include "gui/panels/GraphCanvas.h"
#include "gui/panels/PresetGraph.h"
#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class ConnectorComponent;
class KWGuiInterface;
class ModuleComponent;
class ModulesListComponent;
class PinComponent;
class QMXPresetChunkManager;
class QMXProgramPreset;
class QMXUIEventManager;
struct Connection;

/** The graph editor's canvas: the boxes of one track program's modules and
    the cables of its connections, on 1600 x 1200 pixels. Every edit goes
    through the hub; the canvas then rebuilds from the graph document, whose
    connections are the program's, so what the engine refused is not shown.
    After each change of connections it sends GUI message 20, and on that
    message (its own, or an undo's) its cables follow the program. Each
    gesture that changes cables (a cable drawn, dragged off or moved, a
    module disconnected) is one step in the undo history. Owns its boxes and
    cables. Message thread. */
class GraphEditorPanel : public juce::Component,
                         public juce::ChangeListener,
                         public PresetGraphOwner,
                         public GraphCanvas,
                         private KWGuiMessageListener
{
public:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 1200;
    static constexpr int kConnectionsChangedMessage = 20;
    /** From this many nodes on the menu offers no module... */
    static constexpr int kMenuModuleLimit = 19;
    /** ...and from this many none is added. */
    static constexpr int kModuleLimit = 20;
    static constexpr int kMaxStoredPositions = 20;
    static constexpr int kAddItemBase = 100;

    GraphEditorPanel (KWGuiInterface* gui, ModulesListComponent* modulesList, QMXPresetChunkManager* chunkManager,
                      PresetGraph* graph);
    ~GraphEditorPanel() override;

    /** Track 0..15: its program is shown as it is now. */
    void setProgramIndex (int trackIndex);
    int getTrackIndex() const noexcept { return mTrackIndex; }
    QMXProgramPreset* getProgram() const noexcept { return mProgram; }
    PresetGraph* getGraph() const noexcept { return mGraph; }

    void reloadFromProgram();
    void rebuildComponents() override;
    /** Through the hub first; a module the program refuses gets no node. */
    void addModule (const ModuleDescription& description, int x, int y);
    void placeModule (const ModuleDescription& description, int x, int y);
    void createNodeFromProgram (int slot, int x, int y);
    /** Removes the module and its cables and rebuilds at once. */
    void deleteModule (int slot) override;
    void disconnectModule (int slot) override;
    void removeAllModules();
    void deleteAllConnectors();
    void storeAllModuleCorners();
    void storeModuleCorner (int slot, int right, int bottom) override;

    ModuleComponent* findModuleComponent (int slot) const;
    ConnectorComponent* findConnectorFor (const Connection& connection) const;
    PinComponent* findPinAtPoint (juce::Point<int> canvasPoint) const;
    int getNumModuleComponents() const;
    int getNumConnectors() const;
    ConnectorComponent* getConnector (int index) const;
    ConnectorComponent* getDraggedCable() const noexcept { return mDraggedCable; }

    bool canConnectPins (int sourceSlot, int sourcePin, int destinationSlot, int destinationInput) const;
    void removeConnectionBetween (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    /** A cable's drag begins: its removal and the drop that may follow are
        one undo step, ended with the drag. */
    void beginCableGesture();

    void startCableDrag (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                         const juce::MouseEvent& event) override;
    void moveCableDrag (const juce::MouseEvent& event) override;
    void finishCableDrag (const juce::MouseEvent& event) override;

    /** A cable's double click: editable kinds open their window; others say
        why not. */
    void openConnectionWindow (ConnectorComponent& cable);

    /** Opens the file as the current project (a damaged one changes
        nothing), then shows the track's program anew. */
    juce::Result loadGraphPreset (const juce::File& file) override;
    /** Writes the working copy under the current project's header; the
        current project keeps its file. */
    juce::Result saveGraphPreset (const juce::File& file) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Told after each rebuild (the navigator retakes its snapshot). */
    std::function<void()> onRebuilt;

private:
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void sendConnectionsChanged();
    void endCableGesture();
    /** The cables of the slot taken out (not as an undo step of its own). */
    void removeCablesOf (int slot);
    int hubTrack() const noexcept { return mTrackIndex + 1; }
    void deleteCable (ConnectorComponent* cable);

    uint8_t mTrackIndex = 0;
    PresetGraph* mGraph;
    ConnectorComponent* mDraggedCable = nullptr;
    bool mCableGestureOpen = false;
    ModulesListComponent* mModulesList;
    QMXProgramPreset* mProgram = nullptr;
    QMXPresetChunkManager* mChunkManager;
    QMXUIEventManager* mHub;
    KWGuiInterface* mGui;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
