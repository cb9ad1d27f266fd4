/*
 * Shows a track's program as module boxes and cables and turns mouse gestures into edits of it.
 * Edits go through the hub, and rebuildComponents then brings the child components in line with
 * the graph's nodes and connections. A cable being drawn is the exception: mDraggedCable has no
 * connection behind it, so the searches, counts and rebuilds pass over it. A drag runs through
 * startCableDrag, moveCableDrag and finishCableDrag, bracketed by one cable gesture so that
 * removing and reconnecting undo together. Cables are named by port and shown pins by index, and
 * the two are converted where they meet.
 */
#include "gui/panels/GraphEditorPanel.h"

#include "data/chunks/ModuleChunkNames.h"
#include "data/preset/KorvanePreset.h"
#include "data/program/QMXProgramPreset.h"
#include "gui/panels/ConnectionWindow.h"
#include "gui/panels/ConnectorComponent.h"
#include "gui/panels/GraphDocumentFile.h"
#include "gui/panels/GraphPorts.h"
#include "gui/panels/ModuleComponent.h"
#include "gui/panels/ModulesListComponent.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <set>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kFirstDataWord = 3;
constexpr int kSoundSlots = 45;
// A snapped loose end sits this far inside its pin.
constexpr int kSnapInset = 10;

// The return value is 0 for an empty slot, but 0 is also a valid first word, so callers have to
// look at holds.
int firstDataWord (QMXProgramPreset& program, int slot, bool& holds)
{
    const int16_t* word = program.getRecordWordPointer (slot, kFirstDataWord);
    holds = word != nullptr && *word >= 0;
    return holds ? *word : 0;
}
} // namespace

GraphEditorPanel::GraphEditorPanel (KWGuiInterface* gui, ModulesListComponent* modulesList,
                                    QMXPresetChunkManager* chunkManager, PresetGraph* graph)
    : mGraph (graph), mModulesList (modulesList), mChunkManager (chunkManager),
      mHub (graph != nullptr ? graph->getHub() : nullptr), mGui (gui)
{
    if (mChunkManager != nullptr)
        mProgram = mChunkManager->getTrackProgramPreset (hubTrack());
    if (mGraph != nullptr)
    {
        mGraph->addChangeListener (this);
        mGraph->setTrack (hubTrack());
    }
    setSize (kWidth, kHeight);
    // An opaque component has to cover its whole area, which paint does with its fill.
    setOpaque (true);
    if (mGui != nullptr)
        mGui->addGuiMessageListener (kConnectionsChangedMessage, this);
}

GraphEditorPanel::~GraphEditorPanel()
{
    // Ends an open edit step first, so a canvas destroyed in the middle of a drag does not leave
    // the hub's step open.
    endCableGesture();
    if (mGui != nullptr)
        mGui->removeGuiMessageListener (kConnectionsChangedMessage, this);
    if (mGraph != nullptr)
        mGraph->removeChangeListener (this);
    // The dragged cable is a child like the others and is deleted with them, so the pointer is
    // dropped first.
    mDraggedCable = nullptr;
    deleteAllChildren();
}

void GraphEditorPanel::setProgramIndex (int trackIndex)
{
    // Out of range tracks are clamped: 20 becomes 15 and -1 becomes 0. There is no shortcut for an
    // unchanged track, because loadGraphPreset passes the current one to force a reload.
    mTrackIndex = static_cast<uint8_t> (juce::jlimit (0, 15, trackIndex));
    if (mGraph != nullptr)
        mGraph->setTrack (hubTrack());
    mProgram = mChunkManager != nullptr ? mChunkManager->getTrackProgramPreset (hubTrack()) : nullptr;
    reloadFromProgram();
}

