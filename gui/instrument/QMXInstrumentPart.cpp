/*
 * Lets the user set an instrument's kind, type and name and, for a sample instrument, what each
 * layer plays. A file reaches a layer from the clickable label through fileChosen, or through
 * loadSampleIntoLayer; both post a load message and show the file at once, without waiting for the
 * stored path. Edits on a layer are written as parameters whose ids layerId computes, for one
 * layer or, with the all-layers switch on, for every layer. setInstrument has to run before the
 * layers are of use, since it gives them their files and their labels a listener.
 */
#include "gui/instrument/QMXInstrumentPart.h"

#include "gui/browser/QMXSampleFiles.h"
#include "gui/instrument/QMXFilterVolumeParts.h"
#include "gui/instrument/QMXGeneratorParts.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace instrument_part
{
// These ids take the instrument number as an offset, except kDesignerMode, which is a single
// parameter. The sample ids on the next line go through layerId instead.
constexpr int kDrumType = 2503, kKind = 2519, kLayerModeBase = 2391, kDesignerMode = 3250;
constexpr int kReverse = 1010, kStart = 1106, kEnd = 1202, kLoopStart = 1298, kLoopEnd = 1394, kGain = 1506;
constexpr int kSampleInstrument = 3, kPhysicalKind = 2, kAnalogKind = 1;
constexpr int kLoadMessage = 4, kDropMessage = 19, kLayerModeMessage = 44, kFitMessage = 45;

int layerId (int base, int instrument, int layer) noexcept
{
    // Six layers lie side by side for each instrument: reverse for instrument 2, layer 3 is 1010 +
    // 12 + 3 = 1025. Sixteen instruments take 96 ids, so the reverse block ends at 1105, just
    // before kStart. Out-of-range arguments would land in a neighbour's ids, which is why setLayer
    // limits both.
    return base + 6 * instrument + layer;
}

KWSwitchButton::ImageData threePictures (EmbeddedPicture off, EmbeddedPicture over, EmbeddedPicture on)
{
    auto data = [] (EmbeddedPicture p) {
        const auto entry = getEmbeddedPicture (p);
        return KWImageData { entry.data, entry.size };
    };
    // The "on" picture also serves the third slot, and the seventh goes back to "off"; the fourth
    // and eighth stay empty.
    return { data (off), data (over), data (on), {}, data (on), data (on), data (off), {} };
}

bool isSoundFile (const juce::File& file)
{
    // Only asks the two JUCE formats whether they take such a file. No audio is read, so a damaged
    // file can still pass here and fail later in openReader.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    return wav.canHandleFile (file) || aiff.canHandleFile (file);
}

void postMessage (KWGuiInterface* gui, int id, KWGuiMessage* message)
{
    // The caller gives the message away in both cases: to the interface if there is one, otherwise
    // it is deleted here so that it does not leak. It must not be touched after this call.
    if (gui != nullptr)
        gui->sendGuiMessage (id, message, false);
    else
        delete message;
}
} // namespace instrument_part
using namespace instrument_part;

//==============================================================================
QMXClickableLabel::QMXClickableLabel (KWGuiInterface* gui)
    : juce::Label ({}, {}), mPreview (std::make_unique<AudioSamplePreviewComponent> (gui))
{
    setColour (textColourId, restingColour());
}

QMXClickableLabel::~QMXClickableLabel()
{
    // Playback is ended while the preview component still exists; the member is destroyed after
    // this body.
    mPreview->stopPreview();
}

// The divisions are cut to whole numbers, giving 116, 118, 117.
juce::Colour QMXClickableLabel::restingColour()
{
    // The look's grey, darker by half again.
    return juce::Colour ((juce::uint8) (175 / 1.5), (juce::uint8) (178 / 1.5), (juce::uint8) (176 / 1.5));
}

void QMXClickableLabel::mouseEnter (const juce::MouseEvent&)
{
    setColour (textColourId, juce::Colours::white);
}

void QMXClickableLabel::mouseExit (const juce::MouseEvent&)
{
    setColour (textColourId, restingColour());
}

void QMXClickableLabel::mouseUp (const juce::MouseEvent&)
{
    // The listener is set by QMXLayerPart::setLayer, so a click before a layer has been assigned
    // does nothing.
    if (mListener != nullptr)
        chooseSample();
}

