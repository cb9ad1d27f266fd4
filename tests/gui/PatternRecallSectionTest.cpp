// The main panel's pattern recall section in process, through the real
// editor, hub and engine: its keys on the arc and the ring, clicks reaching
// every key of it and of the sections under it, bank and pattern recalls
// against the engine's sequencer, song recording, the erase function, the
// lights, values out of range, drops and a pattern dragged out as a file.

#include "gui/instrument/QMXInstrumentEditSection.h"
#include "gui/sequencer/QMXSequencerButtons.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXDraggableImageButton.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"

#include "data/preset/KorvanePreset.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/sequencer/SequencerEngine.h"
#include "gui/support/SequencerSectionsRig.h"

#include <functional>
#include <string>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace pattern_recall_test
{
using Rect = juce::Rectangle<int>;
using Heard = std::vector<MessageLog::Heard>;

class PatternRecall : public SequencerSections
{
protected:
    static constexpr int kSelectedDrum = 2538, kBank = 2555, kPattern = 2556, kRequestedBank = 2557, kRequestedPattern = 2558,
                         kSongMode = 2566, kSongPosition = 2567, kRecord = 2568, kTransport = 2569, kSwitchInstantly = 2408,
                         kBankSwitchMode = 2444, kCopyErase = 3203, kCaptions = 3252;
    QMXInstrumentEditSection& edit() const
    {
        return dynamic_cast<QMXInstrumentEditSection&> (panel().getInstrumentEditSection());
    }
    juce::Button& bank (int i) const { return recall().getBankButton (i); }
    juce::Button& pattern (int j) const { return recall().getPatternButton (j); }

    /** The lit keys as text: banks "ABCD", then patterns by number. */
    juce::String shownLit() const
    {
        juce::String text;
        for (int i = 0; i < 4; ++i)
            if (bank (i).getToggleState())
                text << (char) ('A' + i);
        for (int j = 0; j < 16; ++j)
            if (pattern (j).getToggleState())
                text << " " << (j + 1);
        return text;
    }

    /** The engine at bank b, pattern p, as it reports them. */
    void showSelection (int b, int p)
    {
        store (kBank, (float) b);
        report (kPattern, (float) p);
    }

    SequencerEngine& engine() const { return processor->getKernel()->sequencer(); }

    /** Host blocks until the engine's sequencer plays pattern p (at most the
        seconds given), then until the section shows what it reported; the
        blocks it took, or -1. */
    int renderUntilPattern (int p, double seconds)
    {
        const int most = (int) (seconds * 44100.0 / 512.0);
        for (int blocks = 1; blocks <= most; ++blocks)
        {
            render();
            if (engine().pattern() == p)
                return renderUntil ([this, p] { return recall().getCurrentPattern() == p; }) ? blocks : -1;
        }
        return -1;
    }

    void SetUp() override
    {
        SequencerSections::SetUp();
        if (! HasFatalFailure())
            editor->addParameterListener (kPattern, &patternHeard);
    }

    /** Blocks until the engine has reported what the condition waits for. */
    bool renderUntil (const std::function<bool()>& done)
    {
        return runMessageLoopUntil ([&] {
            render();
            return done();
        });
    }

    /** The same, and until the views have heard the engine's pattern p: its
        report reaches them through the event dispatcher's thread after the
        value is stored, and one still on its way would land on the next click. */
    bool renderUntilHeard (int p, const std::function<bool()>& done)
    {
        return renderUntil ([&] { return done() && patternHeard.last == (float) p; });
    }

    struct PatternHeard : KWParameterListener
    {
        float last = -1.0f;
        void parameterChanged (int, float v) override { last = v; }
    } patternHeard;

    void startPlaying()
    {
        editor->setParameter (2, kTransport, 1.0f, true, false, false);
        render();
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (value (kTransport), 1.0f);
    }
};

/** The widget of a control of the panel's placement table, or null for one no test here reaches. */
juce::Component* widgetOf (const QMXPanelLayout::Control& control, QMXSequencerSection& seq, QMXPatternRecallSection& rec,
                           QMXInstrumentEditSection& edit)
{
    using S = QMXPanelLayout::Section;
    const std::string name = control.name;
    auto number = [&name] { return std::stoi (name.substr (name.rfind (' ') + 1)); };
    switch (control.section)
    {
        case S::instrumentEdit:
        {
            using K = QMXInstrumentEditSection;
            const K::Knob leftToRight[] = { K::cutoff, K::resonance, K::aux1, K::aux2, K::pan, K::volume };
            return &edit.getKnob (leftToRight[number() - 1]);
        }
        case S::patternRecall:
            if (name == "song")
                return &rec.getSongButton();
            if (name.rfind ("bank ", 0) == 0)
                return &rec.getBankButton (name.back() - 'A');
            return &rec.getPatternButton (number() - 1);
        case S::stepRow: return &seq.getStepRow().getButton (number() - 1);
        case S::sequencer:
        {
            const std::pair<const char*, juce::Component*> keys[] = {
                { "loop divide", &seq.getLoopDivideEncoder() }, { "loop mode", &seq.getLoopModeSwitch() },
                { "loop position", &seq.getLoopPositionEncoder() }, { "page left", &seq.getLeftPageButton() },
                { "page right", &seq.getRightPageButton() },      { "accent", &seq.getAccentModeSwitch() },
                { "erase", &seq.getEraseButton() },
            };
            for (const auto& [key, widget] : keys)
                if (name == key)
                    return widget;
            return nullptr;
        }
        default: return nullptr;
    }
}
} // namespace pattern_recall_test