//==============================================================================
void GraphEditorPanel::reloadFromProgram()
{
    // Empties the canvas and the graph, then builds both again from the program. Nodes come before
    // the second rebuild, which makes a box for each and then the cables between them. The corners
    // are stored last, from the finished boxes, so a module that came in at the default corner has
    // a stored position afterwards.
    deleteAllConnectors();
    removeAllModules();
    rebuildComponents();
    if (mProgram != nullptr)
        for (const auto& m : GraphDocumentFile::modulesOfProgram (*mProgram))
            createNodeFromProgram (m.slot, m.x, m.y);
    rebuildComponents();
    storeAllModuleCorners();
}

void GraphEditorPanel::createNodeFromProgram (int slot, int x, int y)
{
    // Connection ends can name slots beyond the sound slots. Those get no node, and
    // rebuildComponents then draws no cable to them.
    if (mProgram == nullptr || slot < 0 || slot >= kSoundSlots)
        return;
    bool holds = false;
    const int word = firstDataWord (*mProgram, slot, holds);
    if (! holds)
        return;
    placeModule (ModuleDescription::forSlot (slot, word), x, y);
}

void GraphEditorPanel::placeModule (const ModuleDescription& description, int x, int y)
{
    if (mGraph == nullptr)
        return;
    // The graph takes positions as fractions of the canvas size, so half of kWidth becomes 0.5.
    // The conversion to double keeps the division from being cut to a whole number.
    mGraph->addNode (description, x / double (kWidth), y / double (kHeight));
    if (mModulesList != nullptr)
        mModulesList->setSlotUsed (description.slot, true);
}

void GraphEditorPanel::addModule (const ModuleDescription& description, int x, int y)
{
    // The limit is checked before the hub is called, so a full graph leaves the program unchanged
    // too.
    if (mGraph == nullptr || mHub == nullptr || mGraph->getNumNodes() >= kModuleLimit)
        return;
    // The program or the engine may refuse it; then there is nothing to show.
    if (! mHub->addModule (hubTrack(), description.slot, description.creationWord, static_cast<int16_t> (x),
                           static_cast<int16_t> (y)))
        return;
    // The node and the used mark follow the hub's consent; the box itself comes from the rebuild.
    placeModule (description, x, y);
    rebuildComponents();
}

void GraphEditorPanel::deleteModule (int slot)
{
    // The module itself cannot be undone, so its cables are no step either.
    removeCablesOf (slot);
    if (mModulesList != nullptr)
        mModulesList->setSlotUsed (slot, false);
    // Without its node the box fails refreshFromNode, which is how the rebuild below comes to
    // delete it.
    if (mGraph != nullptr)
        mGraph->removeNode (slot);
    if (mHub != nullptr)
        mHub->removeModule (hubTrack(), slot);
    // The box goes at once (it may be the caller: it returns without
    // touching itself).
    rebuildComponents();
}

void GraphEditorPanel::disconnectModule (int slot)
{
    // The begin and end calls make the removal of all the module's cables a single step to undo.
    if (mHub != nullptr)
        mHub->beginCableEdit (hubTrack());
    removeCablesOf (slot);
    if (mHub != nullptr)
        mHub->endCableEdit();
    rebuildComponents();
}

void GraphEditorPanel::removeCablesOf (int slot)
{
    // The ends are copied out before anything is removed, because each removal announces a change
    // that leads to a rebuild, and a rebuild deletes cables. After this walk no cable pointer is
    // needed.
    std::vector<std::array<int, 4>> ends;
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* cable = dynamic_cast<ConnectorComponent*> (getChildComponent (i)))
            if (cable != mDraggedCable && (cable->getSourceSlot() == slot || cable->getDestinationSlot() == slot))
                ends.push_back ({ cable->getSourceSlot(), cable->getSourceOutput(), cable->getDestinationSlot(),
                                  cable->getDestinationInput() });
    for (const auto& e : ends)
        removeConnectionBetween (e[0], e[1], e[2], e[3]);
}

void GraphEditorPanel::removeAllModules()
{
    // Walks backwards, as each deletion takes a child out of the list. Unlike deleteModule this
    // does not call the hub: the canvas and graph are emptied and the program keeps its modules.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
        {
            const int slot = box->getSlot();
            if (mModulesList != nullptr)
                mModulesList->setSlotUsed (slot, false);
            if (mGraph != nullptr)
                mGraph->removeNode (slot);
            delete box;
        }
}