void QMXClickableLabel::chooseSample()
{
    if (mListener == nullptr)
        return;
    juce::File chosen;
    const juce::File start (mListener->getLastFolder());
    mPreview->setVisible (false);
    // The chooser holds up this method while other events may run, and one of them can delete the
    // label. No member may be used after the dialog returns until this pointer has been tested.
    const juce::Component::SafePointer<QMXClickableLabel> alive (this);
    const bool confirmed = QMXDialogs::get().chooseSampleFile (kChooserTitle, start, kPatterns, "Audio files",
                                                               mPreview.get(), chosen);
    if (alive == nullptr)
        return;
    // Stopped on cancel as well, since a file may still be playing from the chooser.
    mPreview->stopPreview();
    // The listener is tested again because it may have been changed while the dialog was open.
    if (! confirmed || mListener == nullptr)
        return;
    // The folder is remembered before the file is judged, so the next chooser opens there even if
    // fileChosen refuses the file.
    mListener->setLastFolder (chosen.getParentDirectory().getFullPathName());
    mListener->fileChosen (chosen);
}

//==============================================================================
QMXLayerPart::QMXLayerPart (KWGuiInterface* gui, QMXPresetListing* listing, QMXInstrumentPart* owner)
    : mGui (gui), mListing (listing), mOwner (owner), mName (gui)
{
    using P = EmbeddedPicture;
    addAndMakeVisible (mName);
    mReverse = std::make_unique<QMXSwitchButton> (gui, -1, threePictures (P::plusMinusNormal, P::plusMinusOver,
                                                                          P::plusMinusOn));
    // JUCE flips the state before it reports the click, so buttonClicked reads the new state.
    mReverse->setClickingTogglesState (true);
    mReverse->addListener (this);
    addAndMakeVisible (*mReverse);
    mUnload = std::make_unique<QMXSwitchButton> (gui, -1, threePictures (P::enableMotionNormal, P::enableMotionOver,
                                                                         P::enableMotionOn));
    mUnload->addShortcut (juce::KeyPress (27));
    mUnload->addListener (this);
    addAndMakeVisible (*mUnload);
    mWaveform.addListener (this);
    addAndMakeVisible (mWaveform);
    // Starts on the bare base id; setLayer points the knob at the right instrument and layer. The
    // raw pointer returned is owned by mGain from here.
    mGain.reset (makeInstrumentKnob (gui, kGain, -1, false));
    mGain->addListener (this);
    addAndMakeVisible (*mGain);
}

QMXLayerPart::~QMXLayerPart() = default;

QMXPreset* QMXLayerPart::currentPreset() const
{
    // The listing is only a condition here and is not asked for anything. The result is also null
    // when the current project is not a QMXPreset, so callers test it.
    if (mListing == nullptr || mGui == nullptr)
        return nullptr;
    return dynamic_cast<QMXPreset*> (mGui->getCurrentProject());
}

void QMXLayerPart::write (int id, float value)
{
    if (mGui != nullptr)
        mGui->setParameter (2, id, value, true, false, false);
}

float QMXLayerPart::read (int id) const
{
    // With no interface each parameter reads as 0, which for reverse means forwards.
    return mGui != nullptr ? mGui->getParameter (id) : 0.0f;
}

