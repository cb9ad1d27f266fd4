/*
 * Turns the engine's sequencer state into the lights, enabled keys and encoder ranges of the
 * panel's sequencer strip, and sends presses and menu choices back as parameters. State comes in
 * three ways: a full refresh, parameter changes and light events, the last carrying an item number
 * that the step row and the section each filter for their own keys. Toggle states are set without
 * notification, so showing a state does not send it out again. The loop encoders depend on several
 * parameters at once, so their ranges are worked out again in one place whenever one of the loop
 * values listened to changes. Children have to exist before the listeners are added, and the
 * listeners go before the children are destroyed.
 */
#include "gui/sequencer/QMXSequencerSection.h"

#include "gui/sequencer/QMXSequencerButtons.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "platform/QMXDialogs.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqSection
{
// The ids from here to pageRight are engine parameters, read, written or listened to below;
// captions is only handed to the key captions.
constexpr int loopMode = 105;
constexpr int loopDivide = 106;
constexpr int loopMoveMode = 107;
constexpr int loopPosition = 108;
constexpr int selectedDrum = 2538;
constexpr int bank = 2555;
constexpr int pattern = 2556;
constexpr int requestedBank = 2557;
constexpr int requestedPattern = 2558;
constexpr int accentMode = 2560;
constexpr int stepPage = 2561;
constexpr int loopDivisions = 2562;
constexpr int lengthEdit = 2565;
constexpr int songMode = 2566;
constexpr int followMode = 2410;
constexpr int copyErase = 3203;
constexpr int pageLeft = 3225;
constexpr int pageRight = 3226;
constexpr int captions = 3252;
// A kernel event code, not a parameter id. The next line holds item numbers carried inside that
// event, where 0 to 15 are the step keys.
constexpr int ledEcho = 2;
constexpr int rightPageLed = 36, leftPageLed = 37, eraseLed = 48;
// GUI message ids, a separate number space from the parameters. allTracks is a message's content
// and lies just past the drum indices 0..15.
constexpr int trackChanged = 0;
constexpr int statusNotice = 34;
constexpr int allTracks = 16;
constexpr int steps = 16;

constexpr int loopModeImages = 219, accentImages = 189, pageLeftImages = 239, pageRightImages = 199;

bool shiftHeld() { return juce::ModifierKeys::getCurrentModifiers().isShiftDown(); }

// Only the corner is used; the box's width and height are dropped, so a control placed this way
// keeps the size it already has.
juce::Point<int> placeOf (QMXPanelLayout::Section section, const char* name)
{
    const auto box = QMXPanelLayout::boundsNamed (section, name);
    return { box.x, box.y };
}

// Maps 0..1 to the drums 0..15, rounding to the nearest: 0.4 gives 6.5 before the cast and so drum
// 6, and 1.0 gives drum 15.
int trackOf (float selected) { return (int) (selected * 15.0f + 0.5f); }

/** The item and light of an event-2 word: the item in bits 16..23, lit when bits 24..31 are not zero. */
void lightOf (const int32_t* words, int& item, bool& lit)
{
    // 0x01240000 gives item 0x24 = 36 and lit. The item is read as a signed byte, so 0x80 and
    // above turn negative and match no key.
    const auto word = (uint32_t) words[0];
    item = (int) (int8_t) ((word >> 16) & 0xffu);
    lit = ((word >> 24) & 0xffu) != 0;
}

void keepCaptionsClickThrough (KWSwitchButton& button)
{
    // The 200-pixel-wide caption lies over the neighbouring keys.
    if (auto* caption = button.getShortcutLabel())
        caption->setInterceptsMouseClicks (false, false);
}
} // namespace seqSection
} // namespace