void GraphEditorPanel::deleteCable (ConnectorComponent* cable)
{
    // Every deletion of a single cable goes through here, so mDraggedCable never points to a
    // deleted one. The argument is a copy of the pointer, which makes passing mDraggedCable itself
    // fine.
    if (cable == mDraggedCable)
        mDraggedCable = nullptr;
    delete cable;
}

void GraphEditorPanel::deleteAllConnectors()
{
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* cable = dynamic_cast<ConnectorComponent*> (getChildComponent (i)))
            deleteCable (cable);
    // The walk has already cleared the pointer if the dragged cable was a child; this covers one
    // that is not.
    if (mDraggedCable != nullptr)
        deleteCable (mDraggedCable);
    // A drag cut short by a reload ends its step with what it did.
    endCableGesture();
}

void GraphEditorPanel::beginCableGesture()
{
    // Dragging a stored cable calls this twice, first from the cable and again from
    // startCableDrag. The flag keeps that one step with one matching end.
    if (mCableGestureOpen || mHub == nullptr)
        return;
    mCableGestureOpen = true;
    mHub->beginCableEdit (hubTrack());
}

void GraphEditorPanel::endCableGesture()
{
    // May be called with no gesture open, as reloads and the destructor do.
    if (! mCableGestureOpen)
        return;
    mCableGestureOpen = false;
    if (mHub != nullptr)
        mHub->endCableEdit();
}

void GraphEditorPanel::handleGuiMessage (int messageId, KWGuiMessage*)
{
    // The program's cables changed (here, or by an undo): the cables follow.
    if (messageId == kConnectionsChangedMessage)
        rebuildComponents();
}

void GraphEditorPanel::rebuildComponents()
{
    if (mGraph == nullptr)
        return;
    // Works in four passes: boxes without a node go, cables without a connection go, then missing
    // boxes are made and missing cables last. Cables need both boxes in place to find their pins.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (i < getNumChildComponents())
            if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
                if (! box->refreshFromNode())
                    delete box;

    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* cable = dynamic_cast<ConnectorComponent*> (getChildComponent (i)))
        {
            // A cable being drawn has a loose end and matches no connection, so without this a
            // rebuild in the middle of a drag would delete it.
            if (cable == mDraggedCable)
                continue;
            if (mGraph->getConnectionBetween (cable->getSourceSlot(), cable->getSourceOutput(),
                                              cable->getDestinationSlot(), cable->getDestinationInput())
                != nullptr)
                cable->refreshGeometry();
            else
            {
                // A window on a cable that is gone would edit nothing.
                ConnectionWindow::closeForConnection (*mGraph, cable->getConnectionKey());
                deleteCable (cable);
            }
        }

    for (int i = mGraph->getNumNodes(); --i >= 0;)
    {
        auto node = mGraph->getNode (i);
        // One box per slot: a node that already has its box is passed over.
        if (node == nullptr || findModuleComponent (node->id) != nullptr)
            continue;
        auto* box = new ModuleComponent (mGui, mGraph, node->description, node->id);
        addAndMakeVisible (box);
        box->refreshFromNode();
    }

    if (mGraph->getNumNodes() > 0)
        for (int i = mGraph->getNumConnections(); --i >= 0;)
        {
            const Connection* c = mGraph->getConnection (i);
            if (c == nullptr || findConnectorFor (*c) != nullptr)
                continue;
            const int src = connectionSourceSlot (*c), out = connectionSourcePort (*c);
            const int dst = connectionDestSlot (*c), in = connectionDestInput (*c);
            auto srcNode = mGraph->getNodeForId (src);
            auto dstNode = mGraph->getNodeForId (dst);
            // A connection with an end that has no node stays in the program but is not drawn.
            if (srcNode == nullptr || dstNode == nullptr)
                continue;
            const juce::String text = srcNode->description.name + " " + getModuleOutputName (moduleTypeOfSlot (src), out)
                                      + " to " + dstNode->description.name + " "
                                      + getModuleInputName (moduleTypeOfSlot (dst), in);
            auto* cable = new ConnectorComponent (mGraph);
            cable->setDescription (text);
            // Added to the canvas before the ends are set, because a cable finds its pins through
            // its parent; without one both ends would stay at (0, 0).
            addAndMakeVisible (cable);
            cable->setSource (src, out);
            cable->setDestination (dst, in);
            cable->setType (connectionLowField (*c), false);
            // Kept so that the cable's window can be found and closed after the connection is
            // gone.
            cable->setConnectionKey (static_cast<int> (connectionKey (*c)));
            cable->refreshGeometry();
        }

    if (onRebuilt)
        onRebuilt();
}

