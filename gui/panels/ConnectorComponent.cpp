/*
 * Draws one cable of the graph canvas and turns mouse drags on it into rewiring. Attached ends are
 * looked up from the canvas's boxes, loose ones from the last stored points; fitBoundsToEnds then
 * places the component around both, and resized builds the painted path and the wider one that
 * hitTest uses. End points are in canvas coordinates, both paths in the cable's own. The first
 * real drag takes the connection away and hands the gesture to GraphEditorPanel, which deletes the
 * cable at the end of it.
 */
#include "gui/panels/ConnectorComponent.h"

#include "gui/panels/GraphEditorPanel.h"
#include "gui/panels/GraphPorts.h"
#include "gui/panels/ModuleComponent.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Rows: output-side kinds (Env, Audio, Medium, Slow, Trig, Sync); columns:
// input-side kinds (Env, Trig, Audio, Fast, Medium, Slow, Sync).
constexpr unsigned char kKindTable[6][7] = {
    { 1, 0, 0, 1, 1, 1, 0 },
    { 0, 0, 1, 1, 1, 0, 0 },
    { 0, 0, 0, 1, 1, 1, 0 },
    { 0, 0, 0, 1, 1, 1, 0 },
    { 0, 1, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 1 },
};
} // namespace

// The row is the output kind and the column the input kind: output 4 feeds input 1 alone, output 1
// feeds inputs 2, 3 and 4. The range check has to come before the lookup, or a code past the table
// would read outside it.
bool canConnectKinds (int output, int input) noexcept
{
    if (output < 0 || output > 5 || input < 0 || input > 6)
        return false;
    return kKindTable[output][input] != 0;
}

ConnectorComponent::ConnectorComponent (PresetGraph* graph) : mGraph (graph)
{
    // JUCE keeps such children in front of their siblings, so cables stay above the boxes; the
    // dead zone in hitTest is what leaves the pins below reachable.
    setAlwaysOnTop (true);
}

ConnectorComponent::~ConnectorComponent() = default;

GraphEditorPanel* ConnectorComponent::canvas() const
{
    return findParentComponentOfClass<GraphEditorPanel>();
}

void ConnectorComponent::setSource (int slot, int outputPort)
{
    if (slot == mSourceSlot && outputPort == mSourceOutput)
        return;
    mSourceSlot = slot;
    mSourceOutput = outputPort;
    refreshGeometry();
}

void ConnectorComponent::setDestination (int slot, int inputPort)
{
    if (slot == mDestinationSlot && inputPort == mDestinationInput)
        return;
    mDestinationSlot = slot;
    mDestinationInput = inputPort;
    refreshGeometry();
}

void ConnectorComponent::setDescription (const juce::String& text)
{
    mDescription = text;
    setTooltip (text);
}

void ConnectorComponent::refreshGeometry()
{
    float x1, y1, x2, y2;
    // An end whose box is not found comes back as its last point, so it counts as not moved.
    computeEndPoints (x1, y1, x2, y2);
    if (x1 != mLastX1 || y1 != mLastY1 || x2 != mLastX2 || y2 != mLastY2)
        fitBoundsToEnds();
}

void ConnectorComponent::setLooseSourcePoint (float x, float y)
{
    // Set before the refit, because computeEndPoints reads a loose end back from these members; an
    // attached end would be overwritten by its pin's position.
    mLastX1 = x;
    mLastY1 = y;
    fitBoundsToEnds();
}

void ConnectorComponent::setLooseDestinationPoint (float x, float y)
{
    mLastX2 = x;
    mLastY2 = y;
    fitBoundsToEnds();
}

void ConnectorComponent::computeEndPoints (float& x1, float& y1, float& x2, float& y2) const
{
    x1 = mLastX1;
    y1 = mLastY1;
    x2 = mLastX2;
    y2 = mLastY2;
    auto* c = canvas();
    if (c == nullptr)
        return;
    // The cable stores port numbers while a box places its pins by pin index, hence the conversion
    // on either side.
    if (mSourceSlot >= 0)
        if (auto* box = c->findModuleComponent (mSourceSlot))
            box->getPinPosition (outputPortToPin (moduleTypeOfSlot (mSourceSlot), mSourceOutput), false, x1, y1);
    if (mDestinationSlot >= 0)
        if (auto* box = c->findModuleComponent (mDestinationSlot))
            box->getPinPosition (inputPortToPin (moduleTypeOfSlot (mDestinationSlot), mDestinationInput), true, x2,
                                 y2);
}

void ConnectorComponent::distancesToEnds (float x, float y, float& fromSource, float& fromDestination) const
{
    // The point is moved into canvas coordinates first, since the stored ends are kept there.
    const juce::Point<float> p (x + static_cast<float> (getX()), y + static_cast<float> (getY()));
    fromSource = p.getDistanceFrom ({ mLastX1, mLastY1 });
    fromDestination = p.getDistanceFrom ({ mLastX2, mLastY2 });
}

