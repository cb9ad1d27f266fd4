// The studio page's instrument edit view and its parts in process, through
// the real editor, hub and engine: the filter and mixer corner, the macros
// and the physical-model grid, the instrument and sample layers, and the
// view that follows the selected drum and takes sound files.

#include "gui/instrument/QMXFilterVolumeParts.h"
#include "gui/instrument/QMXGeneratorParts.h"
#include "gui/instrument/QMXInstrumentEditView.h"
#include "gui/instrument/QMXInstrumentPart.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"

#include "data/preset/QMXPreset.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace instrument_edit
{

class InstrumentEdit : public EditorContent
{
protected:
    static constexpr int kSoundDesigner = 3250;

    void SetUp() override
    {
        EditorContent::SetUp();
        for (const int id : { 4, 5, 6, 14, 19, 21, 29, 44, 45 })
            editor->addGuiMessageListener (id, &log);
    }
    void TearDown() override
    {
        for (const int id : { 4, 5, 6, 14, 19, 21, 29, 44, 45 })
            editor->removeGuiMessageListener (id, &log);
        EditorContent::TearDown();
    }

    float value (int id) { return editor->getParameter (id); }
    /** A value that came from elsewhere (the engine, another view). */
    void set (int id, float v) { report (id, v); }
    QMXPresetFilterManager* filters() const { return processor->getProjectFilterManager(); }
    QMXPreset& kit() const
    {
        auto* preset = dynamic_cast<QMXPreset*> (filters()->getCurrentPreset());
        EXPECT_NE (preset, nullptr);
        return *preset;
    }
    juce::String attribute (int i, const juce::String& key) const { return kit().getInstrumentAttribute (i, key); }
    std::vector<MessageLog::Heard> heard (int id) const
    {
        std::vector<MessageLog::Heard> of;
        for (const auto& h : log.heard)
            if (h.id == id)
                of.push_back (h);
        return of;
    }
    std::unique_ptr<QMXAnalogPart> analogPart()
    {
        return std::make_unique<QMXAnalogPart> (editor.get(), 0, &kit(), processor->getHub()->getChunkManager(),
                                                filters());
    }

    MessageLog log;
};

/** Picks a folder for the chooser; every alert says OK. */
struct FolderDialogs : ScriptedMenus
{
    juce::File folder;
    int folderRequests = 0;
    int runAlert (const Alert&) override { return 1; }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File& chosen) override
    {
        ++folderRequests;
        chosen = folder;
        return folder != juce::File();
    }
};

} // namespace instrument_edit

using namespace instrument_edit;

//==============================================================================
// The filter type box: a stored 0.5 shows "BP"; choosing writes 0, 0.5, 1.
TEST_F (InstrumentEdit, FilterTypeBoxShowsAndWritesTheThreeTypes)
{
    QMXFilterPart part (editor.get(), 0);
    set (223 + 4, 0.5f);
    part.setInstrument (4, (int) (value (223 + 4) * 2.0f));
    EXPECT_EQ (part.getTypeBox().getText(), "BP");
    EXPECT_EQ (value (223 + 4), 0.5f) << "showing writes nothing";
    for (const auto& [id, written] : { std::pair { 3, 1.0f }, std::pair { 1, 0.0f }, std::pair { 2, 0.5f } })
    {
        part.getTypeBox().setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (value (223 + 4), written) << "item " << id;
    }
    EXPECT_EQ (value (223), 0.0f) << "instrument 0 untouched";
}

// The choke box: 0 or anything outside 1..9 shows "-", "-" writes 0, a
// group writes its number.
TEST_F (InstrumentEdit, ChokeGroupBoxMapsNoneToZero)
{
    QMXVolumePanPart part (editor.get(), 0, nullptr, nullptr);
    for (const auto& [stored, shown] : { std::pair { 0.0f, "-" }, std::pair { 12.0f, "-" }, std::pair { -3.0f, "-" },
                                         std::pair { 3.0f, "3" }, std::pair { 8.0f, "8" } })
    {
        set (2375 + 2, stored);
        part.setInstrument (2);
        EXPECT_EQ (part.getChokeBox().getText(), shown) << stored;
    }
    part.getChokeBox().setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (value (2377), 0.0f);
    part.getChokeBox().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (value (2377), 8.0f);
}

