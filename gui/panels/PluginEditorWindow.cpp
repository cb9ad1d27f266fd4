/*
 * Hosts the graph document component in a resizable desktop window and passes the track index on
 * to it. The content is created with the window and owned by it, so hiding and showing the window
 * again keeps the same component.
 */
#include "gui/panels/PluginEditorWindow.h"

#include "gui/panels/GraphDocumentComponent.h"
#include "gui/toolkit/KWUndoKeys.h"

namespace KORVANE_TAVIK_LOWBREL
{

PluginEditorWindow::PluginEditorWindow (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager,
                                        QMXUIEventManager* hub)
    : juce::DocumentWindow ("Preset Editor", juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true),
      mGui (gui), mChunkManager (chunkManager), mHub (hub)
{
    setUsingNativeTitleBar (false);
    setResizable (true, false);
    setResizeLimits (kMinimumWidth, kMinimumHeight, kMaximumSize, kMaximumSize);
    centreWithSize (kWidth, kHeight);
    // With false the window keeps the size set just above instead of shrinking or growing to fit
    // the content.
    setContentOwned (new GraphDocumentComponent (gui, chunkManager, hub), false);
}

PluginEditorWindow::~PluginEditorWindow() = default;

void PluginEditorWindow::setProgramIndex (int trackIndex)
{
    // The index is stored first, so getProgramIndex is right even when there is no content to pass
    // it to.
    mProgramIndex = trackIndex;
    if (auto* content = getGraphDocumentComponent())
        content->setProgramIndex (trackIndex);
}

GraphDocumentComponent* PluginEditorWindow::getGraphDocumentComponent() const
{
    return dynamic_cast<GraphDocumentComponent*> (getContentComponent());
}

void PluginEditorWindow::closeButtonPressed()
{
    setVisible (false);
}

bool PluginEditorWindow::keyPressed (const juce::KeyPress& key)
{
    // Undo and redo are tried first; a key they do not take goes on to the normal window handling.
    if (mGui != nullptr && keyUndoesOrRedoes (*mGui, key))
        return true;
    return juce::DocumentWindow::keyPressed (key);
}

} // namespace KORVANE_TAVIK_LOWBREL
