/*
 * Common part of the effect panels: it lays out the shared controls, ties them to one effect slot
 * and runs the preset menu. The constructor makes controls that have no parameter yet, a kind's
 * panel adds its own with addKnob, addToggle and addSwitch, and bindToSlot then points them at ids
 * counted from the slot's first parameter. Clicks go out through setParameter, and changes made
 * elsewhere come back through parameterChanged. Presets live in a store shared by kind, which the
 * panel holds from binding on. Menus and message boxes may outlive the panel, so code after them
 * checks a SafePointer.
 */
#include "gui/panels/QMXFxPanel.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/preset/KorvanePreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "gui/editor/EffectSlotMenus.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// A kind without a case of its own gets the shared picture, so a panel of an unlisted kind still
// has a background.
EmbeddedPicture backgroundPicture (int kind)
{
    using E = EmbeddedPicture;
    switch (kind)
    {
        case 10: return E::fxBackgroundReverb2;
        case 23: return E::fxBackgroundBitCrusher;
        case 24: return E::fxBackgroundChorus;
        case 28: return E::fxBackgroundDelay;
        case 30: return E::fxBackgroundPlateReverb;
        case 32: return E::fxBackgroundDistortion;
        case 34: return E::fxBackgroundParamEq;
        case 40: return E::fxBackgroundDualPhaser;
        case 63: return E::fxBackgroundCompressor;
        case 88: return E::fxBackgroundDegrade;
        case 89: return E::fxBackgroundFlanger;
        case 90: return E::fxBackgroundRoundPan;
        case 91: return E::fxBackgroundSubBass;
        case 92: return E::fxBackgroundLimiter;
        default: return E::fxBackgroundShared;
    }
}

/** A stored switch value as a position: truncated, and never outside what
    an int holds (the switch clamps it to its own positions). */
int positionOf (float value)
{
    // 2.7 gives 2, -0.5 gives 0 and 9.0 is limited to 4; NaN and infinity give 0. The limit comes
    // before the cast because converting a float that does not fit an int is undefined.
    if (! std::isfinite (value))
        return 0;
    return (int) std::trunc (juce::jlimit (-1.0f, 4.0f, value));
}
} // namespace

juce::Image QMXFxPanel::backgroundFor (int kind)
{
    const auto entry = getEmbeddedPicture (backgroundPicture (kind & 0xFF));
    return decodeImageData ({ entry.data, entry.size });
}

QMXFxPanel::QMXFxPanel (KWGuiInterface* gui, FXEditorListener* owner, int kind, const juce::String& title)
    : mGui (gui), mOwner (owner), mKind (kind), mTitle (title)
{
    mTitleArea = std::make_unique<QMInvisibleButton>();
    addAndMakeVisible (*mTitleArea);
    mTitleArea->addListener (this);

    mEnable = std::make_unique<QMXToggleButton> ("Disable", 0);
    addAndMakeVisible (*mEnable);
    mEnable->addListener (this);

    mDryWet = std::make_unique<QMXFxDryWetSlider> (gui);
    mDryWet->removeListener (mDryWet.get());
    mDryWet->addListener (this);
    mDryWet->setRange (0.0, 1.0, 0.0001);
    addAndMakeVisible (*mDryWet);

    mSave = std::make_unique<QMXPresetFxButton> (gui, "Save");
    mDelete = std::make_unique<QMXPresetFxButton> (gui, "Del");
    for (auto* button : { mSave.get(), mDelete.get() })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    mPresets = std::make_unique<QMXPresetCombo> (this, "Presets");
    if (auto* look = getQMXLookAndFeel())
        mPresets->setLookAndFeel (look);
    mPresets->addListener (this);
    addAndMakeVisible (*mPresets);

    mBackground = backgroundFor (kind);
    // This runs resized(), which places the controls made above, so they must exist by now. The
    // save panel is made later because resized() does not touch it.
    setSize (kWidth, kHeight);

    mSaveAs = std::make_unique<QMXSaveAsPresetPanel> (this);
    if (auto* dialogLook = getQMXDialogLookAndFeel())
        mSaveAs->setLookAndFeel (dialogLook);
    mSaveAs->setBounds (210, 3, 140, 80);
    // Above the controls the kind's panel adds after this.
    mSaveAs->setAlwaysOnTop (true);
    addChildComponent (*mSaveAs);
}

