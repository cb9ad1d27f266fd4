// The twelve generator panels: their sizes and places, and the conversions
// between a stored word and what a control shows, both ways, through the
// real hub and working copy.

#include "gui/support/ModuleWindowRig.h"

using namespace graph_test;

namespace
{
// The fixture's helpers work the controls as a hand would. control() finds one by its name, while
// choose() and move() change it with synchronous notifications, so the panel's listener has run
// before they return. The tests then compare the stored word with the expected number; full scale
// is 16256, so half way is 8128.
class ModulePanels : public ModuleWindowRig
{
protected:
    /** The panel's control whose label text (or toggle text) is given. */
    static juce::Component* control (ModulePanel& panel, const juce::String& name, int occurrence = 0)
    {
        // The name is compared first, so occurrence counts down on matches only: 0 gives the first
        // control of that name, 1 the second, and too few matches end in nullptr.
        for (int i = 0; i < panel.getNumControls(); ++i)
            if (auto* c = panel.getControl (i); c->getName() == name && occurrence-- == 0)
                return c;
        return nullptr;
    }

    /** Selects the item with that text as a user would. */
    static void choose (juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
            {
                // A combo box notifies only when its selection changes, so choosing the item
                // already shown writes nothing.
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
                return;
            }
        // A missing text is a non-fatal failure: the test goes on with the box unchanged.
        ADD_FAILURE() << "no item " << text;
    }

    // Sets the value, then renders before the caller reads the word back. A JUCE slider clamps the
    // value to its range and stays silent if the result equals the current value, so a test that
    // needs a write must start from a different value.
    void move (juce::Slider& slider, double value)
    {
        slider.setValue (value, juce::sendNotificationSync);
        render();
    }
};

// Parameter numbers of the oscillator. The same number picks the control in the panel and the word
// in the store.
constexpr int kCoarse = 10, kRange = 7, kWaveform = 12;
} // namespace

TEST_F (ModulePanels, EachTypeHasItsPanelSizeAndPlaces)
{
    // One control stands for each panel's layout. Its bounds are relative to its parent, which the
    // loop checks is the panel itself and not a nested component.
    struct Case
    {
        int slot;
        int width, height;
        const char* control;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { kOscillator1, 400, 300, "Coarse", { 50, 50, 50, 50 } },
        { kFilter1, 400, 300, "Type", { 305, 25, 90, 25 } },
        { kEnvelope1, 600, 400, "Delay", { 25, 225, 80, 150 } },
        { kVca1, 200, 300, "gain", { 75, 75, 50, 50 } },
        { kLfo1, 400, 300, "Sync", { 250, 225, 100, 25 } },
        { kMiniMixer1, 400, 500, "Gain 5", { 345, 200, 40, 100 } },
        { kRingMod1, 400, 300, "Rate", { 180, 50, 40, 100 } },
        { kBodShift1, 400, 300, "Scale", { 100, 50, 100, 25 } },
        { kCvModulator1, 400, 300, "DC offset", { 300, 125, 50, 50 } },
        { kStereoFilter, 400, 300, "Resonance", { 165, 25, 60, 50 } },
        { kKarplusStrong1, 400, 300, "Damping type", { 150, 175, 100, 25 } },
        { kSpringMass, 700, 550, "Output", { 628, 300, 50, 25 } },
    };
    for (const auto& c : cases)
    {
        // The modules stay in the graph after their turn, so the curve view checks below can ask
        // for the filter, envelope and spring-mass panels again.
        addModule (c.slot);
        const auto panel = panelFor (c.slot);
        ASSERT_NE (panel, nullptr) << c.slot;
        EXPECT_EQ (panel->getWidth(), c.width) << c.slot;
        EXPECT_EQ (panel->getHeight(), c.height) << c.slot;
        EXPECT_EQ (modulePanelSize (moduleTypeOfSlot (c.slot)), juce::Point<int> (c.width, c.height));
        auto* found = control (*panel, c.control);
        ASSERT_NE (found, nullptr) << c.slot << " " << c.control;
        EXPECT_EQ (found->getBounds(), c.bounds) << c.slot << " " << c.control;
        EXPECT_EQ (found->getParentComponent(), panel.get());
    }
    // The curve views' places.
    {
        auto panel = panelFor (kFilter1);
        EXPECT_EQ (dynamic_cast<FilterPanel&> (*panel).getCurveView().getBounds(), juce::Rectangle<int> (10, 100, 380, 180));
        panel = panelFor (kEnvelope1);
        EXPECT_EQ (dynamic_cast<EnvelopePanel&> (*panel).getCurveView().getBounds(), juce::Rectangle<int> (265, 225, 320, 150));
        panel = panelFor (kSpringMass);
        EXPECT_EQ (dynamic_cast<SpringMassPanel&> (*panel).getStructureView().getBounds(),
                   juce::Rectangle<int> (100, 150, 500, 200));
    }
    // A type without a panel still has a size, 10 by 10, from which its pins-only window gets its
    // measures.
    EXPECT_EQ (modulePanelSize (moduleTypeOfSlot (kProgInputs)), juce::Point<int> (10, 10));
}

