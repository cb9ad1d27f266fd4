/*
 * Shows and edits the header of the current pattern: time signature, resolution, bars, length and
 * the visible step page. Each menu works out a new step count from a freshly read Header, and the
 * apply functions write it to the pattern memory, set the matching parameters, broadcast a refresh
 * and redraw the texts. Changes from elsewhere arrive as parameter or GUI messages and end in
 * reload() or in new page lights, neither of which writes anything back. The button texts are more
 * than display, since some edits read their numbers from them. Extending a pattern by bars also
 * copies its existing bars into the new ones.
 */
#include "gui/sequencer/QMXSequencerToolBar.h"

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqToolbar
{
constexpr int bank = 2555, pattern = 2556, stepPage = 2561, resolution = 2563, length = 2564, songMode = 2566;
constexpr int soundDesigner = 3250;
constexpr int trackChanged = 0, midiImported = 18, rexImported = 24;
constexpr int allTracks = 16;

KWImageData picture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return { entry.data, entry.size };
}

KWSwitchButton::ImageData pagePictures (int page)
{
    // Each page has four consecutive pictures, so page 2 uses offsets 8 to 11 from seqPageFirst.
    auto at = [page] (int k) {
        return picture (static_cast<EmbeddedPicture> (static_cast<int> (EmbeddedPicture::seqPageFirst) + 4 * page + k));
    };
    // Off normal, off over, off disabled and on normal; no other states.
    return { at (0), at (1), {}, at (2), at (3), {}, {}, {} };
}
} // namespace seqToolbar
} // namespace

//==============================================================================
QMXToolbarButton::QMXToolbarButton() : juce::TextButton (juce::String())
{
    // The click fires on press, so the menu opens without waiting for the release.
    setTriggeredOnMouseDown (true);
}

void QMXToolbarButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    auto* look = QMXLookAndFeel::getInstance();
    g.setFont (look != nullptr ? look->getDefaultFont() : juce::Font (12.0f, juce::Font::bold));
    g.setColour (isMouseOver ? overColour : textColour);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
QMXDraggableIconButton::QMXDraggableIconButton (KWGuiInterface* guiInterface, int page)
    : QMXDraggableImageButton (guiInterface, -1, kDragKind, page, {}, seqToolbar::pagePictures (page))
{
    // Selects the page as soon as the mouse goes down, before a drag can start.
    setTriggeredOnMouseDown (true);
}

