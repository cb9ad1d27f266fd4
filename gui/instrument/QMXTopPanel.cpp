/*
 * Builds the studio, mixer and library pages with their six buttons and keeps the visible page,
 * the lit toggles, the studio view's mode and the two drum-range parameters in step. A tab turned
 * on by mouse, by GUI message or by a show method arrives in buttonClicked, which swaps the page
 * and sends the frame its picture. Clicks on the range toggles write the parameters;
 * parameterChanged goes the other way and only updates the view and toggles. Code that lights a
 * toggle does so silently, so buttonClicked is not entered again.
 */
#include "gui/instrument/QMXTopPanel.h"

#include "gui/browser/QMXLibraryAllView.h"
#include "gui/browser/QMXLibraryView.h"
#include "gui/instrument/QMXMixerView.h"
#include "gui/instrument/QMXStudioView.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace topPanel
{
constexpr int showUpperDrums = 2545;
constexpr int showAllDrums = 3248;
constexpr int showInstrumentEditMessage = 11;
constexpr int showLibraryMessage = 12;
constexpr int showMixerMessage = 32;
constexpr int pageMessage = 39;
constexpr int tabRadioGroup = 1;

/** Resource ids of each button: off normal, off over, off down, on normal, on down. */
constexpr int buttonPictures[6][5] = {
    { 75, 74, 76, 72, 73 }, // studio
    { 55, 54, 56, 52, 53 }, // mixer
    { 50, 49, 51, 47, 48 }, // library
    { 35, 34, 36, 32, 33 }, // drums 1-8
    { 40, 39, 41, 37, 38 }, // drums 9-16
    { 45, 44, 46, 42, 43 }, // all drums
};
// Left edges in Tab order: the tabs step by 72 from 0, the range toggles by 72 from 546.
constexpr int buttonX[6] = { 0, 72, 144, 546, 618, 690 };
} // namespace topPanel
} // namespace

// The order matters: pages and buttons must exist before showPage and setSize, because showPage
// and resized dereference them without a null check.
QMXTopPanel::QMXTopPanel (KWGuiInterface* gui, QMXPresetListing* projects,
                          QMXPresetChunkManager* workingCopy, QMXPatternRecallInfoReader* patternMemory)
    : mGui (gui), mListing (projects), mWorkingCopy (workingCopy)
{
    using namespace topPanel;
    mKitPreset = mListing != nullptr && mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    if (mGui != nullptr)
    {
        for (const int id : { showInstrumentEditMessage, showLibraryMessage, showMixerMessage })
            mGui->addGuiMessageListener (id, this);
        mGui->addParameterListener (showUpperDrums, this);
        mGui->addParameterListener (showAllDrums, this);
    }
    mMixerView = std::make_unique<QMXMixerView> (mGui, nullptr, nullptr, workingCopy);
    addChildComponent (*mMixerView);
    mMixerView->setKitPreset (mKitPreset);
    // Bound and kept, never added: a hidden view leaves the project's filters alone.
    mAttributeFilterView = std::make_unique<QMXLibraryView>();
    mAttributeFilterView->bindListing (mGui, mListing);
    mLibraryView = std::make_unique<QMXLibraryAllView> (mGui, mListing, patternMemory);
    addChildComponent (*mLibraryView);
    mStudioView = std::make_unique<QMXStudioView> (mGui, nullptr, nullptr, mListing, mWorkingCopy);
    addChildComponent (*mStudioView);
    for (int tab = studioTab; tab <= allDrums; ++tab)
    {
        mButtons[tab] = makeButton (static_cast<Tab> (tab));
        // Only the three tabs form a radio group, so turning one on turns the others off. The
        // range toggles stay outside it because the overview has none of them lit.
        if (tab <= libraryTab)
            mButtons[tab]->setRadioGroupId (tabRadioGroup);
        mButtons[tab]->addListener (this);
        addAndMakeVisible (*mButtons[tab]);
    }
    // On the studio page from the start, without telling the frame: a top
    // panel made while the editor shows must leave its frame's picture.
    mButtons[studioTab]->setToggleState (true, juce::dontSendNotification);
    showPage (studioTab);
    mButtons[drums1To8]->setToggleState (false, juce::dontSendNotification);
    addKeyListener (this);
    setSize (kWidth, kHeight);
}

// Undoes the constructor's registrations with the same ids, so the interface keeps no pointer to a
// destroyed panel.
QMXTopPanel::~QMXTopPanel()
{
    using namespace topPanel;
    removeKeyListener (this);
    if (mGui == nullptr)
        return;
    for (const int id : { showInstrumentEditMessage, showLibraryMessage, showMixerMessage })
        mGui->removeGuiMessageListener (id, this);
    mGui->removeParameterListener (showUpperDrums, this);
    mGui->removeParameterListener (showAllDrums, this);
}

