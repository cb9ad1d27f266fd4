/*
 * Shows one half of a sixteen-drum kit as rows of pads, select buttons, names and assignable
 * encoders, and binds the encoders to the engine parameters chosen for them. The QMXAssignment
 * functions translate a stored assignment code into a menu item, a name kind, a motion lane and a
 * parameter id. User actions mostly write engine parameters, and the display follows when
 * parameterChanged reports the change or refreshFromEngine rereads the state. The visible half and
 * the pad mode are engine parameters mirrored in mFirstHalf and mPadMode, and turn a row into a
 * drum and a press into its action. Listeners added in the constructor must be matched in the
 * destructor.
 */
#include "gui/instrument/QMXInstrumentSelectSection.h"

#include "gui/instrument/QMXPopupHelper.h"
#include "gui/instrument/QMXSoundFileDrop.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <string>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXAssignment
{
namespace
{
// One assignable drum parameter outside the insert effects. The code is also the engine parameter
// id of drum 0, and the item is the 1-based menu id. The kind selects the name in
// getTrackParameterName.
struct Entry
{
    // Code and lane both advance by one per drum, so neighbouring blocks lie 16 apart: Param 1 has
    // codes 143 to 158 and Param 2 starts at 159.
    int code, item, kind, lane;
};
// Param 1..6, cutoff, resonance, sends, pan, volume; lanes of drum 0.
constexpr Entry kTable[] = {
    { 143, 1, 6, 2705 },  { 159, 2, 7, 2721 }, { 175, 3, 8, 2737 },  { 287, 4, 9, 2753 },
    { 303, 5, 10, 2769 }, { 319, 6, 11, 2785 }, { 191, 7, 0, 2609 }, { 207, 8, 1, 2625 },
    { 73, 9, 4, 2673 },   { 89, 10, 5, 2689 },  { 57, 11, 3, 2657 }, { 39, 12, 2, 2641 },
};
// An insert holds 12 parameters for each of 16 drums, 192 ids in all, so the block of insert 1
// ends at 526 and insert 2 starts at 527.
constexpr int kFirstInsert1 = 335, kFirstInsert2 = 527, kInsertParameters = 12;
constexpr int kUnknownKind = 39;

// The table lists drum 0 codes alone. The id of another drum, such as 144, finds no entry, so
// callers pass the stored code and add the drum afterwards.
const Entry* entryOf (int code) noexcept
{
    for (const auto& e : kTable)
        if (e.code == code)
            return &e;
    return nullptr;
}

/** 0 or 1 for an insert effect's parameter code, else -1; n its parameter. */
int insertOf (int code, int& n) noexcept
{
    // A stored insert code is always that of drum 0: 335 to 346 for the first insert, 527 to 538
    // for the second. Code 530 gives insert 1 with n = 3.
    for (int insert = 0; insert < 2; ++insert)
    {
        n = code - (insert == 0 ? kFirstInsert1 : kFirstInsert2);
        if (n >= 0 && n < kInsertParameters)
            return insert;
    }
    // n has been overwritten even on this path and holds a meaningless offset, so callers must
    // test the result before they use it.
    return -1;
}
} // namespace

// Inverse of codeOfMenuItem for known codes: 1 to 12 come from the table, 101 to 112 from the
// first insert and 201 to 212 from the second. Code 337 has n = 2 and becomes item 103.
int menuItemOf (int code) noexcept
{
    if (const auto* e = entryOf (code))
        return e->item;
    int n = 0;
    if (const int insert = insertOf (code, n); insert >= 0)
        return 101 + 100 * insert + n;
    // A code with neither a table entry nor an insert falls back to item 1, so the result is a
    // valid item for whatever the project stored.
    return 1;
}

// Turns a menu result back into a drum 0 code: item 204 is insert 1 with n = 3, hence 527 + 3 =
// 530. Zero and the list's header ids 99 and 199 match nothing and give kNone.
int codeOfMenuItem (int item) noexcept
{
    for (const auto& e : kTable)
        if (e.item == item)
            return e.code;
    for (int insert = 0; insert < 2; ++insert)
    {
        const int n = item - (101 + 100 * insert);
        if (n >= 0 && n < kInsertParameters)
            return (insert == 0 ? kFirstInsert1 : kFirstInsert2) + n;
    }
    return kNone;
}

// Kinds 0 to 11 come from the table, 12 to 23 belong to the first insert and 24 to 35 to the
// second, so the ranges do not overlap. kUnknownKind lies above them all.
int kindOf (int code) noexcept
{
    if (const auto* e = entryOf (code))
        return e->kind;
    int n = 0;
    if (const int insert = insertOf (code, n); insert >= 0)
        return 12 + 12 * insert + n;
    return kUnknownKind;
}

// Lane in which the motion of this parameter is kept for the drum. Table lanes step by 1 per drum
// and insert lanes by 12: code 530 on drum 3 gives 2993 + 36 + 3 = 3032. The result is -1 when the
// code is unknown. Unlike parameterOf, this does not check the drum, which must be 0 to 15.
int laneOf (int code, int drum) noexcept
{
    if (const auto* e = entryOf (code))
        return e->lane + drum;
    int n = 0;
    if (const int insert = insertOf (code, n); insert >= 0)
        return (insert == 0 ? 2801 : 2993) + 12 * drum + n;
    return -1;
}

// Engine parameter id of a stored code on one drum: code 73 on drum 5 gives 78, and insert code
// 337 on drum 2 gives 337 + 24 = 361. The result is -1 for a drum outside 0 to 15.
int parameterOf (int code, int drum) noexcept
{
    // Checked first because a drum out of range would land in the next parameter's block: code 143
    // plus 16 is 159, which is Param 2 of drum 0.
    if (drum < 0 || drum > 15)
        return -1;
    if (entryOf (code) != nullptr)
        return code + drum;
    int n = 0;
    if (insertOf (code, n) >= 0)
        return code + 12 * drum;
    // A stored code of no entry binds nothing: a project never chooses
    // which engine parameter an encoder writes.
    return -1;
}

// Exponent of the encoder's response. The two codes are the items the menus call Aux1 and Aux2;
// everything else is linear.
double curveOf (int code) noexcept
{
    return code == 73 || code == 89 ? 0.3 : 1.0;
}
} // namespace QMXAssignment

