/*
 * Draws one sequencer row and turns clicks, menus and drags on it into parameter writes and GUI
 * messages. The constructor builds the child controls and subscribes the row to its lane enables
 * and the draw tool; setKitPreset then fills in the names and enable states that depend on the
 * kit. setMotionMode switches between the collapsed and expanded form, and the background picture
 * picked by getBackgroundImage sets the row's size. The lane shown is held twice, in mCurrentLane
 * and in the graph, and setCurrentLane moves both together. Emptying, copying and swapping tracks
 * are only requested by message, with the work left to the receiver.
 */
#include "gui/sequencer/QMXSequencerTrack.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "platform/QMXDialogs.h"

#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqTrack
{
// Parameter ids, not values: the current bank and pattern are read through the GUI interface
// whenever a message or menu needs them.
constexpr int bank = 2555, pattern = 2556;
// The effect type ids run one per track, so track 2 reads 838 for FX1 and 854 for FX2. The offset
// is added to the value read there, not to the id, before EffectSlotLayout is asked about the
// type.
constexpr int firstFx1Type = 836, firstFx2Type = 852, fxTypeOffset = 22;
// Lanes 0 to 11 come first, 12 to 23 belong to FX1 and 24 to 35 to FX2; these two and the velocity
// lane 38 complete the 39.
constexpr int repeatLane = 36, shiftLane = 37;
const juce::Colour allLabelColour (0xFF0F1D2A);
const juce::Colour separatorColour (0xFF527C95);

/** The row's pictures, painted once: backgrounds by role (collapsed normal,
    selected, over; motion mode by graph kind 0, 1, 2, 3-4) and the tool
    buttons' off states (normal, over, down) for Pen, Line and Eraser. */
enum Background
{
    collapsedNormal,
    collapsedSelected,
    collapsedOver,
    motionKind0,
    motionKind1,
    motionKind2,
    motionKind34,
    backgroundCount
};

const juce::Image& background (int which)
{
    // Shared by all rows and filled on first use without a lock, so call it on the message thread
    // only. A std::map keeps its elements in place when others are added, which keeps the returned
    // references valid.
    static std::map<int, juce::Image> images;
    auto found = images.find (which);
    if (found != images.end())
        return found->second;
    // Relies on the enum order: every motion background must stay behind the collapsed ones to get
    // the expanded height.
    const bool motion = which >= motionKind0;
    juce::Image image (juce::Image::ARGB, QMXSequencerTrack::kWidth,
                       motion ? QMXSequencerTrack::kExpandedHeight : QMXSequencerTrack::kCollapsedHeight, true);
    juce::Graphics g (image);
    // Indexed by the enum, so a new background needs its colour at the same position here.
    const juce::Colour fills[backgroundCount] = { juce::Colour (0xFF1E3446), juce::Colour (0xFF2C5270),
                                                  juce::Colour (0xFF253F55), juce::Colour (0xFF1E3446),
                                                  juce::Colour (0xFF213A4E), juce::Colour (0xFF1C3142),
                                                  juce::Colour (0xFF233C50) };
    g.setColour (fills[which]);
    // Half a pixel of inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // and inside the image.
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (0.5f), 3.0f);
    g.setColour (fills[which].brighter (0.4f));
    g.drawRoundedRectangle (image.getBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
    if (motion)
    {
        g.setColour (juce::Colour (0xFF101C26));
        g.fillRect (9, 36, 635, 114);
    }
    return images.emplace (which, image).first->second;
}

const juce::Image& toolImage (int tool, int state)
{
    static std::map<int, juce::Image> images;
    // Three states per tool give each picture its own key: the Eraser (2) pressed (2) is 8. A
    // fourth state would collide with the next tool's first.
    const int key = tool * 3 + state;
    auto found = images.find (key);
    if (found != images.end())
        return found->second;
    juce::Image image (juce::Image::ARGB, 22, 22, true);
    juce::Graphics g (image);
    const juce::Colour plate = state == 0 ? juce::Colour (0xFF35566F)
                               : state == 1 ? juce::Colour (0xFF4A7594)
                                            : juce::Colour (0xFF9AC6E3);
    g.setColour (plate);
    g.fillRoundedRectangle (1.0f, 1.0f, 20.0f, 20.0f, 3.0f);
    g.setColour (state == 2 ? juce::Colour (0xFF0F1D2A) : juce::Colours::white);
    if (tool == 0)
        g.drawLine (6.0f, 16.0f, 16.0f, 6.0f, 2.0f);
    else if (tool == 1)
        g.drawLine (5.0f, 11.0f, 17.0f, 11.0f, 2.0f);
    else
        g.fillRect (7, 8, 8, 6);
    return images.emplace (key, image).first->second;
}

KWSwitchButton::Images toolImages (int tool)
{
    // These pointers go into the returned struct, so they must outlive this call; they point into
    // toolImage's static map, whose elements do not move.
    const auto* normal = &toolImage (tool, 0);
    const auto* over = &toolImage (tool, 1);
    const auto* down = &toolImage (tool, 2);
    // On: the off-state down picture is its normal one and the normal its down one.
    return { normal, over, down, nullptr, down, nullptr, normal, nullptr };
}

// Tracks count from 0 inside and from 1 on screen: track 0 reads "1: ".
juce::String trackNumberText (int track) { return juce::String (track + 1) + ": "; }
} // namespace seqTrack
} // namespace

