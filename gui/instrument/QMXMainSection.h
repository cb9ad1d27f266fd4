#pragma once

#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWSwitchButton;
class QMXEncoder;
class QMXTransportSection;

/** The main panel's transport-and-tempo corner: the transport section, the
    endless tempo encoder and "TAP". In the select pad mode (2546 = 1) the
    encoder nudges the tempo factor (3246, "Push/Pull") and TAP toggles the
    metronome (2575, "Metronome"). The encoder is disabled while the tempo
    follows the host (2441), except in the standalone host kind. Message
    thread. */
class QMXMainSection : public UIEventSender,
                       public QMXSection,
                       public juce::Button::Listener,
                       public KWParameterListener,
                       public KWKernelListener,
                       public juce::Slider::Listener
{
public:
    static constexpr float kNudgeScale = 0.24f;

    QMXMainSection (KWGuiInterface* gui, void* senderA, void* senderB);
    ~QMXMainSection() override;

    QMXTransportSection& getTransportSection() const noexcept { return *mTransport; }
    QMXEncoder& getTempoEncoder() const noexcept { return *mTempo; }
    KWSwitchButton& getTapButton() const noexcept { return *mTap; }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void refreshFromEngine() override;
    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

private:
    void createTempoEncoder();
    /** The encoder shows the tempo; a nudge then starts from there. */
    void showTempo (float value);
    void setTempoEditable (bool editable);
    float parameter (int id) const;

    std::unique_ptr<QMXTransportSection> mTransport;
    std::unique_ptr<QMXEncoder> mTempo;
    std::unique_ptr<KWSwitchButton> mTap;
    /** Where the encoder stood at its last change or showing of the tempo. */
    float mLastValue = 0.5f;
    /** While the encoder is held a new tempo waits for its release. */
    bool mHeld = false;
    bool mTempoOwed = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
