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

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "data/program/QMXProgramPreset.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"

#include <algorithm>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace instrument_edit
{

// Tests build a part on the running processor's editor, hub and kit, work its controls, and read
// the outcome from parameters, kit attributes or the messages kept in log. Values meant to be
// shown are mostly stored first, because the parts pick them up when setInstrument binds them.
class InstrumentEdit : public EditorContent
{
protected:
    // Id of the mode parameter: 1 turns sound-designer mode on, 0 off. The tests set it before
    // they build a part, so the part is constructed in the mode under test.
    static constexpr int kSoundDesigner = 3250;

    void SetUp() override
    {
        EditorContent::SetUp();
        // The base SetUp comes first because the editor used here is its member. An id that a test
        // passes to heard() has to be in this list, otherwise heard() stays empty and a check for
        // no messages would pass without proving a thing.
        for (const int id : { 4, 5, 6, 14, 19, 21, 29, 44, 45 })
            editor->addGuiMessageListener (id, &log);
    }
    void TearDown() override
    {
        // The editor was given the address of log, so the listeners come off, with the same ids as
        // in SetUp, before the base tears down.
        for (const int id : { 4, 5, 6, 14, 19, 21, 29, 44, 45 })
            editor->removeGuiMessageListener (id, &log);
        EditorContent::TearDown();
    }

    float value (int id) { return editor->getParameter (id); }
    /** A value that came from elsewhere (the engine, another view). */
    void set (int id, float v) { report (id, v); }
    QMXPresetFilterManager* filters() const { return processor->getProjectFilterManager(); }
    QMXPresetListing* projects() const { return &processor->getProjectServices()->getProjectListing(); }
    // The kit is looked up at every call and returned by reference, so an attribute a test sets
    // here is also seen by a part that was given the same kit earlier.
    QMXPreset& kit() const
    {
        auto* preset = dynamic_cast<QMXPreset*> (filters()->getCurrentPreset());
        EXPECT_NE (preset, nullptr);
        return *preset;
    }
    juce::String attribute (int i, const juce::String& key) const { return kit().getInstrumentAttribute (i, key); }
    // Copies the messages with one id, in the order of the log, so back() is the latest. Messages
    // and clicks go through the message loop, so the tests run flushMessageLoop() before they ask.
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
                                                projects());
    }

    MessageLog log;
};

/** Picks a folder for the chooser; every alert says OK. */
struct FolderDialogs : ScriptedMenus
{
    // Left empty, it makes chooseFolder return false, which stands for a cancelled chooser.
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
    // The part takes the type as an index, twice the stored value: 0.5 * 2 = 1, which is BP.
    part.setInstrument (4, (int) (value (223 + 4) * 2.0f));
    EXPECT_EQ (part.getTypeBox().getText(), "BP");
    EXPECT_EQ (value (223 + 4), 0.5f) << "showing writes nothing";
    // Item n writes (n - 1) / 2, so item 3 gives 1.0. Item 2 comes last because it is the one
    // shown at the start, and a JUCE combo box sends no change when it is given the item it
    // already has.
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
    // Item 9 is the "-" entry, while a group's item id equals its number. The loop ends with 8
    // shown, so choosing 9 and then 8 are both real changes and both send a notification.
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
    // Stored while both parts are still bound to drum index 0, at 191 + 5 = 196 and 39 + 5 = 44,
    // so the knobs can show them only by reading the new drum's parameters in setInstrument.
    set (191 + i, 0.25f);
    set (39 + i, 0.75f);
    filter.setInstrument (i, 0);
    mixer.setInstrument (i);
    EXPECT_NEAR (filter.getCutoffKnob().getValue(), 0.25, 1e-3) << "shows the new drum's cutoff";
    EXPECT_NEAR (mixer.getVolumeKnob().getValue(), 0.75, 1e-3);

    // One knob with the ids it has on drum index 0; the loop adds i to both. Cutoff is then
    // parameter 196 and lane 2614. The knob is held by reference, so the parts have to outlive the
    // rows.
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

    // Starts from a known off state, so the click has to turn it on. JUCE's triggerClick only
    // posts the click, which is why the loop is flushed before the parameter is read.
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
    // The size the edit view gives this part. The box is centred in it: 4 + 63 + 4 = 71.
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
    // Sixteen ids a macro, one for each instrument. The third macro ends at 190, the fourth starts
    // at 287 after the gap, and the sixth ends at 287 + 2 * 16 + 15 = 334.
    EXPECT_EQ (macroParameterId (2, 15), 190);
    EXPECT_EQ (macroParameterId (3, 0), 287);
    EXPECT_EQ (macroParameterId (5, 15), 334);
    auto part = analogPart();
    part->setInstrument (15);
    EXPECT_EQ (part->getKnob (2).getParameterId(), 190);
    EXPECT_EQ (part->getKnob (3).getParameterId(), 302);
    // The lanes have no such gap: macro index 3 is simply 3 * 16 = 48 past the first lane, plus
    // the instrument, which makes 2768.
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
    // Keys count the macros from 0 and the default names from 1, so the empty AssignParameter_1 is
    // shown as "Parameter 2".
    kit().setInstrumentAttribute (2, "AssignParameter_0", "filter cutoff", false);
    kit().setInstrumentAttribute (2, "AssignParameter_1", "", false);
    auto part = analogPart();
    part->setInstrument (2);
    EXPECT_EQ (part->getNameLabel (0).getText(), QMXPresetNaming::abbreviateParameterName ("filter cutoff"));
    EXPECT_EQ (part->getNameLabel (1).getText(), "Parameter 2");

