/*
 * Lays out and paints the song page and wires its children together. The toolbar's keys call
 * straight into the chain view; the chain view reports back through the listener methods of the
 * page, which hands selection, highlights and texts on to the toolbar, the selector and the
 * labels. Statistics are recomputed from the pattern memory when a preset is set or one of three
 * watched parameters changes. The project's picture is only marked stale at first and fetched
 * later by an asynchronous update. The beat ripple is started by beatDirod, aged by the timer and
 * drawn by paint from the shared level.
 */
#include "gui/sequencer/QMXSongView.h"

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace songView
{
constexpr int tempo = 1, patternLength = 2564, patternResolution = 2563, soundDesigner = 3250;
const juce::Colour accent (0xFF7AACDE);
const juce::Colour caption = juce::Colour (255, 153, 0).withAlpha ((juce::uint8) 0xCC);
// Indexed by a pattern's resolution, 0 to 10. updateStatistics clamps to that range, so a change
// in the number of entries must be matched there.
constexpr float stepsPerBeat[] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f };

juce::Font boldFont (float height)
{
    auto* look = QMXLookAndFeel::getInstance();
    return (look != nullptr ? look->getDefaultFont() : juce::Font (height, juce::Font::bold)).withHeight (height);
}

KWImageData data (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return { entry.data, entry.size };
}

void styleLabel (juce::Label& label, juce::Colour colour, float height)
{
    label.setFont (boldFont (height));
    label.setColour (juce::Label::textColourId, colour);
    // Clicks fall through to what lies below: the toolbar captions overlap the lower edge of their
    // keys, and a right-click on a page label must still count as a click on the page.
    label.setInterceptsMouseClicks (false, false);
}
} // namespace songView
} // namespace

//==============================================================================
QMXSongToolBar::QMXSongToolBar (QMXSongChainView& chain) : juce::Component ("Song toolbar"), mChain (chain)
{
    using namespace songView;
    const auto normal = data (EmbeddedPicture::songKeyNormal), pressed = data (EmbeddedPicture::songKeyPressed);
    const KWSwitchButton::ImageData images { normal, normal, pressed, pressed, normal, normal, pressed, pressed };
    const char* letters[] = { "C", "P", "I", "D" };
    const char* texts[] = { "Copy", "Paste", "Insert", "Delete" };
    const char* labelNames[] = { "Copy_Label", "paste_Label", "insert_Label", "delete_Label" };
    const int xs[] = { 5, 39, 73, 107 };
    // The index doubles as the Key value, so the four arrays must keep the order copy, paste,
    // insert, delete.
    for (int k = 0; k < 4; ++k)
    {
        auto& button = mButtons[(size_t) k];
        button = std::make_unique<QMXSwitchButtonLetter> (nullptr, -1, letters[k], images);
        button->setName (texts[k]);
        button->setTooltip (texts[k]);
        // The keys trigger an action and hold no on/off state.
        button->setClickingTogglesState (false);
        button->setEdgeIndent (0);
        button->setBounds (xs[k], 11, 22, 22);
        button->setEnabled (false);
        button->addListener (this);
        addAndMakeVisible (*button);

        auto& label = mLabels[(size_t) k];
        label = std::make_unique<juce::Label> (labelNames[k], texts[k]);
        styleLabel (*label, accent, 12.0f);
        label->setJustificationType (juce::Justification::centred);
        // The caption width equals the 34 pixel spacing of the keys, so neighbours touch without
        // overlapping: the first spans -2 to 32, the second starts at 32.
        label->setBounds (xs[k] - 7, 26, 34, 20);
        addAndMakeVisible (*label);
    }
}

QMXSongToolBar::~QMXSongToolBar()
{
    for (auto& button : mButtons)
        button->removeListener (this);
}

// Only Copy and Delete need a selection. Paste and Insert depend on an earlier copy and are left
// as they are.
void QMXSongToolBar::selectionChanged (bool noSelection)
{
    mButtons[copyKey]->setEnabled (! noSelection);
    mButtons[deleteKey]->setEnabled (! noSelection);
}

