#pragma once

#include "gui/toolkit/KWSwitchButton.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** A switch button of a row of like buttons that can be dragged onto
    another of the same row: the drop posts GUI message 17 (operation 2 copy
    or 3 swap, kind, source index, target index, and the row's group when it
    has one) for the editor to confirm and perform. Never bound to a
    parameter. Message thread. */
class QMXDraggableImageButton : public QMXSwitchButton, public juce::DragAndDropTarget, public juce::Timer
{
public:
    /** The second argument is not used (callers pass -1). */
    QMXDraggableImageButton (KWGuiInterface* gui, int ignored, int kind, int index, const juce::String& name,
                             const ImageData& images);
    QMXDraggableImageButton (KWGuiInterface* gui, int ignored, int kind, int index, const juce::String& name,
                             const Images& images);
    ~QMXDraggableImageButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;
    /** Called while the right button drags, when enabled; empty here. */
    virtual void onRightButtonDrag (const juce::MouseEvent&) {}

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    void timerCallback() override;

    int getDragKind() const noexcept { return dragKind; }
    /** What the row stands for when the index alone does not say (the
        strip of a row of effect buttons), sent as the drop's fifth int; -1
        for rows that need none. */
    virtual int getDropGroup() const { return -1; }
    int getDragIndex() const noexcept { return dragIndex; }
    int getDragOperation() const noexcept { return dragOperation; }
    bool isDragStarted() const noexcept { return dragStarted; }

protected:
    bool dragStarted = false;
    int dragKind = 0;
    juce::uint8 dragIndex = 0;
    int dragOperation = 0;
    bool rightDragHookEnabled = false;

private:
    void setUp (int kind, int index, const juce::String& name);
};

/** 3 (swap) while Ctrl is held, else 2 (copy). */
int dragOperationForEvent (const juce::MouseEvent& event);

/** The button as it looks now, in a new transparent picture of its size. */
juce::Image createDragImage (juce::Component& button);

/** What a drag shows: the button's picture at 0.6 opacity where windows
    can be see-through; without a compositor the drag window is opaque (the
    framework then paints white under the picture), so the picture is laid
    over what the window shows under the button and comes out opaque. */
juce::Image createDragShadow (juce::Component& button, bool seeThroughWindows);

/** A bank (kind 2) or pattern (kind 1) button of the pattern-recall
    section: Ctrl+press opens the note assignment of its recall parameter. */
class QMXPatternRecallDraggableImageButton : public QMXDraggableImageButton
{
public:
    QMXPatternRecallDraggableImageButton (KWGuiInterface* gui, int kind, int index, const juce::String& name,
                                          const ImageData& images);
    QMXPatternRecallDraggableImageButton (KWGuiInterface* gui, int kind, int index, const juce::String& name,
                                          const Images& images);

    void mouseDown (const juce::MouseEvent& event) override;
    /** Shows the current bank or pattern; sends nothing. */
    void setState (bool on);
};

/** A pattern button that also calls the right-drag hook. */
class QMXPatternDraggableImageButton : public QMXPatternRecallDraggableImageButton
{
public:
    QMXPatternDraggableImageButton (KWGuiInterface* gui, QMXPatternRecallDraggableImageButton* recall, int kind,
                                    int index, const juce::String& name, const ImageData& images);
    QMXPatternDraggableImageButton (KWGuiInterface* gui, QMXPatternRecallDraggableImageButton* recall, int kind,
                                    int index, const juce::String& name, const Images& images);
};

} // namespace KORVANE_TAVIK_LOWBREL
