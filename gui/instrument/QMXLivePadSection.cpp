/*
 * Shows a touch area beside a button for each live pad mode and keeps them in step with engine
 * parameters and the chunk record that stores each mode's kind and targets. A button press or a
 * parameter change goes through pressModeButton to applyMode, which makes the mode current,
 * re-reads its record entry and sets the bypass of the modes. Positions on the area leave through
 * sendPadPosition, and parameterChanged turns the same parameters back into a point, so the two
 * conversions must stay inverse. mCurrentMode, mEntryKind and mHeldButton are the shared state
 * that decides what a position means. The mode is the button's index, whereas the kind comes from
 * the record and may differ from it.
 */
#include "gui/instrument/QMXLivePadSection.h"

#include "gui/instrument/QMXLivePadParameters.h"
#include "gui/toolkit/QMXCloseButton.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "data/chunks/ModuleChunkWords.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXPresetChunkManager.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace section
{
using namespace livePad;

constexpr int topSpecSlot = 75;
// Field offsets inside one mode's entry, for use with entryWord.
constexpr int kindWord = 1, xTargetWord = 2, yTargetWord = 3;

// Entries lie one after another, LivePadFXWords apart, so the y target of mode 2 is at
// FirstLivePadFX + 2 * LivePadFXWords + 3. Nothing is range-checked here; the mode must already be
// valid.
int entryWord (int mode, int field) noexcept
{
    return QMXTopSpecWord::FirstLivePadFX + QMXTopSpecWord::LivePadFXWords * mode + field;
}

/** The button pictures: off normal, off over, off down, on normal, on down. */
struct Skin
{
    // The ids don't rise in this order, so a new skin must be filled in by role and not by number.
    int pictures[5];
    int x, y;
};
constexpr Skin normalSkins[3] = {
    { { 207, 206, 208, 204, 205 }, 205, 6 },
    { { 262, 261, 263, 259, 260 }, 206, 37 },
    { { 247, 246, 248, 244, 245 }, 204, 64 },
};
constexpr Skin captionSkins[3] = {
    { { 212, 211, 213, 209, 210 }, 198, 14 },
    { { 267, 266, 268, 264, 265 }, 198, 39 },
    { { 252, 251, 253, 249, 250 }, 198, 65 },
};
// With this height the boxes overlap: the first normal button spans y 6 to 49 and the second
// starts at 37. That is why hit testing has to go by the picture.
constexpr int buttonW = 53, buttonH = 43;

// The constructor and destructor both walk this list, which keeps adding and removing listeners
// paired. A new id also needs a case in parameterChanged to have an effect.
constexpr int listenedIds[] = { selectedMode, masterCutoff, masterResonance, controllerTouch, slicerSize,
                                rollDivision, rollY, captions, masterFilterType, slicerEffect, heldButton,
                                rollLabels, drumVolume, drumPan, drumCutoff, drumResonance, drumSend1, drumSend2,
                                firstLatch, firstLatch + 1, firstLatch + 2, rollerEffectId };

// Spreads the five pictures over the eight image places; the places without a picture of their own
// stay null. The variant comes from the gui when there is one, else from the global setting.
KWSwitchButton::Images imagesOf (KWGuiInterface* gui, const Skin& skin)
{
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    const auto& p = skin.pictures;
    return { image (p[0]), image (p[1]), image (p[2]), nullptr, image (p[3]), nullptr, image (p[4]), nullptr };
}

// The -1 for anything but a mode tells setModeBypass to write nothing.
constexpr int engageParameter (int mode) noexcept
{
    return mode == 0 ? masterFilterBypass : mode == 1 ? slicerBypass : mode == 2 ? rollerBypass : -1;
}

constexpr bool isMode (int mode) noexcept { return mode >= 0 && mode < QMXLivePadSection::kModes; }

/** A mode index from a parameter value; -1 for anything else (NaN too). */
int modeOf (float value) noexcept
{
    // The test is negated because every comparison with NaN is false, so NaN takes the -1 path
    // too. It also keeps out-of-range floats away from the cast. Fractions drop: 1.9 gives mode 1.
    if (! (value >= 0.0f && value < (float) QMXLivePadSection::kModes))
        return -1;
    return (int) value;
}

/** Where a roll division shows on the area: log2 of 1, 2, 4, 8 over four
    columns; a division below 1 (or no number) at the left edge. */
float rollColumn (float division) noexcept
{
    if (! (division >= 1.0f))
        return 0.0f;
    // Division 4 gives log2 = 2 and so 0.5, and 8 gives 0.75: the left edge of the column that
    // sendPadPosition turns back into the same division.
    return std::clamp (std::log2 (division) * 0.25f, 0.0f, 1.0f);
}

const char* const filterLong[] = { "Low pass", "Band pass", "High pass", "OB LPF", "OB BPF",
                                   "OB HPF",   "OB MMF1",   "OB MMF2",   "OB MMF3", "OB MMF4" };
const char* const filterShort[] = { "LPF", "BPF", "HPF", "OB-L", "OB-B", "OB-H", "MMF1", "MMF2", "MMF3", "MMF4" };
// The last name is empty because the list has eight places but only seven effects exist.
const char* const slicerLong[] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat Mix", "BitCrusher", "" };
const char* const slicerShort[] = { "Rpeat", "Tape", "Rev", "Strb", "Pan", "Mix", "Bit", "" };
const char* const rollerLong[] = { "Roller", "Cut/Res", "Aux1/Aux2", "Vol/Pan" };
const char* const rollerShort[] = { "Roll", "MP1", "MP2", "MP3" };

const char* const slicerEffectNames[] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat mixed", "Bit Crusher" };
} // namespace section
} // namespace