TEST_F (ModulePanels, OscillatorCoarseShowsTheModulesRoundingAndReadsBackWhatItWrites)
{
    addModule (kOscillator1);
    // Coarse spreads -24..24 over 0..16256, so +1 is 25/48 of 16256 = 8466.67, stored as 8466.
    // Read back, that is about 0.998, which must be rounded to 1 and not cut down to 0.
    store (kOscillator1, kCoarse, 8466);
    EXPECT_EQ (panelFor (kOscillator1)->getSlider (kCoarse)->getValue(), 1.0) << "8466 was written for +1";

    for (const auto& [shown, raw] : { std::pair { -24, 0 }, std::pair { 0, 8128 }, std::pair { 24, 16256 } })
    {
        auto panel = panelFor (kOscillator1);
        // Steps to another value first, because setting the value already shown would send nothing
        // and leave the word untested.
        move (*panel->getSlider (kCoarse), shown == 0 ? 1 : 0);
        move (*panel->getSlider (kCoarse), shown);
        EXPECT_EQ (word (kOscillator1, kCoarse), raw) << shown;
    }
    auto panel = panelFor (kOscillator1);
    // Each whole step goes out through one panel and is read back through a newly fetched one, so
    // an error in either direction shows. A step is about 338.67 words wide, so most steps do not
    // fall on a whole word.
    for (int v = -24; v <= 24; ++v)
    {
        move (*panel->getSlider (kCoarse), v);
        EXPECT_EQ (panelFor (kOscillator1)->getSlider (kCoarse)->getValue(), v) << "written " << word (kOscillator1, kCoarse);
    }
    EXPECT_EQ (hub->getRefusedEdits(), 0);
}

TEST_F (ModulePanels, OscillatorListsWriteTheirCodesAndShowNoSelectionForOthers)
{
    addModule (kOscillator1);
    auto panel = panelFor (kOscillator1);
    // The lists store codes and not item positions: "Low" is -3, which no index could be.
    choose (*panel->getComboBox (kWaveform), "RANDOM");
    render();
    EXPECT_EQ (word (kOscillator1, kWaveform), 10);
    choose (*panel->getComboBox (kRange), "2'");
    render();
    EXPECT_EQ (word (kOscillator1, kRange), 2);
    choose (*panel->getComboBox (kRange), "Low");
    render();
    EXPECT_EQ (word (kOscillator1, kRange), -3);
    EXPECT_EQ (panelFor (kOscillator1)->getComboBox (kRange)->getText(), "Low");

    // Neither 5 as a waveform nor 3 as a range belongs to an item. The box must then show nothing,
    // index -1 and id 0, instead of the nearest entry.
    store (kOscillator1, kWaveform, 5);
    store (kOscillator1, kRange, 3);
    panel = panelFor (kOscillator1);
    for (auto* box : { panel->getComboBox (kWaveform), panel->getComboBox (kRange) })
    {
        EXPECT_EQ (box->getSelectedItemIndex(), -1) << box->getName();
        EXPECT_EQ (box->getSelectedId(), 0) << box->getName();
    }
}

