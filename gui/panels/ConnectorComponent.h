#pragma once

#include "gui/panels/ConnectionTypedComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class GraphEditorPanel;
class PresetGraph;

/** Whether an output of output-side kind `output` may feed an input of
    input-side kind `input`. Codes past either table (no such pin) refuse. */
bool canConnectKinds (int output, int input) noexcept;

/** One cable on the graph canvas: a horizontal S-curve from an output pin to
    an input pin with an arrow at its middle, coloured by its kind. Either
    end may be loose (slot -1) while the user draws it. Dragging a stored
    cable takes its connection away and lets the user drop the nearer end
    elsewhere. Presses within 7 pixels of an end fall through to the pin
    below. Message thread. */
class ConnectorComponent : public juce::Component,
                           public juce::SettableTooltipClient,
                           public ConnectionTypedComponent
{
public:
    static constexpr float kEndDeadZone = 7.0f;
    static constexpr int kMargin = 4;

    explicit ConnectorComponent (PresetGraph* graph);
    ~ConnectorComponent() override;

    void setSource (int slot, int outputPort);
    void setDestination (int slot, int inputPort);
    int getSourceSlot() const noexcept { return mSourceSlot; }
    int getSourceOutput() const noexcept { return mSourceOutput; }
    int getDestinationSlot() const noexcept { return mDestinationSlot; }
    int getDestinationInput() const noexcept { return mDestinationInput; }

    void setConnectionKey (int key) noexcept { mKey = key; }
    int getConnectionKey() const noexcept { return mKey; }
    void setDescription (const juce::String& text);
    const juce::String& getDescription() const noexcept { return mDescription; }

    /** Recomputes both ends; moves the cable when one of them moved. */
    void refreshGeometry();
    /** The loose end follows the mouse (canvas coordinates). */
    void setLooseSourcePoint (float x, float y);
    void setLooseDestinationPoint (float x, float y);
    /** Both ends in canvas coordinates: the pins' where the canvas has
        their boxes, else the last points. */
    void computeEndPoints (float& x1, float& y1, float& x2, float& y2) const;
    /** From a point in the cable's own coordinates to each end. */
    void distancesToEnds (float x, float y, float& fromSource, float& fromDestination) const;

    const juce::Path& getLinePath() const noexcept { return mLinePath; }
    bool isDraggingEnd() const noexcept { return mDragging; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    GraphEditorPanel* canvas() const;
    void fitBoundsToEnds();

    int mSourceSlot = -1, mDestinationSlot = -1;
    int mSourceOutput = 0, mDestinationInput = 0;
    int mKey = 0;
    juce::String mDescription;
    PresetGraph* mGraph;
    float mLastX1 = 0.0f, mLastY1 = 0.0f, mLastX2 = 0.0f, mLastY2 = 0.0f;
    juce::Path mLinePath, mHitPath;
    bool mDragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorComponent)
};

} // namespace KORVANE_TAVIK_LOWBREL