using namespace pattern_recall_test;

//==============================================================================
// The bank keys on the arc, the pattern keys on the ring at (x, y + 2),
// the song key at (36, 7, 44, 45); names, texts and no tooltips.
TEST_F (PatternRecall, PlacesItsKeysOnTheArcAndTheRing)
{
    auto& r = recall();
    EXPECT_EQ (r.getBounds(), Rect (586, 102, 275, 230));
    EXPECT_EQ (r.getSongButton().getBounds(), Rect (36, 7, 44, 45));
    const Rect banks[] = { { 4, 43, 49, 48 }, { -2, 77, 45, 43 }, { -2, 114, 45, 43 }, { 4, 143, 49, 48 } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (bank (i).getBounds(), banks[i]);
        EXPECT_EQ (bank (i).getName(), juce::String (i + 1));
        EXPECT_EQ (bank (i).getButtonText(), juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        EXPECT_EQ (bank (i).getTooltip(), "");
    }
    const int x[16] = { 123, 157, 183, 203, 213, 203, 183, 157, 122, 85, 56, 40, 37, 40, 56, 85 };
    const int y[16] = { 6, 9, 25, 54, 92, 126, 152, 172, 182, 172, 152, 126, 91, 54, 25, 9 };
    for (int j = 0; j < 16; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (pattern (j).getPosition(), juce::Point<int> (x[j], y[j] + 2));
        EXPECT_EQ (pattern (j).getName(), juce::String (j + 1));
        EXPECT_EQ (pattern (j).getButtonText(), juce::String (j + 1));
        EXPECT_EQ (pattern (j).getTooltip(), "");
    }

    // Off and on pictures: bank base 159 + 5 i, pattern 114 + 5 j (79 + 5 (j - 9) from 10 on).
    const struct { juce::Button* key; int base; } keys[] = {
        { &bank (0), 159 }, { &bank (3), 174 }, { &pattern (0), 114 }, { &pattern (8), 154 }, { &pattern (9), 79 },
        { &pattern (15), 109 },
    };
    for (const auto& k : keys)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (k.base) + (on ? " on" : " off"));
            k.key->setToggleState (on, juce::dontSendNotification);
            const auto shot = snapshotOf (*k.key);
            const auto art = resourcePicture (on ? k.base : k.base + 2);
            ASSERT_TRUE (art.isValid());
            const auto c = shot.getBounds().getCentre();
            EXPECT_LE (colourDistance (shot.getPixelAt (c.x, c.y), art.getPixelAt (c.x, c.y)), 2);
        }
}