TEST_F (ModulePanels, TheOscillatorsLabelShowsTheBaseFrequencyAfterEveryWrite)
{
    addModule (kOscillator1);
    store (kOscillator1, kCoarse, 8128);
    auto panel = panelFor (kOscillator1);
    auto& osc = dynamic_cast<OscillatorPanel&> (*panel);
    const float atZero = osc.getBaseFrequency();
    // Guards the octave check below, which a frequency stuck at 0 would pass, since twice 0 is
    // still 0.
    EXPECT_GT (atZero, 1.0f);
    EXPECT_EQ (osc.getFrequencyLabel().getText(), "Base frequency: " + juce::String (atZero));
    EXPECT_EQ (osc.getFrequencyLabel().getBounds(), juce::Rectangle<int> (50, 200, 200, 50));
    // The same panel is kept open, so the label has to follow the write by itself. Coarse 12 is
    // twelve semitones above 0, which doubles the frequency.
    move (*panel->getSlider (kCoarse), 12);
    EXPECT_NEAR (osc.getBaseFrequency(), 2.0f * atZero, 0.01f * atZero) << "an octave up";
    EXPECT_EQ (osc.getFrequencyLabel().getText(), "Base frequency: " + juce::String (osc.getBaseFrequency()));
}

TEST_F (ModulePanels, ListsWriteTheCodeOfTheItemChosen)
{
    struct Case
    {
        int slot, parameter;
        const char* item;
        int raw;
    };
    // Order matters where a slot and parameter repeat: "2P" stores 2 before "GAIN" asks for 0, so
    // the write of 0 is a real change. The spring-mass number lists store one less than they show,
    // "3" as 2 and "5" as 4.
    const Case cases[] = {
        { kFilter1, 11, "NOTCH", 7 },      { kFilter1, 11, "2P BP", 2 },       { kStereoFilter, 9, "HP", 2 },
        { kLfo1, 9, "WHITE NOISE", 5 },    { kLfo1, 9, "TRI", 3 },             { kBodShift1, 9, "5K", 4 },
        { kKarplusStrong1, 10, "2P", 2 },  { kKarplusStrong1, 10, "GAIN", 0 }, { kSpringMass, 7, "3", 2 },
        { kSpringMass, 8, "5", 4 },        { kSpringMass, 25, "RIGHT-ONLY", 1 }, { kSpringMass, 31, "LEFT-ONLY", 2 },
    };
    for (const auto& c : cases)
    {
        // Several cases share a slot, and its module is added only for the first of them.
        if (graph->getNodeForId (c.slot) == nullptr)
            addModule (c.slot);
        auto panel = panelFor (c.slot);
        auto* box = panel->getComboBox (c.parameter);
        ASSERT_NE (box, nullptr) << c.slot << " " << c.parameter;
        choose (*box, c.item);
        render();
        EXPECT_EQ (word (c.slot, c.parameter), c.raw) << c.slot << " " << c.item;
        EXPECT_EQ (panelFor (c.slot)->getComboBox (c.parameter)->getText(), c.item) << "reopened";
    }
    // An LFO shape stored as 4 has no item.
    store (kLfo1, 9, 4);
    EXPECT_EQ (panelFor (kLfo1)->getComboBox (9)->getSelectedItemIndex(), -1);
}

TEST_F (ModulePanels, TheLfoSyncToggleWritesOneOrZero)
{
    addModule (kLfo1);
    // Stores a known start, so that the three clicks must give 1, 0 and 1.
    store (kLfo1, 11, 0);
    auto panel = panelFor (kLfo1);
    auto* sync = dynamic_cast<juce::ToggleButton*> (control (*panel, "Sync"));
    ASSERT_NE (sync, nullptr);
    EXPECT_FALSE (sync->getToggleState());
    for (const int expected : { 1, 0, 1 })
    {
        // triggerClick() only posts the click, so the message loop has to run before the toggle
        // changes and writes.
        sync->triggerClick();
        ASSERT_TRUE (test_support::flushMessageLoop());
        render();
        EXPECT_EQ (word (kLfo1, 11), expected);
    }
    store (kLfo1, 11, 7);
    EXPECT_TRUE (dynamic_cast<juce::ToggleButton*> (control (*panelFor (kLfo1), "Sync"))->getToggleState())
        << "any word but 0 is on";
    EXPECT_EQ (panelFor (kLfo1)->getSlider (11), nullptr) << "no macro reaches the toggle";
}