//==============================================================================
QMXSequencerSection::SeqSectionStepComp::SeqSectionStepComp (KWGuiInterface* guiInterface, int trackIndex,
                                                             void* senderA, void* senderB,
                                                             QMXPatternRecallInfoReader* patterns)
    : QMXSequencerStepsComponent (guiInterface, trackIndex, senderA, senderB, patterns, true)
{
    // These two must agree with the literal 8 and 39 in layoutButtons(). The layout is called here
    // because a virtual call made during the base's construction could not reach this class's
    // override.
    stepWidth = 39;
    xOrigin = 8;
    layoutButtons();
    if (gui != nullptr)
        gui->addParameterListener (seqSection::selectedDrum, this);
    addKernelListener (seqSection::ledEcho, this);
}

// Undoes exactly the two registrations of the constructor, so neither source calls a row that is
// gone.
QMXSequencerSection::SeqSectionStepComp::~SeqSectionStepComp()
{
    if (gui != nullptr)
        gui->removeParameterListener (seqSection::selectedDrum, this);
    removeKernelListener (seqSection::ledEcho, this);
}

void QMXSequencerSection::SeqSectionStepComp::layoutButtons()
{
    // The first button spans x 8 to 55 and the second starts at 47; the last starts at 593 and
    // ends at 640.
    for (int i = 0; i < kSteps; ++i)
        mButtons[(size_t) i]->setBounds (8 + 39 * i, 14, 47, 54);
}

// The wanted on state is ignored and no pattern data is written here. The index goes out as it is,
// not scaled to 0..1.
void QMXSequencerSection::SeqSectionStepComp::setStep (int index, bool)
{
    // A press of the controller's step key: the light comes back from the engine.
    if (gui != nullptr)
        gui->setParameter (2, 3186, (float) index, false, false, false);
}

// Outside song mode the base fills the buttons from the pattern; in song mode the same 16 buttons
// stand for entries of the song chain.
void QMXSequencerSection::SeqSectionStepComp::refresh()
{
    using namespace seqSection;
    if (! (parameter (songMode) > 0.0f))
    {
        // Has to run before the length check below, so that the enabling there has the last word
        // on each button.
        QMXSequencerStepsComponent::refresh();
        // While a length is chosen every step may become it, past the old one too.
        if (parameter (lengthEdit) != 0.0f)
            for (auto& button : mButtons)
                button->setEnabled (true);
        return;
    }
    // Four pages of 16 cover the entries 0 to 63. Without a memory reader the song length is 0 and
    // the whole row is disabled.
    page = (uint8_t) std::clamp ((int) parameter (stepPage), 0, 3);
    const int songLength = memory != nullptr ? memory->getChainLength() : 0;
    // On page 1 the range is 16 to 31, so a current step of 20 marks button 4.
    const bool onPage = currentStep >= page * kSteps && currentStep < page * kSteps + kSteps;
    for (int i = 0; i < kSteps; ++i)
    {
        auto& button = *mButtons[(size_t) i];
        button.current = onPage && i == currentStep % kSteps;
        // With a chain of 20 entries, page 1 enables buttons 0 to 3 (entries 16 to 19) and
        // disables the rest.
        button.setEnabled (page * kSteps + i < songLength);
        // A light left from the pattern means nothing for a chain entry; handleKernelEvent() may
        // light the button again afterwards.
        button.on = false;
        button.repaint();
    }
}

void QMXSequencerSection::SeqSectionStepComp::parameterChanged (int parameterId, float value)
{
    using namespace seqSection;
    if (parameterId == selectedDrum)
    {
        // 8 bits, as stored: a value past either end names no drum.
        const auto drum = (uint8_t) trackOf (value);
        // One test covers both ends: 2.0 becomes 30, and -1.0 becomes -14, which is 242 in 8 bits.
        // Both leave the row on its drum.
        if (drum <= 15)
        {
            track = drum;
            refresh();
        }
        return;
    }
    // In song mode the other parameters stop here, because the buttons show the chain and not the
    // pattern the base works on.
    if (! (parameter (songMode) > 0.0f))
        QMXSequencerStepsComponent::parameterChanged (parameterId, value);
}