//==============================================================================
QMXSequencerTrack::TrackLabel::TrackLabel (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
    setJustificationType (juce::Justification::centredRight);
}

void QMXSequencerTrack::TrackLabel::mouseDown (const juce::MouseEvent& event)
{
    // A press on the label would otherwise stop there, and the row would neither open its menu nor
    // reset its drag state. The event is converted so that its position is in the row's
    // coordinates.
    if (auto* parent = getParentComponent())
        parent->mouseDown (event.getEventRelativeTo (parent));
}

void QMXSequencerTrack::TrackLabel::mouseDrag (const juce::MouseEvent& event)
{
    // Needs the forwarded press as well: mouseDrag starts a drag only if mouseDown has cleared
    // mDragging since the last one.
    if (auto* parent = getParentComponent())
        parent->mouseDrag (event.getEventRelativeTo (parent));
}

//==============================================================================
QMXSequencerTrack::QMXSequencerTrack (KWGuiInterface* guiInterface, int trackIndex,
                                      QMXSequencerTrackListener* listener, void* senderA, void* senderB,
                                      QMXPatternRecallInfoReader* memory, void* kitHolder, QMXUIEventManager* hub)
    : QMXMuteSoloButtonHandler (guiInterface, trackIndex, senderA, senderB), mMemory (memory), mListener (listener)
{
    using namespace seqTrack;
    setRepaintsOnMouseActivity (true);

    mSteps = std::make_unique<QMXTrackStepComp> (guiInterface, trackIndex, senderA, senderB, memory, hub);
    addAndMakeVisible (*mSteps);

    mPlusMinus = std::make_unique<QMXPlusMinusButton> (guiInterface);
    // The button flips its own state before buttonClicked runs, so the handler reads the new state
    // instead of computing it.
    mPlusMinus->setClickingTogglesState (true);
    mPlusMinus->setButtonText ("+");
    mPlusMinus->addListener (this);
    addAndMakeVisible (*mPlusMinus);

    mAllLanes = std::make_unique<QMXEnableMotionButton> (guiInterface);
    mAllLanes->setClickingTogglesState (true);
    // A starting state only; setKitPreset replaces it with what the parameters say. It is set
    // silently because a click on this button writes all the lane enables.
    mAllLanes->setToggleState (true, juce::dontSendNotification);
    mAllLanes->addListener (this);
    addAndMakeVisible (*mAllLanes);

    mAllLabel = std::make_unique<juce::Label> ("All", "All");
    mAllLabel->setFont (juce::Font (16.0f));
    mAllLabel->setColour (juce::Label::textColourId, allLabelColour);
    addAndMakeVisible (*mAllLabel);

    const auto number = trackNumberText (trackIndex);
    // Stays empty until setKitPreset supplies the drum type; both labels carry the track number as
    // their component name.
    mDrumType = std::make_unique<TrackLabel> (number, juce::String());
    mNumber = std::make_unique<TrackLabel> (number, number);
    for (auto* label : { mDrumType.get(), mNumber.get() })
    {
        label->setFont (juce::Font (11.0f));
        // The colour is fixed here, so a later change of look and feel does not reach these
        // labels.
        label->setColour (juce::Label::textColourId, getLookAndFeel().findColour (juce::Label::textColourId));
        addAndMakeVisible (*label);
    }

    mGraph = std::make_unique<QMXSequencerGraphComponent> (guiInterface, trackIndex, senderA, senderB, memory,
                                                            kitHolder, hub);
    // Added without being shown: the graph, the lane controls and the tools appear only when
    // setMotionMode turns them on.
    addChildComponent (*mGraph);

    mLaneEnable = std::make_unique<QMXEnableMotionButton> (guiInterface);
    mLaneEnable->setClickingTogglesState (true);
    mLaneEnable->setToggleState (true, juce::dontSendNotification);
    mLaneEnable->addListener (this);
    addChildComponent (*mLaneEnable);

    mLaneName = std::make_unique<QMXTransparentButton> (juce::String());
    mLaneName->addListener (this);
    addChildComponent (*mLaneName);

    // Every registration here needs its counterpart in the destructor, or the interface would keep
    // calling a deleted row.
    if (gui != nullptr)
    {
        for (int lane = 0; lane < kLanes; ++lane)
            gui->addParameterListener (enableParameter (lane, track), this);
        gui->addParameterListener (kDrawTool, this);
    }

    // The position in this list is the tool number used by toolImages, selectTool and the draw
    // tool parameter alike.
    const char* tips[3] = { "Pen", "Line", "Eraser" };
    for (int t = 0; t < 3; ++t)
    {
        auto& tool = mTools[(size_t) t];
        tool = std::make_unique<KWSwitchButton> (guiInterface, -1, toolImages (t));
        tool->setTooltip (tips[t]);
        tool->setClickingTogglesState (true);
        tool->addListener (this);
        addChildComponent (*tool);
    }
    // Shows the Pen without writing the parameter, so that creating a row does not change the tool
    // for the other rows.
    selectTool (0, false);

    mGraph->setLane (mCurrentLane);
    mLaneName->setButtonText (laneName (mCurrentLane));
    // Must stay last: it triggers resized(), which uses every child made above.
    setSize (kWidth, kCollapsedHeight);
}

