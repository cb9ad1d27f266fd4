#pragma once

#include "gui/browser/AudioSamplePreviewComponent.h"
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
class QMXPresetListing;

/** What a layer's name label asks of its owner (the instrument part, which
    keeps the last sample folder). */
class QMXClickableLabelListener
{
public:
    virtual ~QMXClickableLabelListener() = default;
    virtual void fileChosen (const juce::File& file) = 0;
    virtual void setLastFolder (const juce::String& folder) = 0;
    virtual juce::String getLastFolder() = 0;
};

/** A layer's name: clicked, it opens the sample chooser (through the dialog
    seam) with the sample preview beside the list, and hands the confirmed
    file to its listener. Grey, white under the mouse. Message thread. */
class QMXClickableLabel : public juce::Label
{
public:
    static constexpr const char* kChooserTitle = "Please select a file";
    static constexpr const char* kPatterns = "*.wav;*.aiff;*.aif";

    explicit QMXClickableLabel (KWGuiInterface* gui);
    ~QMXClickableLabel() override;

    void setListener (QMXClickableLabelListener* listener) noexcept { mListener = listener; }
    QMXClickableLabelListener* getListener() const noexcept { return mListener; }
    AudioSamplePreviewComponent& getPreview() const noexcept { return *mPreview; }
    static juce::Colour restingColour();

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    /** The chooser itself; the mouse-up's work. */
    void chooseSample();

private:
    std::unique_ptr<AudioSamplePreviewComponent> mPreview;
    QMXClickableLabelListener* mListener = nullptr;
};

/** One sample layer l of instrument i: the sample's name, its waveform with
    the four markers (1106, 1202, 1298, 1394 + 6i + l), reverse (1010 + ..),
    gain (1506 + ..) and unload. Loads and unloads go to the editor as GUI
    message 4. Message thread. */
class QMXLayerPart : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener,
                     public QMXWaveformComponentListener
{
public:
    QMXLayerPart (KWGuiInterface* gui, QMXPresetListing* listing, QMXInstrumentPart* owner);
    ~QMXLayerPart() override;

    /** With chosenByUser the file is one the user just picked: it is named
        whatever the kit's stored location of the layer still says. */
    void setLayer (const juce::File& file, int instrument, int layer, bool chosenByUser = false);
    void setReversed (bool reversed);
    void unloadSample();
    void setEditAllLayers (bool all) noexcept { mEditAll = all; }
    bool holdsSample() const { return mFile.existsAsFile(); }
    const juce::File& getFile() const noexcept { return mFile; }

    QMXClickableLabel& getNameLabel() noexcept { return mName; }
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
    QMXPresetListing* mListing;
    QMXInstrumentPart* mOwner;
    juce::uint8 mInstrument = 0, mLayer = 0;
    juce::File mFile;
    bool mEditAll = false;
    QMXClickableLabel mName;
    std::unique_ptr<QMXSwitchButton> mReverse, mUnload;
    QMXWaveformComponent mWaveform;
    std::unique_ptr<QMXMixerKnob> mGain;
};

/** What makes the shown instrument sound: its drum type ("Change Type"),
    name, kind ("Gen Type", sound-designer mode only), macros, the
    physical-model grid and six sample layers. A sample instrument shows
    its layer section (tabs, the current layer, "Layer Mode", all-layers);
    its layers are loaded on every selection and take the files dropped on
    the instrument. Message thread. */
class QMXInstrumentPart : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener,
                          public juce::Label::Listener, public QMXClickableLabelListener
{
public:
    static constexpr int kLayers = 6;
    static constexpr const char* kUnsupportedTitle = "File not supported";
    static constexpr const char* kUnsupportedText = "The file you selected is not supported by the application";
    static constexpr const char* kAllInUse = "All Layers are in use. Do you want to replace current one?";

    QMXInstrumentPart (KWGuiInterface* gui, KorvanePreset* kitPreset, QMXPresetChunkManager* chunkManager,
                       QMXPresetListing* listing);
    ~QMXInstrumentPart() override;

    void setPreset (KorvanePreset* preset);
    void setInstrument (int instrument, int kind, int drumType);
    /** False when the file is not a sound file or the user cancelled. */
    bool loadSampleIntoLayer (const juce::File& file, bool ask);
    /** A file picked for the current layer. */
    void fileChosen (const juce::File& file) override;
    void setLastFolder (const juce::String& folder) override { mLastFolder = folder; }
    juce::String getLastFolder() override { return mLastFolder; }
    /** The name a drum type's item shows; types 14, 16 and others map as the box does. */
    static int drumTypeItem (int drumType) noexcept;

    int getCurrentLayer() const noexcept { return mCurrentLayer; }
    QMXLayerPart& getLayer (int l) const noexcept { return *mLayers[(size_t) l]; }
    juce::Button& getLayerTab (int l) const noexcept { return *mTabs[(size_t) l]; }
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
    juce::String storedSamplePath (int layer) const;
    juce::File samplePath (int layer) const;
    void reportMissing (const juce::StringArray& paths);
    void sendLoad (const juce::File& file, int layer);
    void showLayer (int layer);

    KWGuiInterface* mGui;
    KorvanePreset* mKitPreset;
    QMXPresetListing* mListing;
    juce::uint8 mInstrument = 0, mCurrentLayer = 0;
    int mDrumType = 0, mKind = 0;
    juce::String mLastFolder;
    /** Missing samples told of since the kit was set: each once a load. */
    juce::StringArray mReportedMissing;
    juce::ComboBox mGenType { "Gen Type" }, mChangeType { "Change Type" }, mLayerMode { "Layer Mode" };
    juce::Label mName { "name", {} };
    std::array<std::unique_ptr<QMXSwitchButton>, kLayers> mTabs;
    std::array<std::unique_ptr<QMXLayerPart>, kLayers> mLayers;
    std::unique_ptr<QMXPhysicalPart> mPhysical;
    std::unique_ptr<QMXAnalogPart> mAnalog;
    juce::ToggleButton mAllLayers;
};

} // namespace KORVANE_TAVIK_LOWBREL