//==============================================================================
juce::String QMXLivePadSection::liveOptionName (int kind, int index, bool shortName)
{
    using namespace section;
    // The size must match the table it is passed with, as it is the only bound on the index.
    // Anything outside gives an empty string.
    auto pick = [index] (const char* const* table, int size) -> juce::String {
        return index >= 0 && index < size ? juce::String (table[index]) : juce::String();
    };
    switch (kind)
    {
        case 0: return shortName ? pick (filterShort, 10) : pick (filterLong, 10);
        case 1: return shortName ? pick (slicerShort, 8) : pick (slicerLong, 8);
        case 2: return shortName ? pick (rollerShort, 4) : pick (rollerLong, 4);
        default: return {};
    }
}

// Looks the value up by its code in 32nds: 0.25 is code 8, which is option 4. A value out of
// range, NaN or a code with no effect, such as 3, falls back to option 0, so 0 alone doesn't prove
// that the value was known.
int QMXLivePadSection::slicerEffectIndex (float value)
{
    if (! (value >= 0.0f && value <= 1.0f))
        return 0;
    const int code = (int) (value * 32.0f);
    for (int i = 0; i < 7; ++i)
        if (code == (int) (slicerEffectValue (i) * 32.0f))
            return i;
    return 0;
}

juce::String QMXLivePadSection::slicerEffectName (float value, int* index)
{
    const int found = slicerEffectIndex (value);
    if (index != nullptr)
        *index = found;
    // Compares the codes again to tell a real option 0 from the fallback. A value of 0.1 has code
    // 3 but found is 0, so the name is empty while the caller's index still gets 0. The range test
    // comes first so that NaN never reaches the cast.
    const bool known = value >= 0.0f && value <= 1.0f
                       && (int) (value * 32.0f) == (int) (slicerEffectValue (found) * 32.0f);
    return known ? juce::String (section::slicerEffectNames[found]) : juce::String();
}

// Option 0 is 0, and options 1 to 6 are 1, 2, 4, 8, 16 and 32 over 32. These fractions are exact
// in a float, so multiplying by 32 in slicerEffectIndex gives back the same code.
float QMXLivePadSection::slicerEffectValue (int option) noexcept
{
    if (option <= 0 || option > 6)
        return 0.0f;
    return (float) (1 << (option - 1)) / 32.0f;
}

juce::Colour QMXLivePadSection::labelColour()
{
    return juce::Colour (175, 178, 176);
}

