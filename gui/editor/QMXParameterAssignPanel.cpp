/*
 * Lets the user point a track's macro at up to four targets and set how far it drives them. Each
 * row loads its menus and sliders from the target's words in the track's program, then turns the
 * user's later choices into word writes. The module choice decides what the parameter menu offers,
 * and a graph change message rebuilds that menu and drops a target whose cable has gone. Windows
 * enter themselves in a shared list, through which one is reused or closed. They hold a plain
 * pointer to the interface, so they have to be closed before it is destroyed.
 */
#include "gui/editor/QMXParameterAssignPanel.h"

#include "gui/toolkit/KWGuiInterface.h"

#include "data/chunks/ModuleChunkNames.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/program/QMXProgramPreset.h"
#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/ModuleInputKinds.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace assign
{
constexpr int tracks = 16;
constexpr int macros = 6;
constexpr int targets = 4;
// The raw word that stands for 1.0 on a slider. Loading divides by it and storing multiplies by
// it, except for the sample choices, whose raw range is a plain 0 to 5.
constexpr int fullScale = kRawFullScale;
// One parameter per track, counted from track 0, so track 3 uses 2593 + 3 = 2596.
constexpr int firstPitchKindParameter = 2593;
constexpr int sampleOscillatorSlot = 41;
constexpr int sampleOscillatorType = 75;
// JUCE applies a radio group among the children of one parent, so several open panels can share
// this number without switching each other's buttons off.
constexpr int unitRadioGroup = 1;

namespace word
{
// Positions within a target's words. The kind is 0 for no target, 1 for a module parameter and 2
// for a cable. Level, type and instance together name a module: the owner of the parameter, or the
// source of the cable, whose other end is in the dest words. The parameter word belongs to kind 1,
// the port and input words to kind 2.
constexpr int kind = 0, track = 1, level = 2, type = 3, instance = 4, parameter = 5, minimum = 7, maximum = 8,
              destLevel = 9, destType = 10, destInstance = 11, sourcePort = 12, destInput = 13, mode = 14;
}

// One menu line. The id is also the number stored in the target's parameter word, so changing an
// id here changes what existing programs' words mean.
struct ParamItem
{
    const char* text;
    // Has to be above 0, because JUCE keeps 0 for "nothing selected" and negative ids mean "None",
    // and clear of the connection bits, which would make it read as a cable.
    int id;
};

/** The parameters a macro may drive, by module type; empty for the others. */
std::vector<ParamItem> parameterItems (int type)
{
    switch (type)
    {
        // Ids need not follow the menu order. Picking "Coarse" stores 10, while "Width", listed
        // last, stores 8.
        case 3: return { { "Coarse", 10 }, { "Fine", 9 }, { "Width", 8 } };
        case 4: return { { "Cutoff", 7 }, { "Resonance", 8 } };
        case 6:
            return { { "Delay", 17 },         { "Attack", 8 },          { "Decay Time", 9 },    { "Decay Level", 11 },
                     { "Release", 10 },       { "Predecay Time", 14 },  { "Predecay Level", 13 },
                     { "Attack Slope", 12 },  { "Decay Slope", 19 },    { "Release Slope", 16 } };
        case 8: return { { "Rate", 8 }, { "Width", 10 }, { "Delay", 13 }, { "Fade In", 14 } };
        case 9: return { { "Gain 1", 7 }, { "Gain 2", 8 }, { "Gain 3", 9 }, { "Gain 4", 10 }, { "Gain 5", 11 } };
        case 13: return { { "Depth", 7 }, { "Rate", 13 } };
        case 14: return { { "Shift Amount", 10 }, { "Mixture", 11 } };
        case 73: return { { "Gain", 7 }, { "AM Offset", 9 }, { "DC Offset", 8 } };
        case 74: return { { "Cutoff", 7 }, { "Resonance", 8 } };
        // Ids 13 and 14 get special treatment for this type: choosing one stores the range 0 to 5
        // and hides the sliders.
        case 75: return { { "Pitch", 7 }, { "Sample Param1", 13 }, { "Sample Param2", 14 } };
        case 82: return { { "Damping", 7 }, { "Frequency", 9 }, { "Noise", 8 } };
        case 83: return { { "Global Damping", 11 }, { "Global Mass", 9 }, { "Global Stiffness", 10 } };
        default: return {};
    }
}

/** Inputs whose cables carry no amount a macro could drive. */
bool isHiddenInput (InputKind kind) noexcept
{
    return kind == InputKind::trigger || kind == InputKind::audio || kind == InputKind::sync
        || kind == InputKind::noSuchInput;
}

/** The sample parameters pick one of six recorded values: no range. */
bool isSampleChoice (int slot, int parameter) noexcept
{
    return slot == sampleOscillatorSlot && (parameter == 13 || parameter == 14);
}

// Turns a cable key into a menu id. The marker occupies bits 28 to 30, above the fields
// chooseParam reads, and leaves the sign bit clear, so a cable id is positive and cannot be taken
// for "None" or for a small parameter id. Key 0x00520031 becomes 0x70520031.
int connectionItemId (uint32_t key) noexcept
{
    return static_cast<int> (key) | QMXParameterAssignSlide::kConnectionBits;
}

// The list of open windows. It does not own them: the window's constructor adds it and its
// destructor removes it, so an entry stays valid as long as it is listed. There is no lock, so use
// stays on the message thread.
juce::Array<QMXIntrumentParamAssignWindow*>& openWindows()
{
    static juce::Array<QMXIntrumentParamAssignWindow*> windows;
    return windows;
}
} // namespace assign
} // namespace

