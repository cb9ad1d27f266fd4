// The macro assign windows on the private display, through the real
// editor, hub and working copy: message 14 opens one window per track and
// macro, the panel's layout, the menus each module type offers over a
// generated program graph, the target words each choice writes, the
// pitch-macro kind, the unit buttons, the cables that vanish on message
// 20, that opening a window writes no word, and the windows closing with
// their editor.

#include "gui/editor/QMXParameterAssignPanel.h"

#include "data/chunks/ModuleChunkNames.h"
#include "data/program/QMXProgramPreset.h"
#include "gui/support/EditorContentFixture.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/ModuleInputKinds.h"
#include "vocabulary/ModuleRegistry.h"

#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
constexpr int kTrack = 2;
constexpr int kFirstPitchKind = 2593;
constexpr int kFirstUnit = 1638;

// Slots of the generated program.
constexpr int kOsc = 1, kOsc2 = 2, kFilter = 10, kEnv = 14, kVca = 20, kLfo = 22, kMixer = 24, kSampleOsc = 41,
              kSampleServer = 32;

std::string item (const juce::String& text, int id) { return (text + "=" + juce::String (id)).toStdString(); }
std::string heading (const char* text) { return std::string ("# ") + text; }
const std::string separator = "-";

/** A combo box's menu: "-" separators, "# " headings, "text=id" items. */
std::vector<std::string> menuOf (juce::ComboBox& box)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& i = it.getItem();
        if (i.isSeparator)
            out.push_back (separator);
        else if (i.isSectionHeader)
            out.push_back ("# " + i.text.toStdString());
        else
            out.push_back (item (i.text, i.itemID));
    }
    return out;
}

juce::String slotName (int slot) { return QMXPresetChunkManager::getModuleDisplayName (slot); }

/** The menu text of a cable into slot `to` at `input`, from `from`'s port. */
juce::String inputText (int from, int port, int to, int input)
{
    return juce::String (getModuleInputName (moduleTypeOfSlot (to), input)) + " input from " + slotName (from) + " "
         + getModuleOutputName (moduleTypeOfSlot (from), port);
}

juce::String outputText (int from, int port, int to, int input)
{
    return juce::String (getModuleOutputName (moduleTypeOfSlot (from), port)) + " output to " + slotName (to) + " "
         + getModuleInputName (moduleTypeOfSlot (to), input);
}

int cableId (int from, int port, int to, int input)
{
    return (int) connectionKeyOf (from, port, 0, to, input) | QMXParameterAssignSlide::kConnectionBits;
}

class AssignPanels : public EditorContent
{
protected:
    void SetUp() override
    {
        EditorContent::SetUp();
        chunks = processor->getHub()->getChunkManager();
        ASSERT_NE (chunks, nullptr);
        auto& p = program();
        p.resetProgram (false);
        for (const int slot : { kOsc, kOsc2, kFilter, kEnv, kVca, kLfo, kMixer, kSampleOsc, kSampleServer })
            ASSERT_EQ (p.addModule (slot, 0, -1, -1), 0) << slot;
        // Shown: Lfo -> Osc fast, Env -> Vca envelope, Lfo -> Filter medium.
        // Hidden: audio into the filter and the Vca, a trigger into the Lfo,
        // the sync between the oscillators.
        for (const auto& c : { Cable { kLfo, 0, kOsc, 0 }, Cable { kEnv, 0, kVca, 1 }, Cable { kLfo, 0, kFilter, 1 },
                               Cable { kOsc, 0, kFilter, 0 }, Cable { kFilter, 0, kVca, 0 }, Cable { kEnv, 1, kLfo, 0 },
                               Cable { kOsc, 1, kOsc2, 3 } })
            ASSERT_GE (p.addConnection (c.from, c.port, c.to, c.input, 8128, 0, 0, 0), 0);
    }

    void TearDown() override
    {
        closeAllParameterAssignWindows();
        EditorContent::TearDown();
    }

    struct Cable
    {
        int from, port, to, input;
    };

    QMXProgramPreset& program() const { return *chunks->getTrackProgramPreset (kTrack + 1); }
    int16_t* target (int macro, int t) const { return program().getMacroTargetWords (macro, t); }
    std::vector<int16_t> macroRecord() const
    {
        int length = 0;
        const int16_t* r = program().getRecord (QMXProgramPreset::kProgSpecSlot, length);
        return { r, r + length };
    }