//==============================================================================
QMXSequencerToolBar::QMXSequencerToolBar (KWGuiInterface* guiInterface, QMXPatternRecallInfoReader* memory)
    : juce::Component ("Sequencer toolbar"), mGui (guiInterface), mMemory (memory)
{
    using namespace seqToolbar;
    auto textButton = [this] (std::unique_ptr<QMXToolbarButton>& button, int x, int w) {
        button = std::make_unique<QMXToolbarButton>();
        button->addListener (this);
        button->setBounds (x, 5, w, 17);
        addAndMakeVisible (*button);
    };
    textButton (mNumerator, 5, 35);
    textButton (mDenominator, 41, 35);
    textButton (mResolution, 112, 61);
    textButton (mBars, 209, 33);
    textButton (mLength, 243, 33);

    for (int i = 0; i < 4; ++i)
    {
        auto& button = mPages[(size_t) i];
        button = std::make_unique<QMXDraggableIconButton> (guiInterface, i);
        button->setBounds (426 + 35 * i, 0, 35, 35);
        button->setRadioGroupId (1);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // Sent without notification, as a click here would run selectPage() and overwrite the current
    // page parameter.
    mPages[0]->setToggleState (true, juce::dontSendNotification);

    mErase = std::make_unique<juce::TextButton> ("Erase", "Erase crurrent pattern");
    mErase->setBounds (666, 5, 50, 30);
    mErase->addListener (this);
    // Added hidden; the parameter is read once below, so a later change does not show or hide the
    // button.
    addChildComponent (*mErase);
    if (mGui != nullptr && mGui->getParameter (soundDesigner) != 0.0f)
        mErase->setVisible (true);

    if (mGui != nullptr)
    {
        for (const int id : { midiImported, rexImported, trackChanged })
            mGui->addGuiMessageListener (id, this);
        for (const int id : { pattern, stepPage })
            mGui->addParameterListener (id, this);
    }
    // Comes after the registration and the creation of the buttons, because this toolbar listens
    // for the same message and its handler touches them.
    requestSequencerRefresh();
    updateDisplay();
    mBackground = decodeImageData (picture (EmbeddedPicture::seqToolbarBackground));
    // The artwork decides the size; the constants apply when it cannot be decoded.
    setSize (mBackground.isValid() ? mBackground.getWidth() : kWidth, mBackground.isValid() ? mBackground.getHeight() : kHeight);
}

QMXSequencerToolBar::~QMXSequencerToolBar()
{
    using namespace seqToolbar;
    mBackground = {};
    if (mGui != nullptr)
    {
        for (const int id : { trackChanged, midiImported, rexImported })
            mGui->removeGuiMessageListener (id, this);
        for (const int id : { pattern, stepPage })
            mGui->removeParameterListener (id, this);
    }
}

//==============================================================================
QMXSequencerToolBar::Header QMXSequencerToolBar::readHeader() const
{
    Header h;
    if (mGui != nullptr)
    {
        // Limits the indices before they address the pattern memory: bank 0..3, pattern 0..15.
        h.bank = juce::jlimit (0, 3, (int) mGui->getParameter (seqToolbar::bank));
        h.pattern = juce::jlimit (0, 15, (int) mGui->getParameter (seqToolbar::pattern));
    }
    if (mMemory != nullptr)
    {
        mMemory->getTimeSignature (h.bank, h.pattern, h.numerator, h.denominator);
        h.resolution = mMemory->getPatternResolution (h.bank, h.pattern);
        h.length = mMemory->getPatternLength (h.bank, h.pattern);
    }
    // A damaged header's zero would divide by zero and make the bar menus endless.
    if (h.numerator <= 0)
        h.numerator = QMXPatternRecallInfoReader::kDefaultNumerator;
    if (h.denominator <= 0)
        h.denominator = QMXPatternRecallInfoReader::kDefaultDenominator;
    // Has to come before the table lookup below, which has no check of its own.
    h.resolution = juce::jlimit (0, 10, h.resolution);
    h.stepsPerQuarter = kStepsPerQuarter[h.resolution];
    return h;
}

void QMXSequencerToolBar::setParameter (int id, float value)
{
    if (mGui != nullptr)
        mGui->setParameter (2, id, value, true, false, false);
}

void QMXSequencerToolBar::reload (KorvanePreset* preset)
{
    // The preset is only kept here; the listeners hand the same pointer back in when they reload.
    mKitPreset = preset;
    updateDisplay();
    updatePageButtons();
}

void QMXSequencerToolBar::requestSequencerRefresh()
{
    if (mGui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    // 16 stands for all tracks, so step grids reread their steps whichever track they show.
    message->mInts[0] = seqToolbar::allTracks;
    mGui->sendGuiMessage (seqToolbar::trackChanged, message, false);
}

// The texts must stay plain integers, except for the resolution: applyResolution() and
// showNumeratorMenu() parse them again with getIntValue().
void QMXSequencerToolBar::updateDisplay()
{
    const auto h = readHeader();
    mNumerator->setButtonText (juce::String (h.numerator));
    mDenominator->setButtonText (juce::String (h.denominator));
    // Four steps per quarter are shown as 1/16.
    mResolution->setButtonText ("1/" + juce::String ((int) (h.stepsPerQuarter * 4.0f)));
    const float spb = h.stepsPerBar();
    int bars = (int) ((float) h.length / spb);
    // A started bar counts as a whole one: 20 steps at 16 per bar show 2. The first test also
    // keeps a bar shorter than one step from becoming a modulo by zero.
    if (spb > 1.0f && h.length % (int) spb != 0)
        ++bars;
    mBars->setButtonText (juce::String (bars));
    mLength->setButtonText (juce::String (h.length));
}

void QMXSequencerToolBar::updatePageButtons()
{
    const bool song = mGui != nullptr && mGui->getParameter (seqToolbar::songMode) > 0.0f;
    int n = readHeader().length;
    // In song mode the pages run over the chain, so its length replaces the pattern's.
    if (song)
        n = mMemory != nullptr ? mMemory->getChainLength() : 0;
    // Index of the last page in use: 16 steps give 0 and 17 give 1. A length of 0 gives -1, which
    // disables all four buttons.
    const int lastPage = n % 16 == 0 ? n / 16 - 1 : n / 16;
    const int shown = mGui != nullptr ? (int) mGui->getParameter (seqToolbar::stepPage) : 0;
    for (int i = 0; i < 4; ++i)
    {
        auto& button = *mPages[(size_t) i];
        button.setEnabled (i <= lastPage);
        button.setToggleState (i == shown, juce::dontSendNotification);
    }
}

void QMXSequencerToolBar::selectPage (int page)
{
    for (int i = 0; i < 4; ++i)
        mPages[(size_t) i]->setToggleState (i == page, juce::dontSendNotification);
    // parameterChanged() answers this by setting the same lights without writing the parameter, so
    // there is no loop.
    setParameter (seqToolbar::stepPage, (float) page);
    requestSequencerRefresh();
}

void QMXSequencerToolBar::applyLength (int steps)
{
    // The menus truncate their results, so a very short bar can arrive as 0; a pattern keeps at
    // least one step.
    if (steps == 0)
        steps = 1;
    const auto h = readHeader();
    // The memory is written before the parameter, the broadcast and the redraw, because those make
    // readers look at the header again.
    if (mMemory != nullptr)
        writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory,
                            std::vector<PatternMemoryWriter::Piece> {
                                [b = h.bank, p = h.pattern, steps] (QMXPatternRecallInfoReader& m) {
                                    m.setPatternLength (b, p, steps);
                                } },
                            0);
    // Sent as a plain step count, unlike the resolution, which is scaled to 0..1.
    setParameter (seqToolbar::length, (float) steps);
    requestSequencerRefresh();
    updateDisplay();
    updatePageButtons();
}

// Changes the resolution while keeping the number of bars, so the length is recalculated. The
// index must be 0..10, as it goes straight into the table.
void QMXSequencerToolBar::applyResolution (int index)
{
    const auto h = readHeader();
    // Taken from the text, where a started bar has already been rounded up.
    const int bars = mBars->getButtonText().getIntValue();
    const int numerator = mNumerator->getButtonText().getIntValue();
    // getIntValue() gives 0 for text without a number; the 1 avoids dividing by it.
    const int denominator = juce::jmax (1, mDenominator->getButtonText().getIntValue());
    // At 4 steps per quarter, two bars of 3/4 give 4 * 3 * 2 = 24 steps. A fraction is rounded up
    // below, so 2.25 becomes 3.
    const float exact = kStepsPerQuarter[index] * (4.0f * (float) numerator / (float) denominator) * (float) bars;
    const int steps = juce::jmin (kMaxSteps, (int) std::ceil (exact));
    if (mMemory != nullptr)
        writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory,
                            std::vector<PatternMemoryWriter::Piece> {
                                [b = h.bank, p = h.pattern, index, steps] (QMXPatternRecallInfoReader& m) {
                                    // Resolution and length share one piece, as the length was
                                    // worked out for this resolution.
                                    m.setPatternResolution (b, p, index);
                                    m.setPatternLength (b, p, steps);
                                } },
                            0);
    // The parameter runs from 0 to 1: index 5 is sent as 0.5.
    setParameter (seqToolbar::resolution, (float) index / 10.0f);
    setParameter (seqToolbar::length, (float) steps);
    requestSequencerRefresh();
    updateDisplay();
    updatePageButtons();
}