QMXSequencerTrack::~QMXSequencerTrack()
{
    // Done before any member is destroyed, so no parameter change can reach a row that is half
    // gone.
    if (gui != nullptr)
    {
        for (int lane = 0; lane < kLanes; ++lane)
            gui->removeParameterListener (enableParameter (lane, track), this);
        gui->removeParameterListener (kDrawTool, this);
    }
    // Our own children go with their owners; the handler deletes what is left.
    for (auto* own : std::initializer_list<juce::Component*> { mSteps.get(), mPlusMinus.get(), mAllLanes.get(),
                                                               mAllLabel.get(), mDrumType.get(), mNumber.get(),
                                                               mGraph.get(), mLaneEnable.get(), mLaneName.get(),
                                                               mTools[0].get(), mTools[1].get(), mTools[2].get() })
        removeChildComponent (own);
}

//==============================================================================
juce::String QMXSequencerTrack::laneName (int lane) const
{
    // The name depends on the kit as well as the lane, so it has to be fetched again when either
    // changes. Without a GUI interface the lookup yields an empty name.
    return QMXPresetNaming::getTrackParameterName (mKitPreset, lane, track, [this] (int id) {
        return gui != nullptr ? gui->getParameterName (id) : juce::String();
    });
}

bool QMXSequencerTrack::laneEnabled (int lane) const
{
    // Any value other than zero counts as on; without a GUI interface every lane counts as off.
    return gui != nullptr && gui->getParameter (enableParameter (lane, track)) != 0.0f;
}