void QMXLayerPart::setLayer (const juce::File& file, int instrument, int layer, bool chosenByUser)
{
    // Limited first, because each parameter id below is computed from these two numbers.
    mInstrument = (juce::uint8) juce::jlimit (0, 15, instrument);
    mLayer = (juce::uint8) juce::jlimit (0, 5, layer);
    mFile = file;
    auto* preset = currentPreset();
    // The hub stores a chosen file's location when it takes the load, later.
    const auto where = preset != nullptr && ! chosenByUser
                           ? preset->getInstrumentAttribute (mInstrument, QMXPreset::packedKey (mLayer))
                           : juce::String();
    const bool packed = where == QMXPreset::kPackedValue;
    // A factory kit's own samples lie in the library; a file the user chose
    // (the new project is a factory kit too) is named as it is.
    const bool factory = preset != nullptr && preset->getAttribute (KorvanePreset::kFactUser) == "Factory"
                         && where == QMXPreset::kInLibrary;
    // A file that is gone, or an empty one, turns the label into an invitation to click. For
    // packed samples and a factory kit's library samples the real file name is kept out of the
    // label.
    if (file.existsAsFile())
        mName.setText (packed || factory ? "Factory Sample" : file.getFileName(), juce::dontSendNotification);
    else
        mName.setText ("Click to add a sample", juce::dontSendNotification);
    mName.setTooltip (packed ? "PACKED" : file.getFullPathName());
    mUnload->setEnabled (file.existsAsFile());
    auto reader = file.existsAsFile() ? QMXSampleFiles::openReader (file) : nullptr;
    // Noted before release(), which empties the pointer; a test afterwards would call every file
    // unopened.
    const bool opened = reader != nullptr;
    // Called for a failed or missing file too: the null source replaces the previous layer's
    // waveform.
    mWaveform.setSource (reader.release());
    if (opened)
    {
        mWaveform.setMarkers (read (layerId (kStart, mInstrument, mLayer)), read (layerId (kEnd, mInstrument, mLayer)),
                              read (layerId (kLoopStart, mInstrument, mLayer)),
                              read (layerId (kLoopEnd, mInstrument, mLayer)));
        repaint();
    }
    mGain->setParameterId (layerId (kGain, mInstrument, mLayer));
    resized();
    // From here on a click on the label opens the chooser and reports to the owning instrument
    // part.
    mName.setListener (mOwner);
    // If the state differs from the button's, JUCE reports a click and buttonClicked passes the
    // direction to the waveform. An equal state sends nothing.
    mReverse->setToggleState (read (layerId (kReverse, mInstrument, mLayer)) != 0.0f, juce::sendNotificationSync);
}

void QMXLayerPart::setReversed (bool reversed)
{
    // Changes the picture only; the reverse parameter is written by the caller. The markers are
    // then set again from their parameters, which hold the valid positions.
    mWaveform.setReversed (reversed);
    mWaveform.repaint();
    mWaveform.setMarkers (read (layerId (kStart, mInstrument, mLayer)), read (layerId (kEnd, mInstrument, mLayer)),
                          read (layerId (kLoopStart, mInstrument, mLayer)), read (layerId (kLoopEnd, mInstrument, mLayer)));
}

void QMXLayerPart::unloadSample()
{
    mName.setText ("No sample", juce::dontSendNotification);
    mUnload->setEnabled (false);
    mWaveform.setSource (nullptr);
    mFile = juce::File();
    // The same message as sendLoad posts, but with an empty file. The label and waveform have been
    // cleared already and do not wait for an answer.
    auto* message = new KWGuiMessageWithFile (4, 0, juce::File());
    message->mInts[0] = mInstrument;
    message->mInts[1] = mLayer;
    message->mInts[2] = 0;
    message->mInts[3] = 1;
    postMessage (mGui, kLoadMessage, message);
    repaint();
}

void QMXLayerPart::buttonClicked (juce::Button* button)
{
    if (button == mUnload.get())
    {
        unloadSample();
        return;
    }
    if (button != mReverse.get())
        return;
    const float x = mReverse->getToggleState() ? 1.0f : 0.0f;
    if (! mEditAll || mOwner == nullptr)
    {
        write (layerId (kReverse, mInstrument, mLayer), x);
        setReversed (x != 0.0f);
        return;
    }
    // All parameters are written before any layer is redrawn. The other layers' reverse buttons
    // are not moved here; each one catches up when its tab is clicked and setLayer reads the
    // parameter.
    for (int k = 0; k < QMXInstrumentPart::kLayers; ++k)
        write (layerId (kReverse, mInstrument, k), x);
    for (int k = 0; k < QMXInstrumentPart::kLayers; ++k)
        mOwner->getLayer (k).setReversed (x != 0.0f);
}

void QMXLayerPart::sliderValueChanged (juce::Slider* slider)
{
    // For a single layer the knob is left to its own parameter id, set in setLayer. Only the
    // all-layers switch needs writes from here, and they include this layer.
    if (slider != mGain.get() || ! mEditAll)
        return;
    for (int k = 0; k < QMXInstrumentPart::kLayers; ++k)
        write (layerId (kGain, mInstrument, k), (float) mGain->getValue());
    repaint();
}