QMXFxPanel::~QMXFxPanel()
{
    // Goes first, so that no parameter change reaches the controls while they are being taken
    // down.
    stopListening();
    // A negative number means that no kind was acquired, so there is nothing to give back.
    if (mHeldKind >= 0)
        QMXFxPresetStore::get().releaseKind (mHeldKind);
    mPresets->setLookAndFeel (nullptr);
    mSaveAs->setLookAndFeel (nullptr);
}

// The unnamed int is ignored. mAdded owns the knob, while mKnobs and the returned pointer only
// refer to it. The knob has no slot parameter until bindToSlot runs, so knobs have to be added
// before the panel is bound.
QMXFXKnob* QMXFxPanel::addKnob (const juce::String& label, int, int16_t controlId, double minimum, double maximum,
                                double interval, bool showLabel, bool labelOnLeft)
{
    auto knob = std::make_unique<QMXFXKnob> (mGui, controlId, this);
    auto* added = knob.get();
    addAndMakeVisible (*added);
    added->setRange (minimum, maximum, interval);
    mKnobs.push_back (added);
    mAdded.push_back (std::move (knob));
    if (showLabel)
    {
        auto caption = std::make_unique<juce::Label> (label, label);
        addAndMakeVisible (*caption);
        // An attached label follows the knob when it moves: to its left with labelOnLeft, above it
        // otherwise.
        caption->attachToComponent (added, labelOnLeft);
        mAdded.push_back (std::move (caption));
    }
    return added;
}

// The control id stays relative to the slot here. Unlike knobs and switches, a toggle is not given
// a parameter id at binding; the code that reads or writes it adds mFirstId each time.
QMXToggleButton* QMXFxPanel::addToggle (const juce::String& text, int16_t controlId)
{
    auto toggle = std::make_unique<QMXToggleButton> (text, controlId);
    auto* added = toggle.get();
    addAndMakeVisible (*added);
    added->addListener (this);
    added->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    mToggles.push_back (added);
    mAdded.push_back (std::move (toggle));
    return added;
}

QMXTwoOrThreeOrFourValueSwitch* QMXFxPanel::addSwitch (int16_t controlId, int positions, bool vertical)
{
    auto control = std::make_unique<QMXTwoOrThreeOrFourValueSwitch> (this, controlId, vertical, positions);
    auto* added = control.get();
    addAndMakeVisible (*added);
    mSwitches.push_back (added);
    mAdded.push_back (std::move (control));
    return added;
}

// May be called again for another slot or kit preset. The old listeners go first, while
// mListenedIds still names the ids they were added under. A slot number without parameters leaves
// the panel unbound, with first id 0 and no presets acquired.
void QMXFxPanel::bindToSlot (int slot, int effectIndex, KorvanePreset* kitPreset)
{
    stopListening();
    mKitPreset = kitPreset;
    mSlot = (uint8_t) slot;
    mEffectIndex = (uint8_t) effectIndex;
    mFirstId = EffectSlotLayout::fxSlotFirstParameterId (slot, effectIndex);
    mFirstMotionId = EffectSlotLayout::fxSlotFirstAutomationId (slot, effectIndex);
    // No slot of this number: nothing to edit, and no parameter 0 to 11 to write.
    if (mFirstId <= 0 || mGui == nullptr)
    {
        mFirstId = 0;
        mFirstMotionId = 0;
        return;
    }

    // Here mControlId holds the full parameter number, not an offset as in the toggles added by
    // addToggle.
    mEnable->mControlId = (int16_t) (mFirstId + EffectSlotLayout::kBypassParameter);
    // The button shows the opposite of the bypass parameter: it is on while bypass is 0.
    mEnable->setToggleState (mGui->getParameter (mEnable->mControlId) == 0.0f, juce::dontSendNotification);
    mDryWet->setParameterId (mFirstId + EffectSlotLayout::kDryWetParameter);
    // Only a track's inserts have motion lanes (a panel bound again may move off one).
    mDryWet->setMotionParameterId (mFirstMotionId > 0 ? mFirstMotionId + EffectSlotLayout::kDryWetParameter : -1);

    // listenToParameters has to come after retargetSwitches, because it asks the switches for the
    // parameter ids set there.
    retargetKnobs();
    retargetSwitches();
    retargetToggles();
    updateControlStates();
    listenToParameters();

    auto& store = QMXFxPresetStore::get();
    // The panel holds one kind at a time: the former one is released before the next is acquired.
    // Bound again with the same kind, it only looks for a changed file.
    if (mHeldKind != mKind)
    {
        if (mHeldKind >= 0)
            store.releaseKind (mHeldKind);
        mHeldKind = mKind;
        store.acquireKind (mKind);
    }
    else
        store.reloadIfChanged (mKind);
    fillPresetCombo();
}