//==============================================================================
QMXParameterAssignSlide::QMXParameterAssignSlide (KWGuiInterface* gui, QMXPresetChunkManager* chunks, int track,
                                                  int macro, int target)
    : mGui (gui), mChunks (chunks), mTrack (track), mMacro (macro), mTarget (target)
{
    if (auto* p = program())
    {
        int length = 0;
        mSpecRecord = p->getRecord (QMXProgramPreset::kProgSpecSlot, length);
    }
    // The listeners are attached before loadTarget runs, which is why loading has to set
    // selections and values without notification; otherwise opening the row would write words.
    for (auto* box : { &mMode, &mModule, &mParam })
    {
        box->addListener (this);
        addAndMakeVisible (*box);
    }
    for (auto* slider : { &mMinimum, &mMaximum })
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
        slider->setTextBoxIsEditable (true);
        slider->addListener (this);
        addAndMakeVisible (*slider);
    }
    if (mGui != nullptr)
        mGui->addGuiMessageListener (kGraphChangedMessage, this);
    loadTarget();
}

QMXParameterAssignSlide::~QMXParameterAssignSlide()
{
    // Pairs with the registration in the constructor. Without it the interface would keep a
    // pointer to a deleted row and call it at the next graph change.
    if (mGui != nullptr)
        mGui->removeGuiMessageListener (kGraphChangedMessage, this);
}

QMXProgramPreset* QMXParameterAssignSlide::program() const noexcept
{
    // Tracks count from 0 here and from 1 in the chunk manager, so track 0 asks for program 1. The
    // program is fetched again at each call and may be null, which callers have to check.
    return mChunks != nullptr ? mChunks->getTrackProgramPreset (mTrack + 1) : nullptr;
}

int16_t* QMXParameterAssignSlide::words() const noexcept
{
    auto* p = program();
    return p != nullptr ? p->getMacroTargetWords (mMacro, mTarget) : nullptr;
}

bool QMXParameterAssignSlide::isModulePresent (int slot) const noexcept
{
    auto* p = program();
    int length = 0;
    const int16_t* record = p != nullptr ? p->getRecord (slot, length) : nullptr;
    // The length is tested before the word is read, so a record too short to hold it counts as
    // absent, as does a negative value.
    return record != nullptr && length > QMXProgSpecWord::Valid && record[QMXProgSpecWord::Valid] >= 0;
}

void QMXParameterAssignSlide::resized()
{
    // The row ends at 300 + 60 = 360 pixels. The panel places it at x = 80, so the last slider
    // ends at 440 of the panel's 500.
    mMode.setBounds (0, 0, 80, 20);
    mModule.setBounds (90, 0, 60, 20);
    mParam.setBounds (160, 0, 60, 20);
    mMinimum.setBounds (230, 0, 60, 20);
    mMaximum.setBounds (300, 0, 60, 20);
}

