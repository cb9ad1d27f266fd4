#pragma once

#include "gui/toolkit/KWPanel.h"
#include "gui/toolkit/UIEventSender.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXEncoder;
class QMXInfoButton;
class QMXPatternRecallInfoReader;
class QMXPresetChunkManager;
class QMXPresetListing;
class QMXUIEventManager;
class QMXWheelHandler;
class QMXWheelModeSelectionButton;

/** The hardware-like panel in the middle of the window (890 x 665): the
    sequencer, instrument select and edit, pattern recall, main and live pad
    sections, the LCD screen, the jog-wheel selector with its "Instr" and
    "Kit" rings, the shuffle and main volume encoders (a right-click on the
    shuffle opens the swing menu), the "?" that switches the shortcut
    captions (3252) and the logo that shows the about panel. Message
    thread. */
class QMXMainPanel : public UIEventSender,
                     public KWPanel,
                     public juce::Button::Listener,
                     public KWGuiMessageListener,
                     public KWParameterListener
{
public:
    static constexpr int kWidth = 890, kHeight = 665;

    QMXMainPanel (KWGuiInterface* gui, QMXWheelHandler* wheel, QMXPatternRecallInfoReader* patterns,
                  QMXPresetListing* listing, QMXPresetChunkManager* chunkManager = nullptr,
                  QMXUIEventManager* hub = nullptr);
    ~QMXMainPanel() override;

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    void toggleLcdColourScheme();
    bool isAlternateColours() const noexcept { return mAlternateColours; }
    /** Right-click on the shuffle encoder: the swing range and velocity mode. */
    void showSwingMenu();
    /** Where the paint covers every pixel opaquely (the background picture,
        when it has no alpha channel); empty where it cannot say. */
    juce::Rectangle<int> getOpaqueArea() const;

    // The children, for the views' tests.
    juce::Component& getSequencerSection() const noexcept { return *mSequencerSection; }
    juce::Component& getInstrumentSelectSection() const noexcept { return *mInstrumentSelectSection; }
    juce::Component& getInstrumentEditSection() const noexcept { return *mInstrumentEditSection; }
    juce::Component& getPatternRecallSection() const noexcept { return *mPatternRecallSection; }
    juce::Component& getLivePadSection() const noexcept { return *mLivePadSection; }
    juce::Component& getLcdScreen() const noexcept { return *mLcdScreen; }
    juce::Component& getMainSection() const noexcept { return *mMainSection; }
    juce::Component& getInstrumentSelector() const noexcept { return *mInstrumentSelector; }
    QMXWheelModeSelectionButton& getInstrumentButton() const noexcept { return *mInstrumentButton; }
    QMXWheelModeSelectionButton& getKitButton() const noexcept { return *mKitButton; }
    juce::ImageButton& getLogoButton() const noexcept { return *mLogoButton; }
    QMXEncoder& getShuffleEncoder() const noexcept { return *mShuffle; }
    QMXInfoButton& getInfoButton() const noexcept { return *mInfoButton; }
    QMXEncoder& getMainVolumeEncoder() const noexcept { return *mMainVolume; }
    juce::Component& getAboutPanel() const noexcept { return *mAboutPanel; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    // Each section where its view will stand.
    std::unique_ptr<juce::Component> makeSequencerSection();
    std::unique_ptr<juce::Component> makeInstrumentSelectSection();
    std::unique_ptr<juce::Component> makeInstrumentEditSection();
    std::unique_ptr<juce::Component> makePatternRecallSection();
    std::unique_ptr<juce::Component> makeLivePadSection();
    std::unique_ptr<juce::Component> makeLcdScreen();
    std::unique_ptr<juce::Component> makeMainSection();
    std::unique_ptr<juce::Component> makeInstrumentSelector();
    std::unique_ptr<juce::Component> makeAboutPanel();

    float parameter (int id) const;
    juce::Image* picture (int id) const;
    /** The background the paint shows (the captions' skin or the plain one). */
    const juce::Image* backgroundPicture() const;

    QMXWheelHandler* mWheel;
    QMXPatternRecallInfoReader* mPatterns;
    QMXPresetListing* mListing;
    QMXPresetChunkManager* mChunkManager;
    QMXUIEventManager* mHub;
    KorvanePreset* mKitPreset = nullptr;
    bool mAlternateColours = false;

    std::unique_ptr<juce::Component> mSequencerSection, mInstrumentSelectSection, mInstrumentEditSection,
        mPatternRecallSection, mLivePadSection, mLcdScreen, mMainSection, mInstrumentSelector;
    std::unique_ptr<QMXWheelModeSelectionButton> mInstrumentButton, mKitButton;
    std::unique_ptr<juce::ImageButton> mLogoButton;
    std::unique_ptr<QMXEncoder> mShuffle;
    std::unique_ptr<QMXInfoButton> mInfoButton;
    std::unique_ptr<QMXEncoder> mMainVolume;
    std::unique_ptr<juce::Component> mAboutPanel;
};

} // namespace KORVANE_TAVIK_LOWBREL
