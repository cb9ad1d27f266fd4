/*
 * Builds the preferences page: a property list whose rows mostly stand for one numbered engine
 * parameter each, plus one row that moves the library folder. A row reads its stored value when it
 * is built, writes through the gui when the user edits it, and is told of outside changes through
 * parameterChanged, which redraws it. The row classes share that parameter access through
 * QMXPreferenceRow. QMXPreferencesComp creates the rows, hands them to the juce::PropertyPanel
 * that owns them, and keeps plain pointers for lookups. The gui has to outlive the page, because
 * rows and page unregister from it in their destructors.
 */
#include "gui/editor/QMXPreferencesPanel.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "controller/QMXMidiInputs.h"
#include "library/QMXFolders.h"
#include "library/QMXMidiFiles.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace prefs
{
constexpr int rowHeight = 27, tallRowHeight = 30;
// hostKind, virtualPortNumber and fixedPadVelocity are parameter ids, while virtualPortsHostKind
// is a value that the hostKind parameter is compared with.
constexpr int hostKind = 3202;
constexpr int virtualPortsHostKind = 2;
constexpr int virtualPortNumber = 3255;
constexpr int fixedPadVelocity = 2449;
/** "Default Pad Velocity" in the MIDI IMPORT/EXPORT section. */
constexpr int velocityRow = 5;

int heightOf (bool tall) noexcept { return tall ? tallRowHeight : rowHeight; }

/** A stored value as a whole index; a value that is no number reads 0. */
int indexOf (float value) noexcept { return std::isfinite (value) ? (int) value : 0; }

// The order matters: onOff passes entry 0 as the text for on and entry 1 as the text for off.
juce::StringArray yesNo() { return { "Yes", "No" }; }
} // namespace prefs
} // namespace

//==============================================================================
QMXPreferenceRow::QMXPreferenceRow (KWGuiInterface* gui, int parameterId) : mGui (gui), mParameterId (parameterId) {}

// Unregisters for all three row types. The derived constructors do the registering, so a new row
// type has to add itself under the same mParameterId.
QMXPreferenceRow::~QMXPreferenceRow()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (mParameterId, this);
}

// Without a gui a row reads 0, so a choice shows its first entry, a switch shows off and a slider
// shows its minimum.
float QMXPreferenceRow::read() const
{
    return mGui != nullptr ? mGui->getParameter (mParameterId) : 0.0f;
}

// Without a gui the write is dropped, and the row then only changes what it shows.
void QMXPreferenceRow::write (float value, bool notifyGui)
{
    if (mGui != nullptr)
        mGui->setParameter (2, mParameterId, value, notifyGui, false, false);
}

//==============================================================================
QMXSliderPropertyComponent::QMXSliderPropertyComponent (KWGuiInterface* gui, int parameterId,
                                                        const juce::String& label, float minimum, float maximum,
                                                        float step, bool tall)
    : juce::SliderPropertyComponent (label, minimum, maximum, step, 1.0), QMXPreferenceRow (gui, parameterId),
      mMinimum (minimum), mMaximum (maximum)
{
    // The range members are set by now, which refresh() needs because it calls getValue().
    setPreferredHeight (prefs::heightOf (tall));
    if (mGui != nullptr)
        mGui->addParameterListener (mParameterId, this);
    // Shown as stored: nothing is written back.
    refresh();
}

// Reads the parameter afresh on each call instead of keeping a copy. For the range 0 to 127, a
// stored 0.5 gives 63.5 before the slider applies its step.
double QMXSliderPropertyComponent::getValue() const
{
    return (double) (read() * (mMaximum - mMinimum) + mMinimum);
}

// The inverse of getValue(): 127 on a 0 to 127 slider stores 1.0, and 32 stores about 0.252. The
// maximum must differ from the minimum, or this divides by zero.
void QMXSliderPropertyComponent::setValue (double value)
{
    write ((float) ((value - (double) mMinimum) / (double) (mMaximum - mMinimum)), false);
}

void QMXSliderPropertyComponent::parameterChanged (int parameterId, float)
{
    if (parameterId == mParameterId)
        refresh();
}

