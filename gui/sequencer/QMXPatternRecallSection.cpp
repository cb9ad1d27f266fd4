/*
 * Shows the bank, pattern and song buttons, turns clicks into parameter changes, recall messages
 * or song edits, and lights the buttons from what comes back. A click on a pattern goes through
 * recall, which either writes a song entry as an undoable action or sends a recall message; the
 * section listens for that message too and updates its lights there. The current pair is what
 * plays or was last selected, the pending pair what was asked for but not yet taken. Selection
 * messages and the pattern parameter settle both, kernel events switch single lights without
 * touching either pair, and copy/erase mode suspends recall handling.
 */
#include "gui/sequencer/QMXPatternRecallSection.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWGuiMidiFileHost.h"
#include "gui/toolkit/QMXDraggableImageButton.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "data/preset/KorvanePreset.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "library/QMXMidiFiles.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"

#include <string>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace recallSection
{
constexpr int bank = 2555;
constexpr int pattern = 2556;
constexpr int requestedBank = 2557;
constexpr int songMode = 2566;
constexpr int songPosition = 2567;
constexpr int recordState = 2568;
constexpr int transportState = 2569;
constexpr int switchInstantly = 2408;
constexpr int bankSwitchMode = 2444;
constexpr int copyErase = 3203;
// Kernel event codes and GUI message ids are separate number ranges: ledEcho and recallMessage are
// both 2, but one arrives in handleKernelEvent and the other in handleGuiMessage.
constexpr int ledEcho = 2;
constexpr int selectionMessage = 3;
constexpr int recallMessage = 2;
// Item numbers carried by a LED event; subtracting the first number of a group gives the button
// index.
constexpr int firstPatternLed = 16, firstBankLed = 32, songLed = 45;
constexpr int playing = 1;
constexpr int songPlaces = 64;

/** Bank or pattern, read as a signed 8-bit value: present when not negative
    and naming one of the buttons. */
bool names (int value, int count) { return (int8_t) value >= 0 && (int) (int8_t) value < count; }

// Each button has a run of five picture ids, and the pattern runs are not in one piece: keys 0 to
// 8 start at 114 to 154, key 9 starts again at 79 and key 10 at 84. The banks follow from 159.
int firstPicture (int key) { return key <= 8 ? 114 + 5 * key : 79 + 5 * (key - 9); }

KWSwitchButton::Images keyImages (KWGuiInterface* gui, int first)
{
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    return { image (first + 2), image (first + 2), image (first + 1), nullptr,
             image (first),     image (first + 1), image (first + 4), nullptr };
}

juce::Point<int> placeOf (const std::string& name)
{
    // Only the corner of the layout box is used; the button keeps the size it already has.
    const auto box = QMXPanelLayout::boundsNamed (QMXPanelLayout::Section::patternRecall, name.c_str());
    return { box.x, box.y };
}
} // namespace recallSection
} // namespace

