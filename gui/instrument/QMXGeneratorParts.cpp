/*
 * Runs the two generator panels of the instrument edit view. The analog panel shows one macro
 * knob, name label and assign button per macro; it follows the macros' lanes as a parameter
 * listener and keeps edited names as attributes of the current project. The physical panel lets
 * the user pick a root folder and two lists of values whose lengths are engine parameters and
 * whose entries are project attributes. Larger changes leave both panels as messages through post.
 * Either panel finds the project through presetOf and has to cope with getting none.
 */
#include "gui/instrument/QMXGeneratorParts.h"

#include "gui/instrument/QMXFilterVolumeParts.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "data/undo/QMXMacroSwapAction.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace generator_parts
{
constexpr int kSoundDesigner = 3250;
constexpr int kFirstCount = 1602, kSecondCount = 1618;
constexpr float kNoLaneValue = -2.0f;

// Counts from 0, unlike the visible names: macro 0 is stored under "AssignParameter_0" and shown
// as "Parameter 1" until it has a name.
juce::String macroKey (int m)
{
    return "AssignParameter_" + juce::String (m);
}

/** The current project, for a part built over the project view. */
QMXPreset* presetOf (KWGuiInterface* gui, QMXPresetListing* projects)
{
    // The listing is only tested for null, as a sign that the part may touch the project. The
    // result is also null without a gui or when the project is of another type, so callers check
    // it.
    return projects != nullptr && gui != nullptr ? dynamic_cast<QMXPreset*> (gui->getCurrentProject()) : nullptr;
}

bool soundDesignerMode (KWGuiInterface* gui)
{
    return gui != nullptr && gui->getParameter (kSoundDesigner) != 0.0f;
}

// Callers hand the message over and must not touch it afterwards; without a gui it is deleted here
// because nobody else would take it.
void post (KWGuiInterface* gui, int id, KWGuiMessage* message)
{
    if (gui != nullptr)
        gui->sendGuiMessage (id, message, false);
    else
        delete message;
}
} // namespace generator_parts
using namespace generator_parts;

//==============================================================================
QMXAssignedParameterKnob::QMXAssignedParameterKnob (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager,
                                                    QMXPresetListing* listing, int instrument, int macro)
    : QMXMixerKnob (gui, (int16_t) macroParameterId (macro, instrument),
                    getEmbeddedPicture (EmbeddedPicture::mixerKnobBlueStrip).data,
                    getEmbeddedPicture (EmbeddedPicture::mixerKnobBlueStrip).size,
                    (int16_t) macroLaneId (macro, instrument), true),
      mInstrument ((juce::uint8) instrument), mMacro ((juce::uint8) macro), mChunkManager (chunkManager),
      mListing (listing)
{
    setRange (0.0, 1.0, 0.001);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
}

void QMXAssignedParameterKnob::setInstrument (int instrument)
{
    mInstrument = (juce::uint8) juce::jlimit (0, 15, instrument);
    setParameterId (macroParameterId (mMacro, mInstrument));
    setMotionParameterId (macroLaneId (mMacro, mInstrument));
}

void QMXAssignedParameterKnob::mouseDown (const juce::MouseEvent& event)
{
    // Only an Alt+right-click in sound designer mode opens the swap menu; every other press stays
    // an ordinary knob press.
    if (! soundDesignerMode (mGui) || ! event.mods.isPopupMenu() || ! event.mods.isAltDown())
    {
        QMXMixerKnob::mouseDown (event);
        return;
    }
    showSwapMenu();
}

// Returns true only when a swap was carried out; a dismissed menu or the knob's own macro changes
// nothing.
bool QMXAssignedParameterKnob::showSwapMenu()
{
    if (mGui == nullptr)
        return false;
    const int i = mInstrument, e = mMacro;
    juce::PopupMenu others;
    // Menu ids are k + 1 because JUCE returns 0 for a dismissed menu; the 1 is taken off again
    // below, so id 3 means macro 2. The knob's own macro is listed but disabled.
    for (int k = 0; k < QMXAnalogPart::kMacros; ++k)
        others.addItem (k + 1, mGui->getParameterName (macroParameterId (k, i)), k != e);
    juce::PopupMenu menu;
    menu.addSubMenu ("Swap", others, true);
    const int c = QMXDialogs::get().runMenuAt (menu, this) - 1;
    if (c < 0 || c >= QMXAnalogPart::kMacros || c == e)
        return false;
    // Targets, names, values and lanes in one step of the history.
    mGui->performUndoableAction (new QMXMacroSwapAction (mGui->getUndoHub(), i, e, c));
    // Selecting the same instrument again makes the panel reread the names, which the swap has
    // exchanged.
    if (auto* part = findParentComponentOfClass<QMXAnalogPart>())
        part->setInstrument (i);
    return true;
}