//==============================================================================
QMXLivePadSection::QMXLivePadSection (KWGuiInterface* guiInterface, QMXPresetChunkManager* chunkManager, void* senderA,
                                      void* senderB)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Live Pad"), mChunkManager (chunkManager)
{
    using namespace section;
    // Must come before the area is given its kind below, since this fills mEntryKind.
    readCurrentEntry();

    mArea = std::make_unique<QMXLivePadArea> (*this, gui);
    addAndMakeVisible (*mArea);
    mArea->setKind (mEntryKind);

    for (int i = 0; i < kModes; ++i)
    {
        auto& button = mButtons[(size_t) i];
        button = std::make_unique<QMXLivePadButton> (gui, i, *this, imagesOf (gui, normalSkins[i]));
        addAndMakeVisible (*button);
    }
    mEdit = std::make_unique<QMXLivePadEdit> (*this);
    addChildComponent (*mEdit);
    for (auto& button : mButtons)
        button->addListener (this);

    // Setting the size runs resized, which uses the area, the edit panel and all the buttons
    // without null tests, so they must exist by now.
    setSize (kWidth, kHeight);
    mButtons[0]->setToggleState (true, juce::dontSendNotification);

    // Listening starts only once the children exist, because parameterChanged uses them directly.
    if (gui != nullptr)
        for (const int id : listenedIds)
            gui->addParameterListener (id, this);
    addKernelListener (ledEcho, this);
    // The skin the panel shows now, not only from the next switch.
    setCaptionSkin (parameter (captions) != 0.0f);
}

QMXLivePadSection::~QMXLivePadSection()
{
    using namespace section;
    // The timer and listeners are stopped first, while the members that their callbacks use are
    // still alive.
    stopTimer();
    if (gui != nullptr)
        for (const int id : listenedIds)
            gui->removeParameterListener (id, this);
    removeKernelListener (ledEcho, this);
    for (auto& button : mButtons)
        if (button != nullptr)
            button->removeListener (this);
}

// Without a gui every parameter reads as 0, which means no latch and no captions, but also a
// filter that counts as on.
float QMXLivePadSection::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXLivePadSection::write (int id, float value, bool notify)
{
    if (gui != nullptr)
        gui->setParameter (2, id, value, notify, false, false);
}

bool QMXLivePadSection::isKindLatched (int kind) const
{
    // Only the modes have a latch: any other kind would read a stranger's parameter.
    return section::isMode (kind) && parameter (livePad::firstLatch + kind) > 0.0f;
}

// Adding a half rounds to the nearest effect: 2/3 gives 2.5 and so 2. The clamp keeps huge values
// inside the range of the cast, but the result can still be -1 or above 3, so callers clamp it or
// have a default case.
int QMXLivePadSection::rollerEffectIndex() const
{
    const float v = parameter (livePad::rollerEffectId) * 3.0f + 0.5f;
    return std::isfinite (v) ? (int) std::clamp (v, -1.0f, 8.0f) : -1;
}

//==============================================================================
QMXLivePadSection::Entry QMXLivePadSection::readEntry (int mode) const
{
    using namespace section;
    Entry entry;
    if (! isMode (mode))
        return entry;
    if (mChunkManager == nullptr)
    {
        // No project to read: what every load leaves there.
        entry.kind = (std::uint8_t) mode;
        return entry;
    }
    const int kind = mChunkManager->getChunkWord (0, topSpecSlot, entryWord (mode, kindWord));
    const int x = mChunkManager->getChunkWord (0, topSpecSlot, entryWord (mode, xTargetWord));
    const int y = mChunkManager->getChunkWord (0, topSpecSlot, entryWord (mode, yTargetWord));
    // Only the low byte is the kind; setEntryKind keeps the high byte intact. A negative read
    // means that there is no word, and becomes kNoKind.
    entry.kind = kind < 0 ? (std::uint8_t) kNoKind : (std::uint8_t) (kind & 0xff);
    // Going through uint16 keeps the sign of a stored word: 0xffff comes back as -1, the same
    // value that a failed read gives.
    entry.xTarget = x < 0 ? (std::int16_t) -1 : (std::int16_t) (std::uint16_t) x;
    entry.yTarget = y < 0 ? (std::int16_t) -1 : (std::int16_t) (std::uint16_t) y;
    return entry;
}

// The members are copies, so this has to run again after mCurrentMode or the record changes.
// applyMode and sendPadPosition do so before they use them.
void QMXLivePadSection::readCurrentEntry()
{
    const auto entry = readEntry (mCurrentMode);
    mEntryKind = entry.kind;
    mXTarget = entry.xTarget;
    mYTarget = entry.yTarget;
}

// Writes only on a real change. The value is cut to 16 bits for the comparison, so a target of -1
// equals a stored 0xffff and isn't written again.
void QMXLivePadSection::writeRecordWord (int word, int value)
{
    // Through the working copy's own word path: it refuses what lies outside the record.
    if (mChunkManager != nullptr && mChunkManager->getChunkWord (0, section::topSpecSlot, word) != (value & 0xffff))
        mChunkManager->setChunkWord (0, section::topSpecSlot, word, value);
}