void QMXSongToolBar::buttonClicked (juce::Button* button)
{
    if (button == mButtons[copyKey].get())
    {
        mChain.copySelection();
        mButtons[pasteKey]->setEnabled (true);
        mButtons[insertKey]->setEnabled (true);
    }
    else if (button == mButtons[pasteKey].get())
        mChain.pasteAtTarget();
    else if (button == mButtons[insertKey].get())
        mChain.insertAtTarget();
    else if (button == mButtons[deleteKey].get())
    {
        mChain.deleteSelection (true);
        mChain.refreshBars();
    }
}

//==============================================================================
QMXSongView::QMXSongView (KWGuiInterface* guiInterface, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                          QMXPresetListing* listing, QMXUIEventManager* hub)
    : mGui (guiInterface), mMemory (memory), mListing (listing),
      mBackground (decodeImageData (songView::data (EmbeddedPicture::songBackground)))
{
    using namespace songView;
    setName ("Song view");
    for (auto* label : { &mHelpLabel, &mClipboardLabel, &mMadeOfValue, &mTempoValue, &mLengthValue, &mSongValue })
    {
        styleLabel (*label, accent, 13.0f);
        addAndMakeVisible (*label);
    }
    const std::pair<juce::Label*, const char*> captions[] = {
        { &mMadeOfCaption, "Made of:" }, { &mTempoCaption, "Tempo:" }, { &mLengthCaption, "Length:" }, { &mSongCaption, "Song:" }
    };
    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        styleLabel (*label, caption, 13.0f);
        addAndMakeVisible (*label);
    }
    // The chain view comes first because the toolbar keeps a reference to it. The member order in
    // the class matters too: members are destroyed in reverse, so the toolbar goes before the
    // chain it refers to.
    mChainView = std::make_unique<QMXSongChainView> (guiInterface, senderA, senderB, memory, this, hub);
    addAndMakeVisible (*mChainView);
    mSongToolBar = std::make_unique<QMXSongToolBar> (*mChainView);
    addAndMakeVisible (*mSongToolBar);
    mPatternSelector = std::make_unique<QMXPatternSelectorToolBar>();
    addAndMakeVisible (*mPatternSelector);
    // Registered last, when the children that the callbacks use exist. The destructor must remove
    // the same ids, and both the interface and the listing have to outlive the page.
    if (mGui != nullptr)
        for (const int id : { tempo, patternLength, patternResolution })
            mGui->addParameterListener (id, this);
    if (mListing != nullptr)
        mListing->addListener (this);
}

QMXSongView::~QMXSongView()
{
    using namespace songView;
    // Neither a timer tick nor a queued update may arrive once destruction has begun, since both
    // callbacks use members of the page.
    stopTimer();
    cancelPendingUpdate();
    if (mListing != nullptr)
        mListing->removeListener (this);
    if (mGui != nullptr)
        for (const int id : { tempo, patternLength, patternResolution })
            mGui->removeParameterListener (id, this);
}

float QMXSongView::bpm() const
{
    // Maps the parameter linearly to beats per minute: 0 gives 10, 0.5 gives 155 and 1 gives 300.
    // Without an interface the result is 10, so callers that divide by it never meet zero.
    return (mGui != nullptr ? mGui->getParameter (songView::tempo) : 0.0f) * 290.0f + 10.0f;
}

void QMXSongView::takePicture (KorvanePreset* preset)
{
    // Read once the page is painted, after the paint: a missing default
    // picture alerts, and no alert may run while the editor opens or paints.
    mPicturePreset = preset;
    // The flag outlives a hidden page: nothing is queued then, and the first paint finds it set
    // and asks for the update. Several calls before the update runs lead to one load, for the
    // latest preset.
    mPictureStale = true;
    if (isShowing())
        triggerAsyncUpdate();
}

void QMXSongView::handleAsyncUpdate()
{
    // The page may have been hidden after the update was queued. Returning with the flag still set
    // lets the next paint ask again.
    if (! mPictureStale || ! isShowing())
        return;
    // Cleared before the load, so that a paint arriving in the middle of it does not queue a
    // second one.
    mPictureStale = false;
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    // A null preset, or one of another type, ends in an empty image, for which paint leaves the
    // picture's square undrawn.
    auto* product = dynamic_cast<QMXPreset*> (mPicturePreset);
    mPicture = services != nullptr && product != nullptr ? services->getProjectPicture (*product, false)
                                                         : juce::Image();
    repaint();
}