namespace
{
namespace selectSection
{
// Ids that start with "first" and belong to drums are the base of a block of 16, with the drum
// added: the mutes run from 7 to 22 and the solos from 23 to 38.
constexpr int firstMute = 7;
constexpr int firstSolo = 23;
// Three blocks of 16, one for each encoder slot: id = 768 + 16 * slot + drum. The value stored
// there is an assignment code, not a normalised position.
constexpr int firstAssignment = 768;
constexpr int lastAssignment = 815;
constexpr int firstInsertKind = 836;
constexpr int secondInsertKind = 852;
constexpr int fixedVelocityOn = 2449;
constexpr int fixedVelocity = 2450;
constexpr int firstDrumType = 2503;
constexpr int firstInstrumentKind = 2519;
constexpr int analogKind = 1, sampleKind = 3;
/** The track parameter kinds of the six macros, Param 1 to Param 6. */
constexpr int firstMacroKind = 6, lastMacroKind = 11;
constexpr int selectedDrum = 2538;
constexpr int showUpperHalf = 2545;
constexpr int padMode = 2546;
constexpr int firstPadPress = 2547;
constexpr int lastPadPress = 2554;
constexpr int hostKind = 3202;
constexpr int captions = 3252;
constexpr int firstPadNote = 60;

constexpr int messagePreview = 6;
constexpr int ledEcho = 2;
constexpr int soloModeLed = 39, muteModeLed = 40, firstPadLed = 53;
constexpr int blinkGroup = 38;

// Values of the padMode parameter, compared after a cast to int. Zero is the mode to which the
// three mode buttons return when they are switched off.
constexpr int playMode = 0, selectMode = 1, muteMode = 2, soloMode = 3;
constexpr int standaloneHost = 1;

const juce::Colour highlight (255, 153, 0);

using QMXPanelLayout::Section;

// Finds a control's box by its layout name. A name missing from the layout stops a debug build at
// the assertion and yields a default box in release, so a renamed control must be changed in both
// places.
QMXPanelLayout::Box boxOf (const std::string& name)
{
    const auto* control = QMXPanelLayout::controlNamed (Section::instrumentSelect, name.c_str());
    jassert (control != nullptr);
    return control != nullptr ? control->bounds : QMXPanelLayout::Box();
}

// A box without a size only moves the component, which keeps the size it already has.
void place (juce::Component& c, const QMXPanelLayout::Box& box)
{
    if (box.w > 0 && box.h > 0)
        c.setBounds (box.x, box.y, box.w, box.h);
    else
        c.setTopLeftPosition (box.x, box.y);
}

// Layout names count from 1 and the leading space is part of them: row 0, slot 2 gives " 1.3", so
// the full name is "encoder 1.3".
std::string column (int row) { return " " + std::to_string (row + 1); }
std::string slotOf (int row, int slot) { return column (row) + "." + std::to_string (slot + 1); }
} // namespace selectSection
} // namespace

