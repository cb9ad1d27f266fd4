/*
 * Puts three pages behind three buttons and shows one at a time: the step sequencer, the song and
 * the preferences. The step page scrolls sixteen track rows under a tool bar; a row in motion mode
 * takes more height, so refreshRows recomputes the total and stacks the rows again. Gui message 31
 * reaches both the panel, which may bring the step page forward, and the sequencer view, which
 * opens the lane and scrolls to it. A new kit preset travels from setKitPreset through reload down
 * to the rows.
 */
#include "gui/sequencer/QMXSeqPanel.h"

#include "data/preset/KorvanePreset.h"
#include "gui/editor/QMXEditorPlaceholder.h"
#include "gui/editor/QMXPreferencesPanel.h"
#include "gui/sequencer/QMXSongView.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWGuiMidiFileHost.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "library/QMXMidiFiles.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqPanel
{
constexpr int selectedTrack = 2538, secondHalf = 2545, stepPage = 2561, patternLength = 2564, lengthEdit = 2565;
constexpr int recordArmed = 2568, bank = 2555, pattern = 2556;
constexpr int automationEdited = 22, motionMessage = 31;
constexpr int firstPad = 60, padCount = 16;
constexpr int viewportHeight = 314, scrollBar = 18;
const juce::Colour stepNumberColour (0xFFBFDFFF);

// Rounds a 0..1 parameter to the nearest of 16 tracks: 0.5 gives 7.5 + 0.5 = 8. The limit catches
// values outside that range.
int trackOf (float normalised) { return juce::jlimit (0, 15, (int) (normalised * 15.0f + 0.5f)); }
} // namespace seqPanel
} // namespace

//==============================================================================
QMXTracksView::QMXTracksView (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                              QMXPatternRecallInfoReader* memory, QMXPresetListing* kitHolder,
                              QMXUIEventManager* hub)
    : QMXMuteSoloButtonHandlerOwner (guiInterface, senderA, senderB), mMemory (memory), mKitHolder (kitHolder)
{
    for (int i = 0; i < 16; ++i)
    {
        auto& row = mRows[(size_t) i];
        row = std::make_unique<QMXSequencerTrack> (guiInterface, i, this, senderA, senderB, memory, kitHolder, hub);
        addChildComponent (*row);
        handlers[(size_t) i] = row.get();
    }
    if (gui != nullptr)
    {
        gui->addParameterListener (seqPanel::selectedTrack, this);
        mMidi = gui->getMidiManager();
        gui->addGuiMessageListener (seqPanel::automationEdited, this);
    }
    if (mMidi != nullptr)
        for (int n = 0; n < seqPanel::padCount; ++n)
            mMidi->addNoteListener (this, seqPanel::firstPad + n);
    mKitPreset = currentHolderPreset();
    refreshRows (mKitPreset);
}

QMXTracksView::~QMXTracksView()
{
    if (mMidi != nullptr)
        for (int n = 0; n < seqPanel::padCount; ++n)
            mMidi->removeNoteListener (this, seqPanel::firstPad + n);
    if (gui != nullptr)
    {
        gui->removeParameterListener (seqPanel::selectedTrack, this);
        gui->removeGuiMessageListener (seqPanel::automationEdited, this);
    }
    // These are bare pointers to rows that mRows owns; emptied first, none of them can outlast its
    // row.
    handlers.fill (nullptr);
    for (auto& row : mRows)
        removeChildComponent (row.get());
}

KorvanePreset* QMXTracksView::currentHolderPreset() const
{
    // A view built over the project view shows its current project.
    if (mKitHolder == nullptr)
        return mKitPreset;
    // With a kit holder but no interface the result is null, so callers must accept null.
    return gui != nullptr ? gui->getCurrentProject() : nullptr;
}

// Passes the preset and the selection to the rows and then sizes the view, whose height depends on
// how many rows show motion. Needs the width to be set already, because resized derives the row
// width from it.
void QMXTracksView::refreshRows (KorvanePreset* preset)
{
    mKitPreset = preset;
    const int selected = gui != nullptr ? seqPanel::trackOf (gui->getParameter (seqPanel::selectedTrack)) : 0;
    refreshMuteSoloButtons (refreshContext);
    int height = kCollapsedHeight;
    for (int i = 0; i < 16; ++i)
    {
        auto& row = *mRows[(size_t) i];
        row.setKitPreset (preset);
        row.setSelected (i == selected);
        if (row.isMotionMode())
            height += kExpansion;
    }
    setSize (getWidth(), height);
    // setSize lays out only when the size changes. If one row leaves motion mode while another
    // enters it, the total stays the same and the rows still have to move.
    resized();
}