void QMXLayerPart::markersChanged (float start, float end, float loopStart, float loopEnd)
{
    // A value of -1 means "leave this marker alone". On instrument 1, layer 2, the call (0.2, -1,
    // -1, -1) writes just the start, id 1106 + 6 + 2 = 1114. Both arrays must keep the same order,
    // as one index runs through them.
    const float values[4] = { start, end, loopStart, loopEnd };
    const int bases[4] = { kStart, kEnd, kLoopStart, kLoopEnd };
    for (int k = 0; k < QMXInstrumentPart::kLayers; ++k)
    {
        if (! mEditAll && k != mLayer)
            continue;
        for (int v = 0; v < 4; ++v)
            if (values[v] != -1.0f)
                write (layerId (bases[v], mInstrument, k), values[v]);
    }
}

void QMXLayerPart::sampleFileDropped (const juce::File& file)
{
    // The file is not loaded here. The message goes to QMXInstrumentEditView, which checks the
    // file, asks about the kind if needed and then calls loadSampleIntoLayer; the 1 below is its
    // ask flag.
    auto* message = new KWGuiMessageWithFile (2, 0, file);
    message->mInts[0] = mInstrument;
    message->mInts[1] = 1;
    postMessage (mGui, kDropMessage, message);
}

void QMXLayerPart::markerDragEnded()
{
    // Posted at the end of a drag and not from markersChanged, which may run many times during it.
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = mInstrument;
    message->mInts[1] = mLayer;
    postMessage (mGui, kFitMessage, message);
}

void QMXLayerPart::resized()
{
    const int w = getWidth();
    // Starts at 190 and ends 28 short of the right edge: at w = 400 it is 182 wide. The lower
    // limit keeps a narrow part from giving a negative width.
    mName.setBounds (190, 3, juce::jmax (0, w - 218), 20);
    mReverse->setTopLeftPosition (300, 36);
    mGain->setTopLeftPosition (w - 53, 102);
    mWaveform.setBounds (0, 25, 290, 115);
    mUnload->setTopLeftPosition (336, 4);
}

//==============================================================================
QMXInstrumentPart::QMXInstrumentPart (KWGuiInterface* gui, KorvanePreset* kitPreset,
                                      QMXPresetChunkManager* chunkManager, QMXPresetListing* listing)
    : mGui (gui), mKitPreset (kitPreset), mListing (listing),
      mLastFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName())
{
    // The item ids equal the kind numbers above, so comboBoxChanged can write the selected id
    // straight into the kind parameter.
    mGenType.addItem ("Analog", 1);
    mGenType.addItem ("Physical Model", 2);
    mGenType.addItem ("Sample", 3);
    mGenType.addListener (this);
    addChildComponent (mGenType);
    // Designer mode is read once here for this box, whereas the physical panel asks again at each
    // setInstrument.
    mGenType.setVisible (gui != nullptr && gui->getParameter (kDesignerMode) != 0.0f);
    // The item id is the drum type itself, so a type without a name leaves a gap and the later ids
    // do not shift.
    for (int d = 1; d <= 17; ++d)
        if (const auto name = QMXPresetNaming::getDrumTypeName (d); name.isNotEmpty())
            mChangeType.addItem (name, d);
    mChangeType.addListener (this);
    addAndMakeVisible (mChangeType);
    mName.setFont (juce::Font (14.0f));
    mName.setJustificationType (juce::Justification::centredLeft);
    // Edited by double click, not by a single one; losing the focus keeps the text typed so far.
    mName.setEditable (false, true, false);
    mName.addListener (this);
    addAndMakeVisible (mName);
    using P = EmbeddedPicture;
    for (int l = 0; l < kLayers; ++l)
    {
        auto& tab = mTabs[(size_t) l];
        // Each tab its own number, narrow enough to end before the layer's name.
        const auto picture = [l] (int k) { return static_cast<P> (static_cast<int> (P::layerTabFirst) + 3 * l + k); };
        // Three consecutive pictures belong to each tab: tab 2 uses the first one plus 6, 7 and 8.
        tab = std::make_unique<QMXSwitchButton> (gui, -1, threePictures (picture (0), picture (1), picture (2)));
        tab->setClickingTogglesState (true);
        // Turning one tab on makes JUCE turn the others in the group off, and those report a click
        // too. buttonClicked therefore also looks at the toggle state.
        tab->setRadioGroupId (1);
        tab->addListener (this);
        addChildComponent (*tab);
        // The layer gets a plain pointer back to this part, which owns it and so outlives it.
        mLayers[(size_t) l] = std::make_unique<QMXLayerPart> (gui, listing, this);
        addChildComponent (*mLayers[(size_t) l]);
    }
    // Done silently: a click would call setLayer before an instrument has been set.
    mTabs[0]->setToggleState (true, juce::dontSendNotification);
    mPhysical = std::make_unique<QMXPhysicalPart> (gui, listing);
    addChildComponent (*mPhysical);
    mAnalog = std::make_unique<QMXAnalogPart> (gui, 0, kitPreset, chunkManager, listing);
    addChildComponent (*mAnalog);
    // Ids count from 1 while the mode parameter counts from 0, so "Velocity" is item 1 and mode 0,
    // "Threshold" item 5 and mode 4.
    for (const char* mode : { "Velocity", "Stack", "Random", "Circular", "Threshold" })
        mLayerMode.addItem (mode, mLayerMode.getNumItems() + 1);
    mLayerMode.addListener (this);
    addChildComponent (mLayerMode);
    mAllLayers.setClickingTogglesState (true);
    mAllLayers.addListener (this);
    addChildComponent (mAllLayers);
}