bool QMXSequencerTrack::anyLaneEnabled() const
{
    for (int lane = 0; lane < kLanes; ++lane)
        if (laneEnabled (lane))
            return true;
    return false;
}

void QMXSequencerTrack::setEnable (int lane, bool on)
{
    if (gui != nullptr)
        gui->setParameter (2, enableParameter (lane, track), on ? 1.0f : 0.0f, true, false, false);
}

void QMXSequencerTrack::setKitPreset (KorvanePreset* preset)
{
    // A preset of another type becomes null here, while the graph receives the pointer as given.
    // The row does not own the preset and must be given the new one when it is replaced. This
    // assignment comes first because the names below are read from it.
    mKitPreset = dynamic_cast<QMXPreset*> (preset);
    mGraph->setKitPreset (preset);
    mDrumType->setText (QMXPresetNaming::getInstrumentDrumTypeName (mKitPreset, track), juce::dontSendNotification);
    mLaneName->setButtonText (laneName (mCurrentLane));
    const bool current = laneEnabled (mCurrentLane);
    mLaneEnable->setToggleState (current, juce::dontSendNotification);
    // The All button is lit when at least one lane is enabled, not only when all are. The current
    // lane is tested first, which often saves the scan.
    mAllLanes->setToggleState (current || anyLaneEnabled(), juce::dontSendNotification);
}

void QMXSequencerTrack::setSelected (bool selected)
{
    if (selected == mSelected)
        return;
    mSelected = selected;
    repaint();
}

void QMXSequencerTrack::setMotionMode (bool on, bool updateButton)
{
    // Set before the background is fetched, because getBackgroundImage chooses by it and the
    // picture decides the new height: 155 expanded, 35 collapsed.
    mMotionMode = on;
    for (juce::Component* c : std::initializer_list<juce::Component*> { mLaneEnable.get(), mLaneName.get(), mGraph.get(),
                                                                        mTools[0].get(), mTools[1].get(),
                                                                        mTools[2].get() })
        c->setVisible (on);
    const auto& image = getBackgroundImage();
    setSize (image.getWidth(), image.getHeight());
    // False when the plus/minus button itself caused the change, as it has already toggled; other
    // callers pass true to bring it in line.
    if (updateButton)
    {
        mPlusMinus->setToggleState (on, juce::dontSendNotification);
        mPlusMinus->setButtonText (on ? "-" : "+");
    }
    // Called after setSize, so the listener finds the new height when it lays out the rows. It is
    // told even if the mode did not change.
    if (mListener != nullptr)
        mListener->trackLayoutChanged();
}

void QMXSequencerTrack::setCurrentLane (int lane)
{
    // An index out of range would address another track's parameter: lane 39 of track 0 gives
    // 1790, which is lane 0 of track 1.
    if (lane < 0 || lane >= kLanes)
        return;
    mCurrentLane = lane;
    mLaneName->setButtonText (laneName (lane));
    // Keeps the graph on the same lane as the row; the enable button and the reset message take
    // their lane from the graph.
    mGraph->setLane (lane);
    mLaneEnable->setToggleState (laneEnabled (lane), juce::dontSendNotification);
}

void QMXSequencerTrack::setLaneEnableToggle (int lane, bool on)
{
    // The single enable button stands for the current lane, so changes to other lanes are dropped
    // here and read when setCurrentLane shows them.
    if (lane == mCurrentLane)
        mLaneEnable->setToggleState (on, juce::dontSendNotification);
}

void QMXSequencerTrack::selectTool (int tool, bool notify)
{
    // Makes the three toggles act as a radio group. Clicking the active tool switches it off by
    // itself, and this pass switches it on again.
    for (int k = 0; k < 3; ++k)
        mTools[(size_t) k]->setToggleState (k == tool, juce::dontSendNotification);
    // Clicks pass true to publish the tool; parameterChanged passes false, so a received value is
    // not written back.
    if (notify && gui != nullptr)
        gui->setParameter (2, kDrawTool, (float) tool, true, false, false);
}