void ConnectorComponent::fitBoundsToEnds()
{
    float x1, y1, x2, y2;
    computeEndPoints (x1, y1, x2, y2);
    // Ends at (10, 20) and (110, 70) give x 6, y 16, width 108 and height 58; the margin leaves
    // room for the stroke.
    const juce::Rectangle<int> bounds (static_cast<int> (std::min (x1, x2)) - kMargin,
                                       static_cast<int> (std::min (y1, y2)) - kMargin,
                                       static_cast<int> (std::abs (x1 - x2)) + 2 * kMargin,
                                       static_cast<int> (std::abs (y1 - y2)) + 2 * kMargin);
    if (bounds != getBounds())
        setBounds (bounds);
    else
        resized();
    repaint();
}

void ConnectorComponent::resized()
{
    float x1, y1, x2, y2;
    computeEndPoints (x1, y1, x2, y2);
    mLastX1 = x1;
    mLastY1 = y1;
    mLastX2 = x2;
    mLastY2 = y2;
    const auto ox = static_cast<float> (getX()), oy = static_cast<float> (getY());
    x1 -= ox;
    x2 -= ox;
    y1 -= oy;
    y2 -= oy;

    juce::Path line;
    line.startNewSubPath (x1, y1);
    // Each control point has the height of its own end, so the curve leaves and arrives
    // horizontally. From (4, 4) to (104, 54) they are (37, 4) and (70, 54).
    line.cubicTo (x1 + 0.33f * (x2 - x1), y1, x1 + 0.66f * (x2 - x1), y2, x2, y2);

    mHitPath.clear();
    juce::PathStrokeType (8.0f).createStrokedPath (mHitPath, line);
    mLinePath.clear();
    juce::PathStrokeType (2.5f).createStrokedPath (mLinePath, line);

    juce::Path arrow;
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // The arrow is drawn pointing right. Ends level from left to right give an angle of 0; a
    // destination straight below gives a quarter turn, pointing down.
    const float angle = juce::MathConstants<float>::halfPi - std::atan2 (x2 - x1, y2 - y1);
    arrow.applyTransform (juce::AffineTransform::rotation (angle).translated ((x1 + x2) * 0.5f, (y1 + y2) * 0.5f));
    mLinePath.addPath (arrow);
    // With even-odd filling, the overlap of arrow and line would show as a hole.
    mLinePath.setUsingNonZeroWinding (true);
}

bool ConnectorComponent::hitTest (int x, int y)
{
    const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
    // The last argument is the tolerance for flattening the curve, not extra reach; the reach
    // comes from the 8 pixel stroke.
    if (! mHitPath.contains (fx, fy, 10.0f))
        return false;
    float fromSource = 0.0f, fromDestination = 0.0f;
    distancesToEnds (fx, fy, fromSource, fromDestination);
    return fromSource > kEndDeadZone && fromDestination > kEndDeadZone;
}

void ConnectorComponent::paint (juce::Graphics& g)
{
    if (isMouseOver (true))
    {
        // The hover outline goes under the fill, so its outer half alone stays visible.
        g.setColour (juce::Colours::black);
        g.strokePath (mLinePath, juce::PathStrokeType (2.0f));
    }
    g.setColour (isTyped() ? getKindColour() : juce::Colours::black);
    g.fillPath (mLinePath);
}

void ConnectorComponent::mouseEnter (const juce::MouseEvent&)
{
    // paint asks whether the mouse is over the cable, so entering and leaving both need a repaint.
    repaint();
}

void ConnectorComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ConnectorComponent::mouseDown (const juce::MouseEvent&)
{
    mDragging = false;
}

void ConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* c = canvas();
    if (c == nullptr)
        return;
    if (mDragging)
    {
        c->moveCableDrag (e);
        return;
    }
    // A plain click or double click must not take the connection off.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;
    mDragging = true;
    const int sourceSlot = mSourceSlot, sourceOutput = mSourceOutput;
    const int destinationSlot = mDestinationSlot, destinationInput = mDestinationInput;
    // Taking it off and dropping it elsewhere are one step to undo.
    c->beginCableGesture();
    c->removeConnectionBetween (sourceSlot, sourceOutput, destinationSlot, destinationInput);
    float fromSource = 0.0f, fromDestination = 0.0f;
    const auto local = e.getEventRelativeTo (this).position;
    distancesToEnds (local.x, local.y, fromSource, fromDestination);
    // The nearer end comes loose: 30 pixels from the source and 90 from the destination frees the
    // source. On a tie the destination is freed.
    if (fromDestination > fromSource)
        c->startCableDrag (-1, sourceOutput, destinationSlot, destinationInput, e);
    else
        c->startCableDrag (sourceSlot, sourceOutput, -1, destinationInput, e);
}

void ConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! mDragging)
        return;
    // Cleared before the call, because no member may be touched once finishCableDrag has deleted
    // the cable.
    mDragging = false;
    if (auto* c = canvas())
        c->finishCableDrag (e);   // deletes this cable
}

void ConnectorComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* c = canvas())
        c->openConnectionWindow (*this);
}

} // namespace KORVANE_TAVIK_LOWBREL
