/*
 * Shows a module as a box with input pins on its left edge and output pins on its right, and turns
 * mouse gestures on them into calls on the canvas around them. A box has neither pins nor its real
 * size until refreshFromNode has read its node from the shared graph. The graph holds the box's
 * place as its bottom-right corner, in fractions of the canvas; a drag writes that place first and
 * the box then follows it. Pins keep no cable state: they hand press, drag and release on to the
 * canvas.
 */
#include "gui/panels/ModuleComponent.h"

#include "data/chunks/ModuleChunkNames.h"
#include "gui/panels/GraphCanvas.h"
#include "gui/panels/GraphPorts.h"
#include "platform/QMXDialogs.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace module_box
{
const juce::Colour kBodyColour { 211, 211, 211 };
const juce::Colour kOutlineColour { 128, 128, 128 };
// Counts only towards the box's height; resized spreads the pins evenly over whatever height
// results.
constexpr int kPinGap = 4;
constexpr int kLongNameExtraHeight = 20;
} // namespace module_box

using namespace module_box;

//==============================================================================
PinComponent::PinComponent (PresetGraph* graph, int slot, int pinIndex, bool isInput, int kindCode,
                            const juce::String& portName, int width, int height)
    : mSlot (slot), mPinIndex (pinIndex), mPortName (portName), mGraph (graph)
{
    // The kind is set before the tooltip, which asks for the kind's name.
    setType (kindCode, isInput);
    setTooltip (getKindName());
    setSize (width, height);
    setName (portName);
}

// Walks up the parents, so it is null while the pin is not on a canvas; the mouse handlers then do
// nothing.
GraphCanvas* PinComponent::canvas() const
{
    return findParentComponentOfClass<GraphCanvas>();
}

// A cable starts with one end known, and slot -1 marks the open end. Pins are turned into the
// type's port numbers here, since the canvas is given ports: dragging from the Keyboard's output
// pin 2 starts a cable at port 5.
void PinComponent::mouseDown (const juce::MouseEvent& e)
{
    auto* c = canvas();
    if (c == nullptr)
        return;
    const int type = moduleTypeOfSlot (mSlot);
    if (isInput())
        c->startCableDrag (-1, outputPinToPort (type, mPinIndex), mSlot, inputPinToPort (type, mPinIndex), e);
    else
        c->startCableDrag (mSlot, outputPinToPort (type, mPinIndex), -1, mPinIndex, e);
}

// JUCE sends the whole drag to the component that was pressed, even when the mouse is over another
// box, so the canvas hears of it only through this pin.
void PinComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* c = canvas())
        c->moveCableDrag (e);
}

void PinComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* c = canvas())
        c->finishCableDrag (e);
}

void PinComponent::paint (juce::Graphics& g)
{
    // A square of side h at the outer end holds the plug, and the name plate takes the remaining w
    // - h.
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const bool in = isInput();
    const juce::Rectangle<float> plate = in ? juce::Rectangle<float> (h, 0.0f, w - h, h)
                                            : juce::Rectangle<float> (0.0f, 0.0f, w - h, h);
    const float plugLeft = in ? 0.0f : w - h;

    g.setColour (getKindColour());
    g.fillRoundedRectangle (plate, 3.0f);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (10.0f));
    g.drawFittedText (mPortName, plate.toNearestInt(), juce::Justification::centred, 2, 0.7f);
    g.setColour (kOutlineColour);
    g.drawRoundedRectangle (plate, 5.0f, 1.0f);

    juce::Path plug;
    // The plug is a disc with a bar joining it to the plate. For an input pin 16 high, the disc
    // spans 4 to 12 both ways and the bar runs from x 4 to 16, where the plate begins; an output
    // mirrors this.
    plug.addEllipse (plugLeft + h / 4.0f, h / 4.0f, h / 2.0f, h / 2.0f);
    plug.addRectangle (plugLeft + (in ? h / 4.0f : 0.0f), 3.0f * h / 8.0f, 3.0f * h / 4.0f, h / 4.0f);
    g.setColour (getKindColour());
    g.fillPath (plug);
}