// Spreads the five pictures of a row over the eight slots of a switch button. For the studio tab,
// 75, 74 and 76 serve the off state, 72 fills both on-normal and on-over, and 73 is on-down.
std::unique_ptr<KWSwitchButton> QMXTopPanel::makeButton (Tab tab)
{
    auto* store = getResourceStore();
    const int variant = mGui != nullptr ? mGui->getImageVariantIndex() : imageVariantIndex();
    const auto& ids = topPanel::buttonPictures[tab];
    auto picture = [&] (int i) { return store->getResourceImage (ids[i], variant); };
    // Off normal, over, down, no disabled; on normal (also under the mouse), on down.
    const KWSwitchButton::Images images { picture (0), picture (1), picture (2), nullptr,
                                          picture (3), picture (3), picture (4), nullptr };
    return std::make_unique<KWSwitchButton> (mGui, -1, images);
}

// Passes the kit to all three pages, hidden ones included, so a later page change needs no update.
// The panel keeps the bare pointer and never deletes it.
void QMXTopPanel::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    mStudioView->setKitPreset (preset);
    mMixerView->setKitPreset (preset);
    mLibraryView->setDisplayedKit (preset);
}

// Without an interface every parameter reads 0, which means the lower half and not all drums.
float QMXTopPanel::value (int id) const
{
    return mGui != nullptr ? mGui->getParameter (id) : 0.0f;
}

void QMXTopPanel::setValue (int id, float v)
{
    if (mGui != nullptr)
        mGui->setParameter (2, id, v, true, false, false);
}

// Takes the same path as a mouse click, so the page change and the frame message follow from
// buttonClicked. With the tab already on, neither happens.
void QMXTopPanel::turnOn (Tab tab)
{
    // Runs the tab's click handling only when its state changes.
    mButtons[tab]->setToggleState (true, juce::sendNotification);
}

// Stands in for a radio group: callers pass at most one true, and none for the overview.
void QMXTopPanel::setToggles (bool lower, bool upper, bool all)
{
    mButtons[drums1To8]->setToggleState (lower, juce::dontSendNotification);
    mButtons[drums9To16]->setToggleState (upper, juce::dontSendNotification);
    mButtons[allDrums]->setToggleState (all, juce::dontSendNotification);
}

void QMXTopPanel::showPage (Tab tab)
{
    mStudioView->setVisible (tab == studioTab);
    mMixerView->setVisible (tab == mixerTab);
    mLibraryView->setVisible (tab == libraryTab);
    for (const Tab toggle : { drums1To8, drums9To16, allDrums })
        mButtons[toggle]->setVisible (tab == studioTab);
}

