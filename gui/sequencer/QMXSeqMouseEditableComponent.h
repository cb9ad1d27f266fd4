#pragma once

#include "gui/toolkit/UIEventSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;
class QMXUIEventManager;

/** The mouse editing shared by the step grid and the automation graph: a
    press in the band 15 .. height - 4 starts a gesture that opens one undo
    transaction, editAt applies each position of it, and the release ends
    both. Presses outside the band, and enter and exit, go to the parent
    (the track row's own handling).

    Every change of the pattern memory is an undoable pattern action
    performed into the gesture's transaction; the action writes through the
    hub's pattern-edit path, so the engine never plays a half-written step.
    Message thread. */
class QMXSeqMouseEditableComponent : public juce::Component, public UIEventSender
{
public:
    QMXSeqMouseEditableComponent (KWGuiInterface* gui, int track, void* senderA, void* senderB,
                                  QMXPatternRecallInfoReader* memory, QMXUIEventManager* hub);

    /** Applies the mouse position of a gesture; true when something changed. */
    virtual bool editAt (int x, int y) = 0;

    int getTrack() const noexcept { return track; }
    int getPage() const noexcept { return page; }
    bool isEditing() const noexcept { return editing; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    /** The undo transactions of the two editors. */
    static constexpr const char* kPatternEditTransaction = "Pattern Edit";
    static constexpr const char* kAutomationEditTransaction = "Automation Edit";

protected:
    float parameter (int id) const;
    /** Bank (2555) and pattern (2556) as the engine holds them; false when
        either names none. */
    bool currentPattern (int& bank, int& pattern) const;
    /** Opens the gesture's transaction on the processor's undo manager. */
    void beginGesture (const char* transaction);
    /** Ends the gesture and its transaction, so no later edit joins it. */
    void endGesture();
    /** One field of the current pattern's step on this track set through a
        pattern action performed into the open transaction; false when
        nothing was performed (no hub while an engine plays the memory). */
    bool performPatternEdit (int kind, int step, uint32_t newValue, uint32_t oldValue, int subStep);
    /** Hands a mouse event to the parent, relative to it. */
    void toParent (const juce::MouseEvent& event, void (juce::Component::*handler) (const juce::MouseEvent&));

    int drawTool = 0;
    int downIndex = -1;
    float downValue = 0.0f;
    int lastIndex = -1;
    float lastValue = 0.0f;
    uint8_t page = 0;
    int stepWidth = 40;
    int xOrigin = 1;
    uint8_t track = 0;
    bool dragging = false;
    QMXPatternRecallInfoReader* memory;
    bool editing = false;
    QMXUIEventManager* mHub;
};

} // namespace KORVANE_TAVIK_LOWBREL