//==============================================================================
void QMXLivePadSection::buttonClicked (juce::Button* button)
{
    using namespace section;
    for (int i = 0; i < kModes; ++i)
    {
        if (button != mButtons[(size_t) i].get())
            continue;
        // In the select pad mode an unlatched mode's button latches it and
        // the selection stays: 1490 keeps naming the selected mode.
        const bool latchOnly = ! isKindLatched (i) && (int) parameter (padMode) == selectPadMode;
        if (! latchOnly)
            write (selectedMode, (float) i, false);
        pressModeButton (i, true);
        return;
    }
}

// A latched mode is unlatched and applied, an unlatched one is only latched in the select pad
// mode, and otherwise the mode is selected, or moved to its next option if it was already engaged.
// fromUser holds back the writes made here and in applyMode, but setModeLatch writes either way.
void QMXLivePadSection::pressModeButton (int k, bool fromUser)
{
    using namespace section;
    if (! isMode (k))
        return;
    // Read before setModeLatch changes it, as the old state is needed again further down.
    const bool latched = isKindLatched (k);
    const bool padSelect = (int) parameter (padMode) == selectPadMode;
    if (latched)
        setModeLatch (false, k);
    else if (padSelect)
    {
        setModeLatch (true, k);
        repaint();
        return;
    }

    const bool wasEngaged = mEngaged[(size_t) k];
    for (int i = 0; i < kModes; ++i)
    {
        mButtons[(size_t) i]->setToggleState (i == k, juce::dontSendNotification);
        if (i != k)
            mEngaged[(size_t) i] = false;
    }
    mScreenAlpha = 1.0f;
    mShowScreen = true;

    // Unlatching the current mode has just set its engaged flag through applyMode, so wasEngaged
    // alone would make that press step to the next option. The test of latched prevents this.
    if (! wasEngaged || latched)
    {
        applyMode (k, mButtons[(size_t) k]->getToggleState(), fromUser);
        repaint();
        if (fromUser && k == 1)
            write (slicerEffect, parameter (slicerEffect), true);
    }
    else if (k == 0)
    {
        // The next filter type from the one the engine plays (rounded as it reads it).
        int next = (int) std::floor (parameter (masterFilterType) * 7.0f + 0.5f) + 1;
        if (next > 7 || next < 0)
            next = 0;
        if (fromUser)
            write (masterFilterType, (float) next / 7.0f, true);
    }
    else if (k == 1)
    {
        // Wraps from option 6 to 0. An unknown code counts as option 0, so the step from it leads
        // to 1.
        const int next = (slicerEffectIndex (parameter (slicerEffect)) + 1) % 7;
        if (fromUser)
            write (slicerEffect, slicerEffectValue (next), true);
        mScreenAlpha = 1.0f;
        mShowScreen = true;
        buildScreenImage();
    }
    else
    {
        if (fromUser)
        {
            // From effect 3 this gives 4, which wraps to 0; an unreadable effect is -1 and also
            // leads to 0.
            int next = rollerEffectIndex() + 1;
            if (next > 3 || next < 0)
                next = 0;
            write (rollerEffectId, (float) next / 3.0f, true);
        }
        buildScreenImage();
    }
    repaint();
}

// Makes k current and brings the area, the edit panel, the bypasses and the record in line with
// it. doWrite only governs the engage parameters; the record words are written whenever they
// differ.
void QMXLivePadSection::applyMode (int k, bool engaged, bool doWrite)
{
    using namespace section;
    if (! isMode (k))
        return;
    mEngaged[(size_t) k] = engaged;
    // The order matters: the entry is read for mCurrentMode, and the area's kind comes from that
    // entry.
    mCurrentMode = (std::uint8_t) k;
    readCurrentEntry();
    mArea->setKind (mEntryKind);
    mArea->repaint();

    for (auto* box : { &mEdit->getXBox(), &mEdit->getYBox() })
    {
        // Silent, because a notification would reach comboBoxChanged and through setEntryTarget
        // run this method again.
        box->clear (juce::dontSendNotification);
        box->setEnabled (false);
    }
    // Both toggles are in one radio group, so turning one on turns the other off. setTouchState
    // later reads the latch toggle in place of the parameter.
    const bool latchedK = isKindLatched (k);
    (latchedK ? mEdit->getLatchButton() : mEdit->getTouchButton()).setToggleState (true, juce::dontSendNotification);

    // Every unlatched mode is disengaged, every latched one stays engaged,
    // the current one only when it is latched and engaged.
    for (int i = 0; i < kModes; ++i)
    {
        // 0 engages and 1 bypasses. With mode 0 latched and an unlatched mode 1 current, mode 0
        // gets 0 and the others get 1; mode 1 is engaged only while the area is touched.
        int v = isKindLatched (i) ? 0 : 1;
        if (i == k && latchedK)
            v = engaged ? 0 : 1;
        setModeBypass (i, v, doWrite);
    }
    mEdit->getTypeBox().setSelectedId (k + 1, juce::dontSendNotification);

    writeRecordWord (QMXTopSpecWord::LivePadFXNum, k);
    writeRecordWord (entryWord (k, xTargetWord), mXTarget);
    writeRecordWord (entryWord (k, yTargetWord), mYTarget);
    buildScreenImage();
}