//==============================================================================
QMXChoicePropertyComponent::QMXChoicePropertyComponent (KWGuiInterface* gui, int parameterId,
                                                        const juce::String& label, const juce::StringArray& texts,
                                                        bool tall)
    : juce::ChoicePropertyComponent (label), QMXPreferenceRow (gui, parameterId)
{
    setPreferredHeight (prefs::heightOf (tall));
    // The texts have to be in place before the first refresh(), since that is when the base class
    // fills the combo box from them.
    choices = texts;
    // The cast drops any fraction, so a stored 2.9 selects index 2, the third text.
    mIndex = prefs::indexOf (read());
    refresh();
    if (mGui != nullptr)
        mGui->addParameterListener (mParameterId, this);
}

// The base class keeps its combo box private, so it is looked up among the child components.
juce::ComboBox* QMXChoicePropertyComponent::getComboBox() const
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            return box;
    return nullptr;
}

void QMXChoicePropertyComponent::refresh()
{
    // Tested before the base call, because that call is what creates and shows the box. Afterwards
    // the first refresh could no longer be told from a later one, and the styling below would be
    // set again each time.
    const bool first = getComboBox() == nullptr || ! getComboBox()->isVisible();
    juce::ChoicePropertyComponent::refresh();
    if (auto* box = getComboBox(); box != nullptr && first)
    {
        box->setColour (juce::ComboBox::textColourId, textColour);
        box->setColour (juce::ComboBox::buttonColourId, arrowColour);
        // A property on the box itself, so the look and feel can tell these boxes from others when
        // it draws them.
        box->getProperties().set (QMXLookAndFeel::arrowOnLeftProperty, true);
    }
}

void QMXChoicePropertyComponent::setIndex (int index)
{
    // Set before the write, so that a notification arriving during the write already meets the new
    // index. Picking the third text stores 2.0.
    mIndex = index;
    write ((float) index, true);
    refresh();
}

void QMXChoicePropertyComponent::parameterChanged (int parameterId, float stored)
{
    if (parameterId != mParameterId)
        return;
    // Takes the value handed over and writes nothing, so following a change cannot start another
    // one.
    mIndex = prefs::indexOf (stored);
    refresh();
}

//==============================================================================
QMXBooleanPropertyComponent::QMXBooleanPropertyComponent (KWGuiInterface* gui, int parameterId,
                                                          const juce::String& label, const juce::String& textWhenOn,
                                                          const juce::String& textWhenOff, bool tall)
    : juce::BooleanPropertyComponent (label, textWhenOn, textWhenOff), QMXPreferenceRow (gui, parameterId)
{
    setPreferredHeight (prefs::heightOf (tall));
    // Read, not rewritten: opening the page must leave the stored value alone.
    mState = read() > 0.0f;
    // The base constructor ran before mState was read, so the button needs this refresh to show
    // the stored state.
    refresh();
    if (mGui != nullptr)
        mGui->addParameterListener (mParameterId, this);
}

// As with the combo box, the button is private to the base class and is found among the children.
juce::Button* QMXBooleanPropertyComponent::getButton() const
{
    for (auto* child : getChildren())
        if (auto* toggle = dynamic_cast<juce::Button*> (child))
            return toggle;
    return nullptr;
}

// Stores exactly 1.0 or 0.0, whatever positive value was there before. The state is kept first,
// for the same reason as in the choice row.
void QMXBooleanPropertyComponent::setState (bool state)
{
    mState = state;
    write (state ? 1.0f : 0.0f, true);
    refresh();
}

void QMXBooleanPropertyComponent::paint (juce::Graphics& g)
{
    // The row only: no box behind the button.
    juce::PropertyComponent::paint (g);
}

void QMXBooleanPropertyComponent::parameterChanged (int parameterId, float value)
{
    if (parameterId != mParameterId)
        return;
    mState = value > 0.0f;
    refresh();
}