// Picture 0 goes with the studio page, 1 with the mixer and library pages.
void QMXTopPanel::sendPageMessage (int frameImage)
{
    if (mGui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = frameImage;
    mGui->sendGuiMessage (topPanel::pageMessage, message, true);
}

//==============================================================================
void QMXTopPanel::showInstrumentEditTab()
{
    turnOn (studioTab);
    // Written before setMode, so that if the change is reported back at once, the mode set below
    // still has the last word.
    setValue (topPanel::showAllDrums, 0.0f);
    mStudioView->setMode (2, -1);
    // The parameter is cut to a whole number: 1.0 lights drums 9-16, 0.0 lights drums 1-8.
    const bool upper = static_cast<int> (value (topPanel::showUpperDrums)) != 0;
    setToggles (! upper, upper, false);
}

void QMXTopPanel::showMixerTab()
{
    turnOn (mixerTab);
    // Set directly as well, since turnOn does nothing when the mixer tab is already on.
    mStudioView->setVisible (false);
    mMixerView->setVisible (true);
    mLibraryView->setVisible (false);
    setToggles (false, false, false);
}

void QMXTopPanel::showLibraryTab()
{
    turnOn (libraryTab);
    mStudioView->setVisible (false);
    mMixerView->setVisible (false);
    mLibraryView->setVisible (true);
    // Only darkens the toggles; the studio view's mode and the range parameters keep their values.
    setToggles (false, false, false);
}

void QMXTopPanel::showStudioTab()
{
    turnOn (studioTab);
    // Back to the overview with the drum kept. The parameters still remember the last range,
    // though no toggle shows it.
    mStudioView->setMode (0, -1);
    setToggles (false, false, false);
}

//==============================================================================
void QMXTopPanel::resized()
{
    // At 760 by 420 the pages end at y 382 and the buttons start at 384, which leaves a gap of two
    // pixels.
    const int w = getWidth(), h = getHeight();
    mStudioView->setBounds (6, 2, w - 12, h - 40);
    mMixerView->setBounds (6, 2, w - 16, h - 40);
    mLibraryView->setBounds (6, 2, w - 16, h - 40);
    for (int tab = studioTab; tab <= allDrums; ++tab)
        mButtons[tab]->setTopLeftPosition (topPanel::buttonX[tab], h - 36);
}

void QMXTopPanel::buttonClicked (juce::Button* button)
{
    using namespace topPanel;
    const bool on = button->getToggleState();
    // Read before the setters below, which may change the mode; editing carries an open drum
    // editor over into the new range.
    const int mode = mStudioView->getMode();
    const bool editing = mode == 2 || mode == 4;
    if (button == mButtons[studioTab].get() || button == mButtons[mixerTab].get()
        || button == mButtons[libraryTab].get())
    {
        // The tab that goes off in the radio group also reports a click; the one that comes on
        // does the work.
        if (! on)
            return;
        const Tab tab = button == mButtons[studioTab].get() ? studioTab
                        : button == mButtons[mixerTab].get() ? mixerTab
                                                              : libraryTab;
        showPage (tab);
        sendPageMessage (tab == studioTab ? 0 : 1);
        return;
    }
    if (! on)
    {
        // Clicking the lit toggle puts it out and returns to the overview, leaving both parameters
        // alone.
        mStudioView->setMode (0, -1);
        return;
    }
    if (button == mButtons[allDrums].get())
    {
        mStudioView->setUpperHalf (false);
        mStudioView->setShowAll (true);
        // The upper-half parameter is left as it was, so parameterChanged can return to that half
        // when all-shown drops to 0.
        setValue (showAllDrums, 1.0f);
        setToggles (false, false, true);
        mStudioView->setMode (editing ? 4 : 3, -1);
        return;
    }
    const bool upper = button == mButtons[drums9To16].get();
    mStudioView->setUpperHalf (upper);
    mStudioView->setShowAll (false);
    // All-shown is cleared before the half is written, since parameterChanged ignores the half
    // while all-shown is above 0. From mode 4, a click on drums 9-16 thus ends with 0 and 1 in the
    // parameters and mode 2.
    setValue (showAllDrums, 0.0f);
    setValue (showUpperDrums, upper ? 1.0f : 0.0f);
    setToggles (! upper, upper, false);
    mStudioView->setMode (editing ? 2 : 1, -1);
}

void QMXTopPanel::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    using namespace topPanel;
    if (messageId == showLibraryMessage)
    {
        turnOn (libraryTab);
        return;
    }
    if (messageId == showMixerMessage)
    {
        turnOn (mixerTab);
        return;
    }
    if (messageId != showInstrumentEditMessage)
        return;
    turnOn (studioTab);
    const float all = value (showAllDrums), upper = value (showUpperDrums);
    // A request without a number gives -1, which keeps the drum being edited.
    const int drum = message != nullptr && message->mNumInts > 0 ? message->mInts[0] : -1;
    // Keeps the current range, unlike showInstrumentEditTab, which always drops to one half. With
    // all-shown 0, upper 1 and a message carrying 5, drum 5 opens in mode 2 and drums 9-16 light
    // up.
    mStudioView->setMode (all > 0.0f ? 4 : 2, drum);
    setToggles (all <= 0.0f && upper == 0.0f, all <= 0.0f && upper != 0.0f, all > 0.0f);
}

void QMXTopPanel::parameterChanged (int parameterId, float v)
{
    using namespace topPanel;
    if (parameterId == showUpperDrums)
    {
        // With all drums shown the half is not visible, and in the overview setting it could leave
        // mode 0.
        if (value (showAllDrums) > 0.0f || mStudioView->getMode() == 0)
            return;
        mStudioView->setUpperHalf (v > 0.0f);
        setToggles (v == 0.0f, v != 0.0f, false);
        return;
    }
    if (parameterId != showAllDrums)
        return;
    // The half comes from its own parameter: when all-shown falls to 0 while this is 1, the view
    // returns to drums 9-16.
    const float upper = value (showUpperDrums);
    if (v != 0.0f)
    {
        mStudioView->setShowAll (true);
    }
    else
    {
        mStudioView->setShowAll (false);
        mStudioView->setUpperHalf (upper != 0.0f);
    }
    setToggles (v == 0.0f && upper == 0.0f, v == 0.0f && upper != 0.0f, v != 0.0f);
}

bool QMXTopPanel::keyPressed (const juce::KeyPress&, juce::Component*)
{
    return false;
}

} // namespace KORVANE_TAVIK_LOWBREL