void GraphEditorPanel::storeAllModuleCorners()
{
    if (mProgram == nullptr || mGraph == nullptr)
        return;
    // Everything is cleared first, so slots without a box lose their old position. Nodes are taken
    // from the last to the first, and those past kMaxStoredPositions stay without one.
    mProgram->clearModulePositions();
    int stored = 0;
    for (int i = mGraph->getNumNodes(); --i >= 0 && stored < kMaxStoredPositions;)
    {
        auto node = mGraph->getNode (i);
        auto* box = node != nullptr ? findModuleComponent (node->id) : nullptr;
        if (box == nullptr)
            continue;
        int x = box->getRight(), y = box->getBottom();
        // modulesOfProgram ignores negative positions, so a box dragged off the left or top edge
        // is stored as if it touched that edge: with a width of 80 and a right side at -15, x is
        // stored as 80.
        if (x < 0)
            x = box->getWidth();
        if (y < 0)
            y = box->getHeight();
        mProgram->setModulePosition (node->id, static_cast<int16_t> (x), static_cast<int16_t> (y));
        ++stored;
    }
}

void GraphEditorPanel::storeModuleCorner (int slot, int right, int bottom)
{
    // Corners are written just for slots that have a box here.
    if (mProgram != nullptr && findModuleComponent (slot) != nullptr)
        mProgram->setModulePosition (slot, static_cast<int16_t> (right), static_cast<int16_t> (bottom));
}

//==============================================================================
ModuleComponent* GraphEditorPanel::findModuleComponent (int slot) const
{
    // Gives null for the -1 of a loose end, which callers use to turn down unfinished cables.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
            if (box->getSlot() == slot)
                return box;
    return nullptr;
}

ConnectorComponent* GraphEditorPanel::findConnectorFor (const Connection& c) const
{
    // Compares all four end values, since the same two modules can be joined by several cables.
    // Skipping the dragged cable lets a real connection get a cable of its own.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* cable = dynamic_cast<ConnectorComponent*> (getChildComponent (i)))
            if (cable != mDraggedCable && cable->getSourceSlot() == connectionSourceSlot (c)
                && cable->getSourceOutput() == connectionSourcePort (c)
                && cable->getDestinationSlot() == connectionDestSlot (c)
                && cable->getDestinationInput() == connectionDestInput (c))
                return cable;
    return nullptr;
}

PinComponent* GraphEditorPanel::findPinAtPoint (juce::Point<int> p) const
{
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
        {
            // Looks inside the boxes directly instead of asking the canvas what is at the point,
            // because cables lie above the boxes and the dragged one is right under the mouse. If
            // a box is hit beside its pins, the search goes on to the boxes that overlap it.
            const auto local = p - box->getPosition();
            if (! box->getLocalBounds().contains (local))
                continue;
            if (auto* pin = dynamic_cast<PinComponent*> (box->getComponentAt (local)))
                return pin;
        }
    return nullptr;
}

int GraphEditorPanel::getNumModuleComponents() const
{
    int n = 0;
    for (auto* child : getChildren())
        n += dynamic_cast<ModuleComponent*> (child) != nullptr ? 1 : 0;
    return n;
}