// Between its keys the section takes no click: every key of the pattern
// recall, sequencer and instrument edit sections takes the click at the
// middle of its cap, with the captions off and on. The instrument edit
// section's sixth encoder (volume) lies inside this section's bounds and
// turns under a drag there.
TEST_F (PatternRecall, EveryKeyOfTheSectionsTakesItsClicks)
{
    auto& p = panel();
    for (const float captions : { 0.0f, 1.0f })
    {
        report (kCaptions, captions);
        int checked = 0;
        for (const auto& control : QMXPanelLayout::controls())
        {
            if (control.kind != QMXPanelLayout::Kind::picture)
                continue;
            auto* widget = widgetOf (control, sequencer(), recall(), edit());
            if (widget == nullptr)
                continue;
            const auto box = QMXPanelLayout::onPanel (control);
            const auto& face = QMXPanelLayout::faces()[(size_t) control.face];
            const juce::Point<int> centre { box.x + (int) (face.x + face.w / 2), box.y + (int) (face.y + face.h / 2) };
            auto* hit = p.getComponentAt (centre);
            EXPECT_TRUE (hit == widget || widget->isParentOf (hit))
                << control.name << " at " << centre.toString() << " reaches "
                << (hit != nullptr ? hit->getName() : juce::String ("nothing")) << " with captions " << captions;
            ++checked;
        }
        EXPECT_EQ (checked, 6 + 21 + 7 + 16) << "every control of the four tables was found";
    }
    report (kCaptions, 0.0f);
    EXPECT_FALSE (recall().hitTest (125, 115)) << "the ring's middle";
    EXPECT_FALSE (recall().hitTest (270, 5)) << "a corner";

    report (kSelectedDrum, 0.0f);
    auto& volume = edit().getKnob (QMXInstrumentEditSection::volume);
    ASSERT_TRUE (recall().getBounds().intersects (edit().getLocalArea (&volume, volume.getLocalBounds())
                                                      .translated (edit().getX(), edit().getY())));
    const auto centre = p.getLocalArea (&volume, volume.getLocalBounds()).getCentre();
    auto* hit = p.getComponentAt (centre);
    ASSERT_EQ (hit, &volume);
    const float before = value (39);
    const juce::Point<float> from { 23.0f, 23.0f }, to { 23.0f, 3.0f };
    hit->mouseDown (mouseAt (*hit, from, leftButton, from));
    hit->mouseDrag (mouseAt (*hit, to, leftButton, from));
    hit->mouseUp (mouseAt (*hit, to, leftButton, from));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_GT (value (39), before) << "drum 1's volume";
}

//==============================================================================
// With 2444 at 0, bank "C" recalls the current pattern in bank C and the
// engine switches there; otherwise the bank only waits as the request and
// the next pattern click completes it.
TEST_F (PatternRecall, ABankClickRecallsTheCurrentPatternThereOrWaitsForAPattern)
{
    auto& heard = listen ({ 2 });
    store (kTransport, 0.0f);
    showSelection (0, 4);
    store (kBankSwitchMode, 0.0f);
    ASSERT_TRUE (click (bank (2)));
    EXPECT_EQ (heard.heard, (Heard { { 2, { 4, 2 } } }));
    EXPECT_EQ (value (kRequestedBank), 2.0f);
    EXPECT_EQ (shownLit(), "C 5") << "stopped: shown at once";
    ASSERT_TRUE (renderUntilHeard (4, [this] { return value (kBank) == 2.0f && value (kPattern) == 4.0f; }));

    heard.heard.clear();
    store (kBankSwitchMode, 1.0f);
    ASSERT_TRUE (click (bank (1)));
    EXPECT_TRUE (heard.heard.empty()) << "only the request";
    EXPECT_EQ (value (kRequestedBank), 1.0f);
    ASSERT_TRUE (click (pattern (8)));
    EXPECT_EQ (heard.heard, (Heard { { 2, { 8, 1 } } }));
    EXPECT_EQ (value (kRequestedPattern), 8.0f);
    ASSERT_TRUE (renderUntilHeard (8, [this] { return value (kBank) == 1.0f && value (kPattern) == 8.0f; }));
    EXPECT_EQ (shownLit(), "B 9");
}