// Builds the rows and the mode buttons, registers the listeners, then takes over the engine's
// state. The children must exist before the first listener is added, since the callbacks
// dereference them without a check.
QMXInstrumentSelectSection::QMXInstrumentSelectSection (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                                        QMXPresetListing* listing)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Instrument select"), mListing (listing)
{
    using namespace selectSection;
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    // Off normal, over, down, disabled; on normal, over, down, disabled.
    auto key = [&] (int normal, int over, int down, int on, int onDown) {
        return KWSwitchButton::Images { image (normal), image (over), image (down), nullptr,
                                        image (on), nullptr, image (onDown), nullptr };
    };

    // Select buttons and row lamps form two separate radio groups, so both can mark the same row
    // while each group has one button on.
    for (int r = 0; r < kRows; ++r)
    {
        auto& select = mSelectButtons[(size_t) r];
        select = std::make_unique<QMXInstrumentSelectButton> (gui, (uint8_t) r, juce::String (r + 1));
        select->addListener (this);
        select->setClickingTogglesState (true);
        select->setRadioGroupId (1);
        addAndMakeVisible (*select);

        auto& pad = mInstrumentButtons[(size_t) r];
        pad = std::make_unique<QMXInstrumentButton> (gui, this, (uint8_t) r);
        addAndMakeVisible (*pad);

        for (auto* labels : { &mNameLabels, &mSecondNameLabels })
        {
            auto& label = (*labels)[(size_t) r];
            label = std::make_unique<juce::Label> ("NAME", juce::String());
            label->setJustificationType (juce::Justification::centred);
            label->setFont (juce::Font (labels == &mNameLabels ? 12.0f : 10.0f));
            label->setColour (juce::Label::textColourId, r == 0 ? mNameColour.darker (0.8f) : mNameColour);
            // The labels let the mouse through, so a click on a name reaches whatever lies beneath
            // it.
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }

        for (int s = 0; s < kSlots; ++s)
        {
            auto& encoder = mEncoders[(size_t) r][(size_t) s];
            // Encoders start unbound, with -1 for both ids. bindEncoder supplies them once the
            // assignments are read in refreshFromEngine.
            encoder = std::make_unique<QMXEncoder> (gui, (int16_t) -1, true, (int16_t) -1);
            encoder->setRange (0.0, 1.0, 0.001);
            encoder->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
            addAndMakeVisible (*encoder);

            auto& name = mNameButtons[(size_t) r][(size_t) s];
            name = std::make_unique<QMXParameterNameButton> ((uint8_t) r, (uint8_t) s, juce::String(), gui);
            name->addListener (this);
            addAndMakeVisible (*name);
        }

        auto& lamp = mRowLamps[(size_t) r];
        lamp = std::make_unique<KWSwitchButton> (gui, -1, KWSwitchButton::Images { image (78), nullptr, image (77), nullptr,
                                                                                    image (77), nullptr, image (77), nullptr });
        lamp->setClickingTogglesState (true);
        lamp->setRadioGroupId (2);
        lamp->addListener (this);
        addAndMakeVisible (*lamp);
    }
    mRowLamps[0]->setToggleState (true, juce::dontSendNotification);
    mSelectButtons[0]->setToggleState (true, juce::dontSendNotification);

    // Switched on means that the upper half, drums 8 to 15, is shown. The Tab key is tied to it
    // when the host kind reads standalone.
    mHalfButton = std::make_unique<KWSwitchButton> (gui, showUpperHalf, key (187, 186, 188, 184, 185));
    mHalfButton->setClickingTogglesState (true);
    mHalfButton->addListener (this);
    if (parameter (hostKind) == (float) standaloneHost)
        mHalfButton->addShortcut (juce::KeyPress (juce::KeyPress::tabKey));
    addAndMakeVisible (*mHalfButton);

    mMuteModeButton = std::make_unique<KWSwitchButton> (gui, -1, key (227, 226, 228, 224, 225));
    mMuteModeButton->attachShortcutLabel ("Clear", this, captions, 99, -1, juce::Colours::white.withAlpha (0.0f));
    mSoloModeButton = std::make_unique<KWSwitchButton> (gui, -1, key (272, 271, 273, 269, 270));
    mSoloModeButton->attachShortcutLabel ("", this, captions, 138, -1, juce::Colours::white.withAlpha (0.0f));
    mSelectModeButton = std::make_unique<KWSwitchButton> (gui, -1, key (257, 256, 258, 254, 255));
    for (auto* mode : { mMuteModeButton.get(), mSoloModeButton.get(), mSelectModeButton.get() })
    {
        mode->setClickingTogglesState (true);
        mode->addListener (this);
        addAndMakeVisible (*mode);
    }

    mPopupHelper = std::make_unique<QMXPopupHelper>();
    addChildComponent (*mPopupHelper);

    // Until the instrument edit view takes sound files dropped on the pads.

    if (gui != nullptr)
    {
        // Sixteen notes, 60 to 75, one for each drum of both halves. noteReceived picks out those
        // whose row is visible. The MIDI manager may be absent, here and in the destructor.
        if (auto* midi = gui->getMidiManager())
            for (int note = firstPadNote; note < firstPadNote + 16; ++note)
                midi->addNoteListener (this, note);
        gui->addGuiMessageListener (messagePreview, this);
        gui->addParameterListener (selectedDrum, this);
        gui->addParameterListener (padMode, this);
        for (int id = firstPadPress; id <= lastPadPress; ++id)
            gui->addParameterListener (id, this);
        // Seven parameters for each of the 16 drums are watched, including the hidden half,
        // because a solo there changes which visible pads are enabled. A new block added here
        // needs its twin in the destructor.
        for (int t = 0; t < 16; ++t)
            for (const int id : { firstAssignment + t, firstAssignment + 16 + t, firstAssignment + 32 + t,
                                  firstDrumType + t, firstMute + t, firstSolo + t, firstInstrumentKind + t })
                gui->addParameterListener (id, this);
        gui->addParameterListener (showUpperHalf, this);
        gui->addParameterListener (captions, this);
    }
    addKernelListener (ledEcho, this);

    // Comes last because it writes to the children made above and brings mFirstHalf, mPadMode and
    // the encoder bindings in line with the engine.
    refreshFromEngine();
}

// Undoes the constructor's registrations. The kernel listener was added without regard to gui, so
// it is removed before the early return for a null gui.
QMXInstrumentSelectSection::~QMXInstrumentSelectSection()
{
    using namespace selectSection;
    removeKernelListener (ledEcho, this);
    if (gui == nullptr)
        return;
    if (auto* midi = gui->getMidiManager())
        for (int note = firstPadNote; note < firstPadNote + 16; ++note)
            midi->removeNoteListener (this, note);
    gui->removeGuiMessageListener (messagePreview, this);
    for (const int id : { selectedDrum, padMode, showUpperHalf, captions })
        gui->removeParameterListener (id, this);
    for (int id = firstPadPress; id <= lastPadPress; ++id)
        gui->removeParameterListener (id, this);
    for (int t = 0; t < 16; ++t)
        for (const int id : { firstAssignment + t, firstAssignment + 16 + t, firstAssignment + 32 + t, firstDrumType + t,
                              firstMute + t, firstSolo + t, firstInstrumentKind + t })
            gui->removeParameterListener (id, this);
}

// Without a gui each parameter reads as 0, which means play mode, lower half, nothing muted or
// soloed.
float QMXInstrumentSelectSection::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXInstrumentSelectSection::write (int id, float value)
{
    if (gui != nullptr)
        gui->setParameter (2, id, value, true, false, false);
}

