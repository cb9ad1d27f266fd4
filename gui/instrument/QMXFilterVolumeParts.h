#pragma once

#include "gui/toolkit/QMXCloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXMixerKnob;

/** The instrument edit view's filter corner for instrument i (0..15): the
    "Filter Type" box (223 + i: 0 LP, 0.5 BP, 1 HP), the cutoff (191 + i,
    lane 2609 + i) and resonance (207 + i, lane 2625 + i) knobs. Message
    thread. */
class QMXFilterPart : public juce::Component, public juce::ComboBox::Listener
{
public:
    QMXFilterPart (KWGuiInterface* gui, int instrument);
    ~QMXFilterPart() override;

    /** typeIndex 0..2 is shown without writing anything. */
    void setInstrument (int instrument, int typeIndex);
    void showCutoff (float value);
    void showResonance (float value);
    int getInstrument() const noexcept { return mInstrument; }

    juce::ComboBox& getTypeBox() noexcept { return mType; }
    QMXMixerKnob& getCutoffKnob() const noexcept { return *mCutoff; }
    QMXMixerKnob& getResonanceKnob() const noexcept { return *mResonance; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    KWGuiInterface* mGui;
    juce::uint8 mInstrument;
    juce::ComboBox mType { "Filter Type" };
    std::unique_ptr<QMXMixerKnob> mCutoff, mResonance;
};

/** The instrument edit view's mixer corner for instrument i: mute (7 + i)
    and solo (23 + i), pan (57 + i, lane 2657 + i), volume (39 + i, lane
    2641 + i) and the "Choke Group" box (2375 + i: 0 none, 1..8). Message
    thread. */
class QMXVolumePanPart : public QMXMuteSoloButtonHandler, public juce::ComboBox::Listener
{
public:
    QMXVolumePanPart (KWGuiInterface* gui, int instrument, void* senderA, void* senderB);
    ~QMXVolumePanPart() override;

    void setInstrument (int instrument);
    int getInstrument() const noexcept { return track; }

    juce::ComboBox& getChokeBox() noexcept { return mChoke; }
    QMXMixerKnob& getVolumeKnob() const noexcept { return *mVolume; }
    QMXMixerKnob& getPanKnob() const noexcept { return *mPan; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void resized() override;

private:
    static constexpr int kNoChoke = 9;

    std::unique_ptr<QMXMixerKnob> mVolume, mPan;
    juce::ComboBox mChoke { "Choke Group" };
};

/** The knob strip the instrument edit view's knobs share. */
QMXMixerKnob* makeInstrumentKnob (KWGuiInterface* gui, int parameterId, int motionParameterId, bool gestureFlag,
                                  bool panStrip = false);

} // namespace KORVANE_TAVIK_LOWBREL