QMXInstrumentPart::~QMXInstrumentPart() = default;

QMXPreset* QMXInstrumentPart::currentPreset() const
{
    if (mListing == nullptr || mGui == nullptr)
        return nullptr;
    return dynamic_cast<QMXPreset*> (mGui->getCurrentProject());
}

juce::String QMXInstrumentPart::storedSamplePath (int layer) const
{
    // The path comes back as stored, so it may be empty, relative or name a file that no longer
    // exists; samplePath and setInstrument sort these cases out.
    auto* preset = currentPreset();
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    return preset != nullptr && services != nullptr ? services->getSamplePath (*preset, mInstrument, layer)
                                                    : juce::String();
}

juce::File QMXInstrumentPart::samplePath (int layer) const
{
    const auto path = storedSamplePath (layer);
    // juce::File expects an absolute path, so a relative one gives the same empty file as no path.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void QMXInstrumentPart::setPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    // Another kit may report its missing files afresh, even where instrument, layer and path are
    // the same. The layers keep their old contents until the next setInstrument.
    mReportedMissing.clear();
    mPhysical->setPreset (preset);
    mAnalog->setPreset (preset);
}

int QMXInstrumentPart::drumTypeItem (int d) noexcept
{
    // Type 14 is shown as item 13 and type 16 as item 15. A number outside 1 to 17, such as 0,
    // falls to 17, so the box gets a valid id.
    if (d == 14 || d == 16)
        return d - 1;
    return d >= 1 && d <= 17 ? d : 17;
}