//==============================================================================
void QMXInstrumentSelectSection::resized()
{
    using namespace selectSection;
    place (*mSelectModeButton, boxOf ("select mode"));
    place (*mHalfButton, boxOf ("half"));
    place (*mMuteModeButton, boxOf ("mute mode"));
    place (*mSoloModeButton, boxOf ("solo mode"));
    for (int r = 0; r < kRows; ++r)
    {
        place (*mRowLamps[(size_t) r], boxOf ("lamp" + column (r)));
        for (int s = 0; s < kSlots; ++s)
        {
            place (*mEncoders[(size_t) r][(size_t) s], boxOf ("encoder" + slotOf (r, s)));
            const auto name = boxOf ("parameter name" + slotOf (r, s));
            // Only the position is taken from the layout; the name button keeps its own size.
            mNameButtons[(size_t) r][(size_t) s]->setTopLeftPosition (name.x, name.y);
        }
        place (*mSelectButtons[(size_t) r], boxOf ("select" + column (r)));
        place (*mInstrumentButtons[(size_t) r], boxOf ("pad" + column (r)));
        place (*mNameLabels[(size_t) r], boxOf ("name" + column (r)));
        place (*mSecondNameLabels[(size_t) r], boxOf ("second name" + column (r)));
    }
}

// Hit test for the strip at the right end of a column, the last 15 percent of its 96 pixels. At x
// = 150, f is 84 / 96 = 0.875, which hits column 0; at x = 120 it is 0.5625 and gives -1. Callers
// take -1 as no column.
int QMXInstrumentSelectSection::columnAt (float x) noexcept
{
    const float f = (x - 66.0f) / 96.0f;
    if (f < 0.0f)
        return -1;
    const int c = (int) f;
    return f - (float) c > 0.85f && c >= 0 && c < kRows ? c : -1;
}

void QMXInstrumentSelectSection::paint (juce::Graphics& g)
{
    if (mHoverColumn < 0)
        return;
    // Right edge of the hovered column, where the strip of columnAt ends: 66 + 96 = 162 for column
    // 0.
    const float x = 162.0f + 96.0f * (float) mHoverColumn;
    g.setColour (selectSection::highlight.withAlpha (0.4f));
    g.drawLine (x, 90.0f, x, 250.0f, 2.0f);
}

void QMXInstrumentSelectSection::mouseMove (const juce::MouseEvent& event)
{
    const int column = columnAt (event.position.x);
    // The mouse moves far more often than the column changes, so a repaint is asked for only when
    // the marker line has to move.
    if (column == mHoverColumn)
        return;
    mHoverColumn = column;
    repaint();
}

void QMXInstrumentSelectSection::mouseDown (const juce::MouseEvent& event)
{
    if (const int column = columnAt (event.position.x); column >= 0)
        selectVisibleDrum (column);
}

//==============================================================================
void QMXInstrumentSelectSection::selectVisibleDrum (int row)
{
    // The parameter is normalised over 16 drums, so drum 15 is written as 1.0 and drum 3 as 0.2.
    // Lamps, pads and labels are not touched here; selectionChanged sets them when the parameter's
    // change is reported.
    const int d = drumOfRow (row);
    mSelectedDrum = (uint8_t) d;
    write (selectSection::selectedDrum, (float) d / 15.0f);
}

void QMXInstrumentSelectSection::toggleVisibleHalf()
{
    // The click has already flipped the button by itself. With Shift held the half stays, so the
    // button is put back to match mFirstHalf, silently, because a notification would come back
    // into this method.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
    {
        mHalfButton->setToggleState (! mFirstHalf, juce::dontSendNotification);
        return;
    }
    mFirstHalf = ! mFirstHalf;
    repaint();
}

void QMXInstrumentSelectSection::buttonClicked (juce::Button* b)
{
    using namespace selectSection;
    if (b == mHalfButton.get())
    {
        toggleVisibleHalf();
        return;
    }
    // Clicking a lit mode button switches it off and writes 0, which returns the pads to play
    // mode.
    if (b == mSoloModeButton.get())
        write (padMode, b->getToggleState() ? (float) soloMode : 0.0f);
    else if (b == mSelectModeButton.get())
        write (padMode, b->getToggleState() ? (float) selectMode : 0.0f);
    else if (b == mMuteModeButton.get())
        write (padMode, b->getToggleState() ? (float) muteMode : 0.0f);
    for (int r = 0; r < kRows; ++r)
    {
        if (b == mRowLamps[(size_t) r].get() || b == mSelectButtons[(size_t) r].get())
        {
            selectVisibleDrum (r);
            return;
        }
        for (int s = 0; s < kSlots; ++s)
            if (b == mNameButtons[(size_t) r][(size_t) s].get())
            {
                showParameterMenu (*mNameButtons[(size_t) r][(size_t) s], r, s);
                return;
            }
    }
}

// Carries out a pad press according to the pad mode. The alternate flag marks a press that comes
// from a controller key through parameterChanged: it selects, mutes or solos like a click, but
// does nothing in play mode, where only a direct press sounds the drum.
void QMXInstrumentSelectSection::instrumentButtonPressed (uint8_t row, bool alternate)
{
    using namespace selectSection;
    if (row >= kRows)
        return;
    // Read afresh from the engine, so the press acts on the current mode even if the change has
    // not yet been reported to this section.
    mPadMode = (int) parameter (padMode);
    const int d = drumOfRow (row);
    if (alternate || mPadMode != playMode)
    {
        if (mPadMode == selectMode)
            selectVisibleDrum (row);
        else if (mPadMode == muteMode)
            write (firstMute + d, parameter (firstMute + d) <= 0.0f ? 1.0f : 0.0f);
        else if (mPadMode == soloMode)
            write (firstSolo + d, parameter (firstSolo + d) <= 0.0f ? 1.0f : 0.0f);
        return;
    }
    const auto& pad = *mInstrumentButtons[row];
    // Velocity follows the height at which the pad was pressed, unless fixed velocity is on and
    // replaces it. The product is truncated: 0.5 * 127 = 63.5 becomes 63, and anything under 1/127
    // is raised to 1 by the clamp.
    float v = pad.pressureAt (pad.getPressY());
    if (parameter (fixedVelocityOn) != 0.0f)
        v = juce::jlimit (0.0f, 1.0f, parameter (fixedVelocity));
    // A press always sounds: velocity 0 would be a note-off.
    const int velocity = juce::jlimit (1, 127, (int) (v * 127.0f));
    if (gui == nullptr)
        return;
    auto* message = new KWGuiMessage (2, 0);
    // The drum is sent as 0 to 15 across both halves. This section listens to the same message id,
    // and handleGuiMessage turns the drum back into a row to flash.
    message->mInts[0] = d;
    message->mInts[1] = velocity;
    gui->sendGuiMessage (messagePreview, message, true);
}

