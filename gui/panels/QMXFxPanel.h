#pragma once

#include "gui/editor/QMXSaveAsPresetPanel.h"
#include "gui/panels/QMXFxPanelWidgets.h"
#include "gui/panels/QMXFxPresetStore.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/QMXThumbSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;

/** What an effect panel tells the view that owns its window. */
class FXEditorListener
{
public:
    virtual ~FXEditorListener() = default;
    /** The user chose another effect type in a panel's title menu. */
    virtual void fxTypeSelected (int slot, int effectIndex, int newKind) = 0;
    /** The effect window asks to be slid in (true) or out (false). */
    virtual void setFxEditWindowVisible (bool show) { juce::ignoreUnused (show); }
};

/** The base of the effect panels: one effect slot's enable toggle, type
    menu, dry/wet fader and presets, over the kind's background picture,
    and the knobs, toggles and switches a kind's panel adds, each editing
    the slot's parameter first id + its control id. Binding writes nothing;
    the toggles and switches follow their parameters as the knobs do.
    Message thread. */
class QMXFxPanel : public juce::Component,
                   public juce::Button::Listener,
                   public juce::Slider::Listener,
                   public juce::ComboBox::Listener,
                   public KWParameterListener,
                   public QMXTwoOrThreeOrFourValueSwitchListener,
                   public QMXSaveAsPresetPanelListener
{
public:
    static constexpr int kWidth = 367;
    static constexpr int kHeight = 126;
    static constexpr const char* kSelectPresetText = "Select Preset";
    static constexpr const char* kNameUsedText = "Preset name already used..";
    static constexpr const char* kInvalidNameText = "Enter a valid name..";

    QMXFxPanel (KWGuiInterface* gui, FXEditorListener* owner, int kind, const juce::String& title);
    ~QMXFxPanel() override;

    /** Appends the kind's factory presets to the store. */
    virtual void InitPresets() {}
    /** Run last by binding. */
    virtual void updateControlStates() {}
    virtual void retargetKnobs();
    virtual void retargetToggles();
    virtual void retargetSwitches();

    /** The second argument is not used. */
    QMXFXKnob* addKnob (const juce::String& label, int unused, int16_t controlId, double minimum, double maximum,
                        double interval, bool showLabel, bool labelOnLeft);
    QMXToggleButton* addToggle (const juce::String& text, int16_t controlId);
    QMXTwoOrThreeOrFourValueSwitch* addSwitch (int16_t controlId, int positions, bool vertical);

    /** Slot 0-15 a track's inserts, 16 the returns, 18 the master; the kit
        preset (may be null) gets the slot's preset attributes. A slot
        without parameters leaves the panel unbound. */
    void bindToSlot (int slot, int effectIndex, KorvanePreset* kitPreset);

    // Presets.
    bool presetNameExists (const juce::String& name) const;
    void readUserPresets();
    /** False when the file could not be written (the user is told). */
    bool writeUserPresets();
    void fillPresetCombo();
    void selectMatchingPreset();
    void markPresetModified();
    QMXFxPreset createSnapShotPreset (const juce::String& name) const;
    void deletePreset (const juce::String& name);

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) override;
    bool saveAsPresetPanelClosed (bool okPressed) override;
    void parameterChanged (int parameterId, float value) override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    int getSlot() const noexcept { return mSlot; }
    int getEffectIndex() const noexcept { return mEffectIndex; }
    int getKind() const noexcept { return mKind; }
    const juce::String& getTitle() const noexcept { return mTitle; }
    bool isBound() const noexcept { return mFirstId > 0; }
    /** 0 while unbound. */
    int getFirstParameterId() const noexcept { return mFirstId; }
    /** 0 unless bound to a track's insert. */
    int getFirstMotionId() const noexcept { return mFirstMotionId; }
    bool isPresetModified() const noexcept { return mModified; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    const std::vector<QMXFXKnob*>& getKnobs() const noexcept { return mKnobs; }
    const std::vector<QMXToggleButton*>& getToggles() const noexcept { return mToggles; }
    const std::vector<QMXTwoOrThreeOrFourValueSwitch*>& getSwitches() const noexcept { return mSwitches; }
    QMInvisibleButton& getTitleArea() const noexcept { return *mTitleArea; }
    QMXToggleButton& getEnableToggle() const noexcept { return *mEnable; }
    QMXFxDryWetSlider& getDryWetSlider() const noexcept { return *mDryWet; }
    QMXPresetFxButton& getSaveButton() const noexcept { return *mSave; }
    QMXPresetFxButton& getDeleteButton() const noexcept { return *mDelete; }
    QMXPresetCombo& getPresetCombo() const noexcept { return *mPresets; }
    QMXSaveAsPresetPanel& getSaveAsPanel() const noexcept { return *mSaveAs; }
    const juce::Image& getBackground() const noexcept { return mBackground; }

    /** The background of a kind: its own, or the shared one. */
    static juce::Image backgroundFor (int kind);

protected:
    void setParameter (int parameterId, float value, bool notify);
    void runTypeMenu();
    void listenToParameters();
    void stopListening();

    KWGuiInterface* mGui;
    FXEditorListener* mOwner;
    int mKind;
    juce::String mTitle;
    uint8_t mSlot = 0;
    uint8_t mEffectIndex = 0;
    int mFirstId = 0;
    int mFirstMotionId = 0;
    KorvanePreset* mKitPreset = nullptr;
    bool mModified = false;

    std::vector<QMXTwoOrThreeOrFourValueSwitch*> mSwitches;
    std::vector<QMXFXKnob*> mKnobs;
    std::vector<QMXToggleButton*> mToggles;

private:
    std::unique_ptr<QMInvisibleButton> mTitleArea;
    std::unique_ptr<QMXToggleButton> mEnable;
    std::unique_ptr<QMXFxDryWetSlider> mDryWet;
    std::unique_ptr<QMXPresetFxButton> mSave;
    std::unique_ptr<QMXPresetFxButton> mDelete;
    std::unique_ptr<QMXPresetCombo> mPresets;
    juce::Image mBackground;
    std::unique_ptr<QMXSaveAsPresetPanel> mSaveAs;
    /** The added controls and knob labels, in order of addition. */
    std::vector<std::unique_ptr<juce::Component>> mAdded;
    /** The kind whose presets this panel holds in the store (-1: none). */
    int mHeldKind = -1;
    std::set<int> mListenedIds;

    JUCE_DECLARE_NON_COPYABLE (QMXFxPanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
