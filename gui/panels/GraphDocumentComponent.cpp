/*
 * Assembles the preset editor from the graph, the module list, the viewport with its canvas and
 * the navigator, and ties their lifetimes together. The canvas reports each finished rebuild
 * through onRebuilt to the viewport, while the graph reaches the module and connection windows
 * through the private GraphWindows methods. Parts hold plain pointers to each other, so creation
 * and teardown order matter.
 */
#include "gui/panels/GraphDocumentComponent.h"

#include "gui/panels/ConnectionWindow.h"
#include "gui/panels/GraphEditorPanel.h"
#include "gui/panels/ModulePanel.h"
#include "gui/panels/ModulesListComponent.h"

namespace KORVANE_TAVIK_LOWBREL
{

GraphDocumentComponent::GraphDocumentComponent (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager,
                                                QMXUIEventManager* hub)
    : mGui (gui), mGraph (gui, chunkManager, hub)
{
    mGraph.setWindows (this);
    mModulesList = std::make_unique<ModulesListComponent> (chunkManager);
    addChildComponent (*mModulesList);
    mViewport = std::make_unique<NavigableViewport> ("Editor Panel");
    addAndMakeVisible (*mViewport);
    mNavigator = std::make_unique<ViewportNavigator> (mViewport.get());
    addAndMakeVisible (*mNavigator);
    // The canvas keeps a plain pointer to the module list, which therefore has to exist first and
    // go later.
    mCanvas = new GraphEditorPanel (gui, mModulesList.get(), chunkManager, &mGraph);
    mViewport->setViewedComponent (mCanvas, true);
    mCanvas->onRebuilt = [this] { mViewport->notifyContentChanged(); };
    mGraph.setOwner (mCanvas);
    // Runs after onRebuilt is set, so the viewport hears of the first rebuild too.
    mCanvas->rebuildComponents();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // Windows go while the graph they are listed under is intact. The canvas follows before the
    // graph is cleared, as its destructor still unregisters from it.
    ModuleWindow::closeAll (mGraph);
    ConnectionWindow::closeAll (mGraph);
    mCanvas->onRebuilt = nullptr;
    mGraph.setOwner (nullptr);
    mNavigator.reset();
    mViewport.reset();   // and the canvas with it
    mCanvas = nullptr;
    mModulesList.reset();
    mGraph.clear();
    mGraph.setWindows (nullptr);
}

void GraphDocumentComponent::closeModuleWindowsOf (int slot)
{
    ModuleWindow::closeForNode (mGraph, slot);
}

void GraphDocumentComponent::closeAllModuleWindows()
{
    ModuleWindow::closeAll (mGraph);
}

void GraphDocumentComponent::closeAllConnectionWindows()
{
    ConnectionWindow::closeAll (mGraph);
}

juce::Component* GraphDocumentComponent::openModuleWindow (Node& node)
{
    return ModuleWindow::openForNode (mGui, node, mGraph);
}

void GraphDocumentComponent::setProgramIndex (int trackIndex)
{
    mCanvas->setProgramIndex (trackIndex);
}

void GraphDocumentComponent::resized()
{
    // At a width of 928 the viewport gets 800 and the navigator the 128 pixel square at x 800.
    mViewport->setBounds (0, 0, getWidth() - kNavigatorSize, getHeight());
    mNavigator->setBounds (getWidth() - kNavigatorSize, 0, kNavigatorSize, kNavigatorSize);
}

} // namespace KORVANE_TAVIK_LOWBREL