//==============================================================================
void QMXInstrumentSelectSection::parameterChanged (int id, float value)
{
    using namespace selectSection;
    // The current project can change between calls, so the preset is fetched anew before a branch
    // reads names from it. The cast gives null for a project of another type.
    if (mListing != nullptr && gui != nullptr)
        mKitPreset = dynamic_cast<QMXPreset*> (gui->getCurrentProject());

    // Shared by mutes and solos. In the matching pad mode the drum's own pad shows the new state;
    // in other modes a value going off clears the mode button once none of the 16 is left on.
    auto muteOrSolo = [&] (int first, int mode, KWSwitchButton& modeButton) {
        const int t = id - first;
        if (mPadMode == mode)
        {
            // Drum 10 is row 2 while the upper half is shown. In the lower half it stays 10, which
            // is no row, and there is nothing to redraw because the pads show just their own
            // drum's state in this mode.
            const int row = mFirstHalf ? t : t - 8;
            if (row < 0 || row >= kRows)
                return;
            mInstrumentButtons[(size_t) row]->setToggleState (value > 0.0f, juce::dontSendNotification);
        }
        else if (value <= 0.0f)
        {
            bool any = false;
            // Looks through both halves, since a mute or solo on a hidden drum still counts as
            // active.
            for (int i = first; i < first + 16; ++i)
                any = any || parameter (i) != 0.0f;
            if (! any)
                modeButton.setToggleState (false, juce::dontSendNotification);
        }
        // Redraws all rows because one solo in play mode changes the enabled state of the other
        // pads too.
        refreshFromEngine();
    };

    // The offset within a block tells the drum. For assignments it also tells the slot: id 805 is
    // 768 + 37, so drum 37 % 16 = 5 and slot 37 / 16 = 2.
    if (id >= firstMute && id < firstMute + 16)
        muteOrSolo (firstMute, muteMode, *mMuteModeButton);
    else if (id >= firstSolo && id < firstSolo + 16)
        muteOrSolo (firstSolo, soloMode, *mSoloModeButton);
    else if (id >= firstAssignment && id <= lastAssignment)
        updateAssignment ((id - firstAssignment) % 16, (id - firstAssignment) / 16, (int) value);
    else if ((id >= firstDrumType && id < firstDrumType + 16) || id == showUpperHalf)
        refreshFromEngine();
    else if (id >= firstInstrumentKind && id < firstInstrumentKind + 16)
    {
        for (int s = 0; s < kSlots; ++s)
            updateNameButtonText (id - firstInstrumentKind, s);
    }
    else if (id == selectedDrum)
        selectionChanged (value);
    else if (id == padMode)
    {
        // The parameter list is opened by updateAssignment in select mode only, so a change of pad
        // mode closes it.
        mPopupHelper->setVisible (false);
        refreshFromEngine();
    }
    else if (id >= firstPadPress && id <= lastPadPress)
    {
        // A controller key sends its press and its release: one toggle.
        if (value > 0.0f)
            instrumentButtonPressed ((uint8_t) (id - firstPadPress), true);
    }
    else if (id == captions)
    {
        updateNameLabels();
        for (auto& row : mNameButtons)
            for (auto& name : row)
                name->repaint();
    }
}

void QMXInstrumentSelectSection::selectionChanged (float value)
{
    using namespace selectSection;
    // Brings the display in line with a newly selected drum, whether it was chosen here or
    // elsewhere. The value is the normalised one written by selectVisibleDrum.
    const int d = drumOfSelectedValue (value);
    mSelectedDrum = (uint8_t) d;
    // A drum of the hidden half brings that half into view.
    mHalfButton->setToggleState (d > 7, juce::sendNotification);
    // Drum 11 sits in row 3 of the upper half.
    const int row = d < 8 ? d : d - 8;
    updateNameLabels();
    for (int r = 0; r < kRows; ++r)
    {
        auto& pad = *mInstrumentButtons[(size_t) r];
        // In the mute and solo modes the pads show the mutes and solos.
        const bool padShowsSelection = mPadMode == playMode || mPadMode == selectMode;
        if (padShowsSelection)
            pad.setToggleState (false, juce::dontSendNotification);
        const bool selected = r == row;
        if (selected)
        {
            if (padShowsSelection)
                pad.setToggleState (true, juce::dontSendNotification);
            // Switching one button of a radio group on makes JUCE switch off the others, even
            // without notification, so the lamps and select buttons of the other rows need no
            // explicit reset.
            mRowLamps[(size_t) r]->setToggleState (true, juce::dontSendNotification);
            mSelectButtons[(size_t) r]->setToggleState (true, juce::dontSendNotification);
        }
        for (auto& name : mNameButtons[(size_t) r])
            name->setSelected (selected);
    }
    repaint();
}

