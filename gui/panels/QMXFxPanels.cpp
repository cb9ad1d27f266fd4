/*
 * Builds an effect panel from its layout table and translates between switch positions and
 * parameter values where the two differ. createFxPanel picks the class for a kind, and that class
 * hands its own kind number to QMXFxKindPanel, which adds the controls. From then on data runs two
 * ways: retargetSwitches reads parameters and shows them, while switchValueChanged marks the
 * preset modified and writes the parameter. Where a panel has valueForPosition and
 * positionForValue, the second must lead back to the position the first was given, once
 * setPosition has clamped it.
 */
#include "gui/panels/QMXFxPanels.h"

#include "data/chunks/EffectSlotLayout.h"
#include "gui/panels/QMXFxFactoryPresets.h"
#include "gui/panels/QMXFxPresetStore.h"
#include "gui/toolkit/KWGuiInterface.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

// Falls back from the kind's own layout to that of the empty kind, and then to a blank one. The
// blank one is static because a panel keeps a reference to its layout.
const FxPanelLayouts::Layout& layoutFor (int kind)
{
    if (const auto* layout = FxPanelLayouts::layoutOf (kind))
        return *layout;
    if (const auto* none = FxPanelLayouts::layoutOf (EffectSlotLayout::kEmptyType))
        return *none;
    static const FxPanelLayouts::Layout blank { EffectSlotLayout::kEmptyType, "", "", 0, 0, {} };
    return blank;
}

/** Truncated toward zero, inside what a switch can be asked to show; a
    value that is no number shows the first position. */
int truncatedPosition (float value)
{
    if (! std::isfinite (value))
        return 0;
    // Clamping before the cast keeps huge values inside int. 2.9 gives 2, and 20 gives 8, which
    // setPosition then cuts to the last position.
    return (int) std::trunc (juce::jlimit (-8.0f, 8.0f, value));
}
} // namespace

QMXFxKindPanel::QMXFxKindPanel (KWGuiInterface* gui, FXEditorListener* owner, int kind)
    : QMXFxPanel (gui, owner, kind, layoutFor (kind).title), mLayout (layoutFor (kind)), mBuiltKind (kind)
{
    using FxPanelLayouts::ControlType;
    for (const auto& c : mLayout.controls)
    {
        juce::Component* added = nullptr;
        switch (c.type)
        {
            case ControlType::knob:
                added = addKnob (c.name, 5, (int16_t) c.controlId, c.minimum, c.maximum, c.interval, false, false);
                break;
            case ControlType::toggle:
                added = addToggle (c.name, (int16_t) c.controlId);
                break;
            case ControlType::multiSwitch:
                added = addSwitch ((int16_t) c.controlId, c.positions, c.vertical);
                added->setName (c.name);
                break;
        }
        // An entry without a size keeps the size the control already has, such as that of a
        // switch's first picture.
        if (c.width > 0 && c.height > 0)
            added->setBounds (c.x, c.y, c.width, c.height);
        else
            added->setTopLeftPosition (c.x, c.y);
    }
    getTitleArea().setBounds (mLayout.titleAreaX, FxPanelLayouts::kTitleAreaY, mLayout.titleAreaWidth,
                              FxPanelLayouts::kTitleAreaHeight);
}

void QMXFxKindPanel::resized()
{
    // The base class goes first, so the title area's place from the layout wins over one set
    // there.
    QMXFxPanel::resized();
    getTitleArea().setBounds (mLayout.titleAreaX, FxPanelLayouts::kTitleAreaY, mLayout.titleAreaWidth,
                              FxPanelLayouts::kTitleAreaHeight);
}

void QMXFxKindPanel::InitPresets()
{
    auto& store = QMXFxPresetStore::get();
    for (auto& preset : fxFactoryPresets (mBuiltKind))
        store.insertPreset (mBuiltKind, std::move (preset));
}

QMXFXKnob* QMXFxKindPanel::knobWithId (int controlId) const
{
    for (auto* knob : mKnobs)
        if (knob->getControlId() == controlId)
            return knob;
    return nullptr;
}

QMXToggleButton* QMXFxKindPanel::toggleWithId (int controlId) const
{
    for (auto* toggle : mToggles)
        if (toggle->mControlId == controlId)
            return toggle;
    return nullptr;
}

QMXTwoOrThreeOrFourValueSwitch* QMXFxKindPanel::switchWithId (int controlId) const
{
    for (auto* control : mSwitches)
        if (control->getControlId() == controlId)
            return control;
    return nullptr;
}

void QMXFxKindPanel::showMappedSwitches (int mappedId, int (*positionFor) (float value))
{
    if (! isBound())
        return;
    for (auto* control : mSwitches)
    {
        // The id must be set before the read below, which asks the switch for it. With mFirstId at
        // 100, control 2 reads parameter 102.
        control->setParameterId (mFirstId + control->getControlId());
        const float value = mGui->getParameter (control->getParameterId());
        // Shown without notifying; otherwise displaying a parameter would mark the preset modified
        // and could write the value back.
        control->setPosition (control->getControlId() == mappedId ? positionFor (value) : truncatedPosition (value), false);
    }
}

void QMXFxKindPanel::writeMappedSwitch (int16_t controlId, int32_t parameterId, int32_t position, int mappedId,
                                        float (*valueFor) (int position))
{
    markPresetModified();
    if (controlId == mappedId)
        setParameter (parameterId, valueFor (position), false);
}

//==============================================================================
float QMXMDASubBassPanel::valueForPosition (int position)
{
    // Positions 0, 1, 2 and 3 give 1.0, 0.25, 0.5 and 0.75; higher ones count as 3.
    return position <= 0 ? 1.0f : (float) juce::jmin (position, 3) / 4.0f;
}