void QMXSequencerSection::SeqSectionStepComp::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != seqSection::ledEcho || words == nullptr)
        return;
    int item = 0;
    bool lit = false;
    seqSection::lightOf (words, item, lit);
    // The page and erase lights arrive under the same event code with items above 15; the section
    // has its own listener for them.
    if (item < 0 || item >= kSteps)
        return;
    auto& button = *mButtons[(size_t) item];
    button.on = lit;
    button.repaint();
}

//==============================================================================
QMXSequencerSection::QMXSequencerSection (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                          QMXPatternRecallInfoReader* memory)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Sequencer"), mMemory (memory)
{
    using namespace seqSection;
    const auto transparent = juce::Colours::white.withAlpha (0.0f);

    mLoopDivide = std::make_unique<QMXEncoder> (gui, (int16_t) loopDivide, false, (int16_t) -1);
    addAndMakeVisible (*mLoopDivide);
    mLoopMode = std::make_unique<KWSwitchButton> (gui, loopMode, sequencerKeyImages (gui, loopModeImages));
    addAndMakeVisible (*mLoopMode);
    mLoopPosition = std::make_unique<QMXEncoder> (gui, (int16_t) loopPosition, false, (int16_t) -1);
    addAndMakeVisible (*mLoopPosition);
    // Takes the drum selected now; later selections reach the row through its own listener.
    mStepRow = std::make_unique<SeqSectionStepComp> (gui, trackOf (parameter (selectedDrum)), mSenderA, mSenderB,
                                                     mMemory);
    addAndMakeVisible (*mStepRow);

    mPageLeft = std::make_unique<QMXPressShiftButton> (gui, pageLeft, sequencerKeyImages (gui, pageLeftImages));
    mPageRight = std::make_unique<QMXPressShiftButton> (gui, pageRight, sequencerKeyImages (gui, pageRightImages));
    for (auto* key : { mPageLeft.get(), mPageRight.get() })
    {
        // A click must not flip these keys, since their toggle state serves as a light set from
        // the engine. The click itself arrives in buttonClicked().
        key->setClickingTogglesState (false);
        key->addListener (this);
        addAndMakeVisible (*key);
    }
    mAccent = std::make_unique<KWSwitchButton> (gui, accentMode, sequencerKeyImages (gui, accentImages));
    addAndMakeVisible (*mAccent);
    mErase = std::make_unique<QMXEraseButton> (gui);
    addAndMakeVisible (*mErase);

    // Captions have to be attached before the loop below, which reaches each through
    // getShortcutLabel() and skips a key that has none.
    mPageLeft->attachShortcutLabel ("Pattern", this, captions, -1, -1, transparent);
    mPageRight->attachShortcutLabel ("Length", this, captions, -1, -1, transparent);
    mErase->attachShortcutLabel ("Copy", this, captions, -1, -1, transparent);
    // The casts give the braced list a single element type; the keys are of different classes.
    for (auto* key : { static_cast<KWSwitchButton*> (mPageLeft.get()), static_cast<KWSwitchButton*> (mPageRight.get()),
                       static_cast<KWSwitchButton*> (mErase.get()) })
        keepCaptionsClickThrough (*key);

    // Lets mouseDown() see clicks that land on the encoder or on its child components, which the
    // section would not get otherwise.
    mLoopPosition->addMouseListener (this, true);

    // Needs both loop encoders. Listeners are added only after it, as their callbacks use the
    // children without checking for null.
    updateLoopControls();
    addKernelListener (ledEcho, this);
    if (gui != nullptr)
        for (const int id : { loopMoveMode, loopDivide, loopPosition, loopDivisions, accentMode, lengthEdit,
                              requestedPattern, requestedBank, songMode, copyErase, loopMode, followMode, pageLeft,
                              pageRight })
            gui->addParameterListener (id, this);
}

QMXSequencerSection::~QMXSequencerSection()
{
    using namespace seqSection;
    // The ids below must stay the same set as in the constructor, in whatever order. This body
    // runs before the members are destroyed, so no callback can meet a deleted child.
    removeKernelListener (ledEcho, this);
    if (gui != nullptr)
        for (const int id : { followMode, pageLeft, pageRight, copyErase, loopMoveMode, loopDivide, loopPosition,
                              loopDivisions, accentMode, loopMode, lengthEdit, requestedPattern, requestedBank,
                              songMode })
            gui->removeParameterListener (id, this);
    if (mLoopPosition != nullptr)
        mLoopPosition->removeMouseListener (this);
}