void QMXTracksView::showMotionLane (int track, int lane)
{
    if (track < 0 || track >= 16)
        return;
    auto& row = *mRows[(size_t) track];
    row.setCurrentLane (lane);
    row.setMotionMode (true, true);
}

void QMXTracksView::setLaneEnableToggle (int track, int lane, bool on)
{
    if (track >= 0 && track < 16)
        mRows[(size_t) track]->setLaneEnableToggle (lane, on);
}

void QMXTracksView::resized()
{
    int y = 0;
    for (auto& row : mRows)
    {
        // A row that has no height yet starts collapsed; otherwise it keeps its own, so an open
        // row pushes those below it down.
        const int h = row->getHeight() > 0 ? row->getHeight() : QMXSequencerTrack::kCollapsedHeight;
        row->setBounds (0, y, getWidth() - 2, h);
        row->setVisible (true);
        y += h + kRowGap;
    }
}

// Reuses the stored preset, whereas a change of the selected track asks currentHolderPreset again.
void QMXTracksView::trackLayoutChanged() { refreshRows (mKitPreset); }

void QMXTracksView::parameterChanged (int parameterId, float)
{
    if (parameterId == seqPanel::selectedTrack)
        refreshRows (currentHolderPreset());
}

void QMXTracksView::noteReceived (int note, bool)
{
    // Notes 60 to 75 stand for rows 0 to 15, so note 64 refreshes row 4. A note outside that range
    // would index past mRows.
    if (note < seqPanel::firstPad || note >= seqPanel::firstPad + seqPanel::padCount || gui == nullptr)
        return;
    if (gui->getParameter (seqPanel::recordArmed) != 0.0f)
        mRows[(size_t) (note - seqPanel::firstPad)]->refreshSteps();
}

void QMXTracksView::handleGuiMessage (int messageId, KWGuiMessage*)
{
    if (messageId == seqPanel::automationEdited)
        refreshRows (mKitPreset);
}

juce::String QMXTracksView::safeFileNamePart (const juce::String& name)
{
    // The kit name is user text: it names a file in the temporary folder, never a path.
    juce::String safe;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Control characters vanish and separators become underscores: a name of A, slash, B
        // yields A_B.
        if (c >= 0x20 && c != 0x7f)
            safe += (c == '/' || c == '\\') ? juce::juce_wchar ('_') : c;
    }
    // Removing pairs turns three dots into one and four into none, and the loop ends only when no
    // pair remains.
    while (safe.contains (".."))
        safe = safe.replace ("..", "");
    return safe;
}

juce::File QMXTracksView::exportRow (int track)
{
    auto* services = gui != nullptr ? gui->getProjectServices() : nullptr;
    if (services == nullptr || track < 0 || track >= 16)
        return {};
    const juce::String name = safeFileNamePart (mKitPreset != nullptr ? mKitPreset->getName() : juce::String());
    KWGuiMidiFileHost host (*gui);
    return services->getMidiFiles().exportTrack (host, mMemory, {}, name, track,
                                                 (int) gui->getParameter (seqPanel::bank),
                                                 (int) gui->getParameter (seqPanel::pattern));
}

bool QMXTracksView::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    for (int i = 0; i < 16; ++i)
    {
        // Only a drag whose source is the row itself counts; one that starts from a child
        // component matches no row.
        if (details.sourceComponent.get() != mRows[(size_t) i].get())
            continue;
        canMoveFiles = true;
        const auto file = exportRow (i);
        if (file == juce::File())
            return false;
        files.add (file.getFullPathName());
        return true;
    }
    return false;
}

//==============================================================================
QMXSequencerView::QMXSequencerView (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                    QMXPatternRecallInfoReader* memory, QMXPresetListing* kitHolder,
                                    QMXUIEventManager* hub)
    : juce::Component ("Sequencer view"), mGui (guiInterface), mKitHolder (kitHolder)
{
    using namespace seqPanel;
    mToolbar = std::make_unique<QMXSequencerToolBar> (guiInterface, memory);
    addAndMakeVisible (*mToolbar);
    mTracks = std::make_unique<QMXTracksView> (guiInterface, senderA, senderB, memory, kitHolder, hub);
    mViewport = std::make_unique<juce::Viewport> ("SeqViewPort");
    mViewport->setScrollBarsShown (true, false);
    mViewport->setScrollBarThickness (scrollBar);
    // False leaves ownership with mTracks; the viewport must not delete the rows.
    mViewport->setViewedComponent (mTracks.get(), false);
    addAndMakeVisible (*mViewport);
    if (mGui != nullptr)
    {
        mGui->addGuiMessageListener (motionMessage, this);
        for (const int id : { patternLength, lengthEdit, stepPage, selectedTrack, secondHalf })
            mGui->addParameterListener (id, this);
    }
}