    QMXIntrumentParamAssignWindow* open (int macro)
    {
        return openParameterAssignWindow (editor.get(), chunks, kTrack, macro);
    }

    static void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    QMXPresetChunkManager* chunks = nullptr;
};
} // namespace

// Every input the graph counts cables for has its kind (the effects'
// inputs are not counted there).
TEST (ModuleInputKinds, EveryTableHasAKindPerCountedInput)
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        SCOPED_TRACE (type);
        const int size = moduleInputTableSize (type);
        if (moduleInputCount (type) > 0)
        {
            EXPECT_EQ (size, moduleInputCount (type));
        }
        EXPECT_EQ (moduleInputKind (type, size), size > 0 ? InputKind::noSuchInput : InputKind::none);
    }
    EXPECT_EQ (moduleInputKind (7, 1), InputKind::envelope) << "the Vca's envelope input";
    EXPECT_EQ (moduleInputKind (75, 0), InputKind::trigger);
}

// Message 14 (track 2, macro 1) opens one window titled "Assign Instrument
// 3 Parameter 2" on the desktop, light blue, the panel its content; the
// same pair again opens none, another macro a second one; a track or macro
// out of range none. The panel: four "Unit" radio buttons and four slides
// at their rows, the slides' five controls at their places.
TEST_F (AssignPanels, MessageFourteenOpensOneWindowPerMacroWithItsLayout)
{
    auto send = [this] (int track, int macro) {
        auto* m = new KWGuiMessage (2, 0);
        m->mInts[0] = track;
        m->mInts[1] = macro;
        editor->sendGuiMessage (14, m, false);
        return flushMessageLoop();
    };
    ASSERT_EQ (countParameterAssignWindows(), 0);
    ASSERT_TRUE (send (2, 1));
    ASSERT_EQ (countParameterAssignWindows(), 1);
    auto* window = open (1);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Assign Instrument 3 Parameter 2");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (173, 216, 230));
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_NE (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    auto& panel = window->getPanel();
    EXPECT_EQ (panel.getName(), window->getName());
    EXPECT_EQ (panel.getBounds().getWidth(), 500);
    EXPECT_EQ (panel.getBounds().getHeight(), 200);
    ASSERT_TRUE (send (2, 1));
    EXPECT_EQ (countParameterAssignWindows(), 1) << "no second window for the pair";
    ASSERT_TRUE (send (2, 5));
    EXPECT_EQ (countParameterAssignWindows(), 2);
    for (const auto& [t, m] : { std::pair { 16, 0 }, std::pair { -1, 0 }, std::pair { 0, 6 } })
        ASSERT_TRUE (send (t, m));
    EXPECT_EQ (countParameterAssignWindows(), 2) << "nothing for a pair out of range";

    const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (5, 195), juce::Colour (119, 136, 153));
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto& unit = panel.getUnitButton (i);
        EXPECT_EQ (unit.getButtonText(), "Unit");
        EXPECT_EQ (unit.getRadioGroupId(), 1);
        EXPECT_TRUE (unit.getClickingTogglesState());
        EXPECT_EQ (unit.getBounds(), juce::Rectangle<int> (10, 10 + 45 * i, 60, 25));
        auto& slide = panel.getSlide (i);
        EXPECT_EQ (slide.getBounds(), juce::Rectangle<int> (80, 10 + 45 * i, 500, 45));
        EXPECT_EQ (slide.getModeBox().getBounds(), juce::Rectangle<int> (0, 0, 80, 20));
        EXPECT_EQ (slide.getModuleBox().getBounds(), juce::Rectangle<int> (90, 0, 60, 20));
        EXPECT_EQ (slide.getParamBox().getBounds(), juce::Rectangle<int> (160, 0, 60, 20));
        EXPECT_EQ (slide.getMinimumSlider().getBounds(), juce::Rectangle<int> (230, 0, 60, 20));
        EXPECT_EQ (slide.getMaximumSlider().getBounds(), juce::Rectangle<int> (300, 0, 60, 20));
        EXPECT_EQ (slide.getMinimumSlider().getSliderStyle(), juce::Slider::LinearBar);
        EXPECT_EQ (slide.getMinimumSlider().getTextBoxPosition(), juce::Slider::TextBoxLeft);
    }

    window->closeButtonPressed();
    EXPECT_EQ (countParameterAssignWindows(), 1) << "the close button deletes it";
}