// Without a gui each parameter reads 0, so modes count as off and the bank, pattern and page as
// the first.
float QMXSequencerSection::parameter (int id) const { return gui != nullptr ? gui->getParameter (id) : 0.0f; }

void QMXSequencerSection::setParameter (int id, float value)
{
    if (gui != nullptr)
        gui->setParameter (2, id, value, true, false, false);
}

void QMXSequencerSection::sendTrackChanged()
{
    if (gui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = seqSection::allTracks;
    gui->sendGuiMessage (seqSection::trackChanged, message, false);
}

void QMXSequencerSection::sendStatus (int first, int second)
{
    if (gui == nullptr)
        return;
    // Only the two numbers carry content; the string list stays empty.
    auto* message = new KWGuiMessageWithMultipleString (2, 0, {});
    message->mInts[0] = first;
    message->mInts[1] = second;
    gui->sendGuiMessage (seqSection::statusNotice, message, false);
}

void QMXSequencerSection::resized()
{
    using namespace seqSection;
    using S = QMXPanelLayout::Section;
    mLoopDivide->setTopLeftPosition (placeOf (S::sequencer, "loop divide"));
    mLoopMode->setTopLeftPosition (placeOf (S::sequencer, "loop mode"));
    mLoopPosition->setTopLeftPosition (placeOf (S::sequencer, "loop position"));
    // The step row alone takes its size from the layout as well as its place.
    const auto row = QMXPanelLayout::sectionBounds (S::stepRow);
    mStepRow->setBounds (row.x, row.y, row.w, row.h);
    mPageLeft->setTopLeftPosition (placeOf (S::sequencer, "page left"));
    mPageRight->setTopLeftPosition (placeOf (S::sequencer, "page right"));
    mAccent->setTopLeftPosition (placeOf (S::sequencer, "accent"));
    mErase->setTopLeftPosition (placeOf (S::sequencer, "erase"));
}

void QMXSequencerSection::refreshFromEngine()
{
    mLoopMode->setToggleState (parameter (seqSection::loopMode) != 0.0f, juce::dontSendNotification);
    updateLoopControls();
    mStepRow->refresh();
    sendTrackChanged();
}

// Sets the divide encoder from the number of divisions, then derives the loop size and from it the
// number of moves the position encoder needs. Example: length 16, 4 divisions and a divide value
// of 0.5 make 2 halvings, so the loop goes from 8 to 4 to 2 steps. Moving by step then gives 14
// moves, moving by loop size 16 / 2 - 1 = 7.
void QMXSequencerSection::updateLoopControls()
{
    using namespace seqSection;
    const int length = mMemory != nullptr ? mMemory->getPatternLength (std::clamp ((int) parameter (bank), 0, 3),
                                                                        std::clamp ((int) parameter (pattern), 0, 15))
                                          : 0;
    const int divisions = (int) parameter (loopDivisions);
    if (divisions <= 1)
    {
        // Nothing to divide: the encoder rests at 0 and takes no turn
        // (a turn over an empty range would send no number).
        mLoopDivide->setRange (0.0, 0.0, 0.0);
        mLoopDivide->setValue (0.0, juce::dontSendNotification);
        mLoopDivide->setEnabled (false);
    }
    else
    {
        // Four divisions make a step of 0.25, so each detent adds one halving to the loop size
        // worked out below.
        mLoopDivide->setRange (0.0, 1.0, 1.0 / divisions);
        mLoopDivide->setEnabled (true);
    }
    // With no pattern length there is nothing to place a loop in; the position encoder keeps its
    // earlier range.
    if (length == 0)
        return;

    // The loop is never shorter than a step: its position's step stays
    // within the encoder's range.
    float halvings = parameter (loopDivide) * (float) divisions;
    float loopSize = std::max (1.0f, (float) (length / 2));
    // A remaining fraction counts as a whole halving. Sizes may be fractional on the way: length
    // 12 gives 6, 3, 1.5 and then 1, where the loop stops even if halvings are left.
    while (halvings > 0.0f && loopSize > 1.0f)
    {
        loopSize = std::max (1.0f, loopSize / 2.0f);
        halvings -= 1.0f;
    }
    float positions = 0.0f;
    if (parameter (loopMoveMode) > 0.0f)
    {
        // The loop's start can move from step 0 up to the last place where the whole loop still
        // fits.
        positions = (float) length - loopSize;
    }
    else
    {
        positions = (float) length / loopSize;
        // Places less one are the moves between them: a 4-step loop in 16 steps has 4 places and 3
        // moves.
        if (positions > 1.0f)
            positions -= 1.0f;
    }
    // A pattern of length 1 gives 0 moves by step; raising that to 1 prevents a division by zero
    // in the next line.
    positions = std::max (1.0f, positions);
    mLoopPosition->setRange (0.0, 1.0, 1.0 / (double) positions);
    // Follows setRange() so that the stored position is shown on the new steps.
    mLoopPosition->setNormalisedValue (parameter (loopPosition), false, false);
}

void QMXSequencerSection::changePage (bool forward)
{
    using namespace seqSection;
    // The page stays put while Shift is held or a length is being chosen.
    if (shiftHeld() || mLengthEdit)
        return;
    int length = 0;
    if (mMemory != nullptr)
        length = parameter (songMode) > 0.0f
                     ? mMemory->getChainLength()
                     : mMemory->getPatternLength (std::clamp ((int) parameter (bank), 0, 3),
                                                  std::clamp ((int) parameter (pattern), 0, 15));
    // Rounds up, so 20 steps make 2 pages. A length of 0 makes 0 pages, and both directions then
    // end on page 0 or, going back, one page lower.
    const int pages = length / steps + (length % steps != 0 ? 1 : 0);
    const int page = (int) parameter (stepPage);
    int next = 0;
    if (forward)
        next = page + 1 < pages ? page + 1 : 0;
    else
        next = page > 0 ? page - 1 : std::max (0, pages - 1);
    // Set before the message goes out, so whoever redraws on it can already read the new page.
    setParameter (stepPage, (float) next);
    sendTrackChanged();
}

void QMXSequencerSection::showLoopMoveMenu()
{
    using namespace seqSection;
    const bool byStep = parameter (loopMoveMode) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem (1, "Shift by one step", true, byStep);
    menu.addItem (2, "Shift by one loop size", true, ! byStep);
    // The section can be deleted while the menu is open, so the pointer is tested before any
    // member is touched. Closing the menu without a choice gives neither 1 nor 2 and changes
    // nothing.
    const juce::Component::SafePointer<QMXSequencerSection> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr || (result != 1 && result != 2))
        return;
    setParameter (loopMoveMode, result == 1 ? 1.0f : 0.0f);
    updateLoopControls();
}

