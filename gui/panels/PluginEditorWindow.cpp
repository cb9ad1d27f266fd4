#include "gui/panels/PluginEditorWindow.h"

#include "gui/editor/QMXEditorPlaceholder.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::String placeholderName (int trackIndex)
{
    return "Graph editor (instrument " + juce::String (trackIndex + 1) + ")";
}
} // namespace

PluginEditorWindow::PluginEditorWindow (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager,
                                        QMXPresetManager* presetManager, QMXPresetFilterManager* projectFilterManager,
                                        QMXUIEventManager* hub)
    : juce::DocumentWindow ("Preset Editor", juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true),
      mGui (gui), mChunkManager (chunkManager), mPresetManager (presetManager),
      mProjectFilterManager (projectFilterManager), mHub (hub)
{
    setUsingNativeTitleBar (false);
    setResizable (true, false);
    setResizeLimits (kMinimumWidth, kMinimumHeight, kMaximumSize, kMaximumSize);
    setContentOwned (new QMXEditorPlaceholder (placeholderName (mProgramIndex)), false);
    centreWithSize (kWidth, kHeight);
}

PluginEditorWindow::~PluginEditorWindow() = default;

void PluginEditorWindow::setProgramIndex (int trackIndex)
{
    mProgramIndex = trackIndex;
    if (auto* content = getContentComponent())
    {
        content->setName (placeholderName (trackIndex));
        content->repaint();
    }
}

void PluginEditorWindow::closeButtonPressed()
{
    setVisible (false);
}

} // namespace KORVANE_TAVIK_LOWBREL