//==============================================================================
ModuleComponent::ModuleComponent (KWGuiInterface* gui, PresetGraph* graph, const ModuleDescription& description,
                                  int slot)
    : mGraph (graph), mGui (gui), mDescription (description), mSlot (slot), mFont (boxFont())
{
    mShadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 3, { -1, 0 }));
    setComponentEffect (&mShadow);
    // A provisional size, replaced by refreshFromNode.
    setSize (150, 60);
}

ModuleComponent::~ModuleComponent()
{
    // The Component base keeps a bare pointer to mShadow and outlives that member, so the pointer
    // is cleared first.
    setComponentEffect (nullptr);
}

// The name is both measured and drawn in this font, so the width given to boxSize matches what
// paint draws.
juce::Font ModuleComponent::boxFont()
{
    return juce::Font (13.0f, juce::Font::bold);
}

// The side with more pins sets the height, with one pitch to spare: 3 inputs and 1 output give 4
// pitches of kPinHeight + kPinGap, plus the title. A name wider than kMaxNameWidth no longer
// widens the box but makes it 20 higher, as paint may break it into two lines.
juce::Point<int> ModuleComponent::boxSize (int nameWidth, int inputs, int outputs) noexcept
{
    const int width = std::max ({ kMinWidth, 2 * kPinWidth + 20, std::min (nameWidth + 4, kMaxNameWidth) });
    int height = std::max (kMinHeight, (std::max (inputs, outputs) + 1) * (kPinHeight + kPinGap) + kTitleHeight);
    if (nameWidth > kMaxNameWidth)
        height += kLongNameExtraHeight;
    return { width, height };
}

GraphCanvas* ModuleComponent::canvas() const
{
    return findParentComponentOfClass<GraphCanvas>();
}

PinComponent* ModuleComponent::getInputPin (int index) const noexcept
{
    return index >= 0 && index < getNumInputPins() ? mInputs[static_cast<size_t> (index)].get() : nullptr;
}

PinComponent* ModuleComponent::getOutputPin (int index) const noexcept
{
    return index >= 0 && index < getNumOutputPins() ? mOutputs[static_cast<size_t> (index)].get() : nullptr;
}

// The "no pin" codes differ by side, 7 here and 6 for outputs, so a result must be compared with
// the constant of its own side.
int ModuleComponent::getInputPinKind (int pinIndex) const noexcept
{
    const auto* pin = getInputPin (pinIndex);
    return pin != nullptr ? pin->getKindCode() : kNoInputPinKind;
}

int ModuleComponent::getOutputPinKind (int pinIndex) const noexcept
{
    const auto* pin = getOutputPin (pinIndex);
    return pin != nullptr ? pin->getKindCode() : kNoOutputPinKind;
}

// Gives the point where a cable meets the pin, in the canvas's coordinates: near the pin's outer
// end and at half its height. On false, x and y are left as they were.
bool ModuleComponent::getPinPosition (int pinIndex, bool isInput, float& x, float& y) const
{
    const auto* pin = isInput ? getInputPin (pinIndex) : getOutputPin (pinIndex);
    if (pin == nullptr)
        return false;
    x = static_cast<float> (getX() + pin->getX()) + static_cast<float> (pin->getWidth()) * (isInput ? 0.15f : 0.85f);
    y = static_cast<float> (getY() + pin->getY()) + static_cast<float> (pin->getHeight()) * 0.5f;
    return true;
}