void QMXSequencerSection::toggleLengthEdit()
{
    mLengthEdit = ! mLengthEdit;
    // Copy or erase is ended whichever way the toggle goes.
    resetEraseMode();
    if (seqSection::shiftHeld())
        return;
    setParameter (seqSection::lengthEdit, mLengthEdit ? 1.0f : 0.0f);
    // Any step may become the new length, past the old one too.
    for (int i = 0; i < QMXSequencerStepsComponent::kSteps; ++i)
        mStepRow->getButton (i).setEnabled (true);
    repaint();
}

void QMXSequencerSection::resetAccentMode()
{
    // Both the key and the parameter are tested because they can differ: with Shift held the key
    // is shown inverted. If both are off nothing is sent.
    if (mAccent->getToggleState() || parameter (seqSection::accentMode) != 0.0f)
        setParameter (seqSection::accentMode, 0.0f);
}

void QMXSequencerSection::resetEraseMode()
{
    // The erase key's light can also be set by a kernel event, apart from the parameter, so either
    // one being on is enough to send the reset.
    if (mErase->getToggleState() || parameter (seqSection::copyErase) != 0.0f)
        setParameter (seqSection::copyErase, 0.0f);
}

void QMXSequencerSection::accentModeChanged (float value)
{
    const bool on = value > 0.5f;
    if (seqSection::shiftHeld())
    {
        // With Shift held only the notice and the key's look change; the tracks are not told.
        sendStatus (0, 2);
        // Shown inverted while Shift is held, whoever showed it first.
        mAccent->setToggleState (! on, juce::dontSendNotification);
        return;
    }
    if (on)
        sendStatus (0, 0);
    else
        sendStatus (-1, -1);
    // Sent for on and off alike, after the status notice.
    sendTrackChanged();
}

