#pragma once

#include "controller/KorvaneMidiManager.h"
#include "gui/instrument/QMXMiniDrumView.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWPanel.h"
#include "gui/toolkit/UIEventSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWSwitchButton;
class KorvanePreset;
class QMXInstrumentEditView;
class QMXPresetChunkManager;
class QMXPresetListing;

/** The screen drawer's studio page: the kit's 16 drums as tiles in four
    columns, the selected drum's edit view between the outer columns, and
    the background the user chose (none, the product's stage, or the logo
    over a pad field whose clicks preview the pads and whose pads flash on
    hits). Five modes: 0 overview, 1 one half, 2 one half with a drum
    edited, 3 all drums, 4 all drums compact with a drum edited. The engine
    keeps the selected drum (2538), the half (2545) and the background
    (2447). Message thread. */
class QMXStudioView : public UIEventSender,
                      public juce::Button::Listener,
                      public KWPanel,
                      public KorvaneMidiManagerListener,
                      public KWParameterListener,
                      public KWGuiMessageListener,
                      public juce::DragAndDropContainer,
                      public juce::MultiTimer,
                      public QMXMiniDrumViewListener
{
public:
    static constexpr int kTileWidth = 179, kTileHeight = 80, kCompactHeight = 35;
    static constexpr int kTop = 26, kLeft = 5, kRowGap = 9, kColumnGap = 7;
    static constexpr int kColumnWidth = kTileWidth + kLeft + kColumnGap, kColumnPitch = kTileWidth + kColumnGap;
    static constexpr int kRowPitch = kTileHeight + kRowGap, kCompactPitch = 44;
    /** The right header button's place in the one-half and compact modes. */
    static constexpr int kRightHeaderX = 563;
    /** Timers: 0..5 the header buttons' slides, the hit flashes, the cross-fade. */
    static constexpr int kFlashTimer = 10, kFadeTimer = 20, kSlideMs = 700;

    /** The working copy reaches the edit view, which edits the shown
        instrument's programs in it. */
    QMXStudioView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPresetListing* projects,
                   QMXPresetChunkManager* workingCopy = nullptr);
    ~QMXStudioView() override;

    /** drum -1 keeps the selected drum. */
    void setMode (int mode, int drum);
    int getMode() const noexcept { return mMode; }
    void setUpperHalf (bool upper);
    void setShowAll (bool all);
    bool isUpperHalf() const noexcept { return mUpperHalf; }
    bool isShowingAll() const noexcept { return mShowAll; }
    int getDrum() const noexcept { return mSelectedDrum; }
    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    QMXMiniDrumView& getTile (int drum) const noexcept { return *mTiles[(size_t) drum]; }
    juce::Component& getColumn (int column) const noexcept { return *mColumns[(size_t) column]; }
    KWSwitchButton& getHeaderButton (int button) const noexcept { return *mHeaderButtons[(size_t) button]; }
    QMXInstrumentEditView& getInstrumentEditView() const noexcept { return *mEditView; }
    int getBackground() const noexcept { return mBackground; }
    float getFade() const noexcept { return mFade; }
    float getHitLevel (int pad) const noexcept { return mHitLevels[(size_t) pad]; }
    juce::ComponentAnimator& getAnimator() noexcept { return mAnimator; }

    // Tiles.
    void drumSelectToggled (int drum, bool on) override;
    void drumHovered (int drum, bool on) override;
    void drumInstrumentChanged (int drum) override;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void noteReceived (int note, bool noteOn) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback (int timerId) override;

    /** Own events and, through the watcher, those of every child. */
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    void resized() override;
    /** Shown again: the tiles that wait for it load their icons. */
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    /** Hands the children's mouse events to the view (its own it gets itself). */
    struct ChildMouseWatcher : juce::MouseListener
    {
        explicit ChildMouseWatcher (QMXStudioView& v) : view (v) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        QMXStudioView& view;
    };

    void updateLayout();
    void updateTileStates();
    void slideColumn (int column, bool on);
    void slidePair (int button, bool on);
    void showBackgroundMenu();
    void previewPadAt (juce::Point<int> at);
    void flash (int pad, float level);
    bool isHalfMode() const noexcept { return mMode == 1 || mMode == 2; }
    bool isColumnCollapsed (int column) const;
    bool isPairCollapsed (int pad) const;
    int columnX (int column) const noexcept;
    float value (int id) const;
    void setValue (int id, float v);

    QMXPresetListing* mProjects;
    KorvanePreset* mKitPreset = nullptr;
    int mMode = 0;
    juce::uint8 mSelectedDrum = 0;
    bool mUpperHalf = false, mShowAll = false;
    int mBackground = 1;
    bool mAlternate = false;
    float mFade = -1.0f;
    int mPressedPad = -1;
    std::array<float, 16> mHitLevels {};

    std::array<std::unique_ptr<juce::Component>, 4> mColumns;
    std::array<std::unique_ptr<QMXMiniDrumView>, 16> mTiles;
    std::unique_ptr<QMXInstrumentEditView> mEditView;
    std::array<std::unique_ptr<KWSwitchButton>, 6> mHeaderButtons;
    juce::ComponentAnimator mAnimator;
    ChildMouseWatcher mWatcher { *this };
    juce::Image mBackgroundA, mBackgroundB, mLogo, mAlternatePicture;
};

} // namespace KORVANE_TAVIK_LOWBREL