QMXPatternRecallSection::QMXPatternRecallSection (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                                  QMXPatternRecallInfoReader* memory, QMXUIEventManager* hub)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Pattern Recall"), mMemory (memory), mHub (hub)
{
    using namespace recallSection;
    for (int i = 0; i < kBanks; ++i)
    {
        auto key = std::make_unique<QMXPatternRecallDraggableImageButton> (gui, 2, i, juce::String (i + 1),
                                                                           keyImages (gui, 159 + 5 * i));
        key->setButtonText (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        mBanks[(size_t) i] = std::move (key);
    }
    for (int j = 0; j < kPatterns; ++j)
    {
        auto key = std::make_unique<QMXPatternDraggableImageButton> (gui, nullptr, 1, j, juce::String (j + 1),
                                                                     keyImages (gui, firstPicture (j)));
        key->setButtonText (juce::String (j + 1));
        mPatterns[(size_t) j] = std::move (key);
    }
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    mSong = std::make_unique<KWSwitchButton> (
        gui, -1, KWSwitchButton::Images { image (182), image (181), image (180), nullptr, image (179), image (180),
                                          image (183), nullptr });
    // The button flips itself on a click, and parameterChanged later sets it to what the song mode
    // parameter really holds.
    mSong->setClickingTogglesState (true);
    mSong->addListener (this);

    auto adopt = [this] (juce::Button& key) {
        key.setTooltip ({});
        key.addListener (this);
        addAndMakeVisible (key);
    };
    for (auto& key : mBanks)
        adopt (*key);
    for (auto& key : mPatterns)
        adopt (*key);
    addAndMakeVisible (*mSong);

    // The value is checked before it is narrowed to eight bits. Without an interface parameter()
    // gives 0, so bank A and pattern 1 are lit.
    mCurrentBank = recallSection::names ((int) parameter (bank), kBanks) ? (uint8_t) parameter (bank) : kNone;
    mCurrentPattern = recallSection::names ((int) parameter (pattern), kPatterns) ? (uint8_t) parameter (pattern) : kNone;
    lightBank (mCurrentBank, true);
    lightPattern (mCurrentPattern, true);

    addKernelListener (ledEcho, this);
    if (gui == nullptr)
        return;
    gui->addGuiMessageListener (selectionMessage, this);
    gui->addGuiMessageListener (recallMessage, this);
    // The bank parameter has no listener here; its value is read when the pattern parameter
    // changes.
    for (const int id : { songMode, copyErase, pattern })
        gui->addParameterListener (id, this);
}

QMXPatternRecallSection::~QMXPatternRecallSection()
{
    using namespace recallSection;
    // The kernel listener was added before the constructor's check for an interface, so it is
    // removed before the same check here.
    removeKernelListener (ledEcho, this);
    if (gui == nullptr)
        return;
    gui->removeGuiMessageListener (selectionMessage, this);
    gui->removeGuiMessageListener (recallMessage, this);
    for (const int id : { pattern, copyErase, songMode })
        gui->removeParameterListener (id, this);
}

float QMXPatternRecallSection::parameter (int id) const { return gui != nullptr ? gui->getParameter (id) : 0.0f; }

void QMXPatternRecallSection::lightBank (int index, bool on)
{
    // The index is read as a signed eight-bit number: 255 counts as -1 and lights nothing.
    if (recallSection::names (index, kBanks))
        mBanks[(size_t) index]->setState (on);
}

void QMXPatternRecallSection::lightPattern (int index, bool on)
{
    if (recallSection::names (index, kPatterns))
        mPatterns[(size_t) index]->setState (on);
}

void QMXPatternRecallSection::lightAll (bool on)
{
    for (auto& key : mBanks)
        key->setState (on);
    for (auto& key : mPatterns)
        key->setState (on);
}

void QMXPatternRecallSection::resized()
{
    mSong->setBounds (36, 7, 44, 45);
    for (int i = 0; i < kBanks; ++i)
        mBanks[(size_t) i]->setTopLeftPosition (recallSection::placeOf (std::string ("bank ") + (char) ('A' + i)));
    for (int j = 0; j < kPatterns; ++j)
        mPatterns[(size_t) j]->setTopLeftPosition (recallSection::placeOf ("pattern " + std::to_string (j + 1)));
}

// The section takes the mouse only where one of its visible buttons does. Between the buttons it
// returns false, so a click there reaches whatever lies behind the section.
bool QMXPatternRecallSection::hitTest (int x, int y)
{
    auto hits = [x, y, this] (juce::Component& key) {
        const auto at = key.getLocalPoint (this, juce::Point<int> (x, y));
        return key.isVisible() && key.getLocalBounds().contains (at) && key.hitTest (at.x, at.y);
    };
    if (hits (*mSong))
        return true;
    for (auto& key : mBanks)
        if (hits (*key))
            return true;
    for (auto& key : mPatterns)
        if (hits (*key))
            return true;
    return false;
}

void QMXPatternRecallSection::refreshFromEngine()
{
    using namespace recallSection;
    // The old lights go out while the two members still name them; after the new values are read,
    // the old indexes are lost.
    lightBank (mCurrentBank, false);
    lightPattern (mCurrentPattern, false);
    mCurrentBank = recallSection::names ((int) parameter (bank), kBanks) ? (uint8_t) parameter (bank) : kNone;
    mCurrentPattern = recallSection::names ((int) parameter (pattern), kPatterns) ? (uint8_t) parameter (pattern) : kNone;
    lightBank (mCurrentBank, true);
    lightPattern (mCurrentPattern, true);
    mSong->setToggleState (false, juce::dontSendNotification);
    mPendingBank = kNone;
    mPendingPattern = kNone;
}

void QMXPatternRecallSection::buttonClicked (juce::Button* button)
{
    using namespace recallSection;
    if (gui == nullptr)
        return;
    if (button == mSong.get())
    {
        // The new value is derived from the parameter, not from the button's toggle state, which
        // the click has already flipped.
        gui->setParameter (2, songMode, parameter (songMode) != 0.0f ? 0.0f : 1.0f, true, false, false);
        return;
    }
    for (int i = 0; i < kBanks; ++i)
        if (button == mBanks[(size_t) i].get())
        {
            selectPendingBank (i);
            // The requested bank is stored so that a later pattern click can use it. With pattern
            // index 4 current, clicking C stores 2 and, if bankSwitchMode and copyErase are both
            // 0, recalls pattern 4 of bank 2 at once. With bankSwitchMode set, nothing is recalled
            // until a pattern is clicked, say index 6, which then asks for 6 in bank 2.
            gui->setParameter (2, requestedBank, (float) i, true, false, false);
            if (parameter (bankSwitchMode) == 0.0f && parameter (copyErase) == 0.0f)
                recall (mCurrentPattern, i);
            return;
        }
    for (int j = 0; j < kPatterns; ++j)
        if (button == mPatterns[(size_t) j].get())
        {
            recall (j, (int) parameter (requestedBank));
            return;
        }
}

void QMXPatternRecallSection::recall (int patternIndex, int bankIndex)
{
    using namespace recallSection;
    // Nothing that names no button is asked for (a bank below 0 is the current one).
    if (! recallSection::names (patternIndex, kPatterns) || bankIndex >= kBanks)
        return;
    // With song mode on, recording armed and the transport not playing, the click enters a pattern
    // into the song at the current position instead of recalling it.
    if (parameter (songMode) != 0.0f && parameter (recordState) > 0.0f && (int) parameter (transportState) != playing)
    {
        const int entryBank = bankIndex < 0 ? (int) parameter (bank) : bankIndex;
        // Narrowing to eight bits turns a position of -1 into 255, which the check against
        // songPlaces then refuses.
        const int entry = (int) (uint8_t) (int) parameter (songPosition);
        // No action for an entry the song has no place for: it would record a change of nothing.
        if (mHub == nullptr || ! recallSection::names (entryBank, kBanks) || entry >= songPlaces)
            return;
        // The entry packs both indexes into one byte, the bank in steps of 16: pattern index 4 of
        // bank index 2 becomes 36.
        auto* action = new QMXSongAction (mMemory, mHub, entry, (uint8_t) (patternIndex + 16 * entryBank));
        action->setEditPath (mHub->getPatternEdits());
        mHub->performUndoableAction (action);
        return;
    }
    // No light changes here; handleGuiMessage does that when the recall message arrives. A
    // negative bank is passed on as it is and means that the bank stays.
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = patternIndex;
    message->mInts[1] = bankIndex;
    gui->sendGuiMessage (recallMessage, message, false);
}

void QMXPatternRecallSection::selectPendingBank (int bankIndex)
{
    if (parameter (recallSection::copyErase) != 0.0f || ! recallSection::names (bankIndex, kBanks))
        return;
    // An earlier request that was never taken loses its light, unless it is the current bank. With
    // A current and C pending, choosing D darkens C and leaves A lit.
    if (mPendingBank != kNone && mPendingBank != mCurrentBank)
        lightBank (mPendingBank, false);
    mPendingBank = (uint8_t) bankIndex;
    // Returning to the current bank while the current pattern is the pending one asks for what is
    // already selected, so that pattern is lit again.
    if (bankIndex == mCurrentBank && mPendingPattern == mCurrentPattern)
        lightPattern (mCurrentPattern, true);
}

void QMXPatternRecallSection::patternRequested (int patternIndex)
{
    using namespace recallSection;
    if (parameter (copyErase) != 0.0f || ! recallSection::names (patternIndex, kPatterns))
        return;
    // A request takes effect at once when the transport is stopped, or when song mode is off and
    // instant switching is on. Otherwise it is only remembered.
    const bool immediate = parameter (transportState) == 0.0f
                           || (! (parameter (songMode) > 0.0f) && parameter (switchInstantly) > 0.0f);
    if (immediate)
    {
        for (auto& key : mPatterns)
            key->setState (false);
        lightPattern (patternIndex, true);
        mCurrentPattern = (uint8_t) patternIndex;
        mPendingPattern = kNone;
        // A bank chosen beforehand takes effect together with the pattern, so both pairs change in
        // the same step.
        if (mPendingBank != kNone)
        {
            for (auto& key : mBanks)
                key->setState (false);
            lightBank (mPendingBank, true);
            mCurrentBank = mPendingBank;
            mPendingBank = kNone;
        }
        return;
    }
    // Queued: the controller's lights show the request until it is taken.
    if (mPendingPattern != kNone)
        lightPattern (mPendingPattern, mPendingPattern == mCurrentPattern);
    // The previous request has just gone dark, or stayed lit if it is the current pattern. The new
    // one stays pending until setSelection or an immediate request settles it, or
    // refreshFromEngine drops it.
    mPendingPattern = (uint8_t) patternIndex;
}

// Bank and pattern are settled independently: an index of -1 leaves that half's lights, current
// value and pending request untouched.
void QMXPatternRecallSection::setSelection (int patternIndex, int bankIndex)
{
    if (recallSection::names (bankIndex, kBanks))
    {
        for (int i = 0; i < kBanks; ++i)
            mBanks[(size_t) i]->setState (i == bankIndex);
        mCurrentBank = (uint8_t) bankIndex;
        mPendingBank = kNone;
    }
    if (recallSection::names (patternIndex, kPatterns))
    {
        for (int j = 0; j < kPatterns; ++j)
            mPatterns[(size_t) j]->setState (j == patternIndex);
        mCurrentPattern = (uint8_t) patternIndex;
        mPendingPattern = kNone;
    }
}

void QMXPatternRecallSection::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    using namespace recallSection;
    // Both messages carry the pattern in the first integer and the bank in the second, so shorter
    // ones are ignored.
    if (message == nullptr || message->mNumInts < 2)
        return;
    const int patternIndex = message->mInts[0], bankIndex = message->mInts[1];
    if (messageId == selectionMessage)
    {
        setSelection (patternIndex, bankIndex);
    }
    else if (messageId == recallMessage && parameter (copyErase) == 0.0f)
    {
        // The bank comes first because patternRequested takes over mPendingBank when it switches
        // at once; in the other order the new bank would be left pending.
        if ((int8_t) bankIndex >= 0)
            selectPendingBank (bankIndex);
        patternRequested (patternIndex);
    }
}