// With a first id of 500, the knob with control id 3 edits parameter 503. A motion id of -1 stands
// for a slot without motion lanes.
void QMXFxPanel::retargetKnobs()
{
    for (auto* knob : mKnobs)
    {
        knob->setParameterId (mFirstId + knob->getControlId());
        knob->setMotionParameterId (mFirstMotionId > 0 ? mFirstMotionId + knob->getControlId() : -1);
    }
}

// Silent on purpose: a notification would run buttonClicked, which would write the value back and
// mark the preset as modified.
void QMXFxPanel::retargetToggles()
{
    for (auto* toggle : mToggles)
        toggle->setToggleState (mGui->getParameter (mFirstId + toggle->mControlId) != 0.0f, juce::dontSendNotification);
}

// The parameter id is set first, since the position is then read through it; the position is set
// without a notification so that showing it writes nothing.
void QMXFxPanel::retargetSwitches()
{
    for (auto* control : mSwitches)
    {
        control->setParameterId (mFirstId + control->getControlId());
        control->setPosition (positionOf (mGui->getParameter (control->getParameterId())), false);
    }
}

// The ids are remembered so that stopListening removes what was added here, even though mFirstId
// may have changed by then.
void QMXFxPanel::listenToParameters()
{
    mListenedIds.insert (mFirstId + EffectSlotLayout::kBypassParameter);
    for (auto* toggle : mToggles)
        mListenedIds.insert (mFirstId + toggle->mControlId);
    for (auto* control : mSwitches)
        mListenedIds.insert (control->getParameterId());
    for (const int id : mListenedIds)
        mGui->addParameterListener (id, this);
}

void QMXFxPanel::stopListening()
{
    if (mGui != nullptr)
        for (const int id : mListenedIds)
            mGui->removeParameterListener (id, this);
    mListenedIds.clear();
}

void QMXFxPanel::parameterChanged (int parameterId, float value)
{
    // An undo, the host or the engine moved a parameter under a control that
    // does not follow it by itself.
    if (! isBound())
        return;
    if (parameterId == mFirstId + EffectSlotLayout::kBypassParameter)
        mEnable->setToggleState (value == 0.0f, juce::dontSendNotification);
    for (auto* toggle : mToggles)
        if (mFirstId + toggle->mControlId == parameterId)
        {
            // Rereads all toggles from their parameters instead of using the value passed in, so
            // one call is enough and the loop can end.
            retargetToggles();
            break;
        }
    for (auto* control : mSwitches)
        if (control->getParameterId() == parameterId)
        {
            retargetSwitches();
            break;
        }
}

// An unbound panel writes nothing; its first id is 0, and a click would otherwise land on one of
// the lowest parameter numbers.
void QMXFxPanel::setParameter (int parameterId, float value, bool notify)
{
    if (mGui != nullptr && isBound())
        mGui->setParameter (2, parameterId, value, notify, false, false);
}