// setInstrument moves every control of both parts to the drum's own ids:
// turning a knob or clicking a button writes drum 6's parameter, the knobs
// show drum 6's values and offer its automation lanes.
TEST_F (InstrumentEdit, SetInstrumentRebindsEveryControlToTheDrum)
{
    QMXFilterPart filter (editor.get(), 0);
    QMXVolumePanPart mixer (editor.get(), 0, nullptr, nullptr);
    const int i = 5;
    set (191 + i, 0.25f);
    set (39 + i, 0.75f);
    filter.setInstrument (i, 0);
    mixer.setInstrument (i);
    EXPECT_NEAR (filter.getCutoffKnob().getValue(), 0.25, 1e-3) << "shows the new drum's cutoff";
    EXPECT_NEAR (mixer.getVolumeKnob().getValue(), 0.75, 1e-3);

    struct Row
    {
        QMXMixerKnob& knob;
        int parameter, lane;
    };
    for (const Row& row : { Row { filter.getCutoffKnob(), 191, 2609 }, Row { filter.getResonanceKnob(), 207, 2625 },
                            Row { mixer.getVolumeKnob(), 39, 2641 }, Row { mixer.getPanKnob(), 57, 2657 } })
    {
        SCOPED_TRACE (row.parameter);
        EXPECT_EQ (row.knob.getMotionParameterId(), row.lane + i);
        row.knob.setValue (0.6, juce::sendNotificationSync);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_NEAR (value (row.parameter + i), 0.6f, 1e-3f);
        EXPECT_NE (value (row.parameter), 0.6f) << "drum 1 untouched";
    }
    EXPECT_EQ (mixer.getPanKnob().getMotionParameterId(), 2662);
    EXPECT_EQ (mixer.getVolumeKnob().getMotionParameterId(), 2646);

    set (7 + i, 0.0f);
    mixer.muteButton->triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (7 + i), 1.0f) << "mute of drum 6";
    EXPECT_EQ (mixer.soloButton->getParameterId(), 23 + i);
}

// The corner's layout: box and knobs where the view expects them.
TEST_F (InstrumentEdit, PartsPlaceTheirControls)
{
    QMXFilterPart filter (editor.get(), 0);
    filter.setBounds (0, 0, 71, 151);
    EXPECT_EQ (filter.getTypeBox().getBounds(), juce::Rectangle<int> (4, 22, 63, 17));
    EXPECT_EQ (filter.getCutoffKnob().getPosition(), juce::Point<int> (18, 49));
    EXPECT_EQ (filter.getResonanceKnob().getPosition(), juce::Point<int> (18, 107));
    QMXVolumePanPart mixer (editor.get(), 0, nullptr, nullptr);
    mixer.setBounds (0, 0, 100, 150);
    EXPECT_EQ (mixer.getPanKnob().getPosition(), juce::Point<int> (18, 49));
    EXPECT_EQ (mixer.getVolumeKnob().getPosition(), juce::Point<int> (18, 107));
    EXPECT_EQ (mixer.muteButton->getPosition(), juce::Point<int> (4, 22));
    EXPECT_EQ (mixer.soloButton->getPosition(), juce::Point<int> (24, 22));
    EXPECT_EQ (mixer.getChokeBox().getBounds(), juce::Rectangle<int> (44, 23, 25, 15));
    EXPECT_TRUE (mixer.muteButton->isVisible());
}

//==============================================================================
// The macros' host ids jump over 191..286 after the third; every knob
// is bound to its instrument's parameter and lane.
TEST_F (InstrumentEdit, MacroKnobsBindToTheirHostIdsAndLanes)
{
    EXPECT_EQ (macroParameterId (2, 15), 190);
    EXPECT_EQ (macroParameterId (3, 0), 287);
    EXPECT_EQ (macroParameterId (5, 15), 334);
    auto part = analogPart();
    part->setInstrument (15);
    EXPECT_EQ (part->getKnob (2).getParameterId(), 190);
    EXPECT_EQ (part->getKnob (3).getParameterId(), 302);
    EXPECT_EQ (part->getKnob (3).getMotionParameterId(), 2705 + 48 + 15);
    part->setInstrument (0);
    EXPECT_EQ (part->getKnob (3).getParameterId(), 287);

    part->getKnob (4).setValue (0.45, juce::sendNotificationSync);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_NEAR (value (303), 0.45f, 1e-3f) << "a turn writes the macro of instrument 1";
}