// The "Module" menu: "None" and each present instrument-level module by
// its display name with id slot + 1; "Mode" Absolute and Relative.
TEST_F (AssignPanels, TheModuleMenuListsThePresentModules)
{
    auto& slide = open (0)->getPanel().getSlide (0);
    std::vector<std::string> expected { item ("None", -1) };
    for (const int slot : { kOsc, kOsc2, kFilter, kEnv, kVca, kLfo, kMixer, kSampleServer, kSampleOsc })
        expected.push_back (item (slotName (slot), slot + 1));
    std::sort (expected.begin() + 1, expected.end(), [] (const std::string& a, const std::string& b) {
        return std::stoi (a.substr (a.rfind ('=') + 1)) < std::stoi (b.substr (b.rfind ('=') + 1));
    });
    EXPECT_EQ (menuOf (slide.getModuleBox()), expected);
    EXPECT_EQ (slotName (kVca), "Output 1");
    EXPECT_EQ (menuOf (slide.getModeBox()), (std::vector<std::string> { item ("Absolute", 1), item ("Relative", 2) }));
}

// Each module's "Param" menu: inputs whose cables carry an amount (never
// audio, trigger or sync), the type's parameters, then its outputs into
// such inputs. A Vca shows only its inputs; an oscillator without cables
// only its parameters; a type without a list nothing (the menu disabled).
TEST_F (AssignPanels, EachModuleOffersItsCablesAndParameters)
{
    auto& slide = open (0)->getPanel().getSlide (1);
    const auto none = item ("None", -1);
    const auto params = heading ("Module parameters");
    const struct
    {
        int slot;
        std::vector<std::string> menu;
    } cases[] = {
        { kOsc,
          { none, separator, heading ("Input connections amounts"), item (inputText (kLfo, 0, kOsc, 0), cableId (kLfo, 0, kOsc, 0)),
            separator, params, item ("Coarse", 10), item ("Fine", 9), item ("Width", 8) } },
        { kOsc2, { none, separator, params, item ("Coarse", 10), item ("Fine", 9), item ("Width", 8) } },
        { kVca,
          { none, separator, heading ("Input connections amounts"),
            item (inputText (kEnv, 0, kVca, 1), cableId (kEnv, 0, kVca, 1)) } },
        { kLfo,
          { none, separator, params, item ("Rate", 8), item ("Width", 10), item ("Delay", 13), item ("Fade In", 14),
            separator, heading ("Output connections amounts"),
            item (outputText (kLfo, 0, kOsc, 0), cableId (kLfo, 0, kOsc, 0)),
            item (outputText (kLfo, 0, kFilter, 1), cableId (kLfo, 0, kFilter, 1)) } },
        { kFilter,
          { none, separator, heading ("Input connections amounts"),
            item (inputText (kLfo, 0, kFilter, 1), cableId (kLfo, 0, kFilter, 1)), separator, params,
            item ("Cutoff", 7), item ("Resonance", 8) } },
        { kEnv,
          { none, separator, params, item ("Delay", 17), item ("Attack", 8), item ("Decay Time", 9),
            item ("Decay Level", 11), item ("Release", 10), item ("Predecay Time", 14), item ("Predecay Level", 13),
            item ("Attack Slope", 12), item ("Decay Slope", 19), item ("Release Slope", 16), separator,
            heading ("Output connections amounts"), item (outputText (kEnv, 0, kVca, 1), cableId (kEnv, 0, kVca, 1)) } },
        { kMixer,
          { none, separator, params, item ("Gain 1", 7), item ("Gain 2", 8), item ("Gain 3", 9), item ("Gain 4", 10),
            item ("Gain 5", 11) } },
        { kSampleOsc, { none, separator, params, item ("Pitch", 7), item ("Sample Param1", 13), item ("Sample Param2", 14) } },
        { kSampleServer, { none } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (slotName (c.slot).toStdString());
        choose (slide.getModuleBox(), c.slot + 1);
        EXPECT_EQ (menuOf (slide.getParamBox()), c.menu);
        EXPECT_EQ (slide.getParamBox().isEnabled(), c.slot != kSampleServer);
    }
}

// What each choice writes into the target's words: the module's track,
// level, type and instance; a parameter with the full range and shown
// sliders; a sample choice with the range 0..5 and hidden sliders; a cable
// with both ends and -16256..16256 shown as -1 and 1; "None" kind 0 and
// parameter -1; the mode; a slider's raw range end. The macro record's
// first word becomes 0 on a choice.
TEST_F (AssignPanels, ChoicesWriteTheTargetWords)
{
    auto& slide = open (3)->getPanel().getSlide (2);
    int16_t* w = target (3, 2);
    int length = 0;
    int16_t* record = program().getRecord (QMXProgramPreset::kProgSpecSlot, length);
    record[3] = -1;

    choose (slide.getModuleBox(), kOsc + 1);
    EXPECT_EQ (std::vector<int16_t> (w + 1, w + 5), (std::vector<int16_t> { kTrack + 1, 0, 3, 0 }));
    EXPECT_EQ (record[3], -1) << "a module alone is no choice yet";
    choose (slide.getParamBox(), 10);
    EXPECT_EQ (w[0], 1);
    EXPECT_EQ (w[5], 10);
    EXPECT_EQ (w[7], 0);
    EXPECT_EQ (w[8], 16256);
    EXPECT_EQ (record[3], 0);
    EXPECT_TRUE (slide.getMinimumSlider().isVisible());
    EXPECT_TRUE (slide.getMinimumSlider().isEnabled());
    EXPECT_EQ (slide.getMaximumSlider().getValue(), 1.0);

    // The module's value moves under the target: a range change refreshes
    // the cached value from it.
    int oscLength = 0;
    program().getRecord (kOsc, oscLength)[10] = 4064;
    slide.getMinimumSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (w[7], 4064);
    EXPECT_FLOAT_EQ (program().getMacroTargetValue (3, 2), 0.25f);
    slide.getMaximumSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (w[8], 8128);

    choose (slide.getModuleBox(), kSampleOsc + 1);
    choose (slide.getParamBox(), 13);
    EXPECT_EQ (w[0], 1);
    EXPECT_EQ (w[3], 75);
    EXPECT_EQ (w[5], 13);
    EXPECT_EQ (w[7], 0);
    EXPECT_EQ (w[8], 5);
    EXPECT_FALSE (slide.getMinimumSlider().isVisible());
    EXPECT_FALSE (slide.getMaximumSlider().isVisible());

    choose (slide.getModuleBox(), kLfo + 1);
    choose (slide.getParamBox(), cableId (kLfo, 0, kFilter, 1));
    EXPECT_EQ (std::vector<int16_t> (w, w + 15),
               (std::vector<int16_t> { 2, kTrack + 1, 0, 8, 0, w[5], w[6], -16256, 16256, 0, 4, 0, 0, 1, w[14] }));
    EXPECT_TRUE (slide.getMinimumSlider().isVisible());
    EXPECT_EQ (slide.getMinimumSlider().getValue(), -1.0);
    EXPECT_EQ (slide.getMaximumSlider().getValue(), 1.0);
    EXPECT_EQ (slide.getMinimumSlider().getMinimum(), -1.0);

    choose (slide.getParamBox(), -1);
    EXPECT_EQ (w[0], 0);
    EXPECT_EQ (w[5], -1);
    EXPECT_FALSE (slide.getMinimumSlider().isEnabled());

    choose (slide.getModeBox(), 2);
    EXPECT_EQ (w[14], 1);
    choose (slide.getModeBox(), 1);
    EXPECT_EQ (w[14], 0);

    // A module without a parameter list, and "None", clear the target.
    choose (slide.getModuleBox(), kOsc + 1);
    choose (slide.getParamBox(), 9);
    choose (slide.getModuleBox(), kSampleServer + 1);
    EXPECT_EQ (w[0], 0);
    EXPECT_EQ (w[8], 16256);
    EXPECT_EQ (w[3], moduleTypeOfSlot (kSampleServer)) << "the module is kept";
    choose (slide.getModuleBox(), -1);
    EXPECT_EQ (std::vector<int16_t> (w, w + 15),
               (std::vector<int16_t> { 0, 0, 0, 0, 0, 0, 0, 0, 16256, 0, 0, 0, 0, 0, 0 }));
}

// Macro 0 whose used targets are all an oscillator's "Coarse" is a pitch
// macro of kind 1 (2593 + track); a filter cutoff as target 2 makes it 0;
// the sample oscillator's "Pitch" as target 0 kind 2. Other macros leave
// the parameter alone.
TEST_F (AssignPanels, TheFirstMacrosTargetsSetThePitchMacroKind)
{
    auto* window = open (0);
    auto& panel = window->getPanel();
    const int id = kFirstPitchKind + kTrack;
    editor->setParameter (id, 5.0f, false, false, false, false);
    for (const int t : { 0, 1 })
    {
        choose (panel.getSlide (t).getModuleBox(), (t == 0 ? kOsc : kOsc2) + 1);
        choose (panel.getSlide (t).getParamBox(), 10);
    }
    EXPECT_EQ (editor->getParameter (id), 1.0f);
    choose (panel.getSlide (2).getModuleBox(), kFilter + 1);
    choose (panel.getSlide (2).getParamBox(), 7);
    EXPECT_EQ (editor->getParameter (id), 0.0f);
    choose (panel.getSlide (2).getParamBox(), -1);
    EXPECT_EQ (editor->getParameter (id), 1.0f) << "an empty target is no other target";
    choose (panel.getSlide (1).getParamBox(), -1);
    choose (panel.getSlide (0).getModuleBox(), kSampleOsc + 1);
    choose (panel.getSlide (0).getParamBox(), 7);
    EXPECT_EQ (editor->getParameter (id), 2.0f);

    editor->setParameter (id, 5.0f, false, false, false, false);
    auto& other = open (4)->getPanel().getSlide (0);
    choose (other.getModuleBox(), kOsc + 1);
    choose (other.getParamBox(), 10);
    EXPECT_EQ (editor->getParameter (id), 5.0f);
}

// The lit "Unit" button is the one 1638 + 6 track + macro names (none for a
// value outside 0..3); a click writes its row.
TEST_F (AssignPanels, TheUnitButtonsShowAndWriteTheSelectedRow)
{
    const int id = kFirstUnit + 6 * kTrack + 2;
    editor->setParameter (id, 3.0f, false, false, false, false);
    auto* window = open (2);
    auto& panel = window->getPanel();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.getUnitButton (i).getToggleState(), i == 3);
    ASSERT_TRUE (click (panel.getUnitButton (1)));
    EXPECT_EQ (editor->getParameter (id), 1.0f);
    EXPECT_TRUE (panel.getUnitButton (1).getToggleState());
    EXPECT_FALSE (panel.getUnitButton (3).getToggleState());
    window->closeButtonPressed();

    editor->setParameter (id, 7.0f, false, false, false, false);
    auto& again = open (2)->getPanel();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (again.getUnitButton (i).getToggleState());
}