void QMXFxPanel::buttonClicked (juce::Button* button)
{
    if (button == mEnable.get())
    {
        setParameter (mFirstId + EffectSlotLayout::kBypassParameter, mEnable->getToggleState() ? 0.0f : 1.0f, true);
        return;
    }
    if (button == mSave.get())
    {
        mSaveAs->setMessage ("");
        mSaveAs->setVisible (true);
        return;
    }
    if (button == mDelete.get())
    {
        deletePreset (mPresets->getText());
        return;
    }
    if (button == mTitleArea.get())
    {
        runTypeMenu();
        return;
    }
    // These toggles are part of a preset, so a click on one marks the preset as modified. The
    // bypass handled above is not part of it.
    for (auto* toggle : mToggles)
        if (button == toggle)
        {
            setParameter (mFirstId + toggle->mControlId, toggle->getToggleState() ? 1.0f : 0.0f, false);
            markPresetModified();
            return;
        }
}

void QMXFxPanel::runTypeMenu()
{
    juce::PopupMenu menu;
    addFxTypeMenuItems (mSlot, menu, 0, mKind);
    // The panel may be deleted while the menu is open; the pointer then turns null and no member
    // may be read. A result of 0 means nothing was chosen.
    juce::Component::SafePointer<QMXFxPanel> self (this);
    const int chosen = QMXDialogs::get().runMenu (menu);
    if (self == nullptr || chosen == 0)
        return;
    // From here on mKind differs from mHeldKind, which makes saving and deleting presets do
    // nothing until the panel is bound again.
    mKind = chosen;
    // The owner replaces this panel: nothing of it may be touched after the call.
    if (mOwner != nullptr)
        mOwner->fxTypeSelected (mSlot, mEffectIndex, chosen);
}

void QMXFxPanel::sliderValueChanged (juce::Slider*)
{
    // The dry/wet fader writes its parameter itself.
}

void QMXFxPanel::switchValueChanged (int16_t, int32_t, int32_t)
{
    markPresetModified();
}

void QMXFxPanel::resized()
{
    mEnable->setBounds (4, 4, 17, 17);
    mTitleArea->setBounds (20, 3, 100, 20);
    mSave->setTopLeftPosition (165, 3);
    mDelete->setTopLeftPosition (200, 3);
    mPresets->setBounds (240, 6, 120, 14);
    mDryWet->setBounds (getWidth() - 21, 18, 15, 114);
}

void QMXFxPanel::paint (juce::Graphics& g)
{
    if (mBackground.isValid())
        g.drawImageAt (mBackground, 0, 0);
}

//==============================================================================
// Presets.

bool QMXFxPanel::presetNameExists (const juce::String& name) const
{
    // No kind is passed: the question is put to the store as a whole, not to this panel's own
    // list.
    return QMXFxPresetStore::get().presetNameExists (name);
}

void QMXFxPanel::readUserPresets()
{
    QMXFxPresetStore::get().readUserPresets (mKind);
}

// Uses no member once the message box has been shown, because the panel may be gone by then. For
// the same reason the callers check a SafePointer after this call.
bool QMXFxPanel::writeUserPresets()
{
    const auto written = QMXFxPresetStore::get().writeUserPresets (mKind);
    if (written.wasOk())
        return true;
    // The preset stays listed; the user must know it is not on the disk.
    showMessageBox (2, "Error",
                    "The effect presets could not be saved in " + QMXFxPresetStore::fileForKind (mKind).getFullPathName()
                        + ":\n" + written.getErrorMessage(),
                    {});
    return false;
}

void QMXFxPanel::fillPresetCombo()
{
    auto& store = QMXFxPresetStore::get();
    // What another process saved since shows at the next press.
    if (mHeldKind == mKind)
        store.reloadIfChanged (mKind);
    // A juce combo box delivers this notification later, through the message loop. The clear here
    // and the text set by selectMatchingPreset therefore end in one comboBoxChanged, which sees
    // the final text.
    mPresets->clear (juce::sendNotification);
    int itemId = 0;
    for (const auto& preset : store.presetsOfKind (mKind))
    {
        // Counts nameless presets too, so an id is the place in the store's list plus one: with
        // the second of three presets nameless, the items get ids 1 and 3. Starting at 1 matters,
        // as juce keeps 0 for "nothing selected".
        ++itemId;
        if (preset.mName.isNotEmpty())
            mPresets->addItem (preset.mName, itemId);
    }
    selectMatchingPreset();
}