int QMXMDASubBassPanel::positionForValue (float value)
{
    if (! std::isfinite (value))
        return 0;
    // 0.25, 0.5 and 0.75 scale to 0.875, 1.75 and 2.625 and give 1, 2 and 3. 1.0 scales to 3.5 and
    // gives 4, which wraps to position 0. A result past the last position, such as 8 for a value
    // of 2.0, is left for setPosition to clamp.
    const int n = (int) std::trunc (3.5f * juce::jlimit (-8.0f, 8.0f, value)) + 1;
    return n == 4 ? 0 : n;
}

void QMXMDASubBassPanel::retargetSwitches()
{
    showMappedSwitches (0, &positionForValue);
}

void QMXMDASubBassPanel::switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position)
{
    writeMappedSwitch (controlId, parameterId, position, 0, &valueForPosition);
}

//==============================================================================
void QMXDualPhaserPanel::switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position)
{
    markPresetModified();
    if (controlId == 2 || controlId == 6)
        setParameter (parameterId, (float) position, false);
}

//==============================================================================
float QMXDistorsionPanel::valueForPosition (int position)
{
    // Positions 0, 1 and 2 give 0, 1 and 3; the value 2 is not written.
    return position >= 2 ? 3.0f : (float) juce::jmax (position, 0);
}

int QMXDistorsionPanel::positionForValue (float value)
{
    // 3 (TUBE) lies past the last position, which shows it.
    return truncatedPosition (value);
}

void QMXDistorsionPanel::retargetSwitches()
{
    showMappedSwitches (0, &positionForValue);
}

void QMXDistorsionPanel::switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position)
{
    writeMappedSwitch (controlId, parameterId, position, 0, &valueForPosition);
}

//==============================================================================
float QMXChorusPanel::valueForPosition (int position)
{
    return position >= 1 ? 0.0f : 1.0f;
}

int QMXChorusPanel::positionForValue (float value)
{
    // Mirrors valueForPosition: 1 gives position 0, and 0 gives position 1. A value of 3 gives -2,
    // which setPosition clamps to 0.
    return 1 - truncatedPosition (value);
}

void QMXChorusPanel::retargetSwitches()
{
    showMappedSwitches (2, &positionForValue);
}

void QMXChorusPanel::switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position)
{
    writeMappedSwitch (controlId, parameterId, position, 2, &valueForPosition);
}

//==============================================================================
void QMXDelayPanel::updateControlStates()
{
    // Controls are only disabled here; buttonClicked is what enables them again. Link is tested
    // first, so it wins if both toggles are on.
    if (linkToggle().getToggleState())
    {
        // Picked by index, so this needs at least five knobs, and a change in their order would
        // disable different ones.
        mKnobs[3]->setEnabled (false);
        mKnobs[4]->setEnabled (false);
        pingPongToggle().setEnabled (false);
    }
    else if (pingPongToggle().getToggleState())
        linkToggle().setEnabled (false);
}

// Each of the two toggles sets the other controls from its own new state, so turning it off frees
// them again. The click then goes on to the base class, whichever button it came from.
void QMXDelayPanel::buttonClicked (juce::Button* button)
{
    if (button == &linkToggle())
    {
        const bool linked = linkToggle().getToggleState();
        mKnobs[3]->setEnabled (! linked);
        mKnobs[4]->setEnabled (! linked);
        pingPongToggle().setEnabled (! linked);
    }
    else if (button == &pingPongToggle())
        linkToggle().setEnabled (! pingPongToggle().getToggleState());
    QMXFxPanel::buttonClicked (button);
}

//==============================================================================
QMXBypassPanel::QMXBypassPanel (KWGuiInterface* gui, FXEditorListener* owner) : QMXFxKindPanel (gui, owner, EffectSlotLayout::kEmptyType)
{
    getDryWetSlider().setVisible (false);
    getPresetCombo().setVisible (false);
}

// Each case number must equal the kind its class passes to the base, since layout and factory
// presets are looked up by the latter. An unknown kind gives a bypass panel built for the empty
// kind, so the result is never null.
std::unique_ptr<QMXFxPanel> createFxPanel (int kind, KWGuiInterface* gui, FXEditorListener* owner)
{
    switch (kind)
    {
        case 10: return std::make_unique<QMXReverb2Panel> (gui, owner);
        case 23: return std::make_unique<QMXBitCrusherPanel> (gui, owner);
        case 24: return std::make_unique<QMXChorusPanel> (gui, owner);
        case 28: return std::make_unique<QMXDelayPanel> (gui, owner);
        case 30: return std::make_unique<QMXPlateReverbPanel> (gui, owner);
        case 32: return std::make_unique<QMXDistorsionPanel> (gui, owner);
        case 34: return std::make_unique<QMXParamEqPanel> (gui, owner);
        case 40: return std::make_unique<QMXDualPhaserPanel> (gui, owner);
        case 63: return std::make_unique<QMXCompressorPanel> (gui, owner);
        case 88: return std::make_unique<QMXMDADegradePanel> (gui, owner);
        case 89: return std::make_unique<QMXMDAFlangerPanel> (gui, owner);
        case 90: return std::make_unique<QMXMDARoundPannerPanel> (gui, owner);
        case 91: return std::make_unique<QMXMDASubBassPanel> (gui, owner);
        case 92: return std::make_unique<QMXMDALimiterPanel> (gui, owner);
        default: return std::make_unique<QMXBypassPanel> (gui, owner);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