//==============================================================================
void QMXPathButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    // The arrow is centred on the height: in a row 30 high its corners are (5, 12), (12, 15) and
    // (5, 18). The text starts at x 25, clear of the arrow, and may be squeezed to 70 percent of
    // its width before it is shortened.
    const float h = (float) getHeight();
    juce::Path arrow;
    arrow.addTriangle (5.0f, h / 2.0f - 3.0f, 12.0f, h / 2.0f, 5.0f, h / 2.0f + 3.0f);
    g.setColour (isMouseOver ? arrowColour.brighter (0.5f) : arrowColour);
    g.fillPath (arrow);
    g.setColour (textColour);
    g.drawFittedText (getButtonText(), 25, 0, getWidth() - 25, getHeight(), juce::Justification::centredLeft, 1,
                      0.7f);
}

//==============================================================================
QMXLibraryPathPropertyComponent::QMXLibraryPathPropertyComponent (QMXProjectServices* services)
    : juce::PropertyComponent ("Library Path", prefs::tallRowHeight), mServices (services)
{
    mButton.addListener (this);
    addAndMakeVisible (mButton);
    if (mServices != nullptr)
        mServices->addLibraryListener (this);
    refresh();
}

QMXLibraryPathPropertyComponent::~QMXLibraryPathPropertyComponent()
{
    if (mServices != nullptr)
        mServices->removeLibraryListener (this);
}

// A folder /Music/Lib on a volume labelled Work reads "Work:/Music/Lib"; without a label it is
// just "/Music/Lib".
juce::String QMXLibraryPathPropertyComponent::textOf (const juce::File& folder)
{
    const auto label = folder.getVolumeLabel();
    return (label.isNotEmpty() ? label + ":" : juce::String()) + folder.getFullPathName();
}

// Asks the services for the folder each time instead of storing it, so it can be called after any
// change. The tooltip holds the plain path, for when the button text is squeezed or cut.
void QMXLibraryPathPropertyComponent::refresh()
{
    const auto folder = mServices != nullptr ? mServices->getFolders().getLibraryFolder() : juce::File();
    mButton.setButtonText (textOf (folder));
    mButton.setTooltip (folder.getFullPathName());
}