    part->getNameLabel (0).setText ("my macro", juce::sendNotificationSync);
    EXPECT_EQ (attribute (2, "AssignParameter_0"), QMXPresetNaming::abbreviateParameterName ("my macro"));
    part->getNameLabel (0).setText ("", juce::sendNotificationSync);
    // The refusal shows in two places: the label goes back to the stored name, and the attribute
    // still holds text. The second check is needed because two empty strings would satisfy the
    // first.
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
        // The name labels are QMXLabel objects only in sound-designer mode, so the type found by
        // the cast tells whether names can be edited.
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
    QMXPhysicalPart part (editor.get(), projects());
    part.setInstrument (3);
    part.setPreset (&kit());
    // Row 0 keeps its count at 1602 + 3 = 1605 and its values in the PARAM1 attributes; row 1 has
    // 1618 + 3 = 1621 and PARAM2.
    part.getCountSlider (0).setValue (4, juce::sendNotificationSync);
    EXPECT_EQ (value (1602 + 3), 4.0f);
    for (int j = 0; j < 4; ++j)
        kit().setInstrumentAttribute (3, "PARAM1_SAMPLE_VAL_" + juce::String (j), juce::String (10 * j), false);
    // The values went straight into the kit, past the sliders, so the part has to be told to read
    // them again.
    part.refreshValues();
    EXPECT_TRUE (part.getValueSlider (0, 3).isVisible());
    EXPECT_EQ (part.getValueSlider (0, 2).getValue(), 21.0) << "stored 20 shows 21";

    // Going from 4 to 2 keeps values 0 and 1 and empties 2 and 3, so raising the count later finds
    // no old values there.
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
    QMXPhysicalPart part (editor.get(), projects());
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
        // Set silently, as the drag end alone has to store the value: 64 is stored as 63.
        slider.setValue (c.shown, juce::dontSendNotification);
        part.sliderDragEnded (&slider);
        EXPECT_EQ (attribute (1, "PARAM2_SAMPLE_VAL_" + juce::String (c.j)), c.stored) << c.shown;
    }
    // 127 is the ambiguous one: it is shown as 127, not 128, so plainly taking 1 off at the drag
    // end would turn it into 126 although the user moved nothing.
    kit().setInstrumentAttribute (1, "PARAM2_SAMPLE_VAL_1", "127", false);
    part.refreshValues();
    EXPECT_EQ (part.getValueSlider (1, 1).getValue(), 127.0);
    part.sliderDragEnded (&part.getValueSlider (1, 1));
    EXPECT_EQ (attribute (1, "PARAM2_SAMPLE_VAL_1"), "127") << "a touch keeps 127";
    ASSERT_TRUE (flushMessageLoop());
    const auto lines = heard (29);
    // Three drags in the loop and the touch make four messages; setting the count sent none. The
    // stored value comes last, after the indices, which are all 1 here.
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[1].ints, (std::vector<int> { 1, 1, 1, 127 }));
    EXPECT_EQ (lines[3].ints, (std::vector<int> { 1, 1, 1, 127 }));
}

// "Select Root": a chosen folder becomes the tooltip and posts 5; a
// cancelled chooser changes nothing.
TEST_F (InstrumentEdit, SelectRootPostsTheChosenFolder)
{
    // The old script is gone before the new one is built, so the two do not exist together. menus
    // owns the new one and folders only points to it, for changing the answer between the clicks.
    menus.reset();
    auto dialogs = std::make_unique<FolderDialogs>();
    auto* folders = dialogs.get();
    menus = std::move (dialogs);
    QMXPhysicalPart part (editor.get(), projects());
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
    // Starts like a WAV file but has no valid content, so the extension and the first bytes are
    // not enough to get it accepted.
    ASSERT_TRUE (broken.replaceWithText ("RIFF....WAVEnot really"));
    editor->setParameter (2519 + 2, 1.0f, false, false, false, false);
    // The two ints are the instrument and the ask flag. The message is handed to sendGuiMessage
    // and not touched by the test afterwards. No view is built here, so what answers 19 lives in
    // the editor itself.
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
        // The inner scope destroys the writer before the file is used. JUCE completes the WAV
        // header at that point, and the writer owns the stream and closes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 512);
        for (int i = 0; i < 512; ++i)
            tone.setSample (0, i, 0.5f * std::sin (i * 0.05f));
        writer->writeFromAudioSampleBuffer (tone, 0, 512);
    }
    // Kind 1 to begin with, so that the quiet message has something to convert; 3 is the sample
    // kind.
    editor->setParameter (2519 + 4, 1.0f, false, false, false, false);
    auto* quiet = new KWGuiMessageWithFile (2, 0, wav);
    quiet->mInts[0] = 4;
    quiet->mInts[1] = 0;
    editor->sendGuiMessage (19, quiet, false);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (2519 + 4), 3.0f);
    EXPECT_TRUE (heard (4).empty());

    // Relies on the conversion above: the instrument is now a sample one, so even with the ask
    // flag set there is no kind left to ask about and the file goes to layer 0.
    auto* drop = new KWGuiMessageWithFile (2, 0, wav);
    drop->mInts[0] = 4;
    drop->mInts[1] = 1;
    editor->sendGuiMessage (19, drop, false);
    ASSERT_TRUE (flushMessageLoop());
    const auto loads = heard (4);
    ASSERT_FALSE (loads.empty());
    EXPECT_EQ (loads.back().ints, (std::vector<int> { 4, 0, 0, 1 })) << "layer 1 of a sample instrument";
}

//==============================================================================
namespace instrument_edit
{

/** Alerts and the sample chooser answered by script, each kept. */
struct LayerDialogs : ScriptedMenus
{
    std::vector<Alert> alerts;
    // What every alert returns: 0 cancels, 1 confirms.
    int alertAnswer = 0;
    // An empty file stands for a dismissed chooser.
    juce::File sample;
    int sampleRequests = 0;
    juce::String chooserTitle, chooserPatterns;
    juce::File chooserStart;
    juce::FilePreviewComponent* chooserPreview = nullptr;

    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return alertAnswer;
    }
    bool chooseSampleFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                           const juce::String&, juce::FilePreviewComponent* preview, juce::File& chosen) override
    {
        ++sampleRequests;
        chooserTitle = title;
        chooserStart = start;
        chooserPatterns = patterns;
        chooserPreview = preview;
        chosen = sample;
        return sample != juce::File();
    }
    std::vector<juce::String> titles() const
    {
        std::vector<juce::String> t;
        for (const auto& a : alerts)
            t.push_back (a.title);
        return t;
    }
};