void QMXParameterAssignSlide::setSliders (double low, double high, double minimum, double maximum)
{
    // The range has to come before the value, because JUCE clamps a value to the current range:
    // -1.0 would become 0.0 if the slider still ran from 0 to 1.
    mMinimum.setRange (low, high, 0.001);
    mMaximum.setRange (low, high, 0.001);
    mMinimum.setValue (minimum, juce::dontSendNotification);
    mMaximum.setValue (maximum, juce::dontSendNotification);
}

void QMXParameterAssignSlide::showSliders (bool show)
{
    mMinimum.setVisible (show);
    mMaximum.setVisible (show);
}

void QMXParameterAssignSlide::enableSliders (bool on)
{
    mMinimum.setEnabled (on);
    mMaximum.setEnabled (on);
}

int QMXParameterAssignSlide::storedConnectionId() const noexcept
{
    const auto* w = words();
    if (w == nullptr)
        return -1;
    using namespace assign;
    // Negative when the three words name no module. Either end missing gives -1, the same id as
    // "None", so a caller need not tell the two cases apart.
    const int source = moduleSlotOf (w[word::level], w[word::type], w[word::instance]);
    const int dest = moduleSlotOf (w[word::destLevel], w[word::destType], w[word::destInstance]);
    if (source < 0 || dest < 0)
        return -1;
    // Port and input are cut to four bits, the width chooseParam uses when it takes the key apart.
    // The result therefore matches the menu id of the same cable.
    return connectionItemId (connectionKeyOf (source, w[word::sourcePort] & 0xf, 0, dest, w[word::destInput] & 0xf));
}

void QMXParameterAssignSlide::loadTarget()
{
    using namespace assign;
    // Item ids are the mode word plus 1, since JUCE does not allow id 0: "Absolute" is stored as 0
    // and "Relative" as 1.
    mMode.addItem ("Absolute", 1);
    mMode.addItem ("Relative", 2);
    // Module ids are the slot plus 1, so slot 0 has id 1. "None" takes -1, which becomes -2 when 1
    // is subtracted; code that turns the id back into a slot therefore tests for below 0, not for
    // -1.
    mModule.addItem ("None", -1);
    for (int slot = 0; slot < QMXProgramPreset::kSoundSlots; ++slot)
        if (isModulePresent (slot))
            mModule.addItem (QMXPresetChunkManager::getModuleDisplayName (slot), slot + 1);

    const auto* w = words();
    if (w == nullptr)
    {
        buildParamMenu (-1, false);
        return;
    }
    // Shown as stored: nothing here writes a word, whatever the words hold.
    mMode.setSelectedId (w[word::mode] + 1, juce::dontSendNotification);
    const int slot = moduleSlotOf (w[word::level], w[word::type], w[word::instance]);
    // The cast to double keeps this from being an integer division, which would turn a half-scale
    // word into 0.
    const double minimum = (double) w[word::minimum] / fullScale, maximum = (double) w[word::maximum] / fullScale;
    if (w[word::kind] == 1)
    {
        mModule.setSelectedId (slot + 1, juce::dontSendNotification);
        // The menu has to be filled before the parameter is selected, because building it clears
        // the selection and an id can be shown only once its item exists.
        buildParamMenu (slot, false);
        mParam.setSelectedId (w[word::parameter], juce::dontSendNotification);
        // The sample choices' range (0..5 raw) is kept, not shown.
        setSliders (0.0, 1.0, minimum, maximum);
        showSliders (! isSampleChoice (slot, w[word::parameter]));
    }
    else if (w[word::kind] == 2)
    {
        mModule.setSelectedId (slot + 1, juce::dontSendNotification);
        buildParamMenu (slot, false);
        mParam.setSelectedId (storedConnectionId(), juce::dontSendNotification);
        // A cable's amount can be negative, so its sliders run from -1 to 1, where a parameter's
        // run from 0 to 1.
        setSliders (-1.0, 1.0, minimum, maximum);
    }
    else
    {
        mModule.setSelectedId (-1, juce::dontSendNotification);
        buildParamMenu (-1, false);
        mParam.setSelectedId (-1, juce::dontSendNotification);
        enableSliders (false);
        setSliders (0.0, 1.0, 0.0, 0.0);
    }
}