void QMXPatternRecallSection::parameterChanged (int parameterId, float value)
{
    using namespace recallSection;
    if (parameterId == pattern)
    {
        setSelection ((int) value, (int) parameter (bank));
    }
    else if (parameterId == songMode)
    {
        // Setting the state with a notification would call buttonClicked, which would flip the
        // parameter back again.
        mSong->setToggleState (value > 0.0f, juce::dontSendNotification);
    }
    else if (parameterId == copyErase)
    {
        if (value != 0.0f)
        {
            // All lights stay on while the mode lasts, and the current pair is left unchanged so
            // that it can be lit again when the value returns to 0.
            lightAll (true);
            return;
        }
        lightAll (false);
        lightBank (mCurrentBank, true);
        lightPattern (mCurrentPattern, true);
    }
}

void QMXPatternRecallSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    using namespace recallSection;
    if (eventCode != ledEcho || words == nullptr)
        return;
    // Bits 16 to 23 hold the item and bits 24 to 31 are non-zero for on. 0x01120000 is item 18, so
    // pattern index 2 lights up; 0x00210000 is item 33, so bank index 1 goes dark.
    const auto word = (uint32_t) words[0];
    const int item = (int) ((word >> 16) & 0xffu);
    const bool lit = ((word >> 24) & 0xffu) != 0;
    if (item >= firstPatternLed && item < firstPatternLed + kPatterns)
        mPatterns[(size_t) (item - firstPatternLed)]->setState (lit);
    else if (item >= firstBankLed && item < firstBankLed + kBanks)
        mBanks[(size_t) (item - firstBankLed)]->setState (lit);
    else if (item == songLed)
        mSong->setToggleState (lit, juce::dontSendNotification);
}

bool QMXPatternRecallSection::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                    juce::StringArray& files, bool& canMoveFiles)
{
    // Only a drag that starts on a pattern button yields an index; one from a bank button leaves
    // -1 and exports nothing.
    int index = -1;
    for (int j = 0; j < kPatterns; ++j)
        if (details.sourceComponent.get() == mPatterns[(size_t) j].get())
            index = j;
    auto* services = gui != nullptr ? gui->getProjectServices() : nullptr;
    if (index < 0 || mCurrentBank == kNone || services == nullptr || mMemory == nullptr)
        return false;
    // Without a kit preset the export gets an empty name. The pattern is taken from the current
    // bank, even when another one is pending.
    const juce::String name = getKitPreset() != nullptr ? getKitPreset()->getName() : juce::String();
    KWGuiMidiFileHost host (*gui);
    const auto file = services->getMidiFiles().exportPattern (host, mMemory, {}, name, mCurrentBank, index, nullptr);
    // A file that could not be written is not handed to the host.
    if (file == juce::File() || ! file.existsAsFile())
        return false;
    files.add (file.getFullPathName());
    // Allows the receiver to move the exported file instead of copying it.
    canMoveFiles = true;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