// Fixture for the layer tests: replaces the base's dialog script with LayerDialogs and adds WAV
// files, the instrument part, and direct access to programs and pattern lanes, so that a test can
// set up the data behind the controls and compare it after an edit.
class InstrumentLayers : public InstrumentEdit
{
protected:
    void SetUp() override
    {
        InstrumentEdit::SetUp();
        menus.reset();
        auto owned = std::make_unique<LayerDialogs>();
        dialogs = owned.get();
        menus = std::move (owned);
    }

    // Writes a short mono tone and returns its path. The writer is destroyed when the function
    // returns, which completes the header, so callers get a finished file.
    juce::File writeWav (const juce::String& name)
    {
        const auto file = temp.root().getChildFile (name);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 256);
        for (int i = 0; i < 256; ++i)
            tone.setSample (0, i, 0.25f * std::sin (i * 0.1f));
        writer->writeFromAudioSampleBuffer (tone, 0, 256);
        return file;
    }
    // Gives a sized part on which no instrument has been chosen: a test calls setInstrument or
    // binds single layers with setLayer.
    std::unique_ptr<QMXInstrumentPart> instrumentPart()
    {
        auto part = std::make_unique<QMXInstrumentPart> (editor.get(), &kit(), processor->getHub()->getChunkManager(),
                                                         projects());
        part->setBounds (0, 0, 430, 400);
        return part;
    }
    // Tracks are counted from 1 here, so instrument 3 has its program on track 4.
    QMXProgramPreset& program (int instrument) const
    {
        auto* p = processor->getHub()->getChunkManager()->getTrackProgramPreset (instrument + 1);
        EXPECT_NE (p, nullptr);
        return *p;
    }
    QMXPatternRecallInfoReader& patterns() const
    {
        return *processor->getHub()->getChunkManager()->getPatternRecallInfoReader();
    }

    // Points into menus, which owns the script; it dangles once a test replaces menus.
    LayerDialogs* dialogs = nullptr;
};

// Builds a single, undragged press at a point of the target, so a test can call mouseDown or
// mouseUp directly without a window or a real mouse. The target is both the event's component and
// its origin.
juce::MouseEvent pressOn (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, at, now, 1, false);
}

const auto altRightClick =
    juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::altModifier);

bool menuHad (const ScriptedMenus& menus, const juce::String& text)
{
    return std::any_of (menus.items.begin(), menus.items.end(), [&] (const auto& item) { return item.text == text; });
}

} // namespace instrument_edit

//==============================================================================
// Alt + right click on macro 1 of instrument 3, "Swap" with macro 4: the
// targets in the program, the names, the values and the lanes of every
// pattern change places; one undo puts all of it back.
TEST_F (InstrumentLayers, SwapExchangesTwoMacrosWholeAsOneUndoableStep)
{
    const int i = 3, e = 0, c = 3;
    set (kSoundDesigner, 1.0f);
    MacroTarget first {}, second {};
    first.type = 1;
    first.paramId = 11;
    second.type = 2;
    second.paramId = -1;
    // A field besides type and paramId, so the check can tell whether the whole target moved.
    second.end = 77;
    program (i).setMacroTarget (e, 1, first);
    program (i).setMacroTarget (c, 1, second);
    kit().setInstrumentAttribute (i, "AssignParameter_0", "Tone", false);
    kit().setInstrumentAttribute (i, "AssignParameter_3", "Drive", false);
    editor->setParameter (macroParameterId (e, i), 0.2f, false, false, false, false);
    editor->setParameter (macroParameterId (c, i), 0.7f, false, false, false, false);
    // One value for each of the two macros, in different patterns and steps, and one for the next
    // instrument, which the swap must leave alone.
    patterns().setParamAutomationValue (e, 1, 5, i, 10, 0, 0.3f);
    patterns().setParamAutomationValue (c, 3, 15, i, 63, 3, 0.9f);
    patterns().setParamAutomationValue (c, 1, 5, i + 1, 10, 0, 0.6f);

    auto part = analogPart();
    part->setInstrument (i);
    auto* edits = processor->getHub()->getPatternEdits();
    ASSERT_NE (edits, nullptr);
    // Pieces applied directly and by the renderer are counted apart; the sum is taken because the
    // test accepts either way.
    const auto piecesBefore = edits->piecesAppliedDirectly() + edits->piecesAppliedByRenderer();
    // Menu items count the macros from 1, so macro index 3 is chosen with 4.
    menus->answers = { c + 1 };
    part->getKnob (e).mouseDown (pressOn (part->getKnob (e), { 5.0f, 5.0f }, altRightClick));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (menuHad (*menus, "Swap"));
    EXPECT_TRUE (menuHad (*menus, editor->getParameterName (macroParameterId (5, i))));

    // Describes both states with one set of checks: e started with type 1 and the lane value 0.3,
    // c with paramId -1, end 77 and the value 0.9. In the swapped state each is looked for at the
    // other macro.
    auto expectSwapped = [&] (bool swapped) {
        SCOPED_TRACE (swapped ? "swapped" : "restored");
        EXPECT_EQ (program (i).getMacroTarget (e, 1).type, swapped ? 2 : 1);
        EXPECT_EQ (program (i).getMacroTarget (c, 1).paramId, swapped ? 11 : -1);
        EXPECT_EQ (program (i).getMacroTarget (swapped ? e : c, 1).end, 77);
        EXPECT_EQ (attribute (i, "AssignParameter_0"), swapped ? "Drive" : "Tone");
        EXPECT_EQ (attribute (i, "AssignParameter_3"), swapped ? "Tone" : "Drive");
        EXPECT_NEAR (value (macroParameterId (e, i)), swapped ? 0.7f : 0.2f, 1e-4f);
        EXPECT_NEAR (value (macroParameterId (c, i)), swapped ? 0.2f : 0.7f, 1e-4f);
        EXPECT_NEAR (patterns().getParamAutomationValue (swapped ? c : e, 1, 5, i, 10, 0), 0.3f, 1e-6f);
        // -2 means no value, so the lane moved and was not just copied.
        EXPECT_EQ (patterns().getParamAutomationValue (swapped ? e : c, 1, 5, i, 10, 0), -2.0f);
        EXPECT_NEAR (patterns().getParamAutomationValue (swapped ? e : c, 3, 15, i, 63, 3), 0.9f, 1e-6f);
        EXPECT_NEAR (patterns().getParamAutomationValue (c, 1, 5, i + 1, 10, 0), 0.6f, 1e-6f) << "other tracks stay";
    };
    expectSwapped (true);
    EXPECT_EQ (part->getNameLabel (e).getText(), QMXPresetNaming::abbreviateParameterName ("Drive"));
    // 65 is one piece for each of 64 patterns plus one for the masks.
    EXPECT_EQ (edits->piecesAppliedDirectly() + edits->piecesAppliedByRenderer() - piecesBefore, 65u)
        << "the lanes went through the engine's edit path, a pattern a piece and the masks";

    ASSERT_TRUE (processor->getUndoManager().undo());
    ASSERT_TRUE (flushMessageLoop());
    expectSwapped (false);
    ASSERT_TRUE (processor->getUndoManager().redo());
    expectSwapped (true);
}