void QMXSequencerTrack::refreshSteps() { mSteps->refresh(); }

//==============================================================================
const juce::Image& QMXSequencerTrack::getBackgroundImage() const
{
    using namespace seqTrack;
    // Motion mode comes before selection and hover, so an expanded row looks the same whether
    // selected or not; when collapsed, selection outranks the mouse.
    if (mMotionMode)
    {
        switch (mGraph->getGraphKind())
        {
            case 0: return background (motionKind0);
            case 1: return background (motionKind1);
            case 2: return background (motionKind2);
            default: return background (motionKind34);
        }
    }
    if (mSelected)
        return background (collapsedSelected);
    if (mMouseInside || isMouseOver())
        return background (collapsedOver);
    return background (collapsedNormal);
}

void QMXSequencerTrack::paint (juce::Graphics& g)
{
    const auto& image = getBackgroundImage();
    g.drawImageAt (image, 4, 0);
    if (mDragOver)
    {
        // With the last argument true, the image serves only as a mask for the current colour, so
        // the drop target turns white in the background's rounded shape, under its children.
        g.setColour (juce::Colours::white);
        g.drawImageAt (image, 4, 0, true);
    }
}

void QMXSequencerTrack::paintOverChildren (juce::Graphics& g)
{
    g.setColour (seqTrack::separatorColour);
    const auto steps = mSteps->getBounds();
    const auto graph = mGraph->getBounds();
    // Sixteen steps have 15 gaps, and the last pass looks at step 15. A line is drawn where the
    // next step starts a beat: if step 4 does, it goes on the right edge of step 3.
    for (int i = 0; i < 15; ++i)
    {
        if (! mSteps->getButton (i + 1).beatStart)
            continue;
        const auto b = mSteps->getButton (i).getBounds();
        // Button bounds are relative to the steps component, hence the added x. getRight() lies
        // one past the button, so the 1 taken off puts the line on its last column.
        const int x = steps.getX() + b.getRight() - 1;
        g.drawVerticalLine (x, (float) steps.getY() + 1.0f, (float) steps.getY() + 26.0f);
        // Continues the line through the graph as dots on every second pixel, three pixels clear
        // of its edges: with the graph at 36 to 150, from y 39 to 145.
        if (mGraph->isVisible())
            for (int y = graph.getY() + 3; y < graph.getBottom() - 3; y += 2)
                g.fillRect (x, y, 1, 1);
    }
}

void QMXSequencerTrack::resized()
{
    mSteps->setBounds (6, 4, 642, 34);
    soloButton->setTopLeftPosition (649, 14);
    muteButton->setTopLeftPosition (669, 14);
    mPlusMinus->setTopLeftPosition (698, 14);
    mNumber->setBounds (649, -3, 20, 11);
    mDrumType->setBounds (669, -4, 50, 14);
    // Uses the steps' height, so the steps must be placed first: 34 + 2 puts the graph at y 36,
    // and it ends at 150 within the expanded 155.
    mGraph->setBounds (9, mSteps->getHeight() + 2, 635, 114);
    int x = 649;
    for (auto& tool : mTools)
    {
        tool->setTopLeftPosition (x, 35);
        x += tool->getWidth();
    }
    // The All button and its label are never hidden; lying below the collapsed height of 35, they
    // are simply cut off until the row expands.
    mAllLanes->setTopLeftPosition (649, 97);
    mAllLabel->setBounds (669, 92, 50, 18);
    mLaneEnable->setTopLeftPosition (649, 134);
    mLaneName->setBounds (666, 132, 45, 15);
}

//==============================================================================
void QMXSequencerTrack::sendReset (int choice)
{
    if (gui == nullptr)
        return;
    // Five integers: the choice, track, bank, pattern and lane. The lane goes along with every
    // choice, though only "Empty current automation" is about one lane.
    auto* message = new KWGuiMessage (5, 0);
    message->mInts[0] = choice;
    message->mInts[1] = track;
    message->mInts[2] = (int) gui->getParameter (seqTrack::bank);
    message->mInts[3] = (int) gui->getParameter (seqTrack::pattern);
    message->mInts[4] = mGraph->getLane();
    gui->sendGuiMessage (kResetMessage, message, true);
}