// Rereads the engine state this section shows and rewrites the rows from it. It can be called at
// any time after construction, and sends no button notifications, so the refresh does not trigger
// buttonClicked.
void QMXInstrumentSelectSection::refreshFromEngine()
{
    using namespace selectSection;
    if (mListing != nullptr && gui != nullptr)
        mKitPreset = dynamic_cast<QMXPreset*> (gui->getCurrentProject());
    // The half and the pad mode must be read before the loop, which uses them to choose the row's
    // drum and what its pad displays.
    mFirstHalf = parameter (showUpperHalf) == 0.0f;
    const int sel = drumOfSelectedValue (parameter (selectedDrum));
    mPadMode = (int) parameter (padMode);

    mSoloModeButton->setToggleState (mPadMode == soloMode, juce::dontSendNotification);
    mMuteModeButton->setToggleState (mPadMode == muteMode, juce::dontSendNotification);
    mSelectModeButton->setToggleState (mPadMode == selectMode, juce::dontSendNotification);

    // Any soloed drum silences the others, in either half.
    bool soloActive = false;
    for (int t = 0; t < 16; ++t)
        soloActive = soloActive || parameter (firstSolo + t) != 0.0f;

    for (int r = 0; r < kRows; ++r)
    {
        const int d = drumOfRow (r);
        const bool muted = parameter (firstMute + d) > 0.0f;
        const bool soloed = parameter (firstSolo + d) > 0.0f;
        auto& pad = *mInstrumentButtons[(size_t) r];
        // The flash is stopped and the pad enabled first, because the play mode branch below may
        // have disabled it on an earlier pass and the other modes need it to accept presses.
        pad.stopFlash();
        pad.setEnabled (true);
        if (mPadMode == muteMode)
            pad.setToggleState (muted, juce::dontSendNotification);
        else if (mPadMode == soloMode)
            pad.setToggleState (soloed, juce::dontSendNotification);
        else if (mPadMode == selectMode)
            pad.setToggleState (d == sel, juce::dontSendNotification);
        else if ((muted || soloActive) && ! soloed)
            pad.setEnabled (false);
        else
            pad.setToggleState (false, juce::dontSendNotification);

        for (int s = 0; s < kSlots; ++s)
        {
            // Slot 2 of drum 5 reads id 768 + 32 + 5 = 805. The value is a code, so it is cast and
            // not scaled.
            bindEncoder (r, s, d, (int) parameter (firstAssignment + 16 * s + d));
            updateNameButtonText (d, s);
        }
        mSelectButtons[(size_t) r]->setToggleState (d == sel, juce::dontSendNotification);
        mRowLamps[(size_t) r]->setToggleState (d == sel, juce::dontSendNotification);
    }
    updateNameLabels();
}

// Ties one encoder to the parameter its slot's code stands for on this drum. The lane and the
// curve are set along with it, so that response, motion and value describe the same parameter.
// kNone unbinds the encoder.
void QMXInstrumentSelectSection::bindEncoder (int row, int slot, int drum, int code)
{
    auto& encoder = *mEncoders[(size_t) row][(size_t) slot];
    encoder.mCurveExponent = QMXAssignment::curveOf (code);
    encoder.setMotionParameterId (QMXAssignment::laneOf (code, drum));
    const int id = QMXAssignment::parameterOf (code, drum);
    if (id >= 0 || code == QMXAssignment::kNone)
        encoder.setParameterId (id);
}

void QMXInstrumentSelectSection::updateAssignment (int drum, int slot, int code)
{
    // A drum of the hidden half has no row of its own, and its row number belongs to a visible
    // drum. Its assignment is picked up by refreshFromEngine when the half is switched.
    if ((drum < 8) != mFirstHalf)
        return;
    const int row = drum % 8;
    auto& encoder = *mEncoders[(size_t) row][(size_t) slot];
    encoder.setMotionParameterId (QMXAssignment::laneOf (code, drum));
    // For kNone the parameter id is not touched here, which is why clearDuplicateAssignments
    // unbinds the encoder itself before it writes kNone.
    if (code != QMXAssignment::kNone)
    {
        encoder.mCurveExponent = QMXAssignment::curveOf (code);
        encoder.setParameterId (QMXAssignment::parameterOf (code, drum));
    }
    updateNameButtonText (drum, slot);
    // In select mode a changed assignment also opens the list under its name button, with the new
    // parameter marked as the current one.
    if (mPadMode == selectSection::selectMode)
        showParameterList (*mNameButtons[(size_t) row][(size_t) slot], row, slot);
}

// Names a parameter kind for one drum, using the preset where it has a name. The callback reads
// engine names and captures the gui pointer alone, so it does not depend on this component.
juce::String QMXInstrumentSelectSection::trackParameterName (int kind, int drum)
{
    auto* ui = gui;
    return QMXPresetNaming::getTrackParameterName (mKitPreset, kind, drum, [ui] (int id) {
        return ui != nullptr ? ui->getParameterName (id) : juce::String();
    });
}

void QMXInstrumentSelectSection::updateNameButtonText (int drum, int slot)
{
    if (drum < 0 || drum > 15)
        return;
    using namespace selectSection;
    // The code is read back from the engine rather than passed in, so the caller must have the
    // assignment stored before it asks for the new text.
    const int code = (int) parameter (firstAssignment + 16 * slot + drum);
    const int kind = QMXAssignment::kindOf (code);
    // A drum without a voice (no instrument kind) has nothing behind its
    // macros: a default name would promise a parameter that is not there.
    const int instrumentKind = (int) parameter (firstInstrumentKind + drum);
    const bool voiceless = instrumentKind < analogKind || instrumentKind > sampleKind;
    // Param 1 to Param 6 have kinds 6 to 11, and their stored names are numbered from 0: kind 8
    // looks up "AssignParameter_2". A missing preset counts as unnamed.
    const bool unnamedMacro = kind >= firstMacroKind && kind <= lastMacroKind
                              && (mKitPreset == nullptr
                                  || mKitPreset->getInstrumentAttribute (drum, "AssignParameter_" + juce::String (kind - firstMacroKind))
                                         .isEmpty());
    // Shows "--" for an empty slot or an unnamed macro of a voiceless drum. A named macro, or
    // cutoff on the same drum, still shows its name.
    const bool nothingToName = code == QMXAssignment::kNone || (voiceless && unnamedMacro);
    mNameButtons[(size_t) (drum % 8)][(size_t) slot]->setButtonText (nothingToName ? juce::String ("--")
                                                                                    : trackParameterName (kind, drum));
}