// A value of 0 engages the mode and 1 bypasses it. The area's point is cleared even when nothing
// is written.
void QMXLivePadSection::setModeBypass (int k, int value, bool doWrite)
{
    mArea->clearPoint();
    const int id = section::engageParameter (k);
    if (doWrite && id >= 0)
        write (id, (float) value, true);
}

void QMXLivePadSection::setModeLatch (bool latched, int k)
{
    if (! section::isMode (k))
        return;
    // The latch is written first because applyMode reads it back. The current mode is applied, not
    // k, so latching another mode leaves the selection alone.
    write (livePad::firstLatch + k, latched ? 1.0f : 0.0f, true);
    applyMode (mCurrentMode, true, true);
}

// A touch engages the current mode and a release bypasses it, unless it is latched. The timer
// stops at each change, and starts again only on release, once the screen image has been rebuilt
// at full strength.
void QMXLivePadSection::setTouchState (bool released, bool doWrite)
{
    stopTimer();
    mScreenAlpha = 1.0f;
    mShowScreen = true;
    if (! mEdit->getLatchButton().getToggleState())
        setModeBypass (mCurrentMode, released ? 1 : 0, doWrite);
    buildScreenImage();
    if (released)
        startTimer (kTimerMs);
    mTouching = ! released;
    repaint();
}