// Refills the menu in the order "None", input cables, module parameters, output cables. It leaves
// nothing selected, so the caller has to select an item or wait for the user to do so. The
// target's words stay untouched unless clearWithoutList is set and the module has no parameter
// list.
void QMXParameterAssignSlide::buildParamMenu (int slot, bool clearWithoutList)
{
    using namespace assign;
    // Without dontSendNotification, emptying the menu would report a change to this row in the
    // middle of the rebuild.
    mParam.clear (juce::dontSendNotification);
    mParam.setEnabled (true);
    mParam.addItem ("None", -1);
    const int type = slot >= 0 ? moduleTypeOfSlot (slot) : -1;
    if (slot < 0)
        enableSliders (false);

    auto* p = program();
    const int count = p != nullptr ? p->getConnectionCount() : 0;
    const Connection* cables = p != nullptr ? p->getConnectionRecords() : nullptr;

    // The Keyboard's cables carry nothing a macro drives; a Vca's own
    // parameters and outputs neither.
    const bool inputs = type != 2, parameters = type != 2 && type != 7, outputs = type != 7;
    if (inputs && slot >= 0)
    {
        // The heading is added with the first cable that passes the filter, so a module without
        // such cables shows no empty section.
        bool first = true;
        for (int i = 0; i < count; ++i)
        {
            const auto& c = cables[i];
            if (connectionDestSlot (c) != slot || isHiddenInput (moduleInputKind (type, connectionDestInput (c))))
                continue;
            if (first)
            {
                mParam.addSeparator();
                mParam.addSectionHeading ("Input connections amounts");
                first = false;
            }
            const int source = connectionSourceSlot (c);
            mParam.addItem (juce::String (getModuleInputName (type, connectionDestInput (c))) + " input from "
                                + QMXPresetChunkManager::getModuleDisplayName (source) + " "
                                + getModuleOutputName (moduleTypeOfSlot (source), connectionSourcePort (c)),
                            connectionItemId (connectionKey (c)));
        }
    }
    if (parameters)
    {
        const auto items = parameterItems (type);
        if (items.empty())
        {
            // Passed as true when the user picks a module, false when loading or after a graph
            // change, since neither of those may clear a stored target.
            if (clearWithoutList)
                if (auto* w = words())
                    resetMacroTarget (w);
            // With no module the type is -1, which has no list, so this path leaves a disabled
            // menu holding just "None".
            mParam.setEnabled (false);
            return;
        }
        mParam.addSeparator();
        mParam.addSectionHeading ("Module parameters");
        for (const auto& item : items)
            mParam.addItem (item.text, item.id);
    }
    if (outputs && slot >= 0)
    {
        bool first = true;
        for (int i = 0; i < count; ++i)
        {
            const auto& c = cables[i];
            const int dest = connectionDestSlot (c);
            // What a cable can carry depends on the input it ends in, so the filter looks at the
            // destination module's type even though the list is about this module's outputs.
            if (connectionSourceSlot (c) != slot
                || isHiddenInput (moduleInputKind (moduleTypeOfSlot (dest), connectionDestInput (c))))
                continue;
            if (first)
            {
                mParam.addSeparator();
                mParam.addSectionHeading ("Output connections amounts");
                first = false;
            }
            mParam.addItem (juce::String (getModuleOutputName (type, connectionSourcePort (c))) + " output to "
                                + QMXPresetChunkManager::getModuleDisplayName (dest) + " "
                                + getModuleInputName (moduleTypeOfSlot (dest), connectionDestInput (c)),
                            connectionItemId (connectionKey (c)));
        }
    }
}

