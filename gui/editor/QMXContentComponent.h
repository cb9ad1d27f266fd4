#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXMainPanel;
class QMXOpenClosePanelButton;
class QMXPatternRecallInfoReader;
class QMXPresetChunkManager;
class QMXPresetListing;
class QMXScreenComponent;
class QMXSeqPanel;
class QMXTopPanel;
class QMXLibraryAllView;
class QMXUIEventManager;

/** What the editor's content and its panels are built over (any may be
    null); the library and the jobs are the interface's project services. */
struct QMXContentServices
{
    QMXUIEventManager* hub = nullptr;
    QMXPresetChunkManager* chunkManager = nullptr;
    QMXPresetListing* projects = nullptr;
};

/** The editor's scrolled content: the main panel with the sequencer drawer
    above it and the screen drawer below. A drawer slides out from behind
    the main panel in a second and the content grows by its frame; closing
    slides it back and, once it has stopped, hides it and shrinks the
    content again. The arrow buttons on the main panel's corners ask the
    editor for a drawer (GUI message 10); the top panel's page choice picks
    the screen drawer's picture (GUI message 39). Message thread. */
class QMXContentComponent : public juce::Component,
                            public juce::Button::Listener,
                            private juce::MultiTimer,
                            public juce::ChangeListener,
                            public KWGuiMessageListener
{
public:
    static constexpr int kWidth = 890;
    /** The main panel's 665 below its 2-pixel top, and a margin below it
        where the editor's resize corner sits: the window opens at 710 with
        the toolbar's 30, as tall as the content. */
    static constexpr int kMainPanelHeight = 665;
    static constexpr int kHeight = 680;
    static constexpr int kDrawerWidth = 900;
    static constexpr int kDrawerHeight = 498;
    static constexpr int kMoveMs = 1000;
    /** The screen drawer's frame reaches this far behind the main panel. */
    static constexpr int kScreenOverlap = 20;

    using Services = QMXContentServices;

    QMXContentComponent (KWGuiInterface* gui, juce::Viewport* viewport, const Services& services = {});
    ~QMXContentComponent() override;

    /** Sequencer drawer pages 1 sequencer, 2 song, 3 preferences (any other
        keeps the page). */
    void showSequencerDrawer (bool open, int page);
    /** Screen drawer pages 0 instrument edit, 1 mixer, 2 library, 3 studio,
        taken once the drawer is out; opening an open drawer only changes
        the page. Closing puts it on the studio page. Page
        instrumentEditAsShown opens on the edit page as the top panel has
        already laid it out for a drum (its drums shown stay). */
    void showScreenDrawer (bool open, int page);
    static constexpr int instrumentEditAsShown = 4;
    /** Open as last asked (a closing drawer is closed, though still seen). */
    bool isSequencerDrawerOpen() const noexcept { return mSequencerOpen; }
    bool isScreenDrawerOpen() const noexcept { return mScreenOpen; }
    /** The page last asked of the drawer (the screen's once it is out). */
    int getSequencerPage() const noexcept { return mSequencerPage; }
    int getScreenPage() const noexcept { return mScreenPage; }

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    /** Counts the preset hand-overs (the instrument views re-read on each). */
    int getKitPresetHandOvers() const noexcept { return mKitPresetHandOvers; }
    void toggleAlternateDisplay();
    bool isAlternateDisplay() const noexcept;
    /** The main panel's y inside the content. */
    int getMainPanelTop() const noexcept;
    /** The project's pattern memory; null without the project services. */
    QMXPatternRecallInfoReader* getPatternRecallInfoReader() const;

    // The parts, for the views' tests. A drawer's pages are made when it is
    // first asked for, if the content has not made them yet.
    QMXMainPanel& getMainPanel() const noexcept { return *mMainPanel; }
    QMXTopPanel& getTopPanel() const;
    /** The library page's view. */
    QMXLibraryAllView* getLibraryAllView() const;
    QMXSeqPanel& getSeqPanel() const;
    QMXScreenComponent& getSequencerDrawer() const;
    QMXScreenComponent& getScreenDrawer() const;
    /** Whether the drawers' pages have been made. */
    bool hasDrawerPages() const noexcept { return mSeqPanel != nullptr && mTopPanel != nullptr; }
    /** Before GUI message `messageId` is delivered: makes the drawers'
        pages if they are not made yet and the message may be one a page
        acts on (not one that only has views read again what they show,
        which a page made later reads anyway). */
    void makeDrawerPagesFor (int messageId);
    enum ButtonIndex
    {
        seqButtonLeft,
        seqButtonRight,
        screenButtonLeft,
        screenButtonRight
    };
    QMXOpenClosePanelButton& getButton (ButtonIndex which) const noexcept { return *mButtons[which]; }
    juce::ComponentAnimator& getAnimator() noexcept { return mAnimator; }
    /** Tests shorten the second a drawer moves and the close timer's period. */
    void setDrawerTimes (int moveMs, int closeCheckMs) noexcept
    {
        mMoveMs = moveMs;
        mCloseCheckMs = closeCheckMs;
    }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    enum Timers
    {
        sequencerCloseTimer = 0,
        screenCloseTimer = 1,
        drawerPagesTimer = 2
    };
    /** After the first paint, between the two drawers' pages. */
    static constexpr int kDrawerPagesDelayMs = 50;

    /** A drawer's pages and frame pictures, once (the screen drawer's are
        its top panel's, the library page's view among them). */
    void makeDrawerPages();
    void makeSequencerPages();
    void makeScreenPages();
    // The drawers' panels where their views will stand.
    std::unique_ptr<QMXSeqPanel> makeSeqPanel();
    std::unique_ptr<QMXTopPanel> makeTopPanel();

    void timerCallback (int timerId) override;
    void selectSequencerPage (int page);
    void selectScreenPage (int page);
    void setPair (bool sequencer, bool open);
    int screenDrawerTop() const noexcept;
    void animate (juce::Component& frame, juce::Rectangle<int> target);
    void tellEditorTheSize();

    KWGuiInterface* mGui;
    juce::Viewport* mViewport;
    Services mServices;
    KorvanePreset* mKitPreset = nullptr;
    juce::ComponentAnimator mAnimator;
    int mPendingScreenPage = -1;

    QMXSeqPanel* mSeqPanel = nullptr; // owned by its frame
    QMXTopPanel* mTopPanel = nullptr;        // owned by its frame
    QMXLibraryAllView* mLibraryAllView = nullptr; // owned by the top panel
    std::unique_ptr<QMXScreenComponent> mSequencerDrawer, mScreenDrawer;
    std::unique_ptr<QMXMainPanel> mMainPanel;
    std::unique_ptr<QMXOpenClosePanelButton> mButtons[4];

    /** A page being made: what it sends meanwhile makes no second one. */
    bool mMakingPages = false;
    int mKitPresetHandOvers = 0;
    bool mSequencerOpen = false, mScreenOpen = false;
    int mSequencerPage = 1, mScreenPage = 3;
    int mMoveMs = kMoveMs, mCloseCheckMs = kMoveMs;
};

} // namespace KORVANE_TAVIK_LOWBREL
