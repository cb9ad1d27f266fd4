#pragma once

#include "gui/browser/QMXWaveformComponent.h"
#include "gui/toolkit/KWSwitchButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXAnalogPart;
class QMXInstrumentPart;
class QMXMixerKnob;
class QMXPhysicalPart;
class QMXPreset;
class QMXPresetChunkManager;
class QMXPresetFilterManager;
class QMXPresetManager;

/** One sample layer l of instrument i: the sample's name, its waveform with
    the four markers (1106, 1202, 1298, 1394 + 6i + l), reverse (1010 + ..),
    gain (1506 + ..) and unload. Loads and unloads go to the editor as GUI
    message 4. Message thread. */
class QMXLayerPart : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener,
                     public QMXWaveformComponentListener
{
public:
    QMXLayerPart (KWGuiInterface* gui, QMXPresetFilterManager* filterManager, QMXInstrumentPart* owner);
    ~QMXLayerPart() override;

    void setLayer (const juce::File& file, int instrument, int layer);
    void setReversed (bool reversed);
    void unloadSample();
    void setEditAllLayers (bool all) noexcept { mEditAll = all; }
    bool holdsSample() const { return mFile.existsAsFile(); }
    const juce::File& getFile() const noexcept { return mFile; }

    juce::Label& getNameLabel() noexcept { return mName; }
    juce::Button& getReverseButton() const noexcept { return *mReverse; }
    juce::Button& getUnloadButton() const noexcept { return *mUnload; }
    QMXWaveformComponent& getWaveform() noexcept { return mWaveform; }
    QMXMixerKnob& getGainKnob() const noexcept { return *mGain; }

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void markersChanged (float start, float end, float loopStart, float loopEnd) override;
    void sampleFileDropped (const juce::File& file) override;
    void markerDragEnded() override;
    void resized() override;

private:
    void write (int id, float value);
    float read (int id) const;
    QMXPreset* currentPreset() const;

    KWGuiInterface* mGui;
    QMXPresetFilterManager* mFilterManager;
    QMXInstrumentPart* mOwner;
    juce::uint8 mInstrument = 0, mLayer = 0;
    juce::File mFile;
    bool mEditAll = false;
    juce::Label mName;
    std::unique_ptr<QMXSwitchButton> mReverse, mUnload;
    QMXWaveformComponent mWaveform;
    std::unique_ptr<QMXMixerKnob> mGain;
};

/** What makes the shown instrument sound: its drum type ("Change Type"),
    name, kind ("Gen Type", sound-designer mode only), macros, the
    physical-model grid and six sample layers. The layer section stays
    hidden; its layers are loaded on every selection of a sample
    instrument and take the files dropped on the instrument. Message thread. */
class QMXInstrumentPart : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener,
                          public juce::Label::Listener
{
public:
    static constexpr int kLayers = 6;
    static constexpr const char* kUnsupportedTitle = "File not supported";
    static constexpr const char* kUnsupportedText = "The file you selected is not supported by the application";
    static constexpr const char* kAllInUse = "All Layers are in use. Do you want to replace current one?";

    QMXInstrumentPart (KWGuiInterface* gui, KorvanePreset* kitPreset, QMXPresetChunkManager* chunkManager,
                       QMXPresetFilterManager* filterManager, QMXPresetManager* presetManager);
    ~QMXInstrumentPart() override;

    void setPreset (KorvanePreset* preset);
    void setInstrument (int instrument, int kind, int drumType);
    /** False when the file is not a sound file or the user cancelled. */
    bool loadSampleIntoLayer (const juce::File& file, bool ask);
    /** A file picked for the current layer. */
    void fileChosen (const juce::File& file);
    /** The name a drum type's item shows; types 14, 16 and others map as the box does. */
    static int drumTypeItem (int drumType) noexcept;

    int getCurrentLayer() const noexcept { return mCurrentLayer; }
    QMXLayerPart& getLayer (int l) const noexcept { return *mLayers[(size_t) l]; }
    juce::ComboBox& getChangeTypeBox() noexcept { return mChangeType; }
    juce::ComboBox& getGenTypeBox() noexcept { return mGenType; }
    juce::Label& getNameLabel() noexcept { return mName; }
    QMXAnalogPart& getAnalogPart() const noexcept { return *mAnalog; }
    QMXPhysicalPart& getPhysicalPart() const noexcept { return *mPhysical; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    QMXPreset* currentPreset() const;
    juce::File samplePath (int layer) const;
    void sendLoad (const juce::File& file, int layer);
    void showLayer (int layer);

    KWGuiInterface* mGui;
    KorvanePreset* mKitPreset;
    QMXPresetFilterManager* mFilterManager;
    QMXPresetManager* mPresetManager;
    juce::uint8 mInstrument = 0, mCurrentLayer = 0;
    int mDrumType = 0, mKind = 0;
    juce::ComboBox mGenType { "Gen Type" }, mChangeType { "Change Type" }, mLayerMode { "Layer Mode" };
    juce::Label mName { "name", {} };
    std::array<std::unique_ptr<QMXSwitchButton>, kLayers> mTabs;
    std::array<std::unique_ptr<QMXLayerPart>, kLayers> mLayers;
    std::unique_ptr<QMXPhysicalPart> mPhysical;
    std::unique_ptr<QMXAnalogPart> mAnalog;
    juce::ToggleButton mAllLayers;
};

} // namespace KORVANE_TAVIK_LOWBREL