// Stopped, a pattern click lights the pattern at once; playing, the section
// keeps the current one lit until the engine takes the request at the
// pattern's end and reports it; switching instantly, it is taken at once.
TEST_F (PatternRecall, APlayingRequestWaitsForTheEngineAStoppedOneLightsAtOnce)
{
    store (kRequestedBank, -1.0f);
    ASSERT_TRUE (click (pattern (2)));
    EXPECT_EQ (recall().getCurrentPattern(), 2);
    EXPECT_EQ (shownLit(), "A 3");
    ASSERT_TRUE (renderUntilHeard (2, [this] { return value (kPattern) == 2.0f; }));

    startPlaying();
    ASSERT_TRUE (click (pattern (5)));
    EXPECT_EQ (recall().getCurrentPattern(), 2) << "waiting";
    EXPECT_EQ (recall().getPendingPattern(), 5);
    EXPECT_TRUE (pattern (2).getToggleState());
    render();
    EXPECT_EQ (engine().queuedPattern(), 5);
    EXPECT_EQ (engine().pattern(), 2);
    // A bar of 16 steps at 120 BPM is 2 s: taken in its last step (the
    // sequencer looks half a step ahead), not before.
    const double stepBlocks = 0.125 * 44100.0 / 512.0;
    const int blocks = renderUntilPattern (5, 2.5) + 2; // with the two since the start
    ASSERT_GT (blocks, 2);
    EXPECT_GE ((double) blocks, 15.0 * stepBlocks) << "not before the bar's last step";
    EXPECT_LE ((double) blocks, 16.0 * stepBlocks + 1.0) << "by the bar's end";
    EXPECT_EQ (shownLit(), "A 6");
    EXPECT_EQ (recall().getPendingPattern(), QMXPatternRecallSection::kNone);

    store (kSwitchInstantly, 1.0f);
    ASSERT_TRUE (click (pattern (10)));
    EXPECT_EQ (shownLit(), "A 11") << "instant: shown at once";
    EXPECT_EQ (renderUntilPattern (10, 0.1), 1);
}

// In song recording, with the transport anywhere but playing, a pattern
// click writes the song's current entry as one undoable "Song Action"
// through the engine's edit path and sends no recall; playing, or without
// recording, it recalls.
TEST_F (PatternRecall, SongRecordingWritesOneSongEntryInsteadOfRecalling)
{
    auto& heard = listen ({ 2 });
    auto& song = memory();
    auto* undo = editor->getUndoManager();
    auto& edits = processor->getKernel()->patternEdits();
    const struct { float record; float transport; bool writes; } cases[] = {
        { 1.0f, 0.0f, true }, { 1.0f, 2.0f, true }, { 1.0f, 1.0f, false }, { 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.record) + " " + juce::String (c.transport));
        song.setChainEntry (5, 255);
        undo->clearUndoHistory();
        heard.heard.clear();
        store (kSongMode, 1.0f);
        store (kRecord, c.record);
        store (kTransport, c.transport);
        store (kSongPosition, 5.0f);
        store (kBank, 1.0f);
        store (kRequestedBank, -1.0f);
        const auto direct = edits.piecesAppliedDirectly() + edits.piecesAppliedByRenderer();
        ASSERT_TRUE (click (pattern (6)));
        if (c.writes)
        {
            EXPECT_EQ (song.getChainEntry (5), 16 + 6) << "B7";
            EXPECT_TRUE (heard.heard.empty());
            EXPECT_EQ (undo->getUndoDescription(), "Song Action");
            EXPECT_EQ (edits.piecesAppliedDirectly() + edits.piecesAppliedByRenderer(), direct + 1)
                << "through the edit path";
            ASSERT_TRUE (undo->undo());
            EXPECT_EQ (song.getChainEntry (5), 255);
        }
        else
        {
            EXPECT_EQ (song.getChainEntry (5), 255);
            EXPECT_EQ (heard.heard, (Heard { { 2, { 6, -1 } } }));
            EXPECT_FALSE (undo->canUndo());
        }
    }

    // A song position past the song's 64 places records nothing and recalls nothing.
    undo->clearUndoHistory();
    heard.heard.clear();
    store (kRecord, 1.0f);
    store (kTransport, 0.0f);
    store (kSongPosition, 70.0f);
    ASSERT_TRUE (click (pattern (6)));
    EXPECT_FALSE (undo->canUndo());
    EXPECT_TRUE (heard.heard.empty());
}