// The Swap menu needs sound-designer mode, the Alt key and the right
// button; a dismissed menu changes nothing.
TEST_F (InstrumentLayers, SwapIsOfferedOnlyOnAltRightClickInSoundDesignerMode)
{
    struct Case
    {
        float designer;
        juce::ModifierKeys mods;
        bool offered;
    };
    const auto rightClick = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // The first case lacks only the mode, the second only Alt; the third has everything.
    for (const Case k : { Case { 0.0f, altRightClick, false }, Case { 1.0f, rightClick, false },
                          Case { 1.0f, altRightClick, true } })
    {
        SCOPED_TRACE (k.designer);
        set (kSoundDesigner, k.designer);
        auto part = analogPart();
        part->setInstrument (0);
        kit().setInstrumentAttribute (0, "AssignParameter_1", "Kept", false);
        // Items left from the case before would make menuHad true, and with no answer queued the
        // menu that does open is dismissed.
        menus->items.clear();
        menus->answers.clear();
        part->getKnob (1).mouseDown (pressOn (part->getKnob (1), { 5.0f, 5.0f }, k.mods));
        part->getKnob (1).mouseUp (pressOn (part->getKnob (1), { 5.0f, 5.0f }, k.mods));
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (menuHad (*menus, "Swap"), k.offered);
        EXPECT_EQ (attribute (0, "AssignParameter_1"), "Kept");
    }
}

// The analog part follows its lanes while playing (ignoring -2, "no value
// here"), and after a switch only the new instrument's.
TEST_F (InstrumentLayers, MacroKnobsFollowTheirInstrumentsLanes)
{
    auto part = analogPart();
    part->setInstrument (8);
    set (macroLaneId (1, 8), 0.4f);
    EXPECT_NEAR (part->getKnob (1).getValue(), 0.4, 1e-3);
    set (macroLaneId (1, 8), -2.0f);
    EXPECT_NEAR (part->getKnob (1).getValue(), 0.4, 1e-3) << "-2 is no value";
    part->setInstrument (9);
    // Taken after the switch, since the test does not fix what instrument 9 shows; what matters is
    // that the old lane no longer moves it.
    const double shown = part->getKnob (1).getValue();
    set (macroLaneId (1, 8), 0.9f);
    EXPECT_EQ (part->getKnob (1).getValue(), shown) << "the old instrument's lane is no longer followed";
    set (macroLaneId (5, 9), 0.25f);
    EXPECT_NEAR (part->getKnob (5).getValue(), 0.25, 1e-3);
}

//==============================================================================
// "Change Type": 14 and 16 show the named type below them, anything
// outside 1..17 "Synth"; choosing a type writes it and clears the custom
// icon.
TEST_F (InstrumentLayers, ChangeTypeMapsDrumTypesAndClearsTheCustomIcon)
{
    auto part = instrumentPart();
    // The arguments of setInstrument are instrument, kind and drum type. Type 17 is in range and
    // is itself "Synth"; 0 and 23 get there as the fallback.
    for (const auto& [type, shown] : { std::pair { 1, "Bass Drum" }, std::pair { 14, "Perc" }, std::pair { 16, "Fx" },
                                       std::pair { 0, "Synth" }, std::pair { 23, "Synth" }, std::pair { 17, "Synth" } })
    {
        part->setInstrument (4, 1, type);
        EXPECT_EQ (part->getChangeTypeBox().getText(), shown) << type;
    }
    part->setInstrument (4, 1, 2);
    kit().setInstrumentAttribute (4, "Drum_icon", "Mine", false);
    part->getChangeTypeBox().setSelectedId (9, juce::sendNotificationSync);
    EXPECT_TRUE (attribute (4, "Drum_icon").isEmpty());
    EXPECT_EQ (value (2503 + 4), 9.0f);
}