void QMXLibraryPathPropertyComponent::resized()
{
    mButton.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

void QMXLibraryPathPropertyComponent::buttonClicked (juce::Button* button)
{
    if (button == &mButton)
        moveLibrary();
}

// Runs in order: choose a folder, confirm, check the folder, move, refresh. Cancelling either
// dialog ends it with nothing changed.
void QMXLibraryPathPropertyComponent::moveLibrary()
{
    // The page can be closed and deleted while a dialog is up. This pointer turns null then, and
    // it is tested after the chooser, the question and the move, before any member is touched
    // again.
    const juce::Component::SafePointer<QMXLibraryPathPropertyComponent> alive (this);
    juce::File chosen;
    if (! QMXDialogs::get().chooseFolder (chooserTitle,
                                          juce::File::getSpecialLocation (juce::File::userDesktopDirectory), {},
                                          chosen)
        || alive == nullptr || chosen == juce::File())
        return;
    if (! showOkCancelBox (0, confirmTitle, confirmText, {}, {}, QMXDialogs::getAlertLookAndFeel()) || alive == nullptr)
        return;
    // The library is read and written there: a folder that is not there or
    // takes no files would leave the user with an empty, unsavable library.
    if (! chosen.isDirectory() || ! chosen.hasWriteAccess())
    {
        showMessageBox (0, confirmTitle,
                        "The folder\n" + chosen.getFullPathName()
                            + "\ncan not be used as the library folder: it does not exist or can not be written.",
                        {}, QMXDialogs::getAlertLookAndFeel());
        return;
    }
    // The services may refuse the move, so the result decides whether the user is told. The row is
    // refreshed either way and shows the folder really in use.
    const bool moved = mServices != nullptr && mServices->moveLibrary (chosen);
    if (alive == nullptr)
        return;
    if (! moved)
        showMessageBox (0, confirmTitle, "The library can not be moved while a project is loaded or saved.", {},
                        QMXDialogs::getAlertLookAndFeel());
    refresh();
}

// Only projectsAdded leads to a new reading of the folder; the other changes are ignored.
void QMXLibraryPathPropertyComponent::projectChanged (Change change, int, int, KorvanePreset*)
{
    if (change == projectsAdded)
        refresh();
}

//==============================================================================
QMXPreferencesComp::QMXPreferencesComp (KWGuiInterface* gui, std::function<bool (const juce::String&)> portExists)
    : mGui (gui)
{
    // References into mSections: rows added below land in the arrays that getRow() searches later,
    // so the order of the add calls is both the display order and the index.
    auto& sequencer = mSections[sequencerSection];
    auto& file = mSections[fileSection];
    auto& jog = mSections[jogDialSection];
    auto& midi = mSections[midiSection];
    const auto choice = [gui] (int id, const char* label, const juce::StringArray& texts, bool tall = false) {
        return new QMXChoicePropertyComponent (gui, id, label, texts, tall);
    };
    const auto onOff = [gui] (int id, const char* label, bool tall = false,
                              const juce::StringArray& texts = prefs::yesNo()) {
        return new QMXBooleanPropertyComponent (gui, id, label, texts[0], texts[1], tall);
    };

    // The position is the stored value: 0 is Master and 5 is Out 5, up to 16 for Out 16.
    juce::StringArray outputs ("Master");
    for (int i = 1; i <= 16; ++i)
        outputs.add ("Out " + juce::String (i));
    sequencer.add (choice (2455, "TUNE mode", { "Sequencer Steps", "Pads" }));
    sequencer.add (onOff (2408, "Switch pattern instantaneously"));
    sequencer.add (onOff (2410, "Follow current step"));
    sequencer.add (onOff (2413, "Quantize Record"));
    sequencer.add (onOff (2442, "Auto-Start Song"));
    sequencer.add (choice (2434, "Click Output", outputs));
    sequencer.add (onOff (2446, "Auto Roll Velocity"));
    sequencer.add (choice (2456, "Roller Swing Mode", { "Dotted", "Triplet" }));
    sequencer.add (choice (2444, "Next Bank/Pattern switch mode",
                           { "Click on Bank switches immediatly", "Click on Bank and then Pattern" }));
    sequencer.add (onOff (2417, "Automation loop free", true));

    file.add (choice (2411, "Save a copy of audio samples in library", { "Never", "Always", "Ask me" }));
    file.add (new QMXLibraryPathPropertyComponent (gui != nullptr ? gui->getProjectServices() : nullptr));

    jog.add (choice (2451, "Dial loading modes",
                     { "Switch from Instrument to Kit Mode", "Switch from Instrument to Project Mode" }));
    jog.add (onOff (2454, "Dial scroll inifinitely"));

    // With the virtual ports the MIDI-send rows say which port records.
    juce::StringArray sendTexts = prefs::yesNo();
    // Asked once, while the page is built. A port that appears or goes later does not change the
    // texts of an open page.
    if (gui != nullptr && gui->getParameter (prefs::hostKind) == (float) prefs::virtualPortsHostKind)
    {
        // A port number of 3 gives "IAC Driver Tavik3 Midi OUT". The name must match the device
        // name in full for the port to be found.
        const auto port = "IAC Driver Tavik" + juce::String (prefs::indexOf (gui->getParameter (prefs::virtualPortNumber)))
                        + " Midi OUT";
        bool exists = false;
        // A caller's own test takes precedence over the shared inputs; with neither, the port
        // counts as missing.
        if (portExists)
            exists = portExists (port);
        else if (auto* inputs = QMXMidiInputs::getShared())
            exists = inputs->deviceExists (port);
        const juce::String quoted = "\"" + port + "\"";
        const auto sentence = exists ? "Uses " + quoted + " to record the Midi"
                                     : "#### WOULD USE " + quoted + " BUT THE PORT DOESN'T EXIST ####";
        // The sentence is the same for on and off; only the leading Yes or No differs.
        sendTexts = { "Yes: " + sentence, "No: " + sentence };
    }
    midi.add (choice (2443, "Pattern Drag&Drop Export mode in Library", { "Export to Wav File", "Export to Midi File" }));
    midi.add (choice (2445, "Wav export size", { "One Pattern Length", "Two Patterns Length" }));
    // Without the services (a page built alone) the map lists are empty.
    auto* services = gui != nullptr ? gui->getProjectServices() : nullptr;
    auto* midiFiles = services != nullptr ? &services->getMidiFiles() : nullptr;
    midi.add (choice (2412, "Choose Drum map model for Midi Pattern Import",
                      midiFiles != nullptr ? midiFiles->getMidiImportMapNames() : juce::StringArray()));
    midi.add (choice (2448, "Choose Midi Drum map model for Pads ",
                      midiFiles != nullptr ? midiFiles->getPadNoteMapNames() : juce::StringArray(), true));
    midi.add (onOff (prefs::fixedPadVelocity, "Enable default pad velocity", true));
    // This is row 5 of the section, counted from 0, which is what prefs::velocityRow points at.
    // Adding or removing a row above it means changing that constant, or the switch will enable
    // the wrong row.
    midi.add (new QMXSliderPropertyComponent (gui, 2450, "Default Pad Velocity", 0.0f, 127.0f, 1.0f, false));
    midi.add (onOff (2409, "Send Midi from Sequencer", false, sendTexts));
    midi.add (onOff (2418, "Send Midi from Pads", false, sendTexts));
    midi.add (onOff (2457, "Send Midi Clock Out", true));

    for (auto& rows : mSections)
        for (auto* row : rows)
            row->addComponentListener (this);
    // The panel takes ownership of the rows here, and mSections keeps pointers only. The component
    // listeners were added first, so the very first layout of the rows is corrected too.
    addSection ("SEQUENCER", sequencer, true);
    addSection ("FILE", file, true);
    addSection ("JOG DIAL", jog, true);
    addSection ("MIDI IMPORT/EXPORT", midi, true);

    // Shown as stored; from here on the velocity switch's changes enable it.
    applyVelocityRowState (gui != nullptr ? gui->getParameter (prefs::fixedPadVelocity) : 0.0f);
    if (mGui != nullptr)
        mGui->addParameterListener (prefs::fixedPadVelocity, this);
}

// The listeners have to come off before clear(), which deletes the rows and leaves the pointers in
// mSections dangling.
QMXPreferencesComp::~QMXPreferencesComp()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (prefs::fixedPadVelocity, this);
    for (auto& rows : mSections)
        for (auto* row : rows)
            row->removeComponentListener (this);
    clear();
}