//==============================================================================
QMXAnalogPart::QMXAnalogPart (KWGuiInterface* gui, int instrument, KorvanePreset* kitPreset,
                              QMXPresetChunkManager* chunkManager, QMXPresetListing* listing)
    : mGui (gui), mInstrument ((juce::uint8) juce::jlimit (0, 15, instrument)), mKitPreset (kitPreset),
      mListing (listing)
{
    // Read once: the label class and the visibility of the assign buttons stay as built, even if
    // the mode changes later.
    const bool designer = soundDesignerMode (gui);
    for (int m = 0; m < kMacros; ++m)
    {
        auto& knob = mKnobs[(size_t) m];
        knob = std::make_unique<QMXAssignedParameterKnob> (gui, chunkManager, listing, mInstrument, m);
        addAndMakeVisible (*knob);

        // This is the component's name, not its text: the label stays blank until setInstrument
        // fills it.
        const auto name = "Parameter " + juce::String (m + 1);
        auto& label = mLabels[(size_t) m];
        if (designer)
            label = std::make_unique<QMXLabel> (name, juce::String());
        else
            label = std::make_unique<juce::Label> (name, juce::String());
        label->setFont (juce::Font (12.0f));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        label->addListener (this);
        addAndMakeVisible (*label);

        auto& assign = mAssign[(size_t) m];
        assign = std::make_unique<QMXLcdTextButton> ("Assign " + juce::String (m + 1), false);
        assign->addListener (this);
        addChildComponent (*assign);
        assign->setVisible (designer);
    }
    // Comes after the loop because parameterChanged uses the knobs without a null check.
    listenToLanes (true);
}

QMXAnalogPart::~QMXAnalogPart()
{
    // The gui would otherwise keep calling a destroyed panel, so the gui has to outlive it.
    listenToLanes (false);
}

// The lane ids come from mInstrument, so removal works only while it still holds the instrument
// that was registered.
void QMXAnalogPart::listenToLanes (bool add)
{
    if (mGui == nullptr)
        return;
    for (int m = 0; m < kMacros; ++m)
    {
        if (add)
            mGui->addParameterListener (macroLaneId (m, mInstrument), this);
        else
            mGui->removeParameterListener (macroLaneId (m, mInstrument), this);
    }
}

QMXPreset* QMXAnalogPart::currentPreset() const
{
    return presetOf (mGui, mListing);
}

// An empty result means either no project or no name stored yet; callers treat both alike.
juce::String QMXAnalogPart::storedName (int m) const
{
    auto* preset = currentPreset();
    return preset != nullptr ? preset->getInstrumentAttribute (mInstrument, macroKey (m)) : juce::String();
}

void QMXAnalogPart::setInstrument (int instrument)
{
    // Must come before mInstrument changes: afterwards the old instrument's lane ids could no
    // longer be worked out and the panel would stay registered for them.
    listenToLanes (false);
    mInstrument = (juce::uint8) juce::jlimit (0, 15, instrument);
    listenToLanes (true);
    for (int m = 0; m < kMacros; ++m)
    {
        mKnobs[(size_t) m]->setInstrument (mInstrument);
        auto name = storedName (m);
        if (name.isEmpty())
            name = "Parameter " + juce::String (m + 1);
        // Only the display is shortened. Without notification labelTextChanged does not run, so
        // the short form or the default name is not stored as if the user had typed it.
        mLabels[(size_t) m]->setText (QMXPresetNaming::abbreviateParameterName (name), juce::dontSendNotification);
    }
}

void QMXAnalogPart::parameterChanged (int parameterId, float value)
{
    // This value carries no position for the knob, which keeps the one it shows.
    if (value == kNoLaneValue)
        return;
    for (int m = 0; m < kMacros; ++m)
        if (parameterId == macroLaneId (m, mInstrument))
            mKnobs[(size_t) m]->setValue (value, juce::dontSendNotification);
}

void QMXAnalogPart::buttonClicked (juce::Button* button)
{
    for (int m = 0; m < kMacros; ++m)
        if (button == mAssign[(size_t) m].get())
        {
            auto* message = new KWGuiMessage (2, 0);
            message->mInts[0] = mInstrument;
            message->mInts[1] = m;
            post (mGui, kAssignMessage, message);
        }
}