// While the erase or copy function is on every key is lit; a bank click
// sets the request but recalls nothing, the section leaves the requests it
// hears alone, and a pattern click still asks (the editor then writes only
// the pattern). Off again, only the current bank and pattern stay lit.
TEST_F (PatternRecall, TheEraseFunctionLightsEveryKeyAndLetsOnlyPatternsAsk)
{
    auto& heard = listen ({ 2 });
    showSelection (1, 3);
    store (kBankSwitchMode, 0.0f);
    report (kCopyErase, 1.0f);
    EXPECT_EQ (shownLit(), "ABCD 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");
    ASSERT_TRUE (click (bank (2)));
    EXPECT_EQ (value (kRequestedBank), 2.0f);
    EXPECT_TRUE (heard.heard.empty());
    store (kRequestedBank, 0.0f);
    ASSERT_TRUE (click (pattern (9)));
    EXPECT_EQ (heard.heard, (Heard { { 2, { 9, 0 } } }));
    EXPECT_EQ (recall().getCurrentPattern(), 3) << "not taken as a selection";
    EXPECT_EQ (recall().getPendingPattern(), QMXPatternRecallSection::kNone);
    EXPECT_EQ (value (kRequestedPattern), 9.0f);
    EXPECT_EQ (value (kRequestedBank), 0.0f) << "the editor wrote only the pattern";

    report (kCopyErase, 0.0f);
    EXPECT_EQ (shownLit(), "B 4");
}

// Erasing through the keys: the erase key, then pattern A1's key, and the
// engine clears A1 through its edit path.
TEST_F (PatternRecall, TheEraseKeyThenAPatternKeyErasesThatPattern)
{
    memory().setStepTrig (0, 0, 4, 0, 100);
    memory().setStepTrig (0, 1, 4, 0, 100);
    showSelection (0, 0);
    ASSERT_TRUE (click (sequencer().getEraseButton()));
    ASSERT_EQ (value (kCopyErase), 1.0f);
    render();
    ASSERT_TRUE (click (pattern (0)));
    EXPECT_TRUE (runMessageLoopUntil ([this] {
        render();
        return memory().getStepTrig (0, 0, 4, 0) == 0;
    }));
    EXPECT_EQ (memory().getStepTrig (0, 1, 4, 0), 100) << "A2 kept";
}

//==============================================================================
// The controller's lights: items 16..31 the pattern keys, 32..35 the bank
// keys, 45 the song key; nothing else, and nothing sent back.
TEST_F (PatternRecall, TheKeysTakeTheControllersLights)
{
    auto& heard = listen ({ 2 });
    showSelection (0, 0);
    for (const auto& [item, state] : { std::pair { 16, 0 }, std::pair { 21, 1 }, std::pair { 31, 7 },
                                       std::pair { 32, 0 }, std::pair { 35, 1 }, std::pair { 45, 1 },
                                       std::pair { 36, 1 }, std::pair { 15, 1 } })
        lightEcho (item, state);
    EXPECT_EQ (shownLit(), "D 6 16");
    EXPECT_TRUE (recall().getSongButton().getToggleState());
    lightEcho (45, 0);
    EXPECT_FALSE (recall().getSongButton().getToggleState());
    report (kSongMode, 1.0f);
    EXPECT_TRUE (recall().getSongButton().getToggleState());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (heard.heard.empty());

    // The song key toggles song mode.
    for (const float after : { 0.0f, 1.0f })
    {
        ASSERT_TRUE (click (recall().getSongButton()));
        EXPECT_EQ (value (kSongMode), after);
    }
}