TEST_F (ModulePanels, CvModulatorOffsetsAreBipolar)
{
    addModule (kCvModulator1);
    auto panel = panelFor (kCvModulator1);
    // The offset maps -1..1 onto 0..16256, that is (value + 1) / 2 x 16256, which puts 0 at 8128.
    for (const auto& [shown, raw] : { std::pair { -1.0, 0 }, std::pair { 0.0, 8128 }, std::pair { 1.0, 16256 } })
    {
        move (*panel->getSlider (8), shown == 0.0 ? 0.5 : 0.0);
        move (*panel->getSlider (8), shown);
        EXPECT_EQ (word (kCvModulator1, 8), raw) << "DC offset " << shown;
    }
    // The same scale is read two ways: 8128 is 0.5 as a unipolar gain, while 4064, a quarter of
    // the range, is 2 x 0.25 - 1 = -0.5 as an offset.
    store (kCvModulator1, 7, 8128);
    store (kCvModulator1, 9, 4064);
    panel = panelFor (kCvModulator1);
    EXPECT_DOUBLE_EQ (panel->getSlider (7)->getValue(), 0.5) << "the gain is unipolar";
    EXPECT_DOUBLE_EQ (panel->getSlider (9)->getValue(), -0.5) << "AM offset";
}

TEST_F (ModulePanels, EnvelopeTimeFadersStopAtAMillesimalAndCentreOnAQuarter)
{
    addModule (kEnvelope1);
    auto panel = panelFor (kEnvelope1);
    for (const int parameter : { 17, 8, 9, 10, 14 })
    {
        auto& fader = *panel->getSlider (parameter);
        EXPECT_EQ (fader.getSliderStyle(), juce::Slider::LinearVertical);
        // Leaves the bottom first, so that the move to 0 is a change. The fader clamps it to
        // 0.001, and 0.001 x 16256 = 16.256 is stored as 16.
        move (fader, 0.5);
        move (fader, 0.0);
        EXPECT_DOUBLE_EQ (fader.getValue(), 0.001) << parameter;
        EXPECT_EQ (word (kEnvelope1, parameter), 16) << parameter;
        // The middle of the fader's travel stands for 0.25, not 0.5, which leaves more travel for
        // short times; 0.25 x 16256 = 4064.
        move (fader, fader.proportionOfLengthToValue (0.5));
        EXPECT_NEAR (fader.getValue(), 0.25, 1e-9) << parameter;
        EXPECT_EQ (word (kEnvelope1, parameter), 4064) << parameter;
    }
    // The level and slope faders are linear 0..1.
    EXPECT_NEAR (panel->getSlider (11)->proportionOfLengthToValue (0.5), 0.5, 1e-9);
}

TEST_F (ModulePanels, TheThirdMiniMixerFaderWritesParameterNine)
{
    addModule (kMiniMixer1);
    auto panel = panelFor (kMiniMixer1);
    auto* third = dynamic_cast<juce::Slider*> (control (*panel, "Gain 3"));
    ASSERT_NE (third, nullptr);
    // The third fader belongs to parameter 9, not to 8. Parameter 8 is read before the move and
    // compared after it, so a write to the wrong neighbour would show.
    EXPECT_EQ (third, panel->getSlider (9));
    const int16_t before = word (kMiniMixer1, 8);
    move (*third, 0.5);
    EXPECT_EQ (word (kMiniMixer1, 9), 8128);
    EXPECT_EQ (word (kMiniMixer1, 8), before);
}
