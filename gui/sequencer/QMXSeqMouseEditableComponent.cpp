/*
 * Routes mouse events either into one editing gesture or to the parent component. The press
 * decides which, and the editing flag remembers the choice for the drags that follow; editAt,
 * supplied by the derived class, works out what a position means. performPatternEdit adds its
 * change to the transaction already open, so beginGesture has to come before the first edit and
 * endGesture after the last.
 */
#include "gui/sequencer/QMXSeqMouseEditableComponent.h"

#include "gui/toolkit/KWGuiInterface.h"

#include "engine/sequencer/QMXSequencerActions.h"
#include "plugin/QMXUIEventManager.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqMouse
{
constexpr int bank = 2555;
constexpr int pattern = 2556;
constexpr int gestureTop = 15;
constexpr int gestureBottomMargin = 4;
constexpr int steps = 16;
} // namespace seqMouse
} // namespace

QMXSeqMouseEditableComponent::QMXSeqMouseEditableComponent (KWGuiInterface* guiInterface, int trackIndex,
                                                            void* senderA, void* senderB,
                                                            QMXPatternRecallInfoReader* patterns,
                                                            QMXUIEventManager* hub)
    : UIEventSender (guiInterface, senderA, senderB), track ((uint8_t) std::clamp (trackIndex, 0, 15)),
      memory (patterns), mHub (hub)
{
}

// Without an interface this is 0, so currentPattern then names bank 0, pattern 0 and succeeds.
float QMXSeqMouseEditableComponent::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

bool QMXSeqMouseEditableComponent::currentPattern (int& bank, int& pattern) const
{
    bank = (int) parameter (seqMouse::bank);
    pattern = (int) parameter (seqMouse::pattern);
    return bank >= 0 && bank < 4 && pattern >= 0 && pattern < 16;
}

void QMXSeqMouseEditableComponent::beginGesture (const char* transaction)
{
    editing = true;
    if (gui != nullptr)
        if (auto* undo = gui->getUndoManager())
            undo->beginNewTransaction (transaction);
}

void QMXSeqMouseEditableComponent::endGesture()
{
    // Read before it is cleared: the release of a press handed to the parent must not break up the
    // transaction then open.
    const bool wasEditing = editing;
    dragging = false;
    editing = false;
    downIndex = -1;
    lastIndex = -1;
    // The gesture's transaction ends with it: an edit made later elsewhere
    // (one performed without a name of its own) must not join it.
    if (wasEditing && gui != nullptr)
        if (auto* undo = gui->getUndoManager())
            undo->beginNewTransaction();
}

bool QMXSeqMouseEditableComponent::performPatternEdit (int kind, int step, uint32_t newValue, uint32_t oldValue,
                                                       int subStep)
{
    int bank = 0, pattern = 0;
    if (memory == nullptr || step < 0 || step >= 64 || ! currentPattern (bank, pattern))
        return false;
    // Without the hub an action would write past the engine's edit path:
    // while an engine plays the memory, nothing is written.
    if (mHub == nullptr && gui != nullptr && gui->getPatternMemoryWriter() != nullptr)
        return false;
    // JUCE's undo manager takes ownership of the action when it performs it. Without one, the
    // action runs once, is deleted below and cannot be undone.
    auto* action = new QMXPatternAction (kind, bank, pattern, step, track, newValue, oldValue, memory, mHub, subStep);
    // No name: the action joins the transaction its gesture opened.
    if (auto* undo = gui != nullptr ? gui->getUndoManager() : nullptr)
        return undo->perform (action);
    const bool done = action->perform();
    delete action;
    return done;
}

void QMXSeqMouseEditableComponent::toParent (const juce::MouseEvent& event,
                                             void (juce::Component::*handler) (const juce::MouseEvent&))
{
    // The call through the member pointer is virtual, so the parent's own override runs.
    if (auto* parent = getParentComponent())
        (parent->*handler) (event.getEventRelativeTo (parent));
}

void QMXSeqMouseEditableComponent::mouseDown (const juce::MouseEvent& event)
{
    using namespace seqMouse;
    const auto at = event.getEventRelativeTo (this).getPosition();
    // At height 100 a press from y 15 to 96 edits; one above or below belongs to the parent.
    if (at.y < gestureTop || at.y > getHeight() - gestureBottomMargin)
    {
        toParent (event, &juce::Component::mouseDown);
        return;
    }
    const int x = std::clamp (at.x, xOrigin, xOrigin + steps * stepWidth);
    const int y = std::min (at.y, getHeight());
    // With origin 1 and width 40, x 85 gives 84 / 40 = step 2. The right edge, x 641, gives 16 and
    // is held to 15.
    downIndex = std::min ((x - xOrigin) / stepWidth, steps - 1);
    // Runs from 1 at the top to 0 at the bottom: height 100 and y 25 give 0.75. The check keeps a
    // height of zero out of the division.
    downValue = getHeight() > 0 ? (float) (getHeight() - y) / (float) getHeight() : 0.0f;
    lastIndex = -1;
    beginGesture (kPatternEditTransaction);
    if (editAt (x, y))
        repaint();
}

void QMXSeqMouseEditableComponent::mouseDrag (const juce::MouseEvent& event)
{
    dragging = true;
    if (! editing)
    {
        toParent (event, &juce::Component::mouseDrag);
        return;
    }
    // Unlike the press, a drag is not clamped, so editAt has to cope with positions outside the
    // component.
    const auto at = event.getEventRelativeTo (this).getPosition();
    if (editAt (at.x, at.y))
        repaint();
}

void QMXSeqMouseEditableComponent::mouseUp (const juce::MouseEvent&) { endGesture(); }

void QMXSeqMouseEditableComponent::mouseEnter (const juce::MouseEvent& event)
{
    toParent (event, &juce::Component::mouseEnter);
}

void QMXSeqMouseEditableComponent::mouseExit (const juce::MouseEvent& event)
{
    toParent (event, &juce::Component::mouseExit);
}

} // namespace KORVANE_TAVIK_LOWBREL