// Opening a window shows what is stored and writes no word, whatever the
// targets hold: a parameter with a range end of raw 100 (which the slider
// step would round), a sample choice, a cable, an empty target, a
// parameter of a module without a list and one of a missing module.
TEST_F (AssignPanels, OpeningAWindowWritesNoWord)
{
    const auto set = [this] (int t, std::vector<int16_t> words) { std::copy (words.begin(), words.end(), target (1, t)); };
    set (0, { 1, kTrack + 1, 0, 3, 0, 10, 0, 100, 16000, 0, 0, 0, 0, 0, 1 });
    set (1, { 1, kTrack + 1, 0, 75, 0, 13, 0, 0, 5, 0, 0, 0, 0, 0, 0 });
    set (2, { 2, kTrack + 1, 0, 8, 0, -1, 0, -8000, 9000, 0, 4, 0, 0, 1, 0 });
    set (3, { 1, kTrack + 1, 0, 59, 0, 7, 0, 3, 4, 0, 0, 0, 0, 0, 0 });
    program().getMacroTargetWords (2, 0)[0] = 1;
    program().getMacroTargetWords (2, 0)[3] = 4;
    program().getMacroTargetWords (2, 0)[4] = 3;   // Filter 4: not in the program
    const auto before = macroRecord();
    const float pitchKind = editor->getParameter (kFirstPitchKind + kTrack);

    auto& panel = open (1)->getPanel();
    open (2);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (macroRecord(), before);
    EXPECT_EQ (editor->getParameter (kFirstPitchKind + kTrack), pitchKind);

    auto& first = panel.getSlide (0);
    EXPECT_EQ (first.getModeBox().getSelectedId(), 2);
    EXPECT_EQ (first.getModuleBox().getSelectedId(), kOsc + 1);
    EXPECT_EQ (first.getParamBox().getSelectedId(), 10);
    EXPECT_NEAR (first.getMaximumSlider().getValue(), 16000.0 / 16256.0, 0.001);
    EXPECT_FALSE (panel.getSlide (1).getMinimumSlider().isVisible()) << "a sample choice shows no range";
    auto& cable = panel.getSlide (2);
    EXPECT_EQ (cable.getParamBox().getSelectedId(), cableId (kLfo, 0, kFilter, 1));
    EXPECT_NEAR (cable.getMinimumSlider().getValue(), -8000.0 / 16256.0, 0.001);
    EXPECT_FALSE (panel.getSlide (3).getParamBox().isEnabled());
}