void QMXAnalogPart::labelTextChanged (juce::Label* label)
{
    for (int m = 0; m < kMacros; ++m)
    {
        if (label != mLabels[(size_t) m].get())
            continue;
        const auto text = QMXPresetNaming::abbreviateParameterName (label->getText());
        auto* preset = currentPreset();
        // Clearing a label does not erase the name: the stored one is put back. Any other text is
        // stored in its abbreviated form.
        if (text.isEmpty())
            label->setText (storedName (m), juce::dontSendNotification);
        else if (preset != nullptr)
            preset->setInstrumentAttribute (mInstrument, macroKey (m), text, true);
    }
}

void QMXAnalogPart::resized()
{
    for (int m = 0; m < kMacros; ++m)
    {
        // Columns are 59 pixels apart: macro 2 has its knob at x = 136, its label at 130 and its
        // assign button at 121.
        const int x = 18 + 59 * m;
        mKnobs[(size_t) m]->setTopLeftPosition (x, 17);
        mLabels[(size_t) m]->setBounds (x - 6, 44, 49, 15);
        mAssign[(size_t) m]->setBounds (x - 15, 17, 13, 12);
    }
}

//==============================================================================
QMXPhysicalPart::QMXPhysicalPart (KWGuiInterface* gui, QMXPresetListing* listing)
    : mGui (gui), mListing (listing)
{
    mRoot.addListener (this);
    addAndMakeVisible (mRoot);
    for (auto* label : { &mFirstLabel, &mSecondLabel })
    {
        label->setFont (juce::Font (14.0f, juce::Font::plain));
        addAndMakeVisible (*label);
    }
    mFirstLabel.setBounds (10, 20, 200, 20);
    mSecondLabel.setBounds (10, 50, 220, 20);
    auto style = [this] (juce::Slider& s, double low, double high) {
        s.setRange (low, high, 1.0);
        s.setSliderStyle (juce::Slider::IncDecButtons);
        s.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        s.addListener (this);
        addAndMakeVisible (s);
    };
    style (mFirstCount, 0.0, 6.0);
    style (mSecondCount, 0.0, 6.0);
    for (int which = 0; which < 2; ++which)
        for (int j = 0; j < kValues; ++j)
        {
            auto& slider = mValues[(size_t) which][(size_t) j];
            slider = std::make_unique<juce::Slider> (
                juce::String (which == 0 ? "select_first_param_val_" : "select_second_param_val_") + juce::String (j));
            style (*slider, 1.0, 128.0);
        }
}

QMXPhysicalPart::~QMXPhysicalPart() = default;

QMXPreset* QMXPhysicalPart::currentPreset() const
{
    return presetOf (mGui, mListing);
}

juce::String QMXPhysicalPart::valueKey (int which, int j)
{
    return juce::String (which == 0 ? "PARAM1_SAMPLE_VAL_" : "PARAM2_SAMPLE_VAL_") + juce::String (j);
}

// The kit preset is only kept and later tested for null; the folder and the values shown come from
// the current project.
void QMXPhysicalPart::setPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    auto* current = currentPreset();
    mRoot.setTooltip (current != nullptr ? current->getInstrumentAttribute (mInstrument, QMXPreset::kRootPath)
                                         : juce::String());
    refreshValues();
}

// Shows as many value sliders per list as the engine's count says and hides the others. Without a
// kit preset or a project only the two counts are updated.
void QMXPhysicalPart::refreshValues()
{
    const int counts[2] = { mGui != nullptr ? (int) mGui->getParameter (kFirstCount + mInstrument) : 0,
                            mGui != nullptr ? (int) mGui->getParameter (kSecondCount + mInstrument) : 0 };
    // With a notification, sliderValueChanged would write the count back and call this method
    // again.
    mFirstCount.setValue (counts[0], juce::dontSendNotification);
    mSecondCount.setValue (counts[1], juce::dontSendNotification);
    auto* preset = currentPreset();
    if (mKitPreset == nullptr || preset == nullptr)
        return;
    for (int which = 0; which < 2; ++which)
        for (int j = 0; j < kValues; ++j)
        {
            auto& slider = *mValues[(size_t) which][(size_t) j];
            if (j >= counts[which])
            {
                // The range starts at 1, so the slider comes to rest at 1. The notification does
                // no harm to the project, as sliderValueChanged returns at once for value sliders.
                slider.setValue (0.0, juce::sendNotificationSync);
                slider.setVisible (false);
                continue;
            }
            const auto text = preset->getInstrumentAttribute (mInstrument, valueKey (which, j));
            // The project gets its "0" here while text stays empty; that reads as 0 too, so the
            // slider shows 1 either way.
            if (text.isEmpty())
                preset->setInstrumentAttribute (mInstrument, valueKey (which, j), "0", true);
            // A stored 127 shows as 127: the slider holds 1..128 for 0..127.
            const int shown = juce::jlimit (0, 127, text.getIntValue() + 1);
            slider.setValue (shown, juce::sendNotificationSync);
            slider.setVisible (true);
        }
}