// The name: the kit's name and the type's by default, the stored name
// otherwise, an edit stored; "Gen Type" only in sound-designer mode, and
// choosing a kind writes it.
TEST_F (InstrumentLayers, NameAndKindFollowTheAttributesAndTheMode)
{
    kit().setName ("Kit A");
    set (kSoundDesigner, 0.0f);
    {
        auto plain = instrumentPart();
        EXPECT_FALSE (plain->getGenTypeBox().isVisible());
    }
    set (kSoundDesigner, 1.0f);
    auto part = instrumentPart();
    EXPECT_TRUE (part->getGenTypeBox().isVisible());
    kit().setInstrumentAttribute (6, "Drum_name", "", false);
    part->setInstrument (6, 1, 1);
    EXPECT_EQ (part->getNameLabel().getText(), "Kit A Bass Drum");
    kit().setInstrumentAttribute (6, "Drum_name", "Thump", false);
    part->setInstrument (6, 2, 1);
    EXPECT_EQ (part->getNameLabel().getText(), "Thump");
    // Kinds and item ids are the same numbers: kind 2 selects item 2, and choosing item 3 writes 3
    // to 2519 + 6 = 2525.
    EXPECT_EQ (part->getGenTypeBox().getSelectedId(), 2);
    part->getNameLabel().setText ("Boom", juce::sendNotificationSync);
    EXPECT_EQ (attribute (6, "Drum_name"), "Boom");
    part->getGenTypeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (value (2519 + 6), 3.0f);
}

// A layer's label tells what it holds: the file's name (its path as the
// tooltip), "Factory Sample" for a packed layer or a factory kit's sample in
// the library ("PACKED" as the tooltip when packed), the name of a file the
// user chose even in a factory kit (a new project is one), "Click to add a
// sample" without a file and "No sample" once unloaded.
TEST_F (InstrumentLayers, LayerLabelsTellWhatTheLayerHolds)
{
    const auto wav = writeWav ("kick.wav");
    auto part = instrumentPart();
    auto& layer = part->getLayer (2);
    // One row: the file, the layer's packed attribute and the kit's origin go in, text and tooltip
    // come out; why names the row in a failure.
    struct Case
    {
        const char* why;
        juce::File file;
        const char* packed;
        const char* factUser;
        juce::String text, tooltip;
    };
    // Packed "True" decides by itself, even in a user kit. "SAMPLE_IN_LIB" gives "Factory Sample"
    // only together with "Factory". "False" and an empty location show the file's name, and a file
    // that is not on disk shows the prompt.
    for (const Case& k : { Case { "user file", wav, "False", "User", "kick.wav", wav.getFullPathName() },
                           Case { "packed", wav, "True", "User", "Factory Sample", "PACKED" },
                           Case { "factory kit's library sample", wav, "SAMPLE_IN_LIB", "Factory", "Factory Sample",
                                  wav.getFullPathName() },
                           Case { "user kit's library sample", wav, "SAMPLE_IN_LIB", "User", "kick.wav",
                                  wav.getFullPathName() },
                           Case { "user's file in a factory kit", wav, "False", "Factory", "kick.wav",
                                  wav.getFullPathName() },
                           Case { "factory kit, no location", wav, "", "Factory", "kick.wav", wav.getFullPathName() },
                           Case { "no file", temp.root().getChildFile ("gone.wav"), "False", "User",
                                  "Click to add a sample", temp.root().getChildFile ("gone.wav").getFullPathName() } })
    {
        SCOPED_TRACE (k.why);
        // Both attributes have to be in the kit before setLayer, which works out the text and
        // tooltip from them.
        kit().setInstrumentAttribute (5, QMXPreset::packedKey (2), k.packed, false);
        kit().setAttribute (KorvanePreset::kFactUser, k.factUser, false);
        layer.setLayer (k.file, 5, 2);
        EXPECT_EQ (layer.getNameLabel().getText(), k.text);
        EXPECT_EQ (layer.getNameLabel().getTooltip(), k.tooltip);
        EXPECT_EQ (layer.getUnloadButton().isEnabled(), k.file.existsAsFile());
    }
    // A file the user picks for a factory kit's packed layer is named at
    // once, before the hub stores its location.
    part->setInstrument (5, 3, 2);
    const int current = part->getCurrentLayer();
    kit().setInstrumentAttribute (5, QMXPreset::packedKey (current), "True", false);
    kit().setAttribute (KorvanePreset::kFactUser, "Factory", false);
    // Goes to the current layer without asking. The kit was just marked packed and factory, so the
    // label has to follow the picked file and not those attributes.
    ASSERT_TRUE (part->loadSampleIntoLayer (wav, false));
    EXPECT_EQ (part->getLayer (current).getNameLabel().getText(), "kick.wav");
    EXPECT_EQ (part->getLayer (current).getNameLabel().getTooltip(), wav.getFullPathName());

    kit().setAttribute (KorvanePreset::kFactUser, "User", false);
    layer.setLayer (wav, 5, 2);
    layer.getUnloadButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (layer.getNameLabel().getText(), "No sample");
    EXPECT_FALSE (layer.holdsSample());
    EXPECT_EQ (heard (4).back().ints, (std::vector<int> { 5, 2, 0, 1 }));
}

// Reverse, gain and markers write layer l's parameters 6i + l, or all six
// layers' with edit-all-layers; a drop asks the view (19), a drag end fits
// the envelopes (45).
TEST_F (InstrumentLayers, LayerControlsWriteTheirLayersParameters)
{
    const auto wav = writeWav ("snare.wav");
    const int i = 7;
    auto part = instrumentPart();
    auto& layer = part->getLayer (1);
    layer.setLayer (wav, i, 1);
    // Six layers an instrument: the reverse parameter of layer 1 on instrument 7 is 1010 + 42 + 1
    // = 1053.
    auto id = [i] (int base, int l) { return base + 6 * i + l; };

    layer.getReverseButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (id (1010, 1)), 1.0f);
    EXPECT_EQ (value (id (1010, 0)), 0.0f);
    // The first and last arguments arrive in the 1106 and 1394 blocks; -1 is passed for the
    // markers that do not move.
    layer.markersChanged (0.25f, -1.0f, -1.0f, 0.75f);
    EXPECT_NEAR (value (id (1106, 1)), 0.25f, 1e-6f);
    EXPECT_NEAR (value (id (1394, 1)), 0.75f, 1e-6f);
    EXPECT_NE (value (id (1106, 4)), 0.25f);

    for (int l = 0; l < 6; ++l)
        part->getLayer (l).setLayer (wav, i, l);
    // The flag belongs to the single layer, so it is set on all six, just as each was given the
    // sample above.
    for (int l = 0; l < 6; ++l)
        part->getLayer (l).setEditAllLayers (true);
    layer.markersChanged (0.125f, -1.0f, -1.0f, -1.0f);
    layer.getGainKnob().setValue (0.33, juce::sendNotificationSync);
    // Layer 1 is reversed from the first click, so this one turns it off and writes its new state
    // to all six. Layers flipping their own state instead would leave layer 0 at 1.
    layer.getReverseButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    for (int l = 0; l < 6; ++l)
    {
        SCOPED_TRACE (l);
        EXPECT_NEAR (value (id (1106, l)), 0.125f, 1e-6f);
        EXPECT_NEAR (value (id (1506, l)), 0.33f, 1e-3f);
        EXPECT_EQ (value (id (1010, l)), 0.0f) << "all toggled back";
    }
    layer.sampleFileDropped (wav);
    layer.markerDragEnded();
    ASSERT_TRUE (flushMessageLoop());
    // The second int of a 19 is the ask flag, not the layer.
    EXPECT_EQ (heard (19).back().ints, (std::vector<int> { i, 1 }));
    EXPECT_EQ (heard (45).back().ints, (std::vector<int> { i, 1 }));
}

