#pragma once

#include "gui/instrument/QMXMixerWidgets.h"
#include "gui/toolkit/QMXCloseButton.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXThumbSlider.h"

#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;

/** One vertical strip of the mixer: its volume fader, effect buttons, two
    level meters and labels; the effect window covers its lower half while it
    is open (GUI message 33). The effect buttons open the window for the
    strip. Message thread. */
class QMXSlice : public QMXMuteSoloButtonHandler,
                 public juce::Button::Listener,
                 public juce::DragAndDropContainer,
                 public KWGuiMessageListener
{
public:
    static constexpr int kWindowOpenMessage = 33;
    static constexpr int kEffectsOffParameter = 3220;
    static constexpr int kBackgroundTop = 14;

    QMXSlice (KWGuiInterface* gui, FXSelectorListener* effects, void* senderA, void* senderB, int strip, int effectCount);
    ~QMXSlice() override;

    /** Labels, effect buttons and control values from the kit. */
    virtual void setKitPreset (KorvanePreset* preset);
    /** Hides what the effect window covers while it is open. */
    virtual void applyFxWindowState();

    void setMetersVisible (bool visible);
    void setMeterLevels (int left, int right);
    void decayMeters();
    void showVolume (float value);

    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void parameterChanged (int parameterId, float value) override;
    void buttonClicked (juce::Button* button) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    int getStrip() const noexcept { return track; }
    bool isFxWindowOpen() const noexcept { return mFxWindowOpen; }
    QMXMixerVolumeSlider& getVolumeSlider() const noexcept { return *mVolume; }
    QMXFXButton& getFxButton (int slot) const { return *mFxButtons.at ((size_t) slot); }
    int getFxButtonCount() const noexcept { return (int) mFxButtons.size(); }
    AudioMeter& getMeter (int side) const noexcept { return side == 0 ? *mLeftMeter : *mRightMeter; }
    QMXDoubleClickableLabel& getTopLabel() const noexcept { return *mTopLabel; }
    QMXDoubleClickableLabel& getBottomLabel() const noexcept { return *mBottomLabel; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    /** The background paint draws now. */
    virtual const juce::Image& getShownBackground() const;

protected:
    float value (int parameterId) const;
    void configureLabel (juce::Label& label);
    /** The four backgrounds: normal, selected, normal short, selected short. */
    void loadBackgrounds (EmbeddedPicture normal, EmbeddedPicture selected, EmbeddedPicture normalShort,
                          EmbeddedPicture selectedShort);

    FXSelectorListener* mEffects;
    int mEffectCount;
    std::unique_ptr<QMXMixerVolumeSlider> mVolume;
    std::unique_ptr<QMXMixerKnob> mPan;
    std::vector<std::unique_ptr<QMXFXButton>> mFxButtons;
    std::unique_ptr<QMXDoubleClickableLabel> mTopLabel, mBottomLabel;
    std::unique_ptr<AudioMeter> mLeftMeter, mRightMeter;
    juce::Image mBackgrounds[4];
    KorvanePreset* mKitPreset = nullptr;
    bool mFxWindowOpen = false;

    JUCE_DECLARE_NON_COPYABLE (QMXSlice)
};

/** A track's strip: sends, pan, output, mute and solo; a press on it or its
    labels selects its drum, and it lights while that drum is selected. */
class QMXInstrumentSlice : public QMXSlice
{
public:
    QMXInstrumentSlice (KWGuiInterface* gui, FXSelectorListener* effects, void* senderA, void* senderB, int track);
    ~QMXInstrumentSlice() override;

    void setKitPreset (KorvanePreset* preset) override;
    void applyFxWindowState() override;
    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    const juce::Image& getShownBackground() const override;

    void setSelected (bool selected);
    bool isSelected() const noexcept { return mSelected; }
    void showPan (float value);
    void showSend1 (float value);
    void showSend2 (float value);

    QMXMixerKnob& getPanKnob() const noexcept { return *mPan; }
    QMXMixerKnob& getSendKnob (int send) const noexcept { return send == 0 ? *mSend1 : *mSend2; }
    QMXOutputSelectButton& getOutputButton() const noexcept { return *mOutput; }

    /** The short label of a kit's "Drum" attribute value ("" outside 0-17). */
    static juce::String drumTypeLabel (int drumType);

private:
    void runOutputMenu();

    std::unique_ptr<QMXMixerKnob> mSend1, mSend2;
    std::unique_ptr<QMXOutputSelectButton> mOutput;
    bool mSelected = false;
};

/** A send return's strip (returnIndex 0 or 1): its level and one effect. */
class QMXReturnSlice : public QMXSlice
{
public:
    QMXReturnSlice (KWGuiInterface* gui, FXSelectorListener* effects, void* senderA, void* senderB, int returnIndex);

    void setKitPreset (KorvanePreset* preset) override;
};

/** The master strip: the main level (parameter 0) and two effects. */
class QMXMasterSlice : public QMXSlice
{
public:
    QMXMasterSlice (KWGuiInterface* gui, FXSelectorListener* effects, void* senderA, void* senderB);

    void setKitPreset (KorvanePreset* preset) override;
};

} // namespace KORVANE_TAVIK_LOWBREL