QMXSequencerView::~QMXSequencerView()
{
    using namespace seqPanel;
    if (mGui != nullptr)
    {
        for (const int id : { selectedTrack, secondHalf, patternLength, stepPage, lengthEdit })
            mGui->removeParameterListener (id, this);
        mGui->removeGuiMessageListener (motionMessage, this);
    }
    // Detaches the rows before the viewport or the rows are destroyed as members.
    mViewport->setViewedComponent (nullptr, false);
}

void QMXSequencerView::reload (KorvanePreset* preset)
{
    // With a holder and an interface the current project wins over the argument; the argument is
    // the fallback when there is no project. The tool bar is given the argument either way.
    mKitPreset = mKitHolder != nullptr && mGui != nullptr ? mGui->getCurrentProject() : preset;
    if (mKitPreset == nullptr)
        mKitPreset = preset;
    mToolbar->reload (preset);
    mTracks->refreshRows (mKitPreset);
}

void QMXSequencerView::resized()
{
    mToolbar->setTopLeftPosition (4, 7);
    // The 10 pixels between tool bar and viewport hold the step numbers that paintOverChildren
    // draws.
    mViewport->setBounds (0, 7 + mToolbar->getHeight() + 10, getWidth() - 6, seqPanel::viewportHeight);
    // The width has to be set first: refreshRows keeps it and works out the height, so the lower
    // limit of 1 lasts only until the next line.
    mTracks->setSize (mViewport->getWidth() - seqPanel::scrollBar, juce::jmax (mTracks->getHeight(), 1));
    mTracks->refreshRows (mKitPreset);
}

void QMXSequencerView::paintOverChildren (juce::Graphics& g)
{
    g.setColour (seqPanel::stepNumberColour);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    const int page = mGui != nullptr ? (int) mGui->getParameter (seqPanel::stepPage) : 0;
    // Pages count from 0: page 2 labels its columns 33 to 48.
    const int first = 1 + page * 16;
    const int y = mToolbar->getBottom();
    for (int i = 0; i < 16; ++i)
        g.drawText (juce::String (first + i), 8 + 40 * i, y, 40, 10, juce::Justification::centred, false);
}

void QMXSequencerView::scrollTo (int y) { mViewport->setViewPosition (0, y); }

// A new step page only changes the printed numbers here, so a repaint is enough. Pattern length
// reloads the rows; parameter 2565 does so only when it arrives as 0.
void QMXSequencerView::parameterChanged (int parameterId, float value)
{
    using namespace seqPanel;
    // Tracks 8 to 15 are scrolled so that their bottom meets the bottom of the view, the others so
    // that their top meets its top. A row ending at 500 in a view 314 high gives 500 - 314 = 186.
    if (parameterId == selectedTrack)
    {
        const int t = trackOf (value);
        const auto& row = mTracks->getRow (t);
        scrollTo (t > 7 ? row.getBottom() - mViewport->getHeight() : row.getY());
    }
    else if (parameterId == secondHalf)
        scrollTo (value != 0.0f ? mTracks->getRow (8).getY() : 0);
    else if (parameterId == stepPage)
        repaint();
    else if (parameterId == patternLength || (parameterId == lengthEdit && value == 0.0f))
        reload (mKitPreset);
}

// Reverse lookup by trying each track and lane, matching either the lane's own parameter or its
// enable parameter. The outputs track and lane are left untouched when nothing matches.
bool QMXSequencerView::motionTarget (int parameterId, int& track, int& lane) noexcept
{
    for (int t = 0; t < 16; ++t)
    {
        for (int l = 0; l < QMXSequencerTrack::kLanes; ++l)
        {
            if (QMXSequencerGraphComponent::laneParameterFor (l, t) == parameterId
                || QMXSequencerTrack::enableParameter (l, t) == parameterId)
            {
                track = t;
                lane = l;
                return true;
            }
        }
    }
    return false;
}