// loadSampleIntoLayer with asking: the first free layer; with all six in
// use it asks, and a cancel loads nothing. Files no reader takes are
// refused as "File not supported".
TEST_F (InstrumentLayers, LoadSampleIntoLayerPicksTheFirstFreeLayerAndAsksWhenFull)
{
    const auto wav = writeWav ("hat.wav");
    auto part = instrumentPart();
    part->setInstrument (2, 3, 3);
    // Layers 0 and 1 are taken, which makes 2 the first free one.
    part->getLayer (0).setLayer (wav, 2, 0);
    part->getLayer (1).setLayer (wav, 2, 1);
    ASSERT_TRUE (part->loadSampleIntoLayer (wav, true));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (part->getCurrentLayer(), 2);
    EXPECT_EQ (heard (4).back().ints, (std::vector<int> { 2, 2, 0, 1 }));

    for (int l = 0; l < 6; ++l)
        part->getLayer (l).setLayer (wav, 2, l);
    // The load above has already left a 4 in the log, so the cancel is judged by the count not
    // growing.
    const auto loadsBefore = heard (4).size();
    dialogs->alertAnswer = 0;
    EXPECT_FALSE (part->loadSampleIntoLayer (wav, true));
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].message, QMXInstrumentPart::kAllInUse);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (4).size(), loadsBefore) << "cancelled: nothing loaded";
    // Layer 2 is still current from the load into the free layer, so an OK goes there and not to
    // layer 0.
    dialogs->alertAnswer = 1;
    EXPECT_TRUE (part->loadSampleIntoLayer (wav, true));
    EXPECT_EQ (part->getCurrentLayer(), 2) << "OK replaces the current layer";

    const auto text = temp.root().getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    EXPECT_FALSE (part->loadSampleIntoLayer (text, false));
    EXPECT_EQ (dialogs->titles().back(), "File not supported");
}