// Message 20: a cable target whose cable is gone falls back to "None"
// (kind 0); a cable still there and a parameter target keep their words,
// their ranges included. The menus show the graph as it is now.
TEST_F (AssignPanels, AGraphChangeDropsTargetsWhoseCablesVanished)
{
    auto& panel = open (5)->getPanel();
    auto& gone = panel.getSlide (0);
    auto& kept = panel.getSlide (1);
    auto& param = panel.getSlide (2);
    choose (gone.getModuleBox(), kLfo + 1);
    choose (gone.getParamBox(), cableId (kLfo, 0, kOsc, 0));
    choose (kept.getModuleBox(), kEnv + 1);
    choose (kept.getParamBox(), cableId (kEnv, 0, kVca, 1));
    kept.getMinimumSlider().setValue (-0.5, juce::sendNotificationSync);
    choose (param.getModuleBox(), kOsc + 1);
    choose (param.getParamBox(), 9);
    param.getMaximumSlider().setValue (0.75, juce::sendNotificationSync);
    const std::vector<int16_t> keptWords (target (5, 1), target (5, 1) + 15);
    const std::vector<int16_t> paramWords (target (5, 2), target (5, 2) + 15);

    ASSERT_GE (program().removeConnection (kLfo, 0, kOsc, 0), 0);
    editor->sendGuiMessage (20, new KWGuiMessage (0, 0), true);

    EXPECT_EQ (target (5, 0)[0], 0) << "the vanished cable's target is empty";
    EXPECT_EQ (target (5, 0)[5], -1);
    EXPECT_EQ (gone.getParamBox().getSelectedId(), -1);
    EXPECT_EQ (menuOf (gone.getParamBox()),
               (std::vector<std::string> { item ("None", -1), separator, heading ("Module parameters"),
                                           item ("Rate", 8), item ("Width", 10), item ("Delay", 13),
                                           item ("Fade In", 14), separator, heading ("Output connections amounts"),
                                           item (outputText (kLfo, 0, kFilter, 1), cableId (kLfo, 0, kFilter, 1)) }));
    EXPECT_EQ (std::vector<int16_t> (target (5, 1), target (5, 1) + 15), keptWords);
    EXPECT_EQ (kept.getParamBox().getSelectedId(), cableId (kEnv, 0, kVca, 1));
    EXPECT_EQ (std::vector<int16_t> (target (5, 2), target (5, 2) + 15), paramWords);
    EXPECT_EQ (param.getParamBox().getSelectedId(), 9);
}

// The windows go with the editor whose working copy they edit; the
// windows of another interface stay.
TEST_F (AssignPanels, AnEditorsWindowsCloseWithIt)
{
    open (0);
    open (1);
    ASSERT_EQ (countParameterAssignWindows(), 2);
    closeParameterAssignWindowsOf (nullptr);
    EXPECT_EQ (countParameterAssignWindows(), 2) << "another interface's";
    editor.reset();
    EXPECT_EQ (countParameterAssignWindows(), 0);
}