void QMXInstrumentPart::setInstrument (int instrument, int kind, int drumType)
{
    mInstrument = (juce::uint8) juce::jlimit (0, 15, instrument);
    mKind = kind;
    mDrumType = drumType;
    // A kind outside the list shows as item 1 in the box, while mKind keeps the number given. Both
    // boxes are set silently, otherwise comboBoxChanged would write the values back and call this
    // method again.
    mGenType.setSelectedId (kind >= 1 && kind <= mGenType.getNumItems() ? kind : 1, juce::dontSendNotification);
    mChangeType.setSelectedId (drumTypeItem (drumType), juce::dontSendNotification);
    if (auto* preset = currentPreset())
    {
        // Without a stored name the preset's name and the type's text are joined. The type box
        // must be set before this, because its text is read here.
        const auto name = preset->getInstrumentAttribute (mInstrument, "Drum_name");
        mName.setText (name.isNotEmpty() ? name : preset->getName() + " " + mChangeType.getText(),
                       juce::dontSendNotification);
    }
    // Everything is hidden first and the branches below show what the kind needs, so nothing
    // remains from the instrument shown before.
    mLayerMode.setVisible (false);
    mAllLayers.setVisible (false);
    for (int l = 0; l < kLayers; ++l)
    {
        mTabs[(size_t) l]->setVisible (false);
        mLayers[(size_t) l]->setVisible (false);
    }
    mPhysical->setVisible (false);
    mAnalog->setVisible (false);
    // The analog part is shown for all three kinds, not just its own; for any other kind it stays
    // hidden.
    if (kind == kSampleInstrument || kind == kPhysicalKind || kind == kAnalogKind)
    {
        mAnalog->setInstrument (mInstrument);
        mAnalog->setVisible (true);
    }
    if (kind == kSampleInstrument)
    {
        juce::StringArray missing;
        for (int l = 0; l < kLayers; ++l)
        {
            const auto path = storedSamplePath (l);
            const auto file = samplePath (l);
            // Told once a load (not at every selection); the layer then offers a new sample.
            const auto key = juce::String (mInstrument) + "/" + juce::String (l) + "/" + path;
            // An empty path is just an unused layer and is not reported. A relative path is,
            // because samplePath turned it into an empty file. With the path in the key, a new
            // path on the same layer is reported again.
            if (path.isNotEmpty() && ! file.exists() && ! mReportedMissing.contains (key))
            {
                mReportedMissing.add (key);
                missing.add (path);
            }
            mLayers[(size_t) l]->setLayer (file, mInstrument, l);
        }
        reportMissing (missing);
        const int mode = mGui != nullptr ? (int) mGui->getParameter (kLayerModeBase + mInstrument) : 0;
        mLayerMode.setSelectedId (mode + 1, juce::dontSendNotification);
        // Silent, since the loop above has already filled every layer. The layer number is kept
        // from one instrument to the next.
        mTabs[mCurrentLayer]->setToggleState (true, juce::dontSendNotification);
        // The layers show with their tabs: hidden, a sample could only be
        // dropped, never chosen, reversed or trimmed.
        for (auto& tab : mTabs)
            tab->setVisible (true);
        mLayerMode.setVisible (true);
        mAllLayers.setVisible (true);
        mLayers[mCurrentLayer]->setVisible (true);
    }
    else if (kind == kPhysicalKind)
    {
        // Brought up to date even when designer mode keeps it hidden.
        mPhysical->setInstrument (mInstrument);
        mPhysical->refreshValues();
        mPhysical->setVisible (mGui != nullptr && mGui->getParameter (kDesignerMode) != 0.0f);
    }
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void QMXInstrumentPart::reportMissing (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    // After the message that selected the instrument: a selection may come
    // inside a load's notice, where no modal loop may run.
    juce::MessageManager::callAsync ([paths] {
        // The lambda holds its own copy of the paths and not this part, which may be gone by the
        // time it runs. Each missing path gets its own box.
        for (const auto& path : paths)
            showMessageBox (0, "Error", path + "\nReason: file does not exists", {});
    });
}

void QMXInstrumentPart::sendLoad (const juce::File& file, int layer)
{
    auto* message = new KWGuiMessageWithFile (4, 0, file);
    message->mInts[0] = mInstrument;
    message->mInts[1] = layer;
    // Set when the instrument is not yet a sample instrument, judged by the kind given to the last
    // setInstrument.
    message->mInts[2] = mKind != kSampleInstrument ? 1 : 0;
    message->mInts[3] = 1;
    postMessage (mGui, kLoadMessage, message);
}

void QMXInstrumentPart::showLayer (int layer)
{
    // Hides the old layer and moves the index, in that order, as the index names the layer to
    // hide. buttonClicked shows the new layer after giving it its file.
    mLayers[mCurrentLayer]->setVisible (false);
    mCurrentLayer = (juce::uint8) layer;
}

bool QMXInstrumentPart::loadSampleIntoLayer (const juce::File& file, bool ask)
{
    // False is returned with nothing sent, for a wrong format or a refused question; the edit view
    // then restores the old kind. True means the load was posted, not that it has finished.
    if (! isSoundFile (file))
    {
        showMessageBox (0, kUnsupportedTitle, kUnsupportedText, {});
        return false;
    }
    int target = mCurrentLayer;
    if (ask)
    {
        // With ask set, the first layer without a sample is taken: if 0 and 1 are in use, it is 2.
        // When none is free the target stays -1, and the current layer is overwritten only after a
        // yes.
        target = -1;
        for (int l = 0; l < kLayers && target < 0; ++l)
            if (! mLayers[(size_t) l]->holdsSample())
                target = l;
        if (target < 0)
        {
            if (! showOkCancelBox (3, "Warning", kAllInUse, {}, {}))
                return false;
            target = mCurrentLayer;
        }
    }
    if (target != mCurrentLayer)
        showLayer (target);
    // The layer is told that the user chose the file, because the stored attribute may still
    // describe the sample being replaced.
    sendLoad (file, target);
    mLayers[(size_t) target]->setLayer (file, mInstrument, target, true);
    // A reported click would reach buttonClicked, which fills the layer from the stored path and
    // could bring the previous sample back on screen.
    mTabs[(size_t) target]->setToggleState (true, juce::dontSendNotification);
    return true;
}

void QMXInstrumentPart::fileChosen (const juce::File& file)
{
    if (! isSoundFile (file))
    {
        showMessageBox (0, kUnsupportedTitle, kUnsupportedText, {});
        return;
    }
    // A file picked by clicking the label replaces the current layer's sample without a question
    // and without looking for a free layer.
    sendLoad (file, mCurrentLayer);
    mLayers[mCurrentLayer]->setLayer (file, mInstrument, mCurrentLayer, true);
    mLayers[mCurrentLayer]->setVisible (true);
}

void QMXInstrumentPart::comboBoxChanged (juce::ComboBox* box)
{
    const int id = box->getSelectedId();
    // JUCE gives id 0 when no item is selected, and that is not a kind, type or mode to write.
    if (id <= 0 || mGui == nullptr)
        return;
    if (box == &mGenType)
    {
        // The new kind is written and then passed on directly, so the panels change without
        // waiting for a parameter notice.
        mGui->setParameter (2, kKind + mInstrument, (float) id, true, false, false);
        setInstrument (mInstrument, id, mDrumType);
    }
    else if (box == &mChangeType)
    {
        // The icon attribute is reset before the type is written, so listeners of the type, such
        // as the edit view with its icon, find it already done.
        if (auto* preset = currentPreset())
            preset->setInstrumentAttribute (mInstrument, "Drum_icon", "", true);
        mGui->setParameter (2, kDrumType + mInstrument, (float) id, true, false, false);
    }
    else if (box == &mLayerMode)
    {
        auto* message = new KWGuiMessage (2, 0);
        message->mInts[0] = mInstrument;
        message->mInts[1] = id - 1;
        mGui->sendGuiMessage (kLayerModeMessage, message, true);
    }
}

void QMXInstrumentPart::buttonClicked (juce::Button* button)
{
    if (button == &mAllLayers)
    {
        // Passed to all layers, hidden ones included, so the setting still holds after a change of
        // tab.
        for (auto& layer : mLayers)
            layer->setEditAllLayers (mAllLayers.getToggleState());
        return;
    }
    for (int l = 0; l < kLayers; ++l)
        if (button == mTabs[(size_t) l].get() && button->getToggleState())
        {
            // The old layer is hidden, the new one gets its file read afresh from the preset, and
            // only then is it shown.
            showLayer (l);
            mLayers[(size_t) l]->setLayer (samplePath (l), mInstrument, l);
            mLayers[(size_t) l]->setVisible (true);
        }
}

void QMXInstrumentPart::labelTextChanged (juce::Label* label)
{
    // Without a preset the typed name is not stored. If the name is emptied, the next
    // setInstrument shows the joined preset and type name again.
    if (label == &mName)
        if (auto* preset = currentPreset())
            preset->setInstrumentAttribute (mInstrument, "Drum_name", mName.getText(), true);
}

void QMXInstrumentPart::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (255, 153, 0).withAlpha (0.6f));
    // Nine single dots, at y 0, 2 and so on to 16, form a dotted line at the left edge of the name
    // label, which also starts at x 155.
    for (int y = 0; y <= 16; y += 2)
        g.fillRect (155, y, 1, 1);
}

void QMXInstrumentPart::resized()
{
    const int w = getWidth(), h = getHeight();
    mChangeType.setBounds (70, 4, 80, 15);
    mName.setBounds (155, 0, 140, 18);
    mGenType.setBounds (230, 297, 70, 15);
    mPhysical->setBounds (10, 162, w, 135);
    mAnalog->setBounds (0, 312, w, juce::jmax (0, h - 167));
    for (int l = 0; l < kLayers; ++l)
    {
        mLayers[(size_t) l]->setBounds (3, 152, juce::jmax (0, w - 3), 145);
        // Tab 0 stands at x 71 and tab 5 at 176. The layer's own label begins at 3 + 190 = 193 on
        // nearly the same height, so a tab wider than 17 would run into it.
        mTabs[(size_t) l]->setTopLeftPosition (71 + 21 * l, 156);
    }
    mLayerMode.setBounds (299, 226, 59, 15);
    mAllLayers.setBounds (w - 26, 188, 60, 37);
}

} // namespace KORVANE_TAVIK_LOWBREL