void QMXSongView::setKitPreset (KorvanePreset* preset)
{
    // Must be stored before updateStatistics runs, which compares it with the current project and
    // reads the name from it.
    mPreset = preset;
    mChainView->setPreset (preset);
    if (preset != nullptr)
        takePicture (preset);
    updateStatistics();
    repaint();
}

void QMXSongView::resized()
{
    const int w = getWidth(), h = getHeight();
    mPatternSelector->setBounds (480, 0, w - 480, 220);
    mSongToolBar->setBounds (0, 167, 300, 43);
    mChainView->setBounds (0, 220, w, h - 220);
    juce::Label* captions[] = { &mSongCaption, &mTempoCaption, &mLengthCaption, &mMadeOfCaption };
    juce::Label* values[] = { &mSongValue, &mTempoValue, &mLengthValue, &mMadeOfValue };
    // Both arrays list the rows in the same order, so caption and value share a line: tops at 56,
    // 71, 86 and 101.
    for (int k = 0; k < 4; ++k)
    {
        captions[k]->setBounds (164, 56 + 15 * k, 50, 15);
        values[k]->setBounds (214, 56 + 15 * k, 268, 15);
    }
    mClipboardLabel.setBounds (200, 170, 300, 15);
    mHelpLabel.setBounds (200, 190, 300, 15);
}

void QMXSongView::paint (juce::Graphics& g)
{
    // Catches a picture that was marked stale while the page was hidden. Loading here directly is
    // ruled out, as it could alert during painting.
    if (mPictureStale)
        triggerAsyncUpdate();
    const float level = std::abs (mDirodLevel);
    if (level > 0.0f && level <= 1.0f)
    {
        // Under the plate: the ripple shows through its clear centre only.
        const float d = 139.0f * (1.0f - level);
        const float cx = (float) getWidth() - 111.0f, cy = 112.0f;
        g.setColour (songView::accent.withAlpha (0.2f * level));
        g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
    }
    // Pictures take the colour's alpha: the ripple's must not fade them.
    g.setOpacity (1.0f);
    if (mBackground.isValid())
        g.drawImageAt (mBackground, 4, 5);
    if (mPicture.isValid())
        g.drawImage (mPicture, juce::Rectangle<float> (16.0f, 19.0f, 135.0f, 135.0f));
}

//==============================================================================
void QMXSongView::selectionChanged (bool noSelection) { mSongToolBar->selectionChanged (noSelection); }

void QMXSongView::setHelpText (const juce::String& text) { mHelpLabel.setText (text, juce::dontSendNotification); }

void QMXSongView::setClipboardText (const juce::String& text)
{
    mClipboardLabel.setText (text, juce::dontSendNotification);
}

void QMXSongView::highlightPattern (bool on, int value, bool exclusive)
{
    // The selector is built without a reference to the chain view, so the page relays the request.
    mPatternSelector->highlightPattern (on, value, exclusive);
}