void QMXPhysicalPart::buttonClicked (juce::Button* button)
{
    if (button != &mRoot)
        return;
    juce::File folder;
    // Cancelling the dialog leaves the tooltip and the root as they are.
    if (! QMXDialogs::get().chooseFolder ("Please select a folder", juce::File(), juce::String(), folder))
        return;
    mRoot.setTooltip (folder.getFullPathName());
    auto* message = new KWGuiMessageWithFile (1, 0, folder);
    message->mInts[0] = mInstrument;
    post (mGui, kRootMessage, message);
}

void QMXPhysicalPart::sliderValueChanged (juce::Slider* slider)
{
    // Value sliders give -1 and are left to sliderDragEnded, so a drag stores one value at its end
    // and not every step on the way.
    const int which = slider == &mFirstCount ? 0 : slider == &mSecondCount ? 1 : -1;
    if (which < 0)
        return;
    const int n = (int) slider->getValue();
    // Has to precede refreshValues, which reads the counts back from the engine and would
    // otherwise show the old number.
    if (mGui != nullptr)
        mGui->setParameter (2, (which == 0 ? kFirstCount : kSecondCount) + mInstrument, (float) n, true, false, false);
    refreshValues();
    // Entries past the new count are dropped: going from 4 to 2 clears entries 2 and up, so
    // raising the count later starts them at "0" again instead of bringing old values back.
    if (auto* preset = currentPreset())
        for (int j = juce::jmax (0, n); j < kValues; ++j)
        {
            const auto key = valueKey (which, j);
            juce::StringArray values;
            // Removal needs the key together with a value, so everything held under the key is
            // collected first.
            preset->getInstrumentAttributeValues (mInstrument, key, values);
            for (const auto& v : values)
                preset->removeInstrumentAttribute (mInstrument, key, v);
        }
}

void QMXPhysicalPart::sliderDragEnded (juce::Slider* slider)
{
    for (int which = 0; which < 2; ++which)
        for (int j = 0; j < kValues; ++j)
        {
            if (slider != mValues[(size_t) which][(size_t) j].get())
                continue;
            // Touched without a change, a stored 127 (shown 127, clamped) stays 127.
            auto* preset = currentPreset();
            // Undoes the offset of the display: a slider at 61 stands for 60.
            int v = (int) slider->getValue() - 1;
            if (preset != nullptr)
            {
                const auto stored = preset->getInstrumentAttribute (mInstrument, valueKey (which, j));
                // Stored 126 and 127 both show as 127, so the slider alone cannot tell them apart.
                // If it still shows what the stored value would show, that value is kept; moved to
                // 128, it gives 127.
                if (stored.isNotEmpty() && juce::jlimit (0, 127, stored.getIntValue() + 1) == (int) slider->getValue())
                    v = stored.getIntValue();
                preset->setInstrumentAttribute (mInstrument, valueKey (which, j), juce::String (v), true);
            }
            // Sent even without a project, with the slider's own value: instrument, list, index in
            // the list, value.
            auto* message = new KWGuiMessage (4, 0);
            message->mInts[0] = mInstrument;
            message->mInts[1] = which;
            message->mInts[2] = j;
            message->mInts[3] = v;
            post (mGui, kGridLineMessage, message);
        }
}

// The values sit in rows of three under the counts: j = 4 goes to column 1, row 1, at x = 61 and y
// = 53 for the first list or 89 for the second.
void QMXPhysicalPart::resized()
{
    mRoot.setBounds (0, 0, 60, 20);
    mFirstCount.setBounds (70, 0, 50, 20);
    mSecondCount.setBounds (120, 0, 50, 20);
    for (int which = 0; which < 2; ++which)
        for (int j = 0; j < kValues; ++j)
            mValues[(size_t) which][(size_t) j]->setBounds (61 * (j % 3), (which == 0 ? 40 : 76) + 13 * (j / 3), 60,
                                                            13);
}

} // namespace KORVANE_TAVIK_LOWBREL