void QMXLivePadSection::sendPadPosition()
{
    using namespace section;
    const float x = mArea->getPointX(), y = mArea->getPointY();
    const int k = mCurrentMode;
    // Only mode 0 is flipped here: a pad y of 0.2 is stored and sent as 0.8. The test is on the
    // mode, not on the entry's kind.
    const float yk = k == 0 ? 1.0f - y : y;
    write (firstXMemory + k, x, true);
    write (firstYMemory + k, yk, true);
    readCurrentEntry();

    // While the button of the shown kind is held, the area picks an option from four columns and
    // two rows and controls nothing else. At x 0.6 and y 0.7 the column is 2 and the option 6; the
    // min keeps x = 1 in the last column.
    if (mHeldButton != -1 && mEntryKind == mHeldButton)
    {
        const int column = std::min ((int) (x / 0.25f), 3);
        selectOption (column + (y > 0.5f ? 4 : 0), mEntryKind);
        return;
    }
    switch (mEntryKind)
    {
        case 0:
            write (masterCutoff, x, true);
            write (masterResonance, yk, true);
            break;
        case 1:
        {
            // Six cells in two rows, the second running backwards: x 0.1 with yk 0.8 is column 0
            // and so cell 5, written as 1.0. The min keeps x = 1 in the last column.
            const int column = std::min ((int) (x * 3.0f), 2);
            const int cell = yk <= 0.5f ? column : 5 - column;
            write (slicerSize, (float) cell / 5.0f, false);
            break;
        }
        case 2:
            switch (rollerEffectIndex())
            {
                case 0:
                {
                    // Four columns give divisions 1, 2, 4 and 8: x 0.6 is 2.4, so column 2 and
                    // division 4. At x = 1 the product is 4, which would give 16 without the
                    // limit.
                    float h = x * 4.0f;
                    if (h >= 4.0f)
                        h = 3.0f;
                    write (rollDivision, (float) (1 << (int) h), false);
                    write (rollY, yk, false);
                    break;
                }
                case 1:
                    write (drumCutoff, x, true);
                    write (drumResonance, 1.0f - yk, true);
                    break;
                case 2:
                    write (drumSend1, x, true);
                    write (drumSend2, 1.0f - yk, true);
                    break;
                case 3:
                    write (drumPan, x, true);
                    write (drumVolume, 1.0f - yk, true);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// The option is remembered and written even when the kind has no such effect. Picking 7 for the
// slicer sets the current option but leaves the effect as it is.
void QMXLivePadSection::selectOption (int option, int kind)
{
    using namespace section;
    mSelectedOption = option;
    write (currentOption, (float) option, true);
    if (kind == 0 && option >= 0 && option <= 7)
        write (masterFilterType, (float) option / 7.0f, true);
    else if (kind == 1 && option >= 0 && option <= 6)
        write (slicerEffect, slicerEffectValue (option), true);
    else if (kind == 2 && option >= 0 && option <= 3)
        write (rollerEffectId, (float) option / 3.0f, true);
}

void QMXLivePadSection::showLatchMenu (int k)
{
    if (! section::isMode (k))
        return;
    const bool latched = isKindLatched (k);
    juce::PopupMenu menu;
    menu.addItem (1, latched ? "Touch" : "Latch");
    // The section may be deleted while the menu is open, so it is touched afterwards only if the
    // pointer still holds.
    const juce::Component::SafePointer<QMXLivePadSection> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive != nullptr && result == 1)
        setModeLatch (! latched, k);
}

// Swaps both pictures and positions, as each skin has its own places. It runs again from resized
// with the skin last chosen.
void QMXLivePadSection::setCaptionSkin (bool on)
{
    using namespace section;
    mCaptionSkin = on;
    for (int i = 0; i < kModes; ++i)
    {
        const auto& skin = on ? captionSkins[i] : normalSkins[i];
        auto& button = *mButtons[(size_t) i];
        button.setImages (imagesOf (gui, skin));
        button.setBounds (skin.x, skin.y, buttonW, buttonH);
    }
    repaint();
}

void QMXLivePadSection::setEntryKind (int kind)
{
    if (mChunkManager != nullptr)
    {
        const int word = section::entryWord (mCurrentMode, section::kindWord);
        // A failed read is negative, and its high byte would be all ones, so it counts as 0. From
        // an old word of 0x0300, kind 2 gives 0x0302.
        const int old = std::max (0, mChunkManager->getChunkWord (0, section::topSpecSlot, word));
        writeRecordWord (word, (old & 0xff00) | (kind & 0xff));
    }
    applyMode (mCurrentMode, true, true);
}

void QMXLivePadSection::setEntryTarget (int axis, int target)
{
    if (axis == 0 || axis == 1)
        writeRecordWord (section::entryWord (mCurrentMode, axis == 0 ? section::xTargetWord : section::yTargetWord),
                         target);
    applyMode (mCurrentMode, true, true);
}

//==============================================================================
void QMXLivePadSection::resized()
{
    // The buttons stand where their skin puts them, whatever the section's size.
    setCaptionSkin (mCaptionSkin);
    mArea->setBounds (56, 14, 129, 76);
    mEdit->setBounds (getLocalBounds());
}

// Takes over the engine's mode without writing engage parameters back. A value that names no mode
// leaves the display unchanged.
void QMXLivePadSection::refreshFromEngine()
{
    const int k = section::modeOf (parameter (livePad::selectedMode));
    if (k < 0)
        return;
    for (int i = 0; i < kModes; ++i)
        mButtons[(size_t) i]->setToggleState (i == k, juce::dontSendNotification);
    mEngaged = {};
    applyMode (k, true, false);
}

void QMXLivePadSection::showOption (int option)
{
    mSelectedOption = option;
    write (livePad::currentOption, (float) option, true);
    mArea->setKind (mEntryKind);
    // The labels name the new option's settings, at the screen's present fade.
    buildScreenImage();
    // The image was just built at full strength, so the fade reached so far has to be applied to
    // it again.
    if (mScreenAlpha < 1.0f)
        mScreen.multiplyAllAlphas (mScreenAlpha);
    repaint();
}

// The reverse of sendPadPosition. A point needs two parameters but only one has changed, so the
// other is read from the engine.
void QMXLivePadSection::parameterChanged (int id, float v)
{
    using namespace section;
    auto& area = *mArea;
    switch (id)
    {
        case captions:
            setCaptionSkin (v != 0.0f);
            break;
        case masterFilterType:
            // Rounds to the nearest type, so 3/7 gives 3. The clamp comes before the cast and
            // keeps the result within 0 to 7.
            showOption (std::isfinite (v) ? (int) std::clamp (v * 7.0f + 0.5f, 0.0f, 7.0f) : 0);
            break;
        case slicerEffect:
            showOption (slicerEffectIndex (v));
            break;
        case rollerEffectId:
            showOption (std::clamp (rollerEffectIndex(), 0, 3));
            break;
        case selectedMode:
            // A value that names no mode becomes -1, which pressModeButton ignores.
            pressModeButton (modeOf (v), false);
            break;
        case controllerTouch:
            setTouchState (v == 0.0f, false);
            break;
        case slicerSize:
            // Undoes the two-row cell order: 0.8 is cell 4, so x is 0.2 * 2.5 = 0.5 in the second
            // row, the middle column that sends cell 4. Cells 0 to 2 run left to right in the
            // first row.
            if ((int) (v * 5.0f) > 2)
                area.setPosition ((1.0f - v) * 2.5f, 0.75f, false);
            else
                area.setPosition (v * 2.5f, 0.25f, false);
            break;
        case rollDivision:
            area.setPosition (rollColumn (v), parameter (rollY), false);
            break;
        case rollY:
            area.setPosition (rollColumn (parameter (rollDivision)), v, false);
            break;
        case drumVolume: case drumPan: case drumCutoff: case drumResonance: case drumSend1: case drumSend2:
            // Only the pair that belongs to the current roller effect may move the point; a change
            // to another drum parameter is ignored.
            switch (rollerEffectIndex())
            {
                case 1: area.setPosition (parameter (drumCutoff), 1.0f - parameter (drumResonance), false); break;
                case 2: area.setPosition (parameter (drumSend1), 1.0f - parameter (drumSend2), false); break;
                case 3: area.setPosition (parameter (drumPan), 1.0f - parameter (drumVolume), false); break;
                default: break;
            }
            break;
        case masterCutoff: case masterResonance: case masterFilterBypass:
            // The point follows cutoff and resonance only while the filter is on, which is a
            // bypass value of 0.
            if (parameter (masterFilterBypass) == 0.0f)
                area.setPosition (parameter (masterCutoff), 1.0f - parameter (masterResonance), false);
            break;
        case heldButton:
            mHeldButton = std::isfinite (v) ? (int) std::clamp (v, -1.0f, 255.0f) : -1;
            buildScreenImage();
            repaint();
            break;
        case rollLabels:
            buildScreenImage();
            repaint();
            break;
        case firstLatch: case firstLatch + 1: case firstLatch + 2:
            applyMode (mCurrentMode, true, false);
            break;
        default:
            break;
    }
}

void QMXLivePadSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != livePad::ledEcho || words == nullptr)
        return;
    // Bits 16 to 23 hold the signed LED number and bits 24 to 31 its state. 0x012a0000 is LED 42
    // switched on, which lights button 1. Only the light changes; the engaged flags and the
    // current mode stay.
    const auto word = (uint32_t) words[0];
    const int led = (int) (int8_t) ((word >> 16) & 0xffu);
    const int button = led - livePad::firstModeLed;
    if (section::isMode (button))
        mButtons[(size_t) button]->setToggleState (((word >> 24) & 0xffu) != 0, juce::dontSendNotification);
}