// Walks the chain and adds up steps, whole bars and playing time, then rewrites the four value
// labels. The name comes from mPreset but the tempo from the interface and the patterns from
// mMemory, so the labels keep their old text unless mPreset is the current project.
void QMXSongView::updateStatistics()
{
    if (mPreset == nullptr || mMemory == nullptr || mListing == nullptr || mGui == nullptr
        || mGui->getCurrentProject() != mPreset)
        return;
    const double beatsPerMinute = bpm();
    int steps = 0, bars = 0;
    double seconds = 0.0;
    // The stored length is capped so that the loop never asks for a place beyond the chain.
    const int length = juce::jmin ((int) mMemory->getChainLength(), QMXPatternRecallInfoReader::kChainPlaces);
    for (int i = 0; i < length; ++i)
    {
        const int e = mMemory->getChainEntry (i);
        // An empty place plays nothing.
        if (e >= QMXPatternRecallInfoReader::kPatterns)
            continue;
        // An entry packs bank and pattern into one number, 16 patterns to a bank: 37 is bank 2,
        // pattern 5, both counted from 0.
        const int bank = e / 16, pattern = e % 16;
        const int len = mMemory->getPatternLength (bank, pattern);
        const int r = juce::jlimit (0, 10, (int) mMemory->getPatternResolution (bank, pattern));
        int num = 0, den = 0;
        mMemory->getTimeSignature (bank, pattern, num, den);
        const double perBeat = songView::stepsPerBeat[r];
        // Counted in quarter notes, like the resolution table: 4/4 gives 4 and 6/8 gives 3. A zero
        // denominator gives 0, which skips the bar count below while steps and time still add up.
        const int beatsPerBar = den != 0 ? (num * 4) / den : 0;
        steps += len;
        // Steps to beats to seconds: 16 steps at 4 per beat are 4 beats, which at 120 bpm last 2
        // seconds.
        seconds += len / perBeat / beatsPerMinute * 60.0;
        if (beatsPerBar > 0)
            bars = (int) (bars + len / (perBeat * beatsPerBar));
    }
    mMadeOfValue.setText (juce::String (length) + " patterns | " + juce::String (bars) + " bars | " + juce::String (steps)
                              + " steps",
                          juce::dontSendNotification);
    mTempoValue.setText (juce::String ((int) beatsPerMinute) + " bpm", juce::dontSendNotification);
    // Both parts are cut to whole numbers: 125.7 seconds become 2 and 5, shown as 2:05.
    const int minutes = (int) (seconds / 60.0), secs = (int) (seconds - minutes * 60.0);
    mLengthValue.setText (juce::String (minutes) + ":" + (secs < 10 ? "0" : "") + juce::String (secs),
                          juce::dontSendNotification);
    mSongValue.setText (mPreset->getName(), juce::dontSendNotification);
}

void QMXSongView::beatDirod (bool lit)
{
    if (! lit)
        return;
    mDirodLevel = 1.0f;
    mDirodTicks = 0;
    if (! mChainView->isBarDragActive())
        repaint();
    // Each tick lasts a twentieth of a beat, so the ripple takes about one beat: at 120 bpm, 20
    // ticks of 25 ms. A new blink restarts the timer at the current tempo.
    startTimer ((int) (60000.0f / (bpm() * 20.0f)));
}

void QMXSongView::timerCallback()
{
    // Counted in ticks: twenty steps of 0.05 end exactly at 0.
    mDirodLevel = 1.0f - 0.05f * (float) ++mDirodTicks;
    if (mDirodTicks >= kDirodTicks)
    {
        mDirodLevel = 0.0f;
        stopTimer();
    }
    // Also runs after the last tick, as the repaint at level 0 clears the ripple. During a bar
    // drag the level goes on falling without repaints.
    if (! mChainView->isBarDragActive())
        repaint();
}

void QMXSongView::parameterChanged (int parameterId, float)
{
    using namespace songView;
    // The new value is not needed, because updateStatistics reads everything afresh.
    if (parameterId == tempo || parameterId == patternLength || parameterId == patternResolution)
        updateStatistics();
}

void QMXSongView::projectChanged (Change change, int, int, KorvanePreset*)
{
    if (change == projectAttributesChanged && mListing != nullptr)
    {
        // Uses the current project and ignores the preset passed in. The repaint shows the old
        // picture until the update has fetched the new one.
        takePicture (mGui != nullptr ? mGui->getCurrentProject() : nullptr);
        repaint();
    }
}

//==============================================================================
void QMXSongView::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || ! e.mods.isRightButtonDown() || mGui == nullptr
        || mGui->getParameter (songView::soundDesigner) == 0.0f)
        return;
    showResetMenu();
}

void QMXSongView::showResetMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Reset");
    const juce::Component::SafePointer<QMXSongView> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    // The page can be deleted while the menu is open, so the pointer test has to come before any
    // member is touched. A result other than 1 means Reset was not chosen.
    if (alive == nullptr || result != 1 || mMemory == nullptr)
        return;
    // The default chain, whole between two engine blocks.
    writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory,
                        std::vector<PatternMemoryWriter::Piece> { [] (QMXPatternRecallInfoReader& m) {
                            // Each place gets the pattern of its own number, so place 17 plays
                            // bank 1, pattern 1.
                            for (int k = 0; k < QMXPatternRecallInfoReader::kChainPlaces; ++k)
                                m.setChainEntry (k, k);
                            m.setChainLength (QMXPatternRecallInfoReader::kChainPlaces);
                        } },
                        0);
    mChainView->refreshBars();
}

} // namespace KORVANE_TAVIK_LOWBREL