void QMXInstrumentSelectSection::updateNameLabels()
{
    using namespace selectSection;
    // Without a preset there are no names to read, so the labels keep their last text.
    if (mKitPreset == nullptr)
        return;
    // Caption mode shows both halves at once, with the drum numbers counted from 1: row 2 reads
    // "3-" with the first name and "11-" with the second. Selecting drum 10 highlights the second
    // label alone. Otherwise one label per row follows the visible half.
    const bool captionMode = parameter (captions) != 0.0f;
    for (int r = 0; r < kRows; ++r)
    {
        auto& name = *mNameLabels[(size_t) r];
        auto& second = *mSecondNameLabels[(size_t) r];
        if (captionMode)
        {
            name.setFont (juce::Font (10.0f));
            name.setText (juce::String (r + 1) + "-" + mKitPreset->getInstrumentAttribute (r, "Drum_name"),
                          juce::dontSendNotification);
            name.setColour (juce::Label::textColourId, r == mSelectedDrum ? highlight : mNameColour);
            second.setText (juce::String (r + 9) + "-" + mKitPreset->getInstrumentAttribute (r + 8, "Drum_name"),
                            juce::dontSendNotification);
            second.setColour (juce::Label::textColourId, r + 8 == mSelectedDrum ? highlight : mSecondNameColour);
            second.setVisible (true);
        }
        else
        {
            name.setFont (juce::Font (12.0f));
            name.setText (QMXPresetNaming::getInstrumentDrumTypeName (mKitPreset, drumOfRow (r)),
                          juce::dontSendNotification);
            name.setColour (juce::Label::textColourId, r == mSelectedDrum % 8 ? highlight : mNameColour);
            second.setVisible (false);
        }
    }
}

// Collects the menu entries for the effect in one insert of a drum. It returns false and leaves
// the output untouched when the insert's type has no parameters or there is no gui, and the
// callers then omit that insert.
bool QMXInstrumentSelectSection::fxItemsOf (int drum, int insert, FxItems& out)
{
    using namespace EffectSlotLayout;
    const int type = (int) (parameter ((insert == 0 ? selectSection::firstInsertKind : selectSection::secondInsertKind)
                                       + drum)
                            + (float) kEmptyType);
    const int count = fxParameterCount (type);
    if (count <= 0 || gui == nullptr)
        return false;
    const int first = fxSlotFirstParameterId (drum, insert);
    // Item base plus k is the numbering codeOfMenuItem reverses: item 103 comes back as code 335 +
    // 2. The two must change together.
    const int itemBase = insert == 0 ? 101 : 201;
    out.mixItem = itemBase + kDryWetParameter;
    out.mixName = gui->getParameterName (first + kDryWetParameter);
    out.items.clear();
    // The mix is its own item; bypass is no value to turn.
    for (int k = 0; k < count && k < kBypassParameter; ++k)
        if (isFxParameterContinuous (type, k))
            out.items.emplace_back (itemBase + k, gui->getParameterName (first + k));
    return true;
}

// Lets the user pick the parameter for one encoder slot, then stores the code and frees other
// slots of the drum that held it. It waits for the menu, so the state may have changed by the time
// it returns.
void QMXInstrumentSelectSection::showParameterMenu (QMXParameterNameButton& nameButton, int row, int slot)
{
    using namespace selectSection;
    const int d = row + (parameter (showUpperHalf) != 0.0f ? 8 : 0);
    const int a = d + 16 * slot + firstAssignment;
    // Zero-based, hence the comparison with item - 1 below: code 191 is item 7, so cur is 6 and
    // Cutoff is ticked.
    const int cur = QMXAssignment::menuItemOf ((int) parameter (a)) - 1;

    juce::PopupMenu menu;
    for (int i = 0; i < 6; ++i)
        menu.addItem (i + 1, trackParameterName (6 + i, d), true, i == cur);
    menu.addSeparator();
    const char* fixed[] = { "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" };
    for (int i = 0; i < 6; ++i)
        menu.addItem (7 + i, fixed[i], true, 6 + i == cur);
    menu.addSeparator();
    for (int insert = 0; insert < 2; ++insert)
    {
        FxItems fx;
        if (! fxItemsOf (d, insert, fx))
            continue;
        juce::PopupMenu sub;
        sub.addItem (fx.mixItem, fx.mixName, true, fx.mixItem - 1 == cur);
        for (const auto& [item, text] : fx.items)
            sub.addItem (item, text, true, item - 1 == cur);
        menu.addSubMenu (insert == 0 ? "FX 1" : "FX 2", sub);
    }

    // This section can be deleted while the menu is open. The name button is its child and would
    // be gone too, so nothing may be touched until the pointer has been checked.
    const juce::Component::SafePointer<QMXInstrumentSelectSection> alive (this);
    nameButton.setMenuOpen (true);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr)
        return;
    nameButton.setMenuOpen (false);
    // A dismissed menu returns 0 and maps to kNone. The method then leaves the assignment and the
    // encoder as they were.
    const int code = QMXAssignment::codeOfMenuItem (result);
    if (result <= 0 || code == QMXAssignment::kNone)
        return;
    auto& encoder = *mEncoders[(size_t) row][(size_t) slot];
    encoder.mCurveExponent = QMXAssignment::curveOf (code);
    encoder.setMotionParameterId (QMXAssignment::laneOf (code, d));
    // Curve and lane are set above, but the parameter id is bound in updateAssignment, once the
    // stored assignment reports its change.
    write (a, (float) code);
    clearDuplicateAssignments (d, a, code);
}