//==============================================================================
QMXLivePadButton::QMXLivePadButton (KWGuiInterface* guiInterface, int index, QMXLivePadSection& owner,
                                    const Images& images)
    : QMXSwitchButton (guiInterface, -1, images), mSection (owner), mIndex (index)
{
    // The section lights the buttons; a click only tells it.
    setClickingTogglesState (false);
}

bool QMXLivePadButton::hitTest (int x, int y)
{
    // The picture's own shape, not its box: the three buttons overlap.
    return KWSwitchButton::hitTest (x, y);
}

// A drag that began on the button keeps sending its events here, even over the area, so they are
// converted and passed on. The result tells whether the mouse is inside the area.
bool QMXLivePadButton::forwardToArea (const juce::MouseEvent& event)
{
    auto& area = mSection.getArea();
    // The area's bounds are in the section's coordinates, so the test uses those; moveToMouse then
    // gets the event relative to the area itself.
    const auto inSection = event.getEventRelativeTo (&mSection).position;
    if (! area.getBounds().toFloat().contains (inSection))
        return false;
    area.moveToMouse (event.getEventRelativeTo (&area));
    return true;
}

void QMXLivePadButton::mouseDown (const juce::MouseEvent& event)
{
    // The menu click returns early, so it neither marks the button as held nor starts a normal
    // press.
    if (event.mods.isPopupMenu())
    {
        mSection.showLatchMenu (mIndex);
        return;
    }
    QMXSwitchButton::mouseDown (event);
    if (gui != nullptr)
        gui->setParameter (2, livePad::heldButton, (float) mIndex, true, false, false);
    if (mIndex == mSection.getEntryKind())
    {
        mSection.buildScreenImage();
        mSection.repaint();
    }
}