// The layer's label opens the sample chooser with the preview beside it;
// a confirmed file loads into the current layer and becomes the next
// chooser's start; a dismissed chooser loads nothing.
TEST_F (InstrumentLayers, LayerLabelOpensTheSampleChooserAndLoadsItsChoice)
{
    const auto wav = writeWav ("clap.wav");
    kit().setAttribute (KorvanePreset::kFactUser, "User", false);
    auto part = instrumentPart();
    part->setInstrument (1, 3, 9);
    auto& label = part->getLayer (0).getNameLabel();
    // The label passes its clicks to its listener, so without this link the mouseUp calls below
    // would open nothing.
    ASSERT_EQ (label.getListener(), part.get());
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // The script's sample is still empty, so this chooser is dismissed. With no file loaded yet it
    // starts in the documents folder.
    label.mouseUp (pressOn (label, { 3.0f, 3.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->sampleRequests, 1);
    EXPECT_EQ (dialogs->chooserTitle, "Please select a file");
    EXPECT_EQ (dialogs->chooserPatterns, "*.wav;*.aiff;*.aif");
    EXPECT_EQ (dialogs->chooserStart, documents);
    EXPECT_EQ (dialogs->chooserPreview, &label.getPreview());
    EXPECT_TRUE (heard (4).empty()) << "dismissed";

    dialogs->sample = wav;
    label.mouseUp (pressOn (label, { 3.0f, 3.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_FALSE (heard (4).empty());
    EXPECT_EQ (heard (4).back().ints, (std::vector<int> { 1, 0, 0, 1 }));
    EXPECT_EQ (label.getText(), "clap.wav");
    EXPECT_TRUE (part->getLayer (0).isVisible());
    label.mouseUp (pressOn (label, { 3.0f, 3.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (dialogs->chooserStart, wav.getParentDirectory()) << "starts where the last file was";
}

// A kit naming a missing sample: one "Error" per missing layer, once a
// load, however often the instrument is selected; the layer offers a new
// sample.
TEST_F (InstrumentLayers, AMissingSampleIsToldOncePerLoad)
{
    const auto gone = temp.root().getChildFile ("gone.wav");
    // A path to a file that is not created, stored as an unpacked sample of layer 1.
    kit().setInstrumentAttribute (3, QMXPreset::pathKey (1), gone.getFullPathName(), false);
    kit().setInstrumentAttribute (3, QMXPreset::packedKey (1), "False", false);
    auto part = instrumentPart();
    part->setPreset (&kit());
    // Selected, left and selected again: the second visit must not repeat the alert.
    part->setInstrument (3, 3, 1);
    part->setInstrument (0, 1, 1);
    part->setInstrument (3, 3, 1);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (dialogs->titles(), (std::vector<juce::String> { "Error" }));
    EXPECT_EQ (dialogs->alerts[0].message, gone.getFullPathName() + "\nReason: file does not exists");
    EXPECT_EQ (part->getLayer (1).getNameLabel().getText(), "Click to add a sample");
    // Setting the preset counts as a new load, even with the same kit, and makes the alert due
    // again.
    part->setPreset (&kit());
    part->setInstrument (3, 3, 1);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 2u) << "told again after the next load";
}

//==============================================================================
// The edit view follows 2538 (drum / 15) and mirrors the selected drum's
// quick parameters only while it shows that drum.
TEST_F (InstrumentLayers, ViewFollowsTheSelectedDrum)
{
    QMXInstrumentEditView view (editor.get(), nullptr, nullptr, &kit(), processor->getHub()->getChunkManager(),
                                projects());
    view.setBounds (0, 0, 430, 400);
    // The value times 15 is rounded to the nearest drum: 0.5 * 15 = 7.5 gives 8.
    for (const auto& [selected, instrument] : { std::pair { 1.0f, 15 }, std::pair { 0.5f, 8 }, std::pair { 0.0f, 0 } })
    {
        set (2538, selected);
        EXPECT_EQ (view.getInstrument(), instrument) << selected;
    }
    set (2538, 4.0f / 15.0f);
    // 2539 and 2541 stand for the volume and cutoff of whichever drum 2538 selects, here drum 4.
    set (2539, 0.8f);
    EXPECT_NEAR (view.getVolumePanPart().getVolumeKnob().getValue(), 0.8, 1e-3);
    set (2541, 0.3f);
    EXPECT_NEAR (view.getFilterPart().getCutoffKnob().getValue(), 0.3, 1e-3);
    set (2538, 9.0f / 15.0f);
    // Moves the view alone and leaves 2538 on drum 9, so the two now differ. The volume that
    // follows is meant for drum 9, and the knob has to stay with parameter 39 + 4 = 43.
    view.setSelectedInstrument (4);
    set (2539, 0.1f);
    EXPECT_NEAR (view.getVolumePanPart().getVolumeKnob().getValue(), value (39 + 4), 1e-3)
        << "drum 9 is selected: the view's drum 4 keeps its own volume";
    EXPECT_EQ (view.getFilterPart().getBounds(), juce::Rectangle<int> (430 - 71, 0, 71, 151));
}

// The drum icon plays the instrument like a pad: 127 at its top row, 1 at
// row 109 of 110, and the release stops the preview.
TEST_F (InstrumentLayers, DrumIconPlaysWithTheVelocityOfWhereItWasPressed)
{
    // Falls from top to bottom; the middle row, 55 of 110, gives 63, about half of the full 127.
    EXPECT_EQ (QMXInstrumentEditView::velocityAt (0, 110), 127);
    EXPECT_EQ (QMXInstrumentEditView::velocityAt (109, 110), 1);
    EXPECT_EQ (QMXInstrumentEditView::velocityAt (55, 110), 63);

    QMXInstrumentEditView view (editor.get(), nullptr, nullptr, &kit(), processor->getHub()->getChunkManager(),
                                projects());
    view.setBounds (0, 0, 430, 400);
    view.setSelectedInstrument (5);
    auto& icon = view.getIconButton();
    // The view is not shown, so no picture sizes the icon and the test does it by hand, 110 high
    // to match the rows used above. resized() then centres it: (430 - 90) / 2 = 170.
    icon.setSize (90, 110);
    view.resized();
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (215 - 45, 30, 90, 110));
    for (const auto& [y, velocity] : { std::pair { 0, 127 }, std::pair { 109, 1 } })
    {
        const auto at = juce::Point<float> (45.0f, (float) y);
        icon.mouseDown (pressOn (icon, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        icon.mouseUp (pressOn (icon, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_FALSE (heard (6).empty());
        EXPECT_EQ (heard (6).back().ints, (std::vector<int> { 5, velocity }));
        ASSERT_FALSE (heard (21).empty());
        EXPECT_EQ (heard (21).back().ints.at (0), 5) << "the release stops the pad";
    }
}

// A sample instrument shows its layer section with the current layer; the
// other kinds hide it.
TEST_F (InstrumentLayers, OnlyASampleInstrumentShowsItsLayers)
{
    auto part = instrumentPart();
    for (const auto& [kind, shown] : { std::pair { 3, true }, std::pair { 1, false }, std::pair { 2, false } })
    {
        part->setInstrument (0, kind, 1);
        EXPECT_EQ (part->getLayer (part->getCurrentLayer()).isVisible(), shown) << kind;
        EXPECT_FALSE (part->getLayer ((part->getCurrentLayer() + 1) % 6).isVisible()) << "one layer at a time";
    }
}

// The six layer tabs, 21 pixels apart from x 71, stand beside each other
// and end before the shown layer's name, which reads whole and takes the
// clicks on it: at the studio page's width and a wider one.
TEST_F (InstrumentLayers, LayerTabsLeaveTheLayersNameClear)
{
    const auto wav = writeWav ("kick.wav");
    for (const int width : { 355, 430 })
    {
        SCOPED_TRACE (width);
        auto part = instrumentPart();
        part->setSize (width, 400);
        // JUCE finds no component at a point inside a hidden parent, so without this the click
        // check at the end would get null.
        part->setVisible (true);
        part->setInstrument (0, 3, 1);
        const int l = part->getCurrentLayer();
        auto& layer = part->getLayer (l);
        layer.setLayer (wav, 0, l);
        ASSERT_TRUE (layer.isVisible());
        auto& name = layer.getNameLabel();
        // The name's bounds are relative to its layer; adding the layer's position gives the
        // part's coordinates, in which the tabs are placed.
        const auto nameArea = name.getBounds() + layer.getPosition();
        // Starts at 193 for both widths and takes what is left: 355 - 3 - 218 = 134 pixels, or 209
        // at 430.
        EXPECT_EQ (nameArea, juce::Rectangle<int> (193, 155, width - 3 - 218, 20));
        for (int t = 0; t < QMXInstrumentPart::kLayers; ++t)
        {
            SCOPED_TRACE (t);
            auto& tab = part->getLayerTab (t);
            EXPECT_TRUE (tab.isVisible());
            // The last tab is at 71 + 21 * 5 = 176, so it has 17 pixels before the name begins.
            EXPECT_EQ (tab.getPosition(), juce::Point<int> (71 + 21 * t, 156));
            EXPECT_FALSE (tab.getBounds().intersects (nameArea));
            if (t + 1 < QMXInstrumentPart::kLayers)
            {
                EXPECT_FALSE (tab.getBounds().intersects (part->getLayerTab (t + 1).getBounds()));
            }
        }
        // Looks at ten points over the first 40 pixels of the name, the end nearest the tabs.
        // getComponentAt gives the topmost component, so anything lying over the name would be
        // found instead.
        for (int x = nameArea.getX(); x < nameArea.getX() + 40; x += 4)
            EXPECT_EQ (part->getComponentAt (x, nameArea.getCentreY()), &name) << "x " << x;
    }
}

// A new generator keeps the track's sound chain: a delay in insert 1 of
// drum 4, one of its parameters turned, stays through changes of the "Gen
// Type" box to Analog and back to Sample, as the engine plays it.
TEST_F (InstrumentLayers, AKindChangeFromTheEditPageKeepsTheInsertEffect)
{
    // The effect's kind is kept in parameter 836 + i with 22 taken off: 28 is stored as 6.
    constexpr int i = 4, kDelay = 28, kFirstInsertKind = 836;
    auto* hub = processor->getHub();
    processor->prepareToPlay (44100.0, 512);
    const auto render = [this] {
        juce::AudioBuffer<float> buffer (34, 512);
        juce::MidiBuffer none;
        processor->processBlock (buffer, none);
    };
    // Renders a block at each look, so the engine keeps running while the hub finishes the load,
    // and gives up at the limit of 20000.
    const auto settled = [&] {
        return runMessageLoopUntil (
            [&] {
                render();
                return ! hub->isLoadBusy() && hub->getWaitingMode() == 0;
            },
            20000);
    };
    ASSERT_TRUE (hub->setEffectType (i + 1, 0, false, true, kDelay));
    ASSERT_TRUE (settled());
    // Copies the record, since the comparison after a kind change needs the words as they were
    // before it. A missing record gives an empty vector, on which at() throws, so the test fails
    // instead of reading past the end.
    const auto delayWords = [this] {
        int length = 0;
        const auto* record = program (i).getRecord (48, length);
        return record != nullptr ? std::vector<int16_t> (record, record + length) : std::vector<int16_t>();
    };
    // One of its words turned as the effect's panel turns it.
    constexpr int kTurnedWord = 10, kTurned = 12000;
    // The word must not hold the turned value already, or finding it later would prove nothing
    // about the edit.
    ASSERT_NE (delayWords().at (kTurnedWord), kTurned);
    ASSERT_TRUE (hub->setEffectParameter (i + 1, 0, kTurnedWord, kTurned));
    ASSERT_TRUE (settled());
    ASSERT_EQ ((int) value (kFirstInsertKind + i) + 22, kDelay);
    const auto before = delayWords();
    ASSERT_EQ (before.at (kTurnedWord), kTurned);

    auto part = instrumentPart();
    part->setInstrument (i, (int) value (2519 + i), 1);
    // Away from Sample and back: either choice differs from the kind before it, so the box sends a
    // change both times.
    for (const int kind : { 1, 3 })
    {
        SCOPED_TRACE (kind);
        part->getGenTypeBox().setSelectedId (kind, juce::sendNotificationSync);
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_TRUE (settled());
        EXPECT_EQ ((int) value (2519 + i), kind);
        EXPECT_EQ ((int) value (kFirstInsertKind + i) + 22, kDelay) << "the effect the engine was sent";
        EXPECT_EQ (delayWords(), before);
    }
}

// The large icon keeps its picture's aspect at 110 high, centred; a new
// drum type of the shown instrument swaps the picture and centres it anew.
TEST_F (InstrumentLayers, DrumIconFollowsTheDrumTypeAndStaysCentred)
{
    const auto icons = temp.settings().getChildFile ("Resources").getChildFile ("Icons").getChildFile ("default");
    ASSERT_TRUE (icons.createDirectory());
    // Writes a plain picture of the given size; the stream closes when the lambda ends. The ASSERT
    // may be used in here because the lambda returns nothing.
    auto writePicture = [&icons] (const char* name, int w, int h) {
        juce::Image picture (juce::Image::ARGB, w, h, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::FileOutputStream out (icons.getChildFile (name));
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (picture, out);
    };
    // The real sizes differ from the ones in the names, so the icon's width shows which picture
    // was measured: 250 * 110 / 125 = 220 and 100 * 110 / 125 = 88.
    writePicture ("BD_224x125.png", 250, 125);
    writePicture ("SD_224x125.png", 100, 125);
    set (2503 + 2, 1.0f);
    QMXInstrumentEditView view (editor.get(), nullptr, nullptr, &kit(), processor->getHub()->getChunkManager(),
                                projects());
    view.setBounds (0, 0, 430, 400);
    view.setSelectedInstrument (2);
    EXPECT_EQ (view.getIconButton().getWidth(), 0) << "hidden: no picture asked for";
    view.setVisible (true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (view.getIconButton().getBounds(), juce::Rectangle<int> (215 - 110, 30, 220, 110));
    // Same instrument, new type: the view has to react to the parameter by itself, without another
    // setSelectedInstrument. The narrower picture moves the left edge from 105 to 171.
    set (2503 + 2, 2.0f);
    EXPECT_EQ (view.getIconButton().getBounds(), juce::Rectangle<int> (215 - 44, 30, 88, 110));
    EXPECT_EQ (view.getIconButton().getDrumType(), 2);
    EXPECT_TRUE (dialogs->alerts.empty()) << "both pictures are there: no missing-picture alert";
}