//==============================================================================
void QMXSequencerToolBar::paint (juce::Graphics& g)
{
    if (mBackground.isValid())
        g.drawImageAt (mBackground, 0, 0);
}

void QMXSequencerToolBar::buttonClicked (juce::Button* button)
{
    if (button == mNumerator.get())
        showNumeratorMenu();
    else if (button == mDenominator.get())
        showDenominatorMenu();
    else if (button == mResolution.get())
        showResolutionMenu();
    else if (button == mBars.get())
        showBarsMenu();
    else if (button == mLength.get())
        showLengthMenu();
    else if (button == mErase.get())
        showEraseMenu();
    else
        for (int i = 0; i < 4; ++i)
            if (button == mPages[(size_t) i].get())
                selectPage (i);
}

void QMXSequencerToolBar::parameterChanged (int parameterId, float value)
{
    // Another pattern has its own header, so all texts and pages are read again.
    if (parameterId == seqToolbar::pattern)
        reload (mKitPreset);
    else if (parameterId == seqToolbar::stepPage)
    {
        // Only pages 0..3 exist; another value lights none.
        const int page = (int) value;
        for (int i = 0; i < 4; ++i)
            mPages[(size_t) i]->setToggleState (i == page, juce::dontSendNotification);
    }
}

void QMXSequencerToolBar::handleGuiMessage (int messageId, KWGuiMessage*)
{
    using namespace seqToolbar;
    // Includes the toolbar's own broadcast; reload() sends nothing, so this does not repeat
    // itself.
    if (messageId == trackChanged || messageId == midiImported || messageId == rexImported)
        reload (mKitPreset);
}