void QMXSequencerTrack::mouseDown (const juce::MouseEvent& event)
{
    // Every press starts afresh, which is what allows the next mouseDrag to begin a new drag.
    mDragOperation = 0;
    mDragging = false;
    if (! event.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    menu.addItem (2, "Empty track");
    menu.addItem (3, "Empty all automations");
    menu.addItem (4, "Empty current automation");
    // The item numbers double as the choice sent in the reset message, so they cannot be
    // renumbered alone. Any other result, such as a dismissed menu, sends nothing.
    const int result = QMXDialogs::get().runMenu (menu);
    if (result >= 2 && result <= 4)
        sendReset (result);
}

juce::Image QMXSequencerTrack::dragImage()
{
    // At least one pixel each way, since an image cannot be empty.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    juce::Graphics g (image);
    // Only the row's own background is drawn; steps, labels and buttons do not appear in the
    // dragged picture.
    paint (g);
    return image;
}

void QMXSequencerTrack::mouseDrag (const juce::MouseEvent& event)
{
    const int operation = event.mods.isCtrlDown() ? 3 : 2;
    if (mDragging)
    {
        // Ctrl is read again on each move, and the target asks for the operation at the drop, so
        // the key may be pressed or released during the drag.
        mDragOperation = operation;
        return;
    }
    if (! isEnabled() || ! event.mouseWasDraggedSinceMouseDown())
        return;
    mDragOperation = operation;
    // Set before the container is looked up, so a press tries to start at most one drag, even when
    // no container is found.
    mDragging = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (kDragDescription, this, juce::ScaledImage (dragImage()), true);
}

void QMXSequencerTrack::mouseEnter (const juce::MouseEvent&)
{
    mMouseInside = true;
    repaint();
}

void QMXSequencerTrack::mouseExit (const juce::MouseEvent&)
{
    mMouseInside = false;
    repaint();
}

bool QMXSequencerTrack::isInterestedInDragSource (const SourceDetails& details)
{
    // The description alone could come from another component, so the type is checked too; the row
    // also refuses itself, since copying a track onto itself is pointless.
    return details.sourceComponent.get() != this && details.description.toString() == kDragDescription
           && dynamic_cast<QMXSequencerTrack*> (details.sourceComponent.get()) != nullptr;
}

void QMXSequencerTrack::itemDragEnter (const SourceDetails&)
{
    mDragOver = true;
    repaint();
}

void QMXSequencerTrack::itemDragExit (const SourceDetails&)
{
    mDragOver = false;
    repaint();
}

void QMXSequencerTrack::itemDropped (const SourceDetails& details)
{
    // Checked again because the source is held weakly and may be gone by the time of the drop; the
    // cast then gives null and nothing is sent.
    auto* source = dynamic_cast<QMXSequencerTrack*> (details.sourceComponent.get());
    if (source != nullptr && source != this && gui != nullptr)
    {
        // Dragging track 0 onto track 3 sends 2, 6, 0, 3, or 3, 6, 0, 3 with Ctrl: the operation
        // first, the source before the target.
        auto* message = new KWGuiMessage (4, 0);
        message->mInts[0] = source->getDragOperation();
        message->mInts[1] = 6;
        message->mInts[2] = source->getTrack();
        message->mInts[3] = track;
        gui->sendGuiMessage (kMoveCopySwapMessage, message, false);
    }
    // Cleared even when nothing was sent, or the row would stay white after the drop.
    mDragOver = false;
    repaint();
}

//==============================================================================
void QMXSequencerTrack::showLaneMenu()
{
    using namespace seqTrack;
    if (gui == nullptr)
        return;
    const int b = (int) gui->getParameter (bank), p = (int) gui->getParameter (pattern);
    auto addLane = [&] (juce::PopupMenu& menu, int lane) {
        auto text = laneName (lane);
        if (! laneEnabled (lane))
            text << " (Disabled)";
        // The tick tells that the lane has content in the current pattern, while the suffix tells
        // that it is switched off; a lane can show both.
        const bool ticked = mMemory != nullptr && mMemory->trackHasContent (b, p, track, lane);
        // Item numbers are the lane plus 1, because a result of 0 means that nothing was chosen;
        // lane 0 is item 1, and the 1 is taken off again below.
        menu.addItem (lane + 1, text, true, ticked);
    };
    juce::PopupMenu menu;
    for (const int lane : { kVelocityLane, repeatLane, shiftLane })
        addLane (menu, lane);
    for (int lane = 0; lane < 12; ++lane)
        addLane (menu, lane);
    auto addEffect = [&] (int typeParameter, int firstLane, int lastLane, const char* title) {
        // Read each time the menu opens, so the submenu follows the effect now loaded on this
        // track; a stored value of 0 becomes type 22.
        const int type = (int) (gui->getParameter (typeParameter + track) + (float) fxTypeOffset);
        const int count = EffectSlotLayout::fxParameterCount (type);
        // An effect without parameters gets no submenu at all.
        if (count <= 0)
            return;
        juce::PopupMenu sub;
        addLane (sub, lastLane);
        // The limit of 12 keeps FX1 from running into the FX2 lanes at 24. Parameters that are not
        // continuous are left out but keep their number: without k = 1, k = 2 is still lane 14 for
        // FX1.
        for (int k = 0; k < count && k < 12; ++k)
            if (EffectSlotLayout::isFxParameterContinuous (type, k))
                addLane (sub, firstLane + k);
        menu.addSubMenu (title, sub);
    };
    addEffect (firstFx1Type, 12, 23, "FX1");
    addEffect (firstFx2Type, 24, 35, "FX2");
    const int result = QMXDialogs::get().runMenuAt (menu, mLaneName.get());
    if (result > 0)
        setCurrentLane (result - 1);
}

void QMXSequencerTrack::buttonClicked (juce::Button* button)
{
    if (button == mLaneName.get())
    {
        showLaneMenu();
    }
    else if (button == mPlusMinus.get())
    {
        const bool on = mPlusMinus->getToggleState();
        mPlusMinus->setButtonText (on ? "-" : "+");
        setMotionMode (on, false);
    }
    else if (button == mLaneEnable.get())
    {
        const bool on = mLaneEnable->getToggleState();
        // Written before the All button is worked out, because anyLaneEnabled reads the enables
        // back. Switching a lane on settles the answer at once; only switching one off needs the
        // scan.
        setEnable (mGraph->getLane(), on);
        if (on)
            mAllLanes->setToggleState (true, juce::dontSendNotification);
        else if (! anyLaneEnabled())
            mAllLanes->setToggleState (false, juce::dontSendNotification);
    }
    else if (button == mAllLanes.get())
    {
        // Overwrites all 39 enables, 1829 to 1867 for track 2; the previous mix of lanes is not
        // kept, so a second click does not restore it.
        const bool on = mAllLanes->getToggleState();
        for (int lane = 0; lane < kLanes; ++lane)
            setEnable (lane, on);
        // Set directly, because parameterChanged refreshes the lane's name but not this button.
        mLaneEnable->setToggleState (on, juce::dontSendNotification);
    }
    else
    {
        for (int k = 0; k < 3; ++k)
            if (button == mTools[(size_t) k].get())
                selectTool (k, true);
    }
}

void QMXSequencerTrack::parameterChanged (int parameterId, float value)
{
    // Enables of lanes not on display are ignored, as their names are fetched on switching to
    // them. A tool change arrives from any row and is shown without being sent on.
    if (parameterId == enableParameter (mCurrentLane, track))
        mLaneName->setButtonText (laneName (mCurrentLane));
    else if (parameterId == kDrawTool)
        selectTool ((int) value, false);
}

} // namespace KORVANE_TAVIK_LOWBREL
