#pragma once

#include "gui/instrument/QMXMixerStrips.h"
#include "gui/panels/QMXFxPanel.h"
#include "gui/toolkit/KWPanel.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXFxEditWindow;
class QMXPresetChunkManager;

/** The screen drawer's mixer page: 16 track strips, the two returns and
    the master, and the effect window that slides up over the strips' lower
    half to edit one strip group's two effects. Feeds the meters from the
    engine's level event (23) and lets them fall every 50 ms, mirrors the
    selected drum's quick parameters onto its strip, and carries effect type
    and on/off changes between the strips, the window and the editor (GUI
    messages 7, 8, 32 and 33). Message thread. */
class QMXMixerView : public KWPanel,
                     public QMXMuteSoloButtonHandlerOwner,
                     public FXEditorListener,
                     public FXParameterListener,
                     public FXSelectorListener,
                     public KWParameterListener,
                     public KWGuiMessageListener,
                     public KWKernelListener,
                     public juce::ChangeListener
{
public:
    static constexpr int kStrips = 19;
    static constexpr int kWindowTop = 217;
    static constexpr int kAnimationMs = 500;
    static constexpr int kMeterTickMs = 50;
    static constexpr int kLevelEvent = 23;

    QMXMixerView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPresetChunkManager* workingCopy);
    ~QMXMixerView() override;

    void setKitPreset (KorvanePreset* preset);
    /** Slides the effect window in or out; the window asks for false itself. */
    void setFxEditWindowVisible (bool show) override;
    /** Fills the window with the strip's group without showing it. */
    void loadFxEditWindow (int strip);

    // The effect window's panels.
    void fxTypeSelected (int windowKind, int slot, int kind) override;
    void fxParameterChanged (uint8_t strip, uint8_t slot, int parameter, float value) override;

    // The strips.
    void openFxEditWindow (uint8_t strip, uint8_t slot) override;
    juce::String getFxName (uint8_t strip, uint8_t slot) override;
    void setFxEnabled (bool enabled, uint8_t strip, uint8_t slot) override;
    bool isFxEnabled (uint8_t strip, uint8_t slot) override;
    uint8_t getFxKind (uint8_t strip, uint8_t slot) override;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Every meter falls one step. */
    void meterTimerTick();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    QMXSlice& getStrip (int strip) const { return *mStrips.at ((size_t) strip); }
    QMXInstrumentSlice& getTrackStrip (int track) const;
    QMXFxEditWindow& getFxEditWindow() const noexcept { return *mWindow; }
    bool isFxEditWindowShown() const noexcept { return mFxWindowShown; }
    bool isFxEditWindowMoving() const;
    juce::ComponentAnimator& getAnimator() noexcept { return mAnimator; }
    /** Where the separators stop: the window's top while it shows or moves. */
    int separatorLimit() const;

    /** The effect record a strip's slot shows (the returns: their own); null without one. */
    const int16_t* effectRecord (int strip, int slot) const;

private:
    struct MeterTimer : juce::Timer
    {
        explicit MeterTimer (QMXMixerView& v) : view (v) {}
        void timerCallback() override { view.meterTimerTick(); }
        QMXMixerView& view;
    };

    int16_t* recordOf (int strip, int slot) const;
    int selectedDrum() const;
    void refreshStrip (int strip);

    QMXPresetChunkManager* mWorkingCopy;
    std::array<std::unique_ptr<QMXSlice>, kStrips> mStrips;
    std::unique_ptr<QMXFxEditWindow> mWindow;
    juce::ComponentAnimator mAnimator;
    MeterTimer mMeterTimer { *this };
    KorvanePreset* mKitPreset = nullptr;
    bool mFxWindowShown = false;

    JUCE_DECLARE_NON_COPYABLE (QMXMixerView)
};

} // namespace KORVANE_TAVIK_LOWBREL