//==============================================================================
void QMXSequencerToolBar::showLengthMenu()
{
    const auto h = readHeader();
    juce::PopupMenu menu;
    // The item id is the step count itself. Ids start at 1 because 0 or less is taken as no
    // choice.
    for (int n = 1; n <= kMaxSteps; ++n)
        menu.addItem (n, juce::String (n), true, n == h.length);
    const int chosen = QMXDialogs::get().runMenuAt (menu, mLength.get());
    if (chosen > 0)
        applyLength (chosen);
}

void QMXSequencerToolBar::showNumeratorMenu()
{
    const auto h = readHeader();
    float bars = (float) h.length / h.stepsPerBar();
    // A pattern shorter than one bar is treated as a full bar, while longer ones keep their
    // fraction, such as 1.5 bars for 24 steps at 16 per bar.
    if (bars > 0.0f && bars < 1.0f)
        bars = 1.0f;
    auto stepsFor = [&h, bars] (int k) {
        return (int) (h.stepsPerQuarter * (4.0f * (float) k / (float) h.denominator) * bars);
    };
    juce::PopupMenu menu;
    // The step count grows with k, so the first numerator over the limit ends the list.
    for (int k = 1; k <= 16 && stepsFor (k) <= kMaxSteps; ++k)
        menu.addItem (k, juce::String (k), true, k == h.numerator);
    const int chosen = QMXDialogs::get().runMenuAt (menu, mNumerator.get());
    if (chosen <= 0)
        return;
    const int denominator = juce::jmax (1, mDenominator->getButtonText().getIntValue());
    // At 4 steps per quarter and a denominator of 4, choosing 3 for 1.5 bars gives 4 * 3 * 1.5 =
    // 18 steps.
    const int steps = (int) (h.stepsPerQuarter * (4.0f * (float) chosen / (float) denominator) * bars);
    if (mMemory != nullptr)
        writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory,
                            std::vector<PatternMemoryWriter::Piece> {
                                [b = h.bank, p = h.pattern, chosen, denominator] (QMXPatternRecallInfoReader& m) {
                                    m.setTimeSignature (b, p, chosen, denominator);
                                } },
                            0);
    // Runs after the signature is written, since it redraws the texts from the header.
    applyLength (steps);
}

void QMXSequencerToolBar::showDenominatorMenu()
{
    const auto h = readHeader();
    // Counts complete bars only, so a started last bar does not add to the new length.
    const int bars = (int) ((float) h.length / h.stepsPerBar());
    auto stepsFor = [&h, bars] (int e) {
        return (int) (h.stepsPerQuarter * (4.0f * (float) h.numerator / (float) e) * (float) bars);
    };
    juce::PopupMenu menu;
    // The step count shrinks as e doubles: too long a result is skipped and a later one may fit,
    // while zero ends the list.
    for (int e = 1; e <= 16 && stepsFor (e) > 0; e *= 2)
        if (stepsFor (e) <= kMaxSteps)
            menu.addItem (e, juce::String (e), true, e == h.denominator);
    const int chosen = QMXDialogs::get().runMenuAt (menu, mDenominator.get());
    if (chosen <= 0)
        return;
    if (mMemory != nullptr)
        writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory,
                            std::vector<PatternMemoryWriter::Piece> {
                                [b = h.bank, p = h.pattern, n = h.numerator, chosen] (QMXPatternRecallInfoReader& m) {
                                    m.setTimeSignature (b, p, n, chosen);
                                } },
                            0);
    // One 4/4 bar of 16 steps changed to 4/8 becomes 4 * 2 * 1 = 8 steps.
    applyLength (stepsFor (chosen));
}

void QMXSequencerToolBar::showResolutionMenu()
{
    const auto h = readHeader();
    const int bars = (int) ((float) h.length / h.stepsPerBar());
    juce::PopupMenu menu;
    for (int i = 0; i <= 10; ++i)
    {
        // The list ends at the first resolution whose bars would no longer fit into a pattern.
        if ((int) (kStepsPerQuarter[i] * h.quartersPerBar() * (float) bars) > kMaxSteps)
            break;
        // The id is one above the index, so that index 0 differs from no choice; the call below
        // takes the one off again.
        menu.addItem (i + 1, "1/" + juce::String (kResolutionLabels[i]), true, i == h.resolution);
    }
    const int chosen = QMXDialogs::get().runMenuAt (menu, mResolution.get());
    if (chosen > 0 && chosen <= 11)
        applyResolution (chosen - 1);
}