void QMXParameterAssignSlide::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &mModule)
    {
        chooseModule (mModule.getSelectedId());
    }
    else if (box == &mParam)
    {
        chooseParam (mParam.getSelectedId());
    }
    else if (box == &mMode)
    {
        // Id 0 means no mode is selected. Without this test the word would become -1, which
        // loadTarget would show as an empty box.
        if (auto* w = words(); w != nullptr && mMode.getSelectedId() > 0)
        {
            w[assign::word::mode] = (int16_t) (mMode.getSelectedId() - 1);
            updateCachedValue();
        }
    }
}

void QMXParameterAssignSlide::chooseModule (int id)
{
    using namespace assign;
    auto* w = words();
    if (w == nullptr)
        return;
    // Id -1 ("None") gives -2 and id 0 (nothing selected) gives -1. Both are below 0 and clear the
    // target.
    const int slot = id - 1;
    if (slot < 0)
    {
        resetMacroTarget (w);
        buildParamMenu (-1, true);
    }
    else
    {
        // Has to run before the module words are written: for a module without a parameter list it
        // resets the target, and would otherwise wipe out the choice just stored.
        buildParamMenu (slot, true);
        w[word::track] = (int16_t) (mTrack + 1);
        w[word::level] = (int16_t) moduleKindOfSlot (slot);
        w[word::type] = (int16_t) moduleTypeOfSlot (slot);
        w[word::instance] = (int16_t) moduleInstanceOfSlot (slot);
    }
    updatePitchMacroKind();
}

// Stores the chosen parameter or cable with its full default range. The order of the tests
// matters: -1 has the connection bits set too, so negative ids have to be dealt with before the
// cable test.
void QMXParameterAssignSlide::chooseParam (int id)
{
    using namespace assign;
    auto* w = words();
    if (w == nullptr || id == 0)
        return;
    if (id < 0)
    {
        enableSliders (false);
        // Kind 0 is what switches the target off. The module words stay, so the module box and the
        // stored module still agree and another parameter can be picked at once.
        w[word::kind] = 0;
        w[word::parameter] = -1;
        updatePitchMacroKind();
        return;
    }
    // Marks the macro record as present, since isModulePresent takes a value of 0 or more in this
    // word as valid.
    if (mSpecRecord != nullptr)
        mSpecRecord[QMXProgSpecWord::Valid] = 0;
    enableSliders (true);
    if ((id & kConnectionBits) != 0)
    {
        const auto key = (uint32_t) (id & ~kConnectionBits);
        // Takes the key apart: source port in bits 0 to 3, source slot in 4 to 11, destination
        // input in 16 to 19, destination slot in 20 to 27. Key 0x00520031 is port 1 of slot 3 into
        // input 2 of slot 5.
        const int source = (int) ((key >> 4) & 0xff), dest = (int) ((key >> 20) & 0xff);
        w[word::kind] = 2;
        w[word::level] = (int16_t) moduleKindOfSlot (source);
        w[word::type] = (int16_t) moduleTypeOfSlot (source);
        w[word::instance] = (int16_t) moduleInstanceOfSlot (source);
        w[word::destLevel] = (int16_t) moduleKindOfSlot (dest);
        w[word::destType] = (int16_t) moduleTypeOfSlot (dest);
        w[word::destInstance] = (int16_t) moduleInstanceOfSlot (dest);
        w[word::sourcePort] = (int16_t) (key & 0xf);
        w[word::destInput] = (int16_t) ((key >> 16) & 0xf);
        w[word::minimum] = (int16_t) -fullScale;
        w[word::maximum] = (int16_t) fullScale;
        setSliders (-1.0, 1.0, -1.0, 1.0);
        showSliders (true);
        updateCachedValue();
    }
    else if (w[word::type] == sampleOscillatorType && (id == 13 || id == 14))
    {
        // Reached through the type word, which chooseModule stored when the module was picked. The
        // range is a raw 0 to 5, too small to show on sliders scaled by fullScale, so they are
        // hidden.
        w[word::kind] = 1;
        w[word::parameter] = (int16_t) id;
        w[word::minimum] = 0;
        w[word::maximum] = 5;
        showSliders (false);
        updateCachedValue();
    }
    else
    {
        w[word::kind] = 1;
        w[word::parameter] = (int16_t) id;
        w[word::minimum] = 0;
        w[word::maximum] = (int16_t) fullScale;
        setSliders (0.0, 1.0, 0.0, 1.0);
        // Needed because an earlier sample choice on this row may have left the sliders hidden.
        showSliders (true);
        updateCachedValue();
    }
    updatePitchMacroKind();
}