// Banks and patterns from messages 2 and 3 and parameter 2556 index the
// keys only when they name one: a value past 3 or 15 lights nothing and
// changes no selection. 2556 with bank 2 and pattern 7 leaves one bank and
// one pattern lit.
TEST_F (PatternRecall, ValuesNamingNoKeyNeverReachTheKeys)
{
    auto ints = [] (int a, int b) {
        auto* m = new KWGuiMessage (2, 0);
        m->mInts[0] = a;
        m->mInts[1] = b;
        return m;
    };
    showSelection (1, 4);
    ASSERT_EQ (shownLit(), "B 5");
    const struct { int id; int pattern; int bank; const char* lit; } messages[] = {
        { 3, 20, 7, "B 5" }, { 3, 300, 260, "B 5" }, { 3, -1, 2, "C 5" }, { 3, 9, -1, "C 10" },
        { 2, 200, 9, "C 10" }, { 2, 16, -1, "C 10" },
    };
    for (const auto& m : messages)
    {
        SCOPED_TRACE (juce::String (m.id) + ": " + juce::String (m.pattern) + ", " + juce::String (m.bank));
        editor->sendGuiMessage (m.id, ints (m.pattern, m.bank), true);
        EXPECT_EQ (shownLit(), m.lit);
    }
    editor->sendGuiMessage (3, new KWGuiMessage (1, 0), true); // too short
    EXPECT_EQ (shownLit(), "C 10");

    store (kBank, 9.0f);
    report (kPattern, 40.0f);
    EXPECT_EQ (shownLit(), "C 10");
    showSelection (2, 7);
    EXPECT_EQ (shownLit(), "C 8");
    store (kBank, 6.0f);
    recall().refreshFromEngine();
    EXPECT_EQ (shownLit(), " 8") << "no bank shown for a bank that is none";
    EXPECT_EQ (recall().getCurrentBank(), QMXPatternRecallSection::kNone);
}

//==============================================================================
// A pattern key dropped on another pattern key of the section asks to copy
// (or with Ctrl to swap); onto itself, a bank key or another section's key
// it is refused.
TEST_F (PatternRecall, APatternDropsOnlyOnAnotherPatternOfTheSection)
{
    auto& from = recall().getPatternButton (2);
    const juce::DragAndDropTarget::SourceDetails details ("1", &from, {});
    EXPECT_TRUE (recall().getPatternButton (7).isInterestedInDragSource (details));
    EXPECT_FALSE (from.isInterestedInDragSource (details));
    EXPECT_FALSE (recall().getBankButton (1).isInterestedInDragSource (details));
    QMXPatternRecallDraggableImageButton stranger (editor.get(), 1, 4, "5", KWSwitchButton::Images {});
    juce::Component elsewhere;
    elsewhere.addChildComponent (stranger);
    EXPECT_FALSE (recall().getPatternButton (7).isInterestedInDragSource (
        juce::DragAndDropTarget::SourceDetails ("1", &stranger, {})));

    auto& heard = listen ({ 17 });
    recall().getPatternButton (7).itemDropped (details);
    ASSERT_TRUE (runMessageLoopUntil ([&heard] { return ! heard.heard.empty(); }));
    EXPECT_EQ (heard.heard.front().id, 17);
    EXPECT_EQ (std::vector<int> (heard.heard.front().ints.begin() + 1, heard.heard.front().ints.begin() + 4),
               (std::vector<int> { 1, 2, 7 }));
}

// Dragged out of the window, pattern 16 with bank B current becomes
// "<kit>_B16.mid" in the temporary folder, the kit's name made safe, and
// holds B16's notes; a bank key, or no current bank, gives no file.
TEST_F (PatternRecall, APatternDraggedOutBecomesAMidiFileNamedAfterTheKit)
{
    KorvanePreset kit (nullptr, "QMXKit", ".qmxkit", temp.root());
    kit.setName ("../Kit");
    recall().setKitPreset (&kit);
    memory().setStepTrig (1, 15, 0, 0, 100);
    memory().setStepTrig (1, 15, 8, 0, 100);
    showSelection (1, 0);

    juce::StringArray files;
    bool canMove = false;
    auto& key = recall().getPatternButton (15);
    ASSERT_TRUE (recall().shouldDropFilesWhenDraggedExternally ({ "1", &key, {} }, files, canMove));
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (canMove);
    const juce::File file (files[0]);
    EXPECT_EQ (file.getFileName(), ".._Kit_B16.mid");
    EXPECT_TRUE (file.isAChildOf (temp.root())) << "in the private temporary folder";
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            notes += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, 2) << "B16's two hits";

    files.clear();
    EXPECT_FALSE (recall().shouldDropFilesWhenDraggedExternally ({ "2", &recall().getBankButton (1), {} }, files, canMove));
    store (kBank, 8.0f);
    recall().refreshFromEngine();
    EXPECT_FALSE (recall().shouldDropFilesWhenDraggedExternally ({ "1", &key, {} }, files, canMove));
    EXPECT_TRUE (files.isEmpty());
    recall().setKitPreset (nullptr);
}