// Names: the stored attribute abbreviated, "Parameter n" when empty; a typed
// name is stored abbreviated, an empty one is refused.
TEST_F (InstrumentEdit, MacroNamesComeFromTheAttributeAndRefuseEmptyText)
{
    kit().setInstrumentAttribute (2, "AssignParameter_0", "filter cutoff", false);
    kit().setInstrumentAttribute (2, "AssignParameter_1", "", false);
    auto part = analogPart();
    part->setInstrument (2);
    EXPECT_EQ (part->getNameLabel (0).getText(), QMXPresetManager::abbreviateParameterName ("filter cutoff"));
    EXPECT_EQ (part->getNameLabel (1).getText(), "Parameter 2");

    part->getNameLabel (0).setText ("my macro", juce::sendNotificationSync);
    EXPECT_EQ (attribute (2, "AssignParameter_0"), QMXPresetManager::abbreviateParameterName ("my macro"));
    part->getNameLabel (0).setText ("", juce::sendNotificationSync);
    EXPECT_EQ (part->getNameLabel (0).getText(), attribute (2, "AssignParameter_0"));
    EXPECT_FALSE (attribute (2, "AssignParameter_0").isEmpty());
}

// "Assign" and editable names only in sound-designer mode; Assign posts 14.
TEST_F (InstrumentEdit, AssignButtonsOnlyInSoundDesignerMode)
{
    set (kSoundDesigner, 0.0f);
    {
        auto plain = analogPart();
        EXPECT_FALSE (plain->getAssignButton (0).isVisible());
        EXPECT_EQ (dynamic_cast<QMXLabel*> (&plain->getNameLabel (0)), nullptr);
    }
    set (kSoundDesigner, 1.0f);
    auto part = analogPart();
    part->setInstrument (7);
    EXPECT_TRUE (part->getAssignButton (4).isVisible());
    EXPECT_NE (dynamic_cast<QMXLabel*> (&part->getNameLabel (4)), nullptr);
    part->getAssignButton (4).triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (14), (std::vector<MessageLog::Heard> { { 14, { 7, 4 } } }));
}

// The grid counts: written to 1602 / 1618 + i; lowering one drops the
// values beyond it and hides their sliders.
TEST_F (InstrumentEdit, PhysicalCountsWriteAndDropValuesBeyondThem)
{
    QMXPhysicalPart part (editor.get(), filters());
    part.setInstrument (3);
    part.setPreset (&kit());
    part.getCountSlider (0).setValue (4, juce::sendNotificationSync);
    EXPECT_EQ (value (1602 + 3), 4.0f);
    for (int j = 0; j < 4; ++j)
        kit().setInstrumentAttribute (3, "PARAM1_SAMPLE_VAL_" + juce::String (j), juce::String (10 * j), false);
    part.refreshValues();
    EXPECT_TRUE (part.getValueSlider (0, 3).isVisible());
    EXPECT_EQ (part.getValueSlider (0, 2).getValue(), 21.0) << "stored 20 shows 21";

    part.getCountSlider (0).setValue (2, juce::sendNotificationSync);
    EXPECT_EQ (value (1602 + 3), 2.0f);
    EXPECT_EQ (attribute (3, "PARAM1_SAMPLE_VAL_1"), "10");
    EXPECT_TRUE (attribute (3, "PARAM1_SAMPLE_VAL_2").isEmpty());
    EXPECT_TRUE (attribute (3, "PARAM1_SAMPLE_VAL_3").isEmpty());
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (part.getValueSlider (0, j).isVisible(), j < 2) << j;

    part.getCountSlider (1).setValue (1, juce::sendNotificationSync);
    EXPECT_EQ (value (1618 + 3), 1.0f);
    EXPECT_EQ (attribute (3, "PARAM2_SAMPLE_VAL_0"), "0") << "an empty value is stored as 0";
}