void QMXLivePadButton::mouseDrag (const juce::MouseEvent& event)
{
    // Leaving the area during the drag also ends the touch, since the result of the forwarding is
    // the touch state.
    if (mSection.getHeldButton() != -1 && mIndex == mSection.getEntryKind())
        mSection.setTouching (forwardToArea (event));
    QMXSwitchButton::mouseDrag (event);
}

void QMXLivePadButton::mouseUp (const juce::MouseEvent& event)
{
    // The last position is passed on before the held button is reset to -1, because
    // sendPadPosition picks options only while one is held.
    if (mSection.getHeldButton() != -1 && mIndex == mSection.getEntryKind())
        forwardToArea (event);
    mSection.setTouching (false);
    if (gui != nullptr)
        gui->setParameter (2, livePad::heldButton, -1.0f, true, false, false);
    QMXSwitchButton::mouseUp (event);
}

//==============================================================================
QMXLivePadEdit::QMXLivePadEdit (QMXLivePadSection& owner) : mSection (owner)
{
    mClose = std::make_unique<QMXCloseButton> (QMXColours::colourBlue);
    mClose->addListener (this);
    addAndMakeVisible (*mClose);

    mType.addItem ("Master FX 1", 1);
    mType.addItem ("Master FX 2", 2);
    mType.addItem ("Master Filter", 3);
    mTypeLabel.attachToComponent (&mType, true);
    mXLabel.attachToComponent (&mX, true);
    mYLabel.attachToComponent (&mY, true);
    // The boxes are added hidden, while the toggles below are visible from the start.
    for (auto* box : { &mType, &mX, &mY })
    {
        box->addListener (this);
        addChildComponent (*box);
    }
    for (auto* toggle : { &mLatch, &mTouch })
    {
        toggle->setRadioGroupId (1);
        addAndMakeVisible (*toggle);
    }
    mTouch.setToggleState (true, juce::dontSendNotification);
}

QMXLivePadEdit::~QMXLivePadEdit()
{
    for (auto* box : { &mType, &mX, &mY })
        box->removeListener (this);
    if (mClose != nullptr)
        mClose->removeListener (this);
}

void QMXLivePadEdit::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (30, 30, 29));
}

void QMXLivePadEdit::resized()
{
    const int w = getWidth();
    mClose->setTopLeftPosition (w - 15, 5);
    // For a width of 260 the box starts at 70 and is 120 wide. The target boxes start past the
    // middle, which leaves room for the labels attached on their left.
    mType.setBounds ((int) (w * 0.25f) + 5, 5, (int) (w * 0.5f) - 10, 20);
    mX.setBounds ((int) (w * 0.5f) + 5, 30, (int) (w * 0.5f) - 10, 15);
    mY.setBounds ((int) (w * 0.5f) + 5, 50, (int) (w * 0.5f) - 10, 15);
    mLatch.setBounds (5, 70, w - 10, 15);
    mTouch.setBounds (5, 90, w - 10, 15);
}

void QMXLivePadEdit::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &mType)
        mSection.setEntryKind (mType.getSelectedId() - 1);
    else if (box == &mX || box == &mY)
    {
        auto& other = box == &mX ? mY : mX;
        const int id = box->getSelectedId();
        // The item chosen in one box is disabled in the other, so both axes can't be given the
        // same target. The loop also enables the item that an earlier choice had blocked.
        for (int i = 0; i < other.getNumItems(); ++i)
            other.setItemEnabled (other.getItemId (i), other.getItemId (i) != id);
        // Item ids are one above the targets, so no selection, id 0, becomes -1.
        mSection.setEntryTarget (box == &mX ? 0 : 1, id - 1);
    }
}

void QMXLivePadEdit::buttonClicked (juce::Button* button)
{
    // Closing only hides the panel; applyMode goes on using its boxes and toggles.
    if (button == mClose.get())
        setVisible (false);
}

} // namespace KORVANE_TAVIK_LOWBREL
