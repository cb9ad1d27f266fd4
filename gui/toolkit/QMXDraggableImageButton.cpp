/*
 * Lets picture buttons be dragged onto one another and reports each drop to the program as a
 * message. A press clears the drag state, the first real movement starts a drag with a translucent
 * picture of the button, and the target accepts it when kind and parent match and the index
 * differs. On the drop the target reads the operation and index from the source button, sends them
 * with its own index, and stays highlighted for half a second. The subclasses add a Ctrl-press for
 * MIDI learn and a hook for right-button drags.
 */
#include "gui/toolkit/QMXDraggableImageButton.h"

#include "gui/toolkit/KWGuiInterface.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The id sent with the payload that itemDropped builds; the receiver has to agree on both.
constexpr int guiMessageMoveCopySwap = 17;
} // namespace

// Gives 3 with Ctrl held and 2 without. The value 0, set on a press, means that no drag has begun.
int dragOperationForEvent (const juce::MouseEvent& event) { return event.mods.isCtrlDown() ? 3 : 2; }

// A size of at least 1 by 1 keeps the image valid for a button not yet laid out. The image starts
// fully transparent, so areas the button leaves unpainted stay clear.
juce::Image createDragImage (juce::Component& button)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
    juce::Graphics g (image);
    button.paintEntireComponent (g, false);
    return image;
}

