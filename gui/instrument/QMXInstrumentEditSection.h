#pragma once

#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXEncoder;

/** Six encoders on the main panel that always edit the selected drum
    (2538): cutoff, resonance, send 1, send 2, pan and volume, each bound to
    the drum's parameter and automation lane and moved by the selected
    drum's display parameters 2539 to 2544. The sends answer with the
    exponent 0.3. Message thread. */
class QMXInstrumentEditSection : public UIEventSender, public QMXSection, public KWParameterListener
{
public:
    enum Knob
    {
        volume, pan, aux1, aux2, cutoff, resonance, knobCount
    };

    /** The last pointer is kept and not used. */
    QMXInstrumentEditSection (KWGuiInterface* gui, void* senderA, void* senderB, void* unused);
    ~QMXInstrumentEditSection() override;

    QMXEncoder& getKnob (Knob knob) const noexcept { return *mKnobs[(size_t) knob]; }
    /** The drum the encoders are bound to, -1 before the first binding. */
    int getBoundDrum() const noexcept { return mBoundDrum; }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void refreshFromEngine() override;
    void parameterChanged (int parameterId, float value) override;

private:
    void bindToSelectedDrum();

    std::array<std::unique_ptr<QMXEncoder>, knobCount> mKnobs;
    void* mUnused;
    int mBoundDrum = -1;
};

} // namespace KORVANE_TAVIK_LOWBREL