void QMXParameterAssignSlide::sliderValueChanged (juce::Slider* slider)
{
    using namespace assign;
    auto* w = words();
    if (w == nullptr)
        return;
    // The cast drops the fraction, rounding toward zero. The slider's range keeps the value within
    // -1 to 1, so the word stays between -fullScale and fullScale.
    const auto raw = (int16_t) (slider->getValue() * fullScale);
    if (slider == &mMinimum)
        w[word::minimum] = raw;
    else if (slider == &mMaximum)
        w[word::maximum] = raw;
    else
        return;
    updateCachedValue();
}

void QMXParameterAssignSlide::updateCachedValue()
{
    if (auto* p = program())
        p->updateMacroTargetValue (mMacro, mTarget);
}

// Sends the kind of pitch macro to the interface after a target changes. It applies to the first
// macro alone; for the others it does nothing.
void QMXParameterAssignSlide::updatePitchMacroKind()
{
    auto* p = program();
    if (mMacro != 0 || p == nullptr || mGui == nullptr)
        return;
    mGui->setParameter (2, assign::firstPitchKindParameter + mTrack, (float) p->getPitchMacroKind (0), true, false,
                        false);
}

void QMXParameterAssignSlide::handleGuiMessage (int messageId, KWGuiMessage*)
{
    using namespace assign;
    if (messageId != kGraphChangedMessage)
        return;
    const auto* w = words();
    auto* p = program();
    if (w == nullptr || p == nullptr)
        return;
    // Read before the rebuild, which clears the selection.
    const int remembered = mParam.getSelectedId();
    bool valid = true;
    if (w[word::kind] == 2)
    {
        // If the stored modules cannot be resolved the id is -1 and this key is meaningless. The
        // next line tests the id first, so the lookup is then skipped.
        const auto key = (uint32_t) (storedConnectionId() & ~kConnectionBits);
        valid = storedConnectionId() >= 0 && p->getConnectionManager().findConnectionByKey (key) != nullptr;
    }
    buildParamMenu (mModule.getSelectedId() - 1, false);
    // A target still there keeps its words; a vanished cable becomes "None".
    if (valid)
        mParam.setSelectedId (remembered, juce::dontSendNotification);
    else
        mParam.setSelectedId (-1, juce::sendNotificationSync);
}

//==============================================================================
QMXParameterAssignPanel::QMXParameterAssignPanel (KWGuiInterface* gui, QMXPresetChunkManager* chunks, int track,
                                                  int macro)
    : mGui (gui), mTrack (track), mMacro (macro)
{
    setName ("Assign Instrument " + juce::String (track + 1) + " Parameter " + juce::String (macro + 1));
    for (int i = 0; i < assign::targets; ++i)
    {
        auto& unit = mUnits[(size_t) i];
        unit = std::make_unique<juce::TextButton> ("Unit");
        unit->setClickingTogglesState (true);
        unit->setRadioGroupId (assign::unitRadioGroup);
        unit->addListener (this);
        addAndMakeVisible (*unit);
        mSlides[(size_t) i] = std::make_unique<QMXParameterAssignSlide> (gui, chunks, track, macro, i);
        addAndMakeVisible (*mSlides[(size_t) i]);
    }
    // Each track has six consecutive parameters, one per macro, so track 2, macro 3 reads 1638 +
    // 12 + 3 = 1653. Its value is the lit row, 0 to 3. Without an interface, -1 leaves all four
    // buttons off.
    const float lit = gui != nullptr ? gui->getParameter (kFirstUnitParameter + 6 * track + macro) : -1.0f;
    // NaN has no int value, so the finite test comes before the conversion. A negative value or
    // one of 4 and above lights no button.
    if (std::isfinite (lit) && lit >= 0.0f && (int) lit < assign::targets)
        mUnits[(size_t) (int) lit]->setToggleState (true, juce::dontSendNotification);
    // Comes last because setSize calls resized, which uses the buttons and slides created above.
    setSize (kWidth, kHeight);
}

