#pragma once

#include "gui/sequencer/QMXPatternSelector.h"
#include "gui/sequencer/QMXSequencerButtons.h"
#include "gui/sequencer/QMXSongChainView.h"
#include "gui/toolkit/KWPanel.h"
#include "plugin/QMXProjectServices.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXPatternRecallInfoReader;
class QMXPresetListing;
class QMXUIEventManager;

/** Copy, Paste, Insert and Delete of the song page, each a lettered key
    with its caption under it, all disabled at first. Paste and Insert stay
    enabled once something was copied. Message thread. */
class QMXSongToolBar : public juce::Component, public juce::Button::Listener
{
public:
    enum Key
    {
        copyKey,
        pasteKey,
        insertKey,
        deleteKey
    };

    explicit QMXSongToolBar (QMXSongChainView& chain);
    ~QMXSongToolBar() override;

    QMXSwitchButtonLetter& getButton (int key) const { return *mButtons[(size_t) key]; }
    juce::Label& getLabel (int key) const { return *mLabels[(size_t) key]; }
    void selectionChanged (bool noSelection);

    void buttonClicked (juce::Button* button) override;

private:
    QMXSongChainView& mChain;
    std::array<std::unique_ptr<QMXSwitchButtonLetter>, 4> mButtons;
    std::array<std::unique_ptr<juce::Label>, 4> mLabels;
};

/** The song page of the sequencer drawer: the chain along its lower part,
    the pattern selector upper right, the song toolbar, four lines of song
    statistics, the project's picture, the chain's help and clipboard
    lines, and a ripple in the selector's centre on each blink of the next
    bar. The drag container of the selector's and the chain's drags; in
    sound-designer mode a right-click offers "Reset" of the chain.
    Message thread. */
class QMXSongView : public KWPanel,
                    public juce::DragAndDropContainer,
                    public QMXPatternChainViewListener,
                    public KWParameterListener,
                    public QMXProjectListener,
                    private juce::Timer,
                    private juce::AsyncUpdater
{
public:
    QMXSongView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                 QMXPresetListing* listing, QMXUIEventManager* hub);
    ~QMXSongView() override;

    void setKitPreset (KorvanePreset* preset);

    QMXSongChainView& getChainView() const noexcept { return *mChainView; }
    QMXPatternSelectorToolBar& getPatternSelector() const noexcept { return *mPatternSelector; }
    QMXSongToolBar& getSongToolBar() const noexcept { return *mSongToolBar; }
    juce::String getHelpText() const { return mHelpLabel.getText(); }
    juce::String getClipboardText() const { return mClipboardLabel.getText(); }
    /** Song, tempo, length and made-of lines. */
    juce::String getSongText() const { return mSongValue.getText(); }
    juce::String getTempoText() const { return mTempoValue.getText(); }
    juce::String getLengthText() const { return mLengthValue.getText(); }
    juce::String getMadeOfText() const { return mMadeOfValue.getText(); }
    float getDirodLevel() const noexcept { return mDirodLevel; }
    int getDirodInterval() const { return getTimerInterval(); }
    bool hasPicture() const noexcept { return mPicture.isValid(); }
    /** One tick of the ripple's timer. */
    void timerCallback() override;

    // QMXPatternChainViewListener
    void selectionChanged (bool noSelection) override;
    void setHelpText (const juce::String& text) override;
    void setClipboardText (const juce::String& text) override;
    void updateStatistics() override;
    void beatDirod (bool lit) override;
    void highlightPattern (bool on, int value, bool exclusive) override;

    void parameterChanged (int parameterId, float value) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** The right-click menu of sound-designer mode (through the dialog seam). */
    void showResetMenu();

private:
    float bpm() const;
    /** The preset's picture, read once the page is on screen. */
    void takePicture (KorvanePreset* preset);
    void handleAsyncUpdate() override;

    KWGuiInterface* mGui;
    QMXPatternRecallInfoReader* mMemory;
    QMXPresetListing* mListing;
    KorvanePreset* mPreset = nullptr;
    juce::Image mBackground, mPicture;
    /** The preset whose picture the page shows once it is on screen. */
    KorvanePreset* mPicturePreset = nullptr;
    bool mPictureStale = false;
    static constexpr int kDirodTicks = 20;
    float mDirodLevel = 0.0f;
    int mDirodTicks = 0;
    juce::Label mHelpLabel, mClipboardLabel;
    juce::Label mMadeOfValue, mTempoValue, mLengthValue, mSongValue;
    juce::Label mMadeOfCaption, mTempoCaption, mLengthCaption, mSongCaption;
    std::unique_ptr<QMXSongChainView> mChainView;
    std::unique_ptr<QMXSongToolBar> mSongToolBar;
    std::unique_ptr<QMXPatternSelectorToolBar> mPatternSelector;
};

} // namespace KORVANE_TAVIK_LOWBREL