int GraphEditorPanel::getNumConnectors() const
{
    int n = 0;
    for (auto* child : getChildren())
        if (auto* cable = dynamic_cast<ConnectorComponent*> (child))
            n += cable != mDraggedCable ? 1 : 0;
    return n;
}

ConnectorComponent* GraphEditorPanel::getConnector (int index) const
{
    // Counts in the same order and with the same exception as getNumConnectors, so indices from 0
    // to that number minus 1 each give a cable. With children A, the dragged cable and B, index 1
    // is B.
    for (auto* child : getChildren())
        if (auto* cable = dynamic_cast<ConnectorComponent*> (child))
            if (cable != mDraggedCable && index-- == 0)
                return cable;
    return nullptr;
}

//==============================================================================
bool GraphEditorPanel::canConnectPins (int sourceSlot, int sourcePin, int destinationSlot, int destinationInput) const
{
    // The source is given as a pin index and the destination as an input number. A loose end of -1
    // has no box and is refused here.
    auto* source = findModuleComponent (sourceSlot);
    auto* destination = findModuleComponent (destinationSlot);
    if (source == nullptr || destination == nullptr || mGraph == nullptr)
        return false;
    const int in = destination->getInputPinKind (destinationInput);
    const int out = source->getOutputPinKind (sourcePin);
    if (! canConnectKinds (out, in))
        return false;
    // Compared as ports, so the Keyboard's shown output 2 (port 5) is found.
    const int sourcePort = outputPinToPort (moduleTypeOfSlot (sourceSlot), sourcePin);
    // The same code as the Audio column of the kind table in ConnectorComponent.cpp.
    constexpr int kAudioInput = 2;
    for (int i = 0; i < mGraph->getNumConnections(); ++i)
    {
        const Connection* c = mGraph->getConnection (i);
        if (c == nullptr || connectionDestSlot (*c) != destinationSlot || connectionDestInput (*c) != destinationInput
            || connectionSourcePort (*c) != sourcePort)
            continue;
        // Reached for connections into the same input from the same port number. An exact
        // duplicate is refused for any kind; an audio input also refuses that port number from
        // another module. With slot 3 port 0 connected, slot 7 port 0 is refused at an audio input
        // and accepted at others.
        if (in == kAudioInput || connectionSourceSlot (*c) == sourceSlot)
            return false;
    }
    return true;
}

void GraphEditorPanel::sendConnectionsChanged()
{
    if (mGui != nullptr)
        mGui->sendGuiMessage (kConnectionsChangedMessage, new KWGuiMessage (0, 0), false);
}

void GraphEditorPanel::removeConnectionBetween (int sourceSlot, int sourceOutput, int destinationSlot,
                                                int destinationInput)
{
    // The window goes before the connection it edits. The cable stays for now: the next rebuild
    // finds no connection for it and deletes it.
    if (mGraph != nullptr)
        ConnectionWindow::closeForConnection (*mGraph, static_cast<int> (connectionKeyOf (
                                                           sourceSlot, sourceOutput, 0, destinationSlot, destinationInput)));
    if (mHub != nullptr)
        mHub->removeConnection (hubTrack(), sourceSlot, sourceOutput, destinationSlot, destinationInput);
    sendConnectionsChanged();
}

void GraphEditorPanel::startCableDrag (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                                       const juce::MouseEvent& event)
{
    // A drag from a stored cable keeps using that component, because it is the one receiving the
    // mouse events; a drag from a pin gets a new cable. A cable on another parent is not taken
    // over.
    auto* under = dynamic_cast<ConnectorComponent*> (event.eventComponent);
    if (under != nullptr && under->getParentComponent() != this)
        under = nullptr;
    // A cable left from an earlier drag would otherwise stay on the canvas with nothing pointing
    // to it.
    if (mDraggedCable != nullptr && mDraggedCable != under)
        deleteCable (mDraggedCable);
    beginCableGesture();

    mDraggedCable = under != nullptr ? under : new ConnectorComponent (mGraph);
    mDraggedCable->setSource (sourceSlot, sourceOutput);
    mDraggedCable->setDestination (destinationSlot, destinationInput);
    addAndMakeVisible (mDraggedCable);
    mDraggedCable->toFront (false);
    // A new cable had no parent when its ends were set, so this first move is what puts both ends
    // in place.
    moveCableDrag (event);
}