void QMXSequencerToolBar::showBarsMenu()
{
    const auto h = readHeader();
    const float spb = h.stepsPerBar();
    const int current = (int) ((float) h.length / spb);
    juce::PopupMenu menu;
    for (int k = 1; (int) (spb * (float) k) <= kMaxSteps; ++k)
        if (spb * (float) k >= 1.0f)
            menu.addItem (k, juce::String (k), true, k == current);
    const int chosen = QMXDialogs::get().runMenuAt (menu, mBars.get());
    if (chosen <= 0)
        return;
    const int stepsPerBar = (int) spb;
    // With 16 steps per bar, choosing 3 gives 48 steps. A bar shorter than one step truncates to 0
    // and is turned away below.
    const int steps = stepsPerBar * chosen;
    if (steps <= 0 || steps > kMaxSteps)
        return;
    // Only a longer pattern needs filling, and the copy goes ahead of the new length so that the
    // added bars have their content first. Less than one bar counts as one source bar.
    if (steps > h.length)
        copyBars (h, stepsPerBar, juce::jmax (1, current), chosen);
    applyLength (steps);
}

// Repeats bars 0..fromBar - 1 up to toBar. The caller has checked that toBar * stepsPerBar stays
// within kMaxSteps, and fromBar must be at least 1.
void QMXSequencerToolBar::copyBars (const Header& h, int stepsPerBar, int fromBar, int toBar)
{
    if (mMemory == nullptr || fromBar >= toBar)
        return;
    // Whole step records, one piece a track, each whole between two engine blocks.
    std::vector<PatternMemoryWriter::Piece> pieces;
    // The values are captured by copy, so a piece does not depend on this call's locals.
    for (int track = 0; track < QMXPatternRecallInfoReader::kTracks; ++track)
        pieces.push_back ([b = h.bank, p = h.pattern, track, stepsPerBar, fromBar, toBar] (QMXPatternRecallInfoReader& m) {
            // The bars of a pattern not built are all empty.
            uint8_t* record = m.builtRecord (b, p);
            if (record == nullptr)
                return;
            // One bar is copied as a single block, which relies on a track's steps lying next to
            // each other in the record.
            const size_t bytes = PatternOffset::kStepBytes * (size_t) stepsPerBar;
            for (int bar = fromBar; bar < toBar; ++bar)
            {
                // Growing from 2 bars to 4 copies bar 0 to 2 and bar 1 to 3. The source is always
                // below fromBar and the target at or above it, so the blocks do not overlap as
                // memcpy requires.
                const int source = fromBar == 1 ? 0 : bar % fromBar;
                std::memcpy (record + PatternOffset::step (track, bar * stepsPerBar),
                             record + PatternOffset::step (track, source * stepsPerBar), bytes);
            }
        });
    writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory, std::move (pieces), 0);
}

void QMXSequencerToolBar::showEraseMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "All");
    menu.addItem (2, "Automations");
    const int chosen = QMXDialogs::get().runMenuAt (menu, mErase.get());
    if (chosen == 1 || chosen == 2)
        erase (chosen == 2);
}

void QMXSequencerToolBar::erase (bool motionOnly)
{
    // Read before the question is asked, so the pattern erased is the one named in the message
    // even if the selection changes meanwhile.
    const auto h = readHeader();
    const juce::String message = juce::String (motionOnly ? "Erase automations " : "Erase pattern ")
                                 + juce::String::charToString ((juce::juce_wchar) ('A' + h.bank)) + " "
                                 + juce::String (h.pattern + 1) + "\n" + "This action can NOT be undone!";
    // The toolbar may be deleted while the box is open. The pointer is tested before mMemory,
    // because reading a member of a deleted toolbar would be invalid.
    juce::Component::SafePointer<QMXSequencerToolBar> alive (this);
    if (! showOkCancelBox (0, "Are you sure ?", message, {}, {}) || alive == nullptr || mMemory == nullptr)
        return;
    std::vector<PatternMemoryWriter::Piece> pieces;
    // Automations are cleared with one piece per track, the whole pattern with a single piece.
    if (motionOnly)
        for (int track = 0; track < QMXPatternRecallInfoReader::kTracks; ++track)
            pieces.push_back ([b = h.bank, p = h.pattern, track] (QMXPatternRecallInfoReader& m) {
                m.clearTrackMotion (b, p, track);
            });
    else
        pieces.push_back ([b = h.bank, p = h.pattern] (QMXPatternRecallInfoReader& m) { m.clearPattern (b, p, false); });
    writePatternMemory (mGui != nullptr ? mGui->getPatternMemoryWriter() : nullptr, *mMemory, std::move (pieces), 0);
    // The broadcast reloads the grids and, through handleGuiMessage(), this toolbar's own texts
    // and pages.
    requestSequencerRefresh();
}

} // namespace KORVANE_TAVIK_LOWBREL