// Makes the picture that follows the pointer at 60 percent strength. Where windows cannot be
// translucent, it is laid over a copy of what lies beneath the button. A button that is its own
// top-level component has nothing beneath it to copy, so it gets the plain picture.
juce::Image createDragShadow (juce::Component& button, bool seeThroughWindows)
{
    auto image = createDragImage (button);
    image.multiplyAllAlphas (0.6f);
    auto* top = button.getTopLevelComponent();
    if (seeThroughWindows || top == &button)
        return image;
    // The window's own pixels under the button (the button left out for
    // the snapshot), the picture over them.
    const auto area = top->getLocalArea (&button, button.getLocalBounds());
    // Keep the old alpha and restore it straight after the snapshot; otherwise the button would
    // stay invisible, or lose a partial transparency it had.
    const float alpha = button.getAlpha();
    button.setAlpha (0.0f);
    auto under = top->createComponentSnapshot (area, true, 1.0f).convertedToFormat (juce::Image::ARGB);
    button.setAlpha (alpha);
    juce::Image composite (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    juce::Graphics g (composite);
    // A black base leaves no see-through pixel in the result, even where the snapshot has gaps.
    g.fillAll (juce::Colours::black);
    g.drawImage (under, composite.getBounds().toFloat());
    g.drawImageAt (image, 0, 0);
    return composite;
}

QMXDraggableImageButton::QMXDraggableImageButton (KWGuiInterface* guiInterface, int, int kind, int index,
                                                  const juce::String& name, const ImageData& images)
    : QMXSwitchButton (guiInterface, -1, images)
{
    setUp (kind, index, name);
}

QMXDraggableImageButton::QMXDraggableImageButton (KWGuiInterface* guiInterface, int, int kind, int index,
                                                  const juce::String& name, const Images& images)
    : QMXSwitchButton (guiInterface, -1, images)
{
    setUp (kind, index, name);
}

// Shared by both constructors. The index is kept in one byte, so 256 would become 0 and -1 would
// become 255. The name doubles as the tooltip.
void QMXDraggableImageButton::setUp (int kind, int index, const juce::String& name)
{
    dragKind = kind;
    dragIndex = (juce::uint8) (index & 0xff);
    setName (name);
    setTooltip (name);
}

// A drop may have left the highlight timer running.
QMXDraggableImageButton::~QMXDraggableImageButton() { stopTimer(); }

void QMXDraggableImageButton::mouseDown (const juce::MouseEvent& event)
{
    dragStarted = false;
    dragOperation = 0;
    QMXSwitchButton::mouseDown (event);
}

void QMXDraggableImageButton::mouseDrag (const juce::MouseEvent& event)
{
    // The pressed look follows the pointer, so a drag that leaves the
    // button releases it without a click.
    QMXSwitchButton::mouseDrag (event);
    // Runs before the test for an ordinary drag, so the hook is called for each right-button
    // movement, even after a drag has begun.
    if (rightDragHookEnabled && event.mods.isRightButtonDown() && isEnabled())
        onRightButtonDrag (event);
    if (! isEnabled() || ! event.mouseWasDraggedSinceMouseDown() || dragStarted)
    {
        // Ctrl pressed or released during the drag switches swap and copy.
        if (dragStarted)
            dragOperation = dragOperationForEvent (event);
        return;
    }
    dragOperation = dragOperationForEvent (event);
    // Set before the container is looked up, so a button outside any container searches once per
    // press and not on every movement.
    dragStarted = true;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    const auto image = createDragShadow (*this, juce::Desktop::canUseSemiTransparentWindows());
    // The kind travels as text and is turned back into a number by isInterestedInDragSource.
    container->startDragging (juce::String (dragKind), this, juce::ScaledImage (image), true, nullptr, &event.source);
}

// Kinds 1 and 2 skip the hit test of QMXSwitchButton and use that of KWSwitchButton directly.
bool QMXDraggableImageButton::hitTest (int x, int y)
{
    if (dragKind == 1 || dragKind == 2)
        return KWSwitchButton::hitTest (x, y);
    return QMXSwitchButton::hitTest (x, y);
}

// Accepts a drag only from a button of the same kind and parent with another index. Text without a
// leading number reads as 0, and a source that has been deleted gives null and is refused.
bool QMXDraggableImageButton::isInterestedInDragSource (const SourceDetails& details)
{
    if (details.description.toString().getIntValue() != dragKind)
        return false;
    auto* source = dynamic_cast<QMXDraggableImageButton*> (details.sourceComponent.get());
    // Never itself, never another row.
    return source != nullptr && source->dragIndex != dragIndex && source->getParentComponent() == getParentComponent();
}

// The toggle state serves as the drop highlight. It is set without notification, so hovering does
// not count as a click.
void QMXDraggableImageButton::itemDragEnter (const SourceDetails&)
{
    setToggleState (true, juce::dontSendNotification);
    repaint();
}

void QMXDraggableImageButton::itemDragExit (const SourceDetails&)
{
    setToggleState (false, juce::dontSendNotification);
    repaint();
}

void QMXDraggableImageButton::itemDropped (const SourceDetails& details)
{
    setToggleState (true, juce::dontSendNotification);
    startTimer (500);
    repaint();
    auto* source = dynamic_cast<QMXDraggableImageButton*> (details.sourceComponent.get());
    if (source == nullptr || gui == nullptr)
        return;
    const int group = getDropGroup();
    // The first argument matches the number of values written below, 5 with a group and 4 without.
    // A drag with Ctrl from index 2 to index 5, of kind 1 and in group 3, sends 3, 1, 2, 5, 3.
    auto* message = new KWGuiMessage (group >= 0 ? 5 : 4, 0);
    // Taken from the source, because the drag movements, and so the latest state of Ctrl, were
    // recorded there and not on the target.
    message->mInts[0] = source->dragOperation;
    message->mInts[1] = dragKind;
    message->mInts[2] = source->dragIndex;
    message->mInts[3] = dragIndex;
    if (group >= 0)
        message->mInts[4] = group;
    gui->sendGuiMessage (guiMessageMoveCopySwap, message, false);
}

// Timers repeat, so stopping it here makes the highlight end once.
void QMXDraggableImageButton::timerCallback()
{
    setToggleState (false, juce::dontSendNotification);
    stopTimer();
}

QMXPatternRecallDraggableImageButton::QMXPatternRecallDraggableImageButton (KWGuiInterface* guiInterface, int kind,
                                                                            int index, const juce::String& name,
                                                                            const ImageData& images)
    : QMXDraggableImageButton (guiInterface, -1, kind, index, name, images)
{
}

QMXPatternRecallDraggableImageButton::QMXPatternRecallDraggableImageButton (KWGuiInterface* guiInterface, int kind,
                                                                            int index, const juce::String& name,
                                                                            const Images& images)
    : QMXDraggableImageButton (guiInterface, -1, kind, index, name, images)
{
}

void QMXPatternRecallDraggableImageButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isCtrlDown() && gui != nullptr)
    {
        // Banks learn 2479-2482, patterns 2483-2498.
        gui->showMidiLearnBubbleAlt (2479 + dragIndex + (dragKind == 1 ? 4 : 0), this);
        return;
    }
    QMXDraggableImageButton::mouseDown (event);
}

// Shows a state without telling listeners, so setting it from code does not act like a click.
void QMXPatternRecallDraggableImageButton::setState (bool on) { setToggleState (on, juce::dontSendNotification); }

QMXPatternDraggableImageButton::QMXPatternDraggableImageButton (KWGuiInterface* guiInterface,
                                                                QMXPatternRecallDraggableImageButton*, int kind,
                                                                int index, const juce::String& name,
                                                                const ImageData& images)
    : QMXPatternRecallDraggableImageButton (guiInterface, kind, index, name, images)
{
    // Switches on the right-button branch in mouseDrag, which is skipped unless this flag is set.
    // The other constructor has to set it too.
    rightDragHookEnabled = true;
}

QMXPatternDraggableImageButton::QMXPatternDraggableImageButton (KWGuiInterface* guiInterface,
                                                                QMXPatternRecallDraggableImageButton*, int kind,
                                                                int index, const juce::String& name,
                                                                const Images& images)
    : QMXPatternRecallDraggableImageButton (guiInterface, kind, index, name, images)
{
    rightDragHookEnabled = true;
}

} // namespace KORVANE_TAVIK_LOWBREL