// The section is checked here because mSections is a plain array. The index needs no check, as
// juce::Array returns a null pointer for one out of range.
juce::PropertyComponent* QMXPreferencesComp::getRow (int section, int index) const
{
    return section >= 0 && section < 4 ? mSections[section][index] : nullptr;
}

int QMXPreferencesComp::getRowCount (int section) const
{
    return section >= 0 && section < 4 ? mSections[section].size() : 0;
}

void QMXPreferencesComp::applyVelocityRowState (float enableValue)
{
    if (auto* row = getRow (midiSection, prefs::velocityRow))
        row->setEnabled (enableValue != 0.0f);
}

// Follows the switch only; the velocity itself is followed by its own slider row.
void QMXPreferencesComp::parameterChanged (int parameterId, float value)
{
    if (parameterId == prefs::fixedPadVelocity)
        applyVelocityRowState (value);
}

// setBounds() calls back into this method. The test ends that at the second call, when x is 0 and
// the widths agree. In a section 700 wide, a row laid out at x 1 with width 698 becomes x 0 with
// width 700, while its y and height stay.
void QMXPreferencesComp::componentMovedOrResized (juce::Component& row, bool, bool)
{
    // The rows span their section, without the framework's one-pixel indent.
    if (auto* section = row.getParentComponent(); section != nullptr && (row.getX() != 0 || row.getWidth() != section->getWidth()))
        row.setBounds (0, row.getY(), section->getWidth(), row.getHeight());
}

//==============================================================================
QMXPreferencesPanel::QMXPreferencesPanel (KWGuiInterface* gui, std::function<bool (const juce::String&)> portExists)
{
    mPreferences = std::make_unique<QMXPreferencesComp> (gui, std::move (portExists));
    addAndMakeVisible (*mPreferences);
}

QMXPreferencesPanel::~QMXPreferencesPanel() = default;

// The width is fixed and only the height follows the panel: a panel 400 high gives a list 394 high
// that ends at the lower edge.
void QMXPreferencesPanel::resized()
{
    mPreferences->setBounds (4, 6, 735, getHeight() - 6);
}

} // namespace KORVANE_TAVIK_LOWBREL