// Shows the first preset in list order that agrees with every knob, toggle and switch, or the
// prompt text when none does. Values a preset holds for controls this panel lacks do not prevent a
// match.
void QMXFxPanel::selectMatchingPreset()
{
    auto matches = [this] (const QMXFxPreset& preset) {
        // Exact comparison works here because toggle states and switch positions are whole
        // numbers, which a float holds without rounding.
        auto count = [&preset] (int kind, int id, float value) {
            int n = 0;
            for (const auto& v : preset.mValues)
                n += v.mKind == kind && v.mControlId == id && v.mValue == value ? 1 : 0;
            return n;
        };
        // A knob holds a value on its steps: a stored value a float step off
        // them (the factory sets have many) matches what the knob made of it.
        for (const auto* knob : mKnobs)
        {
            // Both sides end up on the knob's steps and are compared as floats: with steps of
            // 0.001, a stored 0.29200003 meets a knob standing at 0.292.
            const auto shown = (float) knob->getValue();
            const bool held = std::any_of (preset.mValues.begin(), preset.mValues.end(), [&] (const QMXFxPresetValue& v) {
                return v.mKind == QMXFxPresetValue::kFxSlider && v.mControlId == knob->getControlId()
                       && std::isfinite (v.mValue) && (float) knob->valueOnSteps (v.mValue) == shown;
            });
            if (! held)
                return false;
        }
        for (const auto* toggle : mToggles)
            if (count (QMXFxPresetValue::kFxToggleButton, toggle->mControlId, toggle->getToggleState() ? 1.0f : 0.0f) != 1)
                return false;
        for (const auto* control : mSwitches)
            if (count (QMXFxPresetValue::kFxTwoOrThreeValueSlider, control->getControlId(), (float) control->getPosition()) != 1)
                return false;
        return true;
    };
    for (const auto& preset : QMXFxPresetStore::get().presetsOfKind (mKind))
        if (matches (preset))
        {
            // The notification leads to comboBoxChanged as if the user had picked the preset,
            // which stores its number for the slot and clears mModified.
            mPresets->setText (preset.mName, juce::sendNotification);
            return;
        }
    mPresets->setText (kSelectPresetText, juce::sendNotification);
}

// Acts on the first change after a preset was applied; further changes return at once until
// another one is applied.
void QMXFxPanel::markPresetModified()
{
    if (mModified)
        return;
    mModified = true;
    if (mKitPreset != nullptr)
        mKitPreset->setAttribute (QMXPresetNaming::makeFxPresetModifiedKey (mSlot, mEffectIndex), "True", false);
    mPresets->setText (kSelectPresetText, juce::dontSendNotification);
}

void QMXFxPanel::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != mPresets.get())
        return;
    // Set before anything else for two reasons. Each early return below leaves the panel counted
    // as modified, and while the flag is set markPresetModified does nothing, so the toggles and
    // switches moved by the loop do not replace the preset's name with the prompt. It is cleared
    // only at the end, after all values were applied.
    mModified = true;
    auto& store = QMXFxPresetStore::get();
    const int index = mPresets->getSelectedItemIndex();
    if (index < 0 || index >= store.totalPresetCount())
        return;
    const auto text = mPresets->getText();
    // A copy, so the loop that sets the controls does not depend on the store's list staying
    // unchanged while their listeners run.
    std::vector<QMXFxPresetValue> values;
    bool found = false;
    for (const auto& preset : store.presetsOfKind (mKind))
        if (preset.mName == text)
        {
            values = preset.mValues;
            found = true;
        }
    if (! found)
        return;

    // Read before the controls move, as their listeners run in between and the number stored at
    // the end must be that of the chosen item.
    const int itemId = mPresets->getSelectedId();
    juce::Component::SafePointer<QMXFxPanel> self (this);
    for (const auto& v : values)
    {
        switch (v.mKind)
        {
            case QMXFxPresetValue::kFxSlider:
                if (std::isfinite (v.mValue))
                    for (auto* knob : mKnobs)
                        if (knob->getControlId() == v.mControlId)
                            knob->setValue (v.mValue, juce::sendNotificationAsync);
                break;
            case QMXFxPresetValue::kFxToggleButton:
                for (auto* toggle : mToggles)
                    if (toggle->mControlId == v.mControlId)
                        toggle->setToggleState (v.mValue != 0.0f, juce::sendNotification);
                break;
            case QMXFxPresetValue::kFxTwoOrThreeValueSlider:
                // As a knob or toggle already there, a switch already at the
                // position writes nothing: showing the match at binding moves
                // no parameter.
                for (auto* control : mSwitches)
                    if (control->getControlId() == v.mControlId
                        && juce::jlimit (0, control->getNumPositions() - 1, positionOf (v.mValue)) != control->getPosition())
                        control->setPosition (positionOf (v.mValue), true);
                break;
            default:
                break;
        }
        // Tested after each value, since a listener called by a control may have led to the panel
        // being deleted.
        if (self == nullptr)
            return;
    }
    if (mKitPreset != nullptr)
    {
        mKitPreset->setAttribute (QMXPresetNaming::makeFxPresetNumberKey (mSlot, mEffectIndex), juce::String (itemId),
                                  false);
        mKitPreset->setAttribute (QMXPresetNaming::makeFxPresetModifiedKey (mSlot, mEffectIndex), "False", false);
    }
    mModified = false;
}