// Value sliders store shown - 1 and post 29 on a drag end; a stored 127
// (shown 127) survives being merely touched.
TEST_F (InstrumentEdit, PhysicalValueSlidersStoreShownMinusOne)
{
    QMXPhysicalPart part (editor.get(), filters());
    part.setInstrument (1);
    part.setPreset (&kit());
    part.getCountSlider (1).setValue (3, juce::sendNotificationSync);
    struct Case
    {
        int j;
        double shown;
        const char* stored;
    };
    for (const Case c : { Case { 0, 1.0, "0" }, Case { 1, 128.0, "127" }, Case { 2, 64.0, "63" } })
    {
        auto& slider = part.getValueSlider (1, c.j);
        slider.setValue (c.shown, juce::dontSendNotification);
        part.sliderDragEnded (&slider);
        EXPECT_EQ (attribute (1, "PARAM2_SAMPLE_VAL_" + juce::String (c.j)), c.stored) << c.shown;
    }
    kit().setInstrumentAttribute (1, "PARAM2_SAMPLE_VAL_1", "127", false);
    part.refreshValues();
    EXPECT_EQ (part.getValueSlider (1, 1).getValue(), 127.0);
    part.sliderDragEnded (&part.getValueSlider (1, 1));
    EXPECT_EQ (attribute (1, "PARAM2_SAMPLE_VAL_1"), "127") << "a touch keeps 127";
    ASSERT_TRUE (flushMessageLoop());
    const auto lines = heard (29);
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[1].ints, (std::vector<int> { 1, 1, 1, 127 }));
    EXPECT_EQ (lines[3].ints, (std::vector<int> { 1, 1, 1, 127 }));
}

// "Select Root": a chosen folder becomes the tooltip and posts 5; a
// cancelled chooser changes nothing.
TEST_F (InstrumentEdit, SelectRootPostsTheChosenFolder)
{
    menus.reset();
    auto dialogs = std::make_unique<FolderDialogs>();
    auto* folders = dialogs.get();
    menus = std::move (dialogs);
    QMXPhysicalPart part (editor.get(), filters());
    part.setInstrument (9);
    part.getRootButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (folders->folderRequests, 1);
    EXPECT_TRUE (heard (5).empty());
    folders->folder = temp.root();
    part.getRootButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (part.getRootButton().getTooltip(), temp.root().getFullPathName());
    EXPECT_EQ (heard (5), (std::vector<MessageLog::Heard> { { 5, { 9 } } }));
}

//==============================================================================
// A broken WAV dropped on a synth instrument: refused before anything
// changes, so the instrument keeps its kind and nothing loads.
TEST_F (InstrumentEdit, ABrokenWavDroppedOnASynthLeavesItUnchanged)
{
    const auto broken = temp.root().getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF....WAVEnot really"));
    editor->setParameter (2519 + 2, 1.0f, false, false, false, false);
    auto* message = new KWGuiMessageWithFile (2, 0, broken);
    message->mInts[0] = 2;
    message->mInts[1] = 1;
    editor->sendGuiMessage (19, message, false);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (2519 + 2), 1.0f) << "still the analog instrument";
    for (const auto& h : heard (4))
        EXPECT_NE (h.ints[0], 2) << "no load sent";
}

// Message 19 without the ask flag converts without asking and loads nothing;
// on a sample instrument a WAV goes to the current layer with message 4.
TEST_F (InstrumentEdit, DropMessageConvertsAndLoadsIntoTheCurrentLayer)
{
    const auto wav = temp.root().getChildFile ("tone.wav");
    juce::WavAudioFormat format;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 512);
        for (int i = 0; i < 512; ++i)
            tone.setSample (0, i, 0.5f * std::sin (i * 0.05f));
        writer->writeFromAudioSampleBuffer (tone, 0, 512);
    }
    editor->setParameter (2519 + 4, 1.0f, false, false, false, false);
    auto* quiet = new KWGuiMessageWithFile (2, 0, wav);
    quiet->mInts[0] = 4;
    quiet->mInts[1] = 0;
    editor->sendGuiMessage (19, quiet, false);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (2519 + 4), 3.0f);
    EXPECT_TRUE (heard (4).empty());

    auto* drop = new KWGuiMessageWithFile (2, 0, wav);
    drop->mInts[0] = 4;
    drop->mInts[1] = 1;
    editor->sendGuiMessage (19, drop, false);
    ASSERT_TRUE (flushMessageLoop());
    const auto loads = heard (4);
    ASSERT_FALSE (loads.empty());
    EXPECT_EQ (loads.back().ints, (std::vector<int> { 4, 0, 0, 1 })) << "layer 1 of a sample instrument";
}