void GraphEditorPanel::moveCableDrag (const juce::MouseEvent& event)
{
    auto* cable = mDraggedCable;
    if (cable == nullptr)
        return;
    // The event may come from a pin or a cable, so the position is converted to the canvas before
    // any search.
    const auto mouse = event.getEventRelativeTo (this).getPosition();
    auto point = mouse.toFloat();
    cable->setTooltip ({});
    if (auto* pin = findPinAtPoint (mouse))
    {
        // An untyped cable takes its colour from the first pin it meets, which lets it be drawn in
        // that kind from then on.
        if (! cable->isTyped())
            cable->setType (pin->getKindCode(), pin->isInput());
        int srcSlot = cable->getSourceSlot(), srcOut = cable->getSourceOutput();
        int dstSlot = cable->getDestinationSlot(), dstIn = cable->getDestinationInput();
        const bool looseSource = srcSlot < 0;
        int srcPin = outputPortToPin (moduleTypeOfSlot (srcSlot), srcOut);
        // The pin under the mouse stands in for the loose end if it is on the right side.
        // Otherwise that end stays at -1 and canConnectPins refuses it.
        if (looseSource && ! pin->isInput())
        {
            srcSlot = pin->getSlot();
            srcPin = pin->getPinIndex();
        }
        else if (! looseSource && dstSlot < 0 && pin->isInput())
        {
            dstSlot = pin->getSlot();
            dstIn = pin->getPinIndex();
        }
        if (canConnectPins (srcSlot, srcPin, dstSlot, dstIn))
        {
            const auto* box = pin->getParentComponent();
            // Pin positions are relative to their box, so the box's is added. With a box at (200,
            // 100) and a 12 by 12 output pin at (60, 20), the loose end snaps to (262, 126).
            const int y = box->getY() + pin->getY() + pin->getHeight() / 2;
            if (looseSource)
            {
                point = { float (box->getX() + pin->getRight() - kSnapInset), float (y) };
                // A loose source end takes the kind of the output it would start from, replacing
                // the earlier type.
                cable->setType (pin->getKindCode(), pin->isInput());
            }
            else
                point = { float (box->getX() + pin->getX() + kSnapInset), float (y) };
            cable->setTooltip (pin->getTooltip());
        }
    }
    // Away from a matching pin the loose end simply follows the mouse.
    if (cable->getSourceSlot() < 0)
        cable->setLooseSourcePoint (point.x, point.y);
    else
        cable->setLooseDestinationPoint (point.x, point.y);
}

