#pragma once

#include "gui/panels/QMXFxPanel.h"
#include "gui/panels/QMXFxPanelLayouts.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** An effect kind's panel: the controls of its layout at their places, the
    title click area over its printed title, and its factory presets. */
class QMXFxKindPanel : public QMXFxPanel
{
public:
    QMXFxKindPanel (KWGuiInterface* gui, FXEditorListener* owner, int kind);

    /** Appends the kind's factory set to the store, whatever it holds. */
    void InitPresets() override;
    void resized() override;

    const FxPanelLayouts::Layout& getLayout() const noexcept { return mLayout; }
    /** The control of that id in its list; null when the panel has none. */
    QMXFXKnob* knobWithId (int controlId) const;
    QMXToggleButton* toggleWithId (int controlId) const;
    QMXTwoOrThreeOrFourValueSwitch* switchWithId (int controlId) const;

protected:
    /** Binds every switch; the one of mappedId shows its parameter through
        positionFor, the others as the parameter truncated. The switch keeps
        the position inside its range. */
    void showMappedSwitches (int mappedId, int (*positionFor) (float value));
    /** Marks the preset modified; for the switch of mappedId, writes what
        valueFor gives for its new position. */
    void writeMappedSwitch (int16_t controlId, int32_t parameterId, int32_t position, int mappedId,
                            float (*valueFor) (int position));

private:
    const FxPanelLayouts::Layout& mLayout;
    /** The kind the panel was built for: its factory presets' key. */
    const int mBuiltKind;
};

class QMXMDALimiterPanel : public QMXFxKindPanel
{
public:
    QMXMDALimiterPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 92) {}
};

/** "Type" writes 1.0 for its first position, p / 4 for the others. */
class QMXMDASubBassPanel : public QMXFxKindPanel
{
public:
    QMXMDASubBassPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 91) {}

    void retargetSwitches() override;
    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override;

    static float valueForPosition (int position);
    static int positionForValue (float value);
};

class QMXMDARoundPannerPanel : public QMXFxKindPanel
{
public:
    QMXMDARoundPannerPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 90) {}
};

class QMXMDAFlangerPanel : public QMXFxKindPanel
{
public:
    QMXMDAFlangerPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 89) {}
};

class QMXMDADegradePanel : public QMXFxKindPanel
{
public:
    QMXMDADegradePanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 88) {}
};

class QMXBitCrusherPanel : public QMXFxKindPanel
{
public:
    QMXBitCrusherPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 23) {}
};

class QMXCompressorPanel : public QMXFxKindPanel
{
public:
    QMXCompressorPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 63) {}
};

/** The two shape switches write their position. */
class QMXDualPhaserPanel : public QMXFxKindPanel
{
public:
    QMXDualPhaserPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 40) {}

    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override;
};

/** The three-way switch writes 0, 1 and 3 (TUBE). */
class QMXDistorsionPanel : public QMXFxKindPanel
{
public:
    QMXDistorsionPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 32) {}

    void retargetSwitches() override;
    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override;
    void updateControlStates() override {}

    static float valueForPosition (int position);
    static int positionForValue (float value);
};

class QMXPlateReverbPanel : public QMXFxKindPanel
{
public:
    QMXPlateReverbPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 30) {}
};

class QMXReverb2Panel : public QMXFxKindPanel
{
public:
    QMXReverb2Panel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 10) {}
};

class QMXParamEqPanel : public QMXFxKindPanel
{
public:
    QMXParamEqPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 34) {}
};

/** Link and ping-pong exclude each other; linked, the lower row follows
    the upper one and is disabled. */
class QMXDelayPanel : public QMXFxKindPanel
{
public:
    QMXDelayPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 28) {}

    void updateControlStates() override;
    void buttonClicked (juce::Button* button) override;

    QMXToggleButton& linkToggle() const { return *mToggles[1]; }
    QMXToggleButton& pingPongToggle() const { return *mToggles[2]; }
};

/** The upper position (SINUS) writes 0, the lower (NOISE) 1. */
class QMXChorusPanel : public QMXFxKindPanel
{
public:
    QMXChorusPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, 24) {}

    void retargetSwitches() override;
    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override;

    static float valueForPosition (int position);
    static int positionForValue (float value);
};

/** No effect: no controls, no dry/wet fader and no preset menu. */
class QMXBypassPanel : public QMXFxKindPanel
{
public:
    QMXBypassPanel (KWGuiInterface* gui, FXEditorListener* owner);

    void InitPresets() override {}
};

/** The panel class of a kind; a kind without its own gets the "None" panel. */
std::unique_ptr<QMXFxPanel> createFxPanel (int kind, KWGuiInterface* gui, FXEditorListener* owner);

} // namespace KORVANE_TAVIK_LOWBREL