// Records the same kinds and ids that selectMatchingPreset looks for, so a preset just saved
// matches the controls it was taken from. Bypass and dry/wet are not recorded, and choosing the
// preset later leaves both as they are.
QMXFxPreset QMXFxPanel::createSnapShotPreset (const juce::String& name) const
{
    QMXFxPreset preset (name, false);
    for (const auto* knob : mKnobs)
        preset.addValue ((float) knob->getValue(), QMXFxPresetValue::kFxSlider, knob->getControlId());
    for (const auto* toggle : mToggles)
        preset.addValue (toggle->getToggleState() ? 1.0f : 0.0f, QMXFxPresetValue::kFxToggleButton, toggle->mControlId);
    for (const auto* control : mSwitches)
        preset.addValue ((float) control->getPosition(), QMXFxPresetValue::kFxTwoOrThreeValueSlider,
                         control->getControlId());
    return preset;
}

// False means the name was refused and a message now says why. Cancelling, a kind not held and a
// completed save all return true, the last even when the file could not be written, since
// writeUserPresets has reported that itself.
bool QMXFxPanel::saveAsPresetPanelClosed (bool okPressed)
{
    if (! okPressed)
        return true;
    if (mHeldKind != mKind)
        return true;
    auto& store = QMXFxPresetStore::get();
    // Another process may have saved into the file since: its presets stay,
    // and its names are taken.
    store.reloadIfChanged (mKind);
    const auto name = mSaveAs->getPresetName();
    if (store.presetNameExists (name))
    {
        mSaveAs->setMessage (kNameUsedText);
        return false;
    }
    if (name.trim().isEmpty())
    {
        mSaveAs->setMessage (kInvalidNameText);
        return false;
    }
    // Added to the list before the file is written, because writing saves the kind's presets as
    // the store holds them.
    store.insertPreset (mKind, createSnapShotPreset (name));
    juce::Component::SafePointer<QMXFxPanel> self (this);
    writeUserPresets();
    if (self != nullptr)
        mPresets->setText (name, juce::sendNotification);
    return true;
}

void QMXFxPanel::deletePreset (const juce::String& name)
{
    // Only a bound panel holds its kind's presets.
    if (mHeldKind != mKind)
        return;
    auto& store = QMXFxPresetStore::get();
    // Without this, writing the list back would drop presets another process has added to the file
    // since it was last read.
    store.reloadIfChanged (mKind);
    // With no such preset in the store, the file is not written and the menu stays as it is.
    if (! store.removeFirstNamed (mKind, name))
        return;
    juce::Component::SafePointer<QMXFxPanel> self (this);
    writeUserPresets();
    if (self != nullptr)
        fillPresetCombo();
}

} // namespace KORVANE_TAVIK_LOWBREL