// Returns false, with the box unchanged, when the graph has no node for the slot. The size must be
// set before the place, because the top-left corner is worked out from the stored bottom-right
// one.
bool ModuleComponent::refreshFromNode()
{
    auto node = mGraph != nullptr ? mGraph->getNodeForId (mSlot) : nullptr;
    if (node == nullptr)
        return false;

    mInputCount = std::max (0, static_cast<int> (node->description.inputCount));
    mOutputCount = std::max (0, static_cast<int> (node->description.outputCount));
    const int nameWidth = mFont.getStringWidth (mDescription.name);
    const auto size = boxSize (nameWidth, mInputCount, mOutputCount);
    setSize (size.x, size.y);
    setName (mDescription.name);

    // The node's place is the box's bottom-right corner.
    double x = 0.0, y = 0.0;
    mGraph->getNodePosition (mSlot, x, y);
    const double canvasWidth = getParentWidth(), canvasHeight = getParentHeight();
    // A corner nearer the canvas's edge than the box is large (a connected
    // module placed at (100, 100), a drag to the edge) keeps the whole box
    // on the canvas: a box cut by the edge cannot be reached or read.
    const auto onCanvas = [] (int position, int extent, double canvasExtent) {
        return canvasExtent > 0.0 ? juce::jlimit (0, juce::jmax (0, juce::roundToInt (canvasExtent) - extent), position)
                                  : position;
    };
    // On a 1600 x 1200 canvas, a 150 x 60 box with its corner at (100, 100) would start at x -50,
    // which becomes 0, and at y 40, which stands. Without a parent the canvas size is 0 and
    // nothing is clamped.
    setTopLeftPosition (onCanvas (juce::roundToInt (x * canvasWidth - size.x), size.x, canvasWidth),
                        onCanvas (juce::roundToInt (y * canvasHeight - size.y), size.y, canvasHeight));

    // Pins are made anew only when a count changes, so moving a box keeps its pin objects.
    if (mInputCount != mBuiltInputs || mOutputCount != mBuiltOutputs)
        rebuildPins();
    return true;
}

void ModuleComponent::rebuildPins()
{
    mBuiltInputs = mInputCount;
    mBuiltOutputs = mOutputCount;
    mInputs.clear();
    mOutputs.clear();

    const int type = moduleTypeOfSlot (mDescription.slot);
    for (int i = 0; i < mInputCount; ++i)
    {
        // Name and kind belong to the port, while the pin keeps its shown index.
        const int port = inputPinToPort (type, i);
        auto pin = std::make_unique<PinComponent> (mGraph, mSlot, i, true, inputPortKind (type, port),
                                                   getModuleInputName (type, port), kPinWidth, kPinHeight);
        addAndMakeVisible (*pin);
        mInputs.push_back (std::move (pin));
    }
    for (int i = 0; i < mOutputCount; ++i)
    {
        const int port = outputPinToPort (type, i);
        auto pin = std::make_unique<PinComponent> (mGraph, mSlot, i, false, modulePortKind (type, port),
                                                   getModuleOutputName (type, port), kPinWidth, kPinHeight);
        addAndMakeVisible (*pin);
        mOutputs.push_back (std::move (pin));
    }
    // The sample oscillator's two pitch inputs take no cables here.
    if (type == graph_ports::kSampleOscillatorType)
        for (const int hidden : { 2, 3 })
            if (auto* pin = getInputPin (hidden))
                pin->setVisible (false);
    // The box got its size before these pins existed, so they are placed here. Hidden pins keep
    // their index and their room, so the others do not close up.
    resized();
}

void ModuleComponent::resized()
{
    // Pin centres divide the height below the title evenly: 3 pins sit at a quarter, a half and
    // three quarters of it.
    const auto place = [this] (PinComponent& pin, int n) {
        const int top = static_cast<int> (((getHeight() - kTitleHeight) * (pin.getPinIndex() + 1)) / (n + 1.0)
                                          - kPinHeight / 2.0)
                        + kTitleHeight;
        pin.setBounds (pin.isInput() ? 0 : getWidth() - kPinWidth, top, kPinWidth, kPinHeight);
    };
    for (auto& pin : mInputs)
        place (*pin, mInputCount);
    for (auto& pin : mOutputs)
        place (*pin, mOutputCount);
}

// JUCE asks the parent before its children, so the pins' areas must count as hits or they would
// get no mouse events. Of the body, a 150 x 60 box answers for x 16 to 117 and y 3 to 53;
// elsewhere a click goes to what lies behind.
bool ModuleComponent::hitTest (int x, int y)
{
    for (auto* child : getChildren())
        if (child->getBounds().contains (x, y))
            return true;
    return x >= 16 && x < getWidth() - 32 && y >= 3 && y < getHeight() - 6;
}