QMXParameterAssignPanel::~QMXParameterAssignPanel() = default;

void QMXParameterAssignPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (119, 136, 153));
}

void QMXParameterAssignPanel::resized()
{
    // At the default height of 200, d is 180 / 4 = 45. The rows start at 10, 55, 100 and 145, and
    // each button is 25 high.
    const int d = (getHeight() - 20) / 4;
    for (int i = 0; i < assign::targets; ++i)
    {
        const int y = 10 + i * d;
        mUnits[(size_t) i]->setBounds (10, y, 60, d - 20);
        mSlides[(size_t) i]->setBounds (80, y, getWidth(), d);
    }
}

void QMXParameterAssignPanel::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < assign::targets; ++i)
        if (button == mUnits[(size_t) i].get() && mGui != nullptr)
            mGui->setParameter (2, kFirstUnitParameter + 6 * mTrack + mMacro, (float) i, true, false, false);
}

//==============================================================================
QMXIntrumentParamAssignWindow::QMXIntrumentParamAssignWindow (std::unique_ptr<QMXParameterAssignPanel> panel,
                                                              KWGuiInterface* gui, int track, int macro)
    : juce::DocumentWindow (panel->getName(), background,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      mGui (gui), mTrack (track), mMacro (macro)
{
    // The window takes over the panel and sizes itself to it. The title was read from the panel in
    // the initialiser list, before release empties the pointer.
    setContentOwned (panel.release(), true);
    // Without a display (a host's headless render) there is no screen to centre on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize (getWidth(), getHeight());
    setVisible (true);
    assign::openWindows().add (this);
}

QMXIntrumentParamAssignWindow::~QMXIntrumentParamAssignWindow()
{
    // Leaves the list before the panel is deleted, so no search can find a window that is half
    // destroyed.
    assign::openWindows().removeAllInstancesOf (this);
    clearContentComponent();
}

QMXParameterAssignPanel& QMXIntrumentParamAssignWindow::getPanel() const
{
    // The constructor accepts no other kind of content, so the cast succeeds while the window is
    // alive. It must not be called once the content has been cleared.
    return *dynamic_cast<QMXParameterAssignPanel*> (getContentComponent());
}

void QMXIntrumentParamAssignWindow::closeButtonPressed()
{
    // The window has to have been created with new, as openParameterAssignWindow does. Nothing may
    // use it after this line.
    delete this;
}

QMXIntrumentParamAssignWindow* openParameterAssignWindow (KWGuiInterface* gui, QMXPresetChunkManager* chunks,
                                                          int track, int macro)
{
    if (track < 0 || track >= assign::tracks || macro < 0 || macro >= assign::macros)
        return nullptr;
    // A window is matched by interface, track and macro together, so two editors can each have one
    // open for the same macro.
    auto& windows = assign::openWindows();
    for (int i = windows.size(); --i >= 0;)
        if (auto* open = windows.getUnchecked (i);
            open->getGuiInterface() == gui && open->getTrack() == track && open->getMacro() == macro)
            return open;
    return new QMXIntrumentParamAssignWindow (std::make_unique<QMXParameterAssignPanel> (gui, chunks, track, macro),
                                              gui, track, macro);
}

void closeAllParameterAssignWindows()
{
    auto& windows = assign::openWindows();
    // The destructor takes the window off the list, so the loop shrinks it by one each time and
    // ends. Going by position without that removal would delete the same window again.
    while (! windows.isEmpty())
        delete windows.getLast();
}

void closeParameterAssignWindowsOf (KWGuiInterface* gui)
{
    auto& windows = assign::openWindows();
    // Walks backwards because each delete removes an entry and moves the later ones down. The size
    // is tested again in case a deletion removed more than one entry.
    for (int i = windows.size(); --i >= 0;)
        if (i < windows.size())
            if (auto* open = windows.getUnchecked (i); open->getGuiInterface() == gui)
                delete open;
}

int countParameterAssignWindows()
{
    return assign::openWindows().size();
}

} // namespace KORVANE_TAVIK_LOWBREL
