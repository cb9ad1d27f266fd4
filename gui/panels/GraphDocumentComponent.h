#pragma once

#include "gui/panels/PresetGraph.h"
#include "gui/panels/ViewportNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class GraphEditorPanel;
class KWGuiInterface;
class ModulesListComponent;
class QMXPresetChunkManager;
class QMXUIEventManager;

/** The "Preset Editor" window's content: the graph document, the hidden
    module list behind the "Add module" menu, the canvas in a scrolling
    viewport and the navigator at the top right. It keeps the module and
    connection windows of its graph: they close with their module or
    connection and with it, never another editor's. Message thread. */
class GraphDocumentComponent : public juce::Component, private GraphWindows
{
public:
    static constexpr int kNavigatorSize = 128;

    GraphDocumentComponent (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager, QMXUIEventManager* hub);
    ~GraphDocumentComponent() override;

    void setProgramIndex (int trackIndex);

    PresetGraph& getGraph() noexcept { return mGraph; }
    GraphEditorPanel* getCanvas() const noexcept { return mCanvas; }
    NavigableViewport& getViewport() noexcept { return *mViewport; }
    ViewportNavigator& getNavigator() noexcept { return *mNavigator; }
    ModulesListComponent& getModulesList() noexcept { return *mModulesList; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    // GraphWindows
    void closeModuleWindowsOf (int slot) override;
    void closeAllModuleWindows() override;
    void closeAllConnectionWindows() override;
    juce::Component* openModuleWindow (Node& node) override;

    KWGuiInterface* mGui;
    PresetGraph mGraph;
    std::unique_ptr<ModulesListComponent> mModulesList;
    std::unique_ptr<NavigableViewport> mViewport;
    std::unique_ptr<ViewportNavigator> mNavigator;
    GraphEditorPanel* mCanvas = nullptr;   // owned by the viewport

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};

} // namespace KORVANE_TAVIK_LOWBREL