void ModuleComponent::paint (juce::Graphics& g)
{
    // The body stops 12 pixels short of each side, so the pins, painted after it as children,
    // stick out.
    const juce::Rectangle<float> body (12.0f, 4.0f, static_cast<float> (getWidth() - 24),
                                       static_cast<float> (getHeight() - 8));
    g.setColour (kBodyColour);
    g.fillRoundedRectangle (body, 5.0f);
    g.setColour (juce::Colours::black);
    g.setFont (mFont);
    g.drawFittedText (getName(), 16, 6, getWidth() - 32, kTitleHeight, juce::Justification::centred, 2, 0.7f);
    g.setColour (kOutlineColour);
    g.drawRoundedRectangle (body, 5.0f, 1.0f);
}

void ModuleComponent::openWindow()
{
    auto* windows = mGraph != nullptr ? mGraph->getWindows() : nullptr;
    auto node = mGraph != nullptr ? mGraph->getNodeForId (mSlot) : nullptr;
    if (windows == nullptr || node == nullptr)
        return;
    if (auto* window = windows->openModuleWindow (*node))
        window->toFront (true);
}

void ModuleComponent::mouseDown (const juce::MouseEvent& e)
{
    // Kept in screen coordinates, so each drag event is reckoned from the same start while the box
    // itself moves.
    mDragOrigin = getScreenPosition();
    // Remembered for the whole gesture: the drag and release after a menu click must neither move
    // the box nor open its window.
    mPopupClick = e.mods.isPopupMenu();
    toFront (true);
    if (! mPopupClick)
        return;

    juce::PopupMenu menu;
    menu.addItem (deleteItem, "Delete this module");
    menu.addItem (disconnectItem, "Disconnect all pins");
    menu.addSeparator();
    menu.addItem (showWindowItem, "Show module UI");
    juce::Component::SafePointer<ModuleComponent> self (this);
    const int chosen = QMXDialogs::get().runMenu (menu);
    // The menu's loop may have rebuilt the canvas.
    if (self == nullptr)
        return;
    // Taken before the canvas is called; after deleteModule no member may be read, so each case
    // returns at once.
    const int slot = mSlot;
    auto* c = canvas();
    switch (chosen)
    {
        case deleteItem:
            if (c != nullptr)
                c->deleteModule (slot);   // may delete this box
            return;
        case disconnectItem:
            if (c != nullptr)
                c->disconnectModule (slot);
            return;
        case showWindowItem:
            openWindow();
            return;
        default:
            return;
    }
}

void ModuleComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (mPopupClick || e.mods.isPopupMenu() || mGraph == nullptr)
        return;
    auto p = mDragOrigin + e.getOffsetFromDragStart();
    if (auto* parent = getParentComponent())
        p = parent->getLocalPoint (nullptr, p);
    const double canvasWidth = getParentWidth(), canvasHeight = getParentHeight();
    if (canvasWidth <= 0.0 || canvasHeight <= 0.0)
        return;
    // Stores the bottom-right corner as fractions. A 150 x 60 box dragged to (650, 540) on 1600 x
    // 1200 gives (0.5, 0.5), from which refreshFromNode gets (650, 540) back.
    mGraph->setNodePosition (mSlot, (p.x + getWidth()) / canvasWidth, (p.y + getHeight()) / canvasHeight);
    if (auto* c = canvas())
        c->rebuildComponents();   // moves this box and its cables
    else
        refreshFromNode();
}

void ModuleComponent::mouseUp (const juce::MouseEvent& e)
{
    if (mPopupClick)
        return;
    // A press without a drag stores nothing and leaves the changed flag alone; only a double click
    // acts.
    if (! e.mouseWasDraggedSinceMouseDown())
    {
        if (e.getNumberOfClicks() == 2)
            openWindow();
        return;
    }
    if (mGraph != nullptr)
        mGraph->setChangedFlag (true);
    // Passes the corner in pixels, read from the box as it now stands and so after any clamping at
    // the canvas's edge.
    if (auto* c = canvas())
        c->storeModuleCorner (mDescription.slot, getRight(), getBottom());
}

} // namespace KORVANE_TAVIK_LOWBREL