void QMXInstrumentSelectSection::clearDuplicateAssignments (int drum, int assignmentId, int code)
{
    // Keeps a parameter on one encoder per drum. The slot just written is skipped by its id, since
    // it now holds the same code. The code must not be kNone, which would match the empty slots.
    for (int s = 0; s < kSlots; ++s)
    {
        const int other = drum + 16 * s + selectSection::firstAssignment;
        if (other == assignmentId || (int) parameter (other) != code)
            continue;
        auto& encoder = *mEncoders[(size_t) (drum % 8)][(size_t) s];
        encoder.setMotionParameterId (-1);
        encoder.setParameterId (-1);
        write (other, (float) QMXAssignment::kNone);
    }
}

// Fills the pop-up list with the choices of showParameterMenu, but returns at once and stores
// nothing itself. Effect parameters hang below a header for their insert.
void QMXInstrumentSelectSection::showParameterList (juce::Component& anchor, int row, int slot)
{
    using namespace selectSection;
    auto& list = *mPopupHelper;
    list.clear();
    const int d = row + (parameter (showUpperHalf) != 0.0f ? 8 : 0);
    const int cur = QMXAssignment::menuItemOf ((int) parameter (d + 16 * slot + firstAssignment)) - 1;
    for (int i = 0; i < 6; ++i)
        list.addItem (0, i + 1, trackParameterName (6 + i, d), false);
    const char* fixed[] = { "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" };
    for (int i = 0; i < 6; ++i)
        list.addItem (0, 7 + i, fixed[i], false);
    for (int insert = 0; insert < 2; ++insert)
    {
        FxItems fx;
        if (! fxItemsOf (d, insert, fx))
            continue;
        // Header ids must stay clear of the item ranges 1 to 12, 101 to 112 and 201 to 212, since
        // items name their parent by this id.
        const int header = insert == 0 ? 99 : 199;
        list.addItem (0, header, insert == 0 ? "FX1" : "FX2", true);
        list.addItem (header, fx.mixItem, fx.mixName, false);
        for (const auto& [item, text] : fx.items)
            list.addItem (header, item, text, false);
    }
    juce::PopupMenu::dismissAllActiveMenus();
    // The anchor's coordinates are relative to its parent. They fit here because the name button
    // and the list are both direct children of this section.
    list.setTopLeftPosition (anchor.getX(), anchor.getBottom());
    list.setCurrentItem (cur + 1);
    list.setVisible (true);
    list.toFront (false);
}

//==============================================================================
void QMXInstrumentSelectSection::flashRow (int row)
{
    using namespace selectSection;
    // Callers subtract the base of the visible half without a check, so a drum of the hidden half
    // arrives as a negative row or one past the end and is dropped here.
    if (row < 0 || row >= kRows)
        return;
    mInstrumentButtons[(size_t) row]->flash (mPadMode == selectMode || mPadMode == muteMode || mPadMode == soloMode);
}

void QMXInstrumentSelectSection::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // The message must carry at least one int before the drum is read from it. A preview sent by
    // another sender flashes the pad as well.
    if (messageId != selectSection::messagePreview || message == nullptr || message->mNumInts < 1)
        return;
    // Drum 10 gives row 2 in the upper half. In the lower half it stays 10 and flashRow ignores
    // it.
    flashRow ((int) (uint8_t) message->mInts[0] - (mFirstHalf ? 0 : 8));
}

void QMXInstrumentSelectSection::noteReceived (int note, bool isOn)
{
    // The first visible pad answers to note 60 in the lower half and 68 in the upper: note 70 is
    // row 2 of the upper half. Note-offs are ignored, as a flash needs only its start.
    if (isOn)
        flashRow (note - (mFirstHalf ? 60 : 68));
}

void QMXInstrumentSelectSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    using namespace selectSection;
    if (eventCode != ledEcho || words == nullptr)
        return;
    // Bits 16 to 23 hold the LED number and bits 24 to 31 its state. The word 0x01350000 is LED
    // 0x35 = 53 with state 1, which lights the first pad.
    const auto word = (uint32_t) words[0];
    const int led = (int) ((word >> 16) & 0xffu);
    const bool lit = ((word >> 24) & 0xffu) != 0;
    // The echo may not change the button of the mode that is active, so that button stays lit
    // while its mode lasts. Outside the mode it mirrors the LED.
    if (led == soloModeLed && mPadMode != soloMode)
        mSoloModeButton->setToggleState (lit, juce::dontSendNotification);
    else if (led == muteModeLed && mPadMode != muteMode)
        mMuteModeButton->setToggleState (lit, juce::dontSendNotification);
    else if (led >= firstPadLed && led < firstPadLed + kRows)
        mInstrumentButtons[(size_t) (led - firstPadLed)]->setToggleState (lit, juce::dontSendNotification);
}

void QMXInstrumentSelectSection::timerTick (int group, bool)
{
    // Outside select mode, a tick of the blink group puts the select mode button out. In select
    // mode the button is left alone and stays as refreshFromEngine set it.
    if (group == selectSection::blinkGroup && mPadMode != selectSection::selectMode)
        mSelectModeButton->setToggleState (false, juce::dontSendNotification);
}

} // namespace KORVANE_TAVIK_LOWBREL
