#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class GraphDocumentComponent;
class KWGuiInterface;
class QMXPresetChunkManager;
class QMXUIEventManager;

/** The "Preset Editor" desktop window of sound-designer mode, where the
    generator graph of one track's program is edited in its graph document
    component. Closing hides the window; its owner deletes it. Message thread. */
class PluginEditorWindow : public juce::DocumentWindow
{
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kMinimumWidth = 500;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kMaximumSize = 10000;

    /** Placed on the desktop, centred, not yet visible. The objects are kept
        for the graph editor; none is owned. */
    PluginEditorWindow (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager, QMXUIEventManager* hub);
    ~PluginEditorWindow() override;

    /** The track 0..15 whose program the window edits. */
    void setProgramIndex (int trackIndex);
    int getProgramIndex() const noexcept { return mProgramIndex; }
    GraphDocumentComponent* getGraphDocumentComponent() const;

    void closeButtonPressed() override;
    /** The editor's undo keys work here too: this window is where cables
        are drawn. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    KWGuiInterface* mGui;
    QMXPresetChunkManager* mChunkManager;
    QMXUIEventManager* mHub;
    int mProgramIndex = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