void GraphEditorPanel::finishCableDrag (const juce::MouseEvent& event)
{
    if (mDraggedCable == nullptr)
        return;
    // Whatever the drop, the gesture's step ends with it.
    const struct GestureEnd
    {
        GraphEditorPanel& canvas;
        // As a destructor it runs on each return below, after the new connection has been added,
        // so taking off and reconnecting fall within one step.
        ~GestureEnd() { canvas.endCableGesture(); }
    } gestureEnd { *this };
    int srcSlot = mDraggedCable->getSourceSlot(), srcOut = mDraggedCable->getSourceOutput();
    int dstSlot = mDraggedCable->getDestinationSlot(), dstIn = mDraggedCable->getDestinationInput();
    // The event may come from the cable itself: read it before the cable goes.
    const auto mouse = event.getEventRelativeTo (this).getPosition();
    // The ends have been copied, so the cable can go whatever the outcome. From here on the event
    // must not be used, as its component may be the deleted cable.
    deleteCable (mDraggedCable);

    auto* pin = findPinAtPoint (mouse);
    // Dropping on empty canvas adds nothing, so a stored cable that was picked up stays
    // disconnected.
    if (pin == nullptr)
        return;
    int srcPin = 0;
    if (srcSlot < 0)
    {
        if (pin->isInput())
            return;
        srcSlot = pin->getSlot();
        srcPin = pin->getPinIndex();
        // Both numbers are needed: canConnectPins takes the pin and the hub takes the port. For
        // the Keyboard's shown output 2 they are 2 and 5.
        srcOut = outputPinToPort (moduleTypeOfSlot (srcSlot), srcPin);
    }
    else if (dstSlot < 0)
    {
        if (! pin->isInput())
            return;
        dstSlot = pin->getSlot();
        dstIn = pin->getPinIndex();
        srcPin = outputPortToPin (moduleTypeOfSlot (srcSlot), srcOut);
    }
    else
        return;
    // The kinds and duplicates are checked again here, since snapping during the drag changed the
    // picture alone.
    if (! canConnectPins (srcSlot, srcPin, dstSlot, dstIn) || mHub == nullptr)
        return;
    mHub->addConnection (hubTrack(), srcSlot, srcOut, dstSlot, dstIn);
    // A refused connection is not in the program, so the rebuild shows none.
    rebuildComponents();
    sendConnectionsChanged();
}

//==============================================================================
void GraphEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on boxes and cables carry another event component and are left out, so the menu opens
    // on bare canvas.
    if (! e.mods.isPopupMenu() || e.eventComponent != this || mGraph == nullptr || mModulesList == nullptr)
        return;
    juce::PopupMenu sub;
    std::set<int> types;
    for (int row = 0; row < mModulesList->getNumRows(); ++row)
    {
        const int slot = mModulesList->getSlotAt (row);
        const int type = moduleTypeOfSlot (slot);
        // The menu shows each module type once, represented by the first slot the list gives for
        // it. A row without a slot is passed over before its type is marked as seen.
        if (slot < 0 || ! types.insert (type).second)
            continue;
        // JUCE reserves item id 0 for a dismissed menu, so the slot is shifted by kAddItemBase and
        // shifted back below.
        sub.addItem (slot + kAddItemBase, moduleTypeDisplayName (type));
    }
    juce::PopupMenu menu;
    // At the limit the submenu is left out, so the menu offers nothing to add.
    if (mGraph->getNumNodes() < kMenuModuleLimit)
        menu.addSubMenu ("Add module", sub);
    const auto at = e.getPosition();
    const int result = QMXDialogs::get().runMenu (menu);
    // Accepts the 100 ids from kAddItemBase upward; a dismissed menu falls outside them.
    if (result < kAddItemBase || result >= kAddItemBase + 100)
        return;
    addModule (ModuleDescription::forSlot (result - kAddItemBase), at.x, at.y);
}

void GraphEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void GraphEditorPanel::openConnectionWindow (ConnectorComponent& cable)
{
    // A cable of a kind that has nothing to edit gives null, and there is no window to raise.
    if (auto* window = ConnectionWindow::openForConnector (mGui, cable, mGraph))
        window->toFront (true);
}

//==============================================================================
juce::Result GraphEditorPanel::loadGraphPreset (const juce::File& file)
{
    // A damaged file changes nothing and the services say why.
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    if (services == nullptr || ! services->openProjectFile (file))
        return juce::Result::fail ("Unable to open file");
    // Opening a project can replace the track's program, so the program is looked up again and the
    // canvas rebuilt for the same track.
    setProgramIndex (mTrackIndex);
    return juce::Result::ok();
}

juce::Result GraphEditorPanel::saveGraphPreset (const juce::File& file)
{
    // A copy is saved: the current project keeps its own file and its
    // modified state, so its next save still goes to the library.
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    if (services == nullptr || mChunkManager == nullptr)
        return juce::Result::fail ("Unable to save file");
    return services->saveCurrentProjectCopy (file);
}

} // namespace KORVANE_TAVIK_LOWBREL