void QMXSequencerSection::showPageKeyLight (QMXPressShiftButton& key, float value)
{
    // Following the playing step, both keys are lit and a press darkens one.
    const bool lit = parameter (seqSection::followMode) != 0.0f ? value == 0.0f : value != 0.0f;
    key.setToggleState (lit, juce::dontSendNotification);
}

void QMXSequencerSection::buttonClicked (juce::Button* button)
{
    if (button == mPageLeft.get())
        changePage (false);
    else if (button == mPageRight.get())
        changePage (true);
}

void QMXSequencerSection::mouseDown (const juce::MouseEvent& event)
{
    // The event may come from the section itself or, through the mouse listener, from the encoder
    // or its children, so its position is converted to the encoder's coordinates first.
    const auto at = event.getEventRelativeTo (mLoopPosition.get()).getPosition();
    if (event.mods.isPopupMenu() && mLoopPosition->getLocalBounds().contains (at) && mLoopPosition->hitTest (at.x, at.y))
        showLoopMoveMenu();
}

void QMXSequencerSection::parameterChanged (int parameterId, float value)
{
    using namespace seqSection;
    switch (parameterId)
    {
        case loopMode:
            // With Shift held the press only brings up a notice and the step row is left as it is.
            if (shiftHeld())
                sendStatus (0, 11);
            else
                mStepRow->refresh();
            break;
        case loopDivide:
        case loopMoveMode:
        case loopPosition:
        case loopDivisions: updateLoopControls(); break;
        // Sets both keys to the resting light that showPageKeyLight() assumes: lit while
        // following, dark otherwise.
        case followMode:
            mPageLeft->setToggleState (value != 0.0f, juce::dontSendNotification);
            mPageRight->setToggleState (value != 0.0f, juce::dontSendNotification);
            break;
        case requestedBank:
        // Asking for another bank or pattern ends accent mode, so it does not carry over to the
        // pattern that comes next.
        case requestedPattern: resetAccentMode(); break;
        case songMode:
            resetAccentMode();
            resetEraseMode();
            break;
        case accentMode: accentModeChanged (value); break;
        // Keeps the flag in step when the parameter is changed elsewhere; after toggleLengthEdit()
        // it writes the same value again.
        case lengthEdit: mLengthEdit = value != 0.0f; break;
        case pageLeft: showPageKeyLight (*mPageLeft, value); break;
        case pageRight: showPageKeyLight (*mPageRight, value); break;
        default: break; // 3203: the erase key follows it itself
    }
}

void QMXSequencerSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    using namespace seqSection;
    if (eventCode != ledEcho || words == nullptr)
        return;
    int item = 0;
    bool lit = false;
    lightOf (words, item, lit);
    // Items other than these three, the steps' 0 to 15 among them, are passed over.
    if (item == leftPageLed)
        mPageLeft->setToggleState (lit, juce::dontSendNotification);
    else if (item == rightPageLed)
        mPageRight->setToggleState (lit, juce::dontSendNotification);
    else if (item == eraseLed)
        mErase->setToggleState (lit, juce::dontSendNotification);
}

} // namespace KORVANE_TAVIK_LOWBREL