void QMXSequencerView::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // The first integer is the command and the second a parameter id, so two must be present.
    if (messageId != seqPanel::motionMessage || message == nullptr || message->mNumInts < 2)
        return;
    int track = 0, lane = 0;
    if (! motionTarget (message->mInts[1], track, lane))
        return;
    if (message->mInts[0] == 0)
    {
        // The target's top follows from the heights of the rows above it, which its own lane does
        // not alter. Scrolling comes last because a viewport limits its position to the content's
        // current height.
        int y = 0;
        for (int t = 0; t < track; ++t)
            y += mTracks->getRow (t).getHeight();
        mTracks->showMotionLane (track, lane);
        scrollTo (y);
    }
    else if (message->mInts[0] == 1)
    {
        // A third integer that is not 0 switches the toggle off; 0 or none switches it on.
        const bool flag = message->mNumInts > 2 && message->mInts[2] != 0;
        mTracks->setLaneEnableToggle (track, lane, ! flag);
    }
}

//==============================================================================
namespace
{
KWSwitchButton::Images pageButtonImages (KWGuiInterface* gui, int offNormal, int offOver, int offDown, int onNormal,
                                         int onDown)
{
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    return { image (offNormal), image (offOver), image (offDown), nullptr,
             image (onNormal),  nullptr,         image (onDown),  nullptr };
}
} // namespace

QMXSeqPanel::QMXSeqPanel (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                          QMXPatternRecallInfoReader* memory, QMXPresetListing* kitHolder,
                          QMXUIEventManager* hub)
    : juce::Component ("Sequencer panel"), mGui (guiInterface)
{
    auto sequencer = std::make_unique<QMXSequencerView> (guiInterface, senderA, senderB, memory, kitHolder, hub);
    mSequencerView = sequencer.get();
    mPages[0] = std::move (sequencer);
    auto song = std::make_unique<QMXSongView> (guiInterface, senderA, senderB, memory, kitHolder, hub);
    mSongView = song.get();
    mPages[1] = std::move (song);
    // The preferences page takes the interface; without one a placeholder keeps mPages[2] filled,
    // as the loops over mPages dereference each entry.
    if (guiInterface != nullptr)
        mPages[2] = std::make_unique<QMXPreferencesPanel> (guiInterface);
    else
        mPages[2] = std::make_unique<QMXEditorPlaceholder> ("Preferences");
    for (auto& page : mPages)
        addChildComponent (*page);

    // Per button the order is off normal, off over, off down, on normal, on down, matching the
    // parameters of pageButtonImages.
    const int ids[3][5] = { { 60, 59, 61, 57, 58 }, { 70, 69, 71, 67, 68 }, { 65, 64, 66, 62, 63 } };
    for (int b = 0; b < 3; ++b)
    {
        const auto* id = ids[b];
        auto& button = mButtons[(size_t) b];
        button = std::make_unique<KWSwitchButton> (guiInterface, -1,
                                                   pageButtonImages (guiInterface, id[0], id[1], id[2], id[3], id[4]));
        button->setRadioGroupId (1);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    showPage (sequencerPage, true);
    if (mGui != nullptr)
        mGui->addGuiMessageListener (seqPanel::motionMessage, this);
}

QMXSeqPanel::~QMXSeqPanel()
{
    if (mGui != nullptr)
        mGui->removeGuiMessageListener (seqPanel::motionMessage, this);
}

void QMXSeqPanel::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    mSequencerView->reload (preset);
    mSongView->setKitPreset (preset);
}

// Pages count from 1 and the arrays from 0, hence the - 1. With light false the toggle states stay
// as the click left them.
void QMXSeqPanel::showPage (int page, bool light)
{
    mPage = page;
    for (int p = sequencerPage; p <= preferencesPage; ++p)
    {
        mPages[(size_t) p - 1]->setVisible (p == page);
        if (light)
            mButtons[(size_t) p - 1]->setToggleState (p == page, juce::dontSendNotification);
    }
}

void QMXSeqPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    for (auto& page : mPages)
        page->setBounds (7, 0, w - 14, h - 40);
    mButtons[0]->setTopLeftPosition (0, h - 35);
    mButtons[1]->setTopLeftPosition (72, h - 35);
    mButtons[2]->setTopLeftPosition (w - 70, h - 35);
}

void QMXSeqPanel::buttonClicked (juce::Button* button)
{
    for (int b = 0; b < 3; ++b)
        if (button == mButtons[(size_t) b].get())
            showPage (b + 1, false);
}

void QMXSeqPanel::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // Command 0 opens a lane and so needs the step page in front; other commands leave the page as
    // it is.
    if (messageId == seqPanel::motionMessage && message != nullptr && message->mNumInts > 0 && message->mInts[0] == 0)
        showPage (sequencerPage, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
