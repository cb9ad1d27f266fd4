#pragma once

#include "controller/KorvaneMidiManager.h"
#include "gui/sequencer/QMXSequencerToolBar.h"
#include "gui/sequencer/QMXSequencerTrack.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/QMXCloseButton.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXPatternRecallInfoReader;
class QMXPresetListing;
class QMXSongView;
class QMXUIEventManager;

/** The 16 track rows in a column: rows 35 high, 5 apart, 120 more for each
    expanded one. Follows the selected track (2538), refreshes rows as
    recording (2568) fills steps from the pad notes 60..75, and turns a row
    dragged out of the window into a MIDI file of its steps. Message thread. */
class QMXTracksView : public QMXMuteSoloButtonHandlerOwner,
                      public juce::Component,
                      public QMXSequencerTrackListener,
                      public KWParameterListener,
                      public KorvaneMidiManagerListener,
                      public juce::DragAndDropContainer,
                      public KWGuiMessageListener
{
public:
    static constexpr int kRowGap = 5, kCollapsedHeight = 640, kExpansion = 120;

    QMXTracksView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                   QMXPresetListing* kitHolder, QMXUIEventManager* hub);
    ~QMXTracksView() override;

    void refreshRows (KorvanePreset* preset);
    void showMotionLane (int track, int lane);
    void setLaneEnableToggle (int track, int lane, bool on);
    QMXSequencerTrack& getRow (int track) const noexcept { return *mRows[(size_t) track]; }

    /** The file a drag of the row gives the host, or an empty file. */
    juce::File exportRow (int track);
    /** The kit name as part of a file name: no separators, "..", or control characters. */
    static juce::String safeFileNamePart (const juce::String& name);

    void resized() override;
    void trackLayoutChanged() override;
    void parameterChanged (int parameterId, float value) override;
    void noteReceived (int note, bool noteOn) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

private:
    KorvanePreset* currentHolderPreset() const;

    KorvanePreset* mKitPreset = nullptr;
    std::array<std::unique_ptr<QMXSequencerTrack>, 16> mRows;
    QMXPatternRecallInfoReader* mMemory = nullptr;
    QMXPresetListing* mKitHolder = nullptr;
    KorvaneMidiManagerInterface* mMidi = nullptr;
};

/** The sequencer page: the toolbar over the scrolled tracks view and the
    step numbers of the shown page. Scrolls to the selected track (2538)
    and the pad half (2545); a motion request (message 31) opens the
    parameter's lane on its row. Message thread. */
class QMXSequencerView : public juce::Component, public KWGuiMessageListener, public KWParameterListener
{
public:
    static constexpr int kMotionMessage = 31;

    QMXSequencerView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                      QMXPresetListing* kitHolder, QMXUIEventManager* hub);
    ~QMXSequencerView() override;

    void reload (KorvanePreset* preset);
    QMXTracksView& getTracksView() const noexcept { return *mTracks; }
    juce::Viewport& getViewport() const noexcept { return *mViewport; }
    QMXSequencerToolBar& getToolbar() const noexcept { return *mToolbar; }

    /** The track and lane (0..38) a parameter automates; false when none. */
    static bool motionTarget (int parameterId, int& track, int& lane) noexcept;

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    void scrollTo (int y);

    KWGuiInterface* mGui = nullptr;
    std::unique_ptr<QMXSequencerToolBar> mToolbar;
    std::unique_ptr<QMXTracksView> mTracks;
    std::unique_ptr<juce::Viewport> mViewport;
    KorvanePreset* mKitPreset = nullptr;
    QMXPresetListing* mKitHolder = nullptr;
};

/** The lower drawer: the sequencer, song and preferences pages with their
    three page buttons; one page shown. Message thread. */
class QMXSeqPanel : public juce::Component, public KWGuiMessageListener, public juce::Button::Listener
{
public:
    enum Page
    {
        sequencerPage = 1,
        songPage = 2,
        preferencesPage = 3
    };

    QMXSeqPanel (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                 QMXPresetListing* kitHolder, QMXUIEventManager* hub);
    ~QMXSeqPanel() override;

    void showSequencerPage() { showPage (sequencerPage, true); }
    void showSongPage() { showPage (songPage, true); }
    void showPreferencesPage() { showPage (preferencesPage, true); }
    int getPage() const noexcept { return mPage; }
    juce::Component& getPageComponent (int page) const { return *mPages[(size_t) page - 1]; }
    KWSwitchButton& getPageButton (int page) const { return *mButtons[(size_t) page - 1]; }
    QMXSequencerView& getSequencerView() const { return *mSequencerView; }
    QMXSongView& getSongView() const { return *mSongView; }

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    void showPage (int page, bool light);

    KWGuiInterface* mGui = nullptr;
    QMXSequencerView* mSequencerView = nullptr;
    QMXSongView* mSongView = nullptr;
    std::array<std::unique_ptr<juce::Component>, 3> mPages;
    std::array<std::unique_ptr<KWSwitchButton>, 3> mButtons;
    int mPage = sequencerPage;
    KorvanePreset* mKitPreset = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
