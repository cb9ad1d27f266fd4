// The sequencer page's toolbar in the real editor, hub and engine: what it
// shows of the current pattern's header, the page buttons, the menus that
// change the length and the bar copies they make, and the erase menu of
// sound-designer mode, every edit going through the pattern-edit path.

#include "gui/sequencer/QMXSeqPanel.h"
#include "gui/sequencer/QMXSequencerToolBar.h"

#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "gui/support/StepEditRig.h"

#include <cstring>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace sequencer_toolbar_test
{
// Every helper below reads and writes this one pattern, so a test sets its header, clicks a
// toolbar button, answers the menu by script and then compares the memory with the button texts.
// Both numbers count from zero: bank 1, pattern 2 is shown to the user as "B 3" and is record 1 *
// 16 + 2 = 18.
constexpr int kToolbarBank = 1, kToolbarPattern = 2;

/** Menus from the script; alerts answered from their own queue (0, cancel,
    once it is empty) and kept. */
struct AnsweredAlerts : ScriptedMenus
{
    // Used up from the front, one for each alert. The erase test answers 1 for "Ok".
    std::deque<int> alertAnswers;
    std::vector<Alert> alerts;
    int runAlert (const Alert& alert) override
    {
        // Kept before the answer is chosen, so the wording of a cancelled alert can be checked
        // too.
        alerts.push_back (alert);
        if (alertAnswers.empty())
            return 0;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
};

// Fixture that works on the toolbar inside the real editor. Each test starts from one bar of 4/4
// in 1/16 steps, 16 steps long, in the pattern named by the two constants.
class SequencerToolbar : public StepEdits
{
protected:
    void SetUp() override
    {
        StepEdits::SetUp();
        // A panel that has no width yet gets a size here, since the bounds and the clicks need a
        // layout.
        if (content().getSeqPanel().getWidth() == 0)
            content().getSeqPanel().setSize (752, 420);
        // The bank goes first, because setHeader ends by reporting the pattern and the toolbar
        // must then read the header from the right bank.
        report (2555, (float) kToolbarBank);
        setHeader (16, 5, 4, 4);
    }

    QMXSequencerToolBar& toolbar() const { return content().getSeqPanel().getSequencerView().getToolbar(); }

    /** The current pattern's header, written as a load would, then shown. */
    void setHeader (int length, int resolution, int numerator, int denominator)
    {
        memory().setPatternLength (kToolbarBank, kToolbarPattern, length);
        memory().setPatternResolution (kToolbarBank, kToolbarPattern, resolution);
        memory().setTimeSignature (kToolbarBank, kToolbarPattern, numerator, denominator);
        // Reported last, so the toolbar refreshes from a header whose three parts are all written.
        report (2556, (float) kToolbarPattern);
    }

    // Reads the pattern memory and not the button's text, so a test can check the two separately.
    int length() const { return memory().getPatternLength (kToolbarBank, kToolbarPattern); }

    /** Item ids of the menu the button opens (dismissed). */
    std::vector<int> itemsOf (juce::Button& button)
    {
        // With no answer queued the menu closes without a choice, and its items stay in
        // `menus->items` for tickedItem and for checks of their text.
        menus->answers.clear();
        EXPECT_TRUE (click (button));
        std::vector<int> ids;
        for (const auto& item : menus->items)
            ids.push_back (item.id);
        return ids;
    }

    /** The ticked item's id, 0 when none is. */
    int tickedItem() const
    {
        // Looks at the menu opened last, so call it straight after itemsOf for the button in
        // question.
        for (const auto& item : menus->items)
            if (item.ticked)
                return item.id;
        return 0;
    }

    // Opens the button's menu and answers it with an item id, not a position. An id of 0 stands
    // for closing the menu without a choice.
    void choose (juce::Button& button, int item)
    {
        menus->answers = { item };
        EXPECT_TRUE (click (button));
    }

    /** Distinct content on every track's step: trig, accent, one lane value. */
    void fillSteps (int fromStep, int toStep)
    {
        for (int t = 0; t < 16; ++t)
            for (int s = fromStep; s < toStep; ++s)
            {
                // The values run from 1 to 120, so no filled step has an empty trig. Steps 16
                // apart differ by 112 modulo 120 and steps 32 apart by 104, so one bar can't pass
                // for a copy of another by chance. The step comes before the track here, but after
                // it in setLaneValue.
                memory().setStepTrig (kToolbarBank, kToolbarPattern, s, t, 1 + (s * 7 + t) % 120);
                memory().setStepAccent (kToolbarBank, kToolbarPattern, s, t, (s + t) % 2);
                memory().setLaneValue (kToolbarBank, kToolbarPattern, t, s, 2, 1, (float) ((s + 3 * t) % 50) / 50.0f);
            }
    }

    /** The toolbar's pattern record as it reads. */
    juce::MemoryBlock patternRecord() const
    {
        // The buffer has to hold a whole pattern record, as readRecord is given only a pointer to
        // fill.
        juce::MemoryBlock record (PatternOffset::kPatternBytes);
        memory().readRecord (kToolbarBank * 16 + kToolbarPattern, static_cast<uint8_t*> (record.getData()));
        return record;
    }

    /** Whether `count` step records of every track at `a` equal those at `b`. */
    bool stepsEqual (int a, int b, int count) const
    {
        // One snapshot serves both sides of the comparison. The memcmp spans `count` records at
        // once, which relies on a track's steps lying one after another in the record.
        const auto image = patternRecord();
        const auto* record = static_cast<const uint8_t*> (image.getData());
        for (int t = 0; t < 16; ++t)
            if (std::memcmp (record + PatternOffset::step (t, a), record + PatternOffset::step (t, b),
                             PatternOffset::kStepBytes * (size_t) count) != 0)
                return false;
        return true;
    }

    uint32_t piecesApplied() const
    {
        // An edit may be applied directly or by the renderer, so the two counts are added. Only
        // growth between two calls has a meaning, and without an edit path the result is 0.
        auto* edits = processor->getHub()->getPatternEdits();
        return edits != nullptr ? edits->piecesAppliedDirectly() + edits->piecesAppliedByRenderer() : 0u;
    }

    /** A toolbar of its own, built while sound-designer mode is on. */
    std::unique_ptr<QMXSequencerToolBar> soundDesignerToolbar()
    {
        // The mode is on only while the constructor runs. The erase button still shows after it is
        // switched off again, so the toolbar takes the mode at construction and the editor's own
        // toolbar can't be used for erasing.
        store (3250, 1.0f);
        auto made = std::make_unique<QMXSequencerToolBar> (editor.get(), &memory());
        store (3250, 0.0f);
        return made;
    }
};
} // namespace sequencer_toolbar_test

using namespace sequencer_toolbar_test;

TEST_F (SequencerToolbar, SitsOverTheRowsAtItsPicturesSizeWithItsButtonsInPlace)
{
    auto& bar = toolbar();
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (4, 7, 738, 45));
    EXPECT_EQ (bar.getNumeratorButton().getBounds(), juce::Rectangle<int> (5, 5, 35, 17));
    EXPECT_EQ (bar.getResolutionButton().getBounds(), juce::Rectangle<int> (112, 5, 61, 17));
    EXPECT_EQ (bar.getLengthButton().getBounds(), juce::Rectangle<int> (243, 5, 33, 17));
    for (int i = 0; i < 4; ++i)
    {
        // The four buttons touch each other: x is 426, 461, 496 and 531, each 35 wide.
        EXPECT_EQ (bar.getPageButton (i).getBounds(), juce::Rectangle<int> (426 + 35 * i, 0, 35, 35)) << i;
        EXPECT_EQ (bar.getPageButton (i).getDragKind(), 4);
        EXPECT_EQ (bar.getPageButton (i).getDragIndex(), i);
    }
    // Sound-designer mode was off when the editor was built.
    EXPECT_FALSE (bar.getEraseButton().isVisible());
    EXPECT_EQ (bar.getEraseButton().getTooltip(), "Erase crurrent pattern");
    EXPECT_TRUE (soundDesignerToolbar()->getEraseButton().isVisible());

    // The text is light blue, orange under the mouse, on no background.
    auto& button = bar.getLengthButton();
    // Same size as the length button, and cleared to transparent so that only what the button
    // paints has any alpha.
    juce::Image plain (juce::Image::ARGB, 33, 17, true), over (juce::Image::ARGB, 33, 17, true);
    {
        juce::Graphics g (plain);
        button.paintButton (g, false, false);
    }
    {
        juce::Graphics g (over);
        button.paintButton (g, true, false);
    }
    // Pixels the text covers at least half: of the text's colour and no other.
    auto inked = [] (const juce::Image& image, juce::Colour colour) {
        // `n` counts pixels near the wanted colour and `other` the remaining strong ones. Faint
        // pixels at the edges of the letters are skipped, since smoothing makes their colour
        // unreliable.
        int n = 0, other = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() >= 128)
                    (colourDistance (c, colour) < 12 ? n : other) += 1;
        return std::pair { n, other };
    };
    EXPECT_GT (inked (plain, QMXToolbarButton::textColour).first, 5);
    // A painted background would show up here as strong pixels of another colour.
    EXPECT_EQ (inked (plain, QMXToolbarButton::textColour).second, 0);
    EXPECT_GT (inked (over, QMXToolbarButton::overColour).first, 5);
}

TEST_F (SequencerToolbar, ShowsBarsLengthAndTheEnabledPagesOfThePattern)
{
    struct Case
    {
        int length, resolution, numerator, denominator;
        const char* resolutionText;
        int bars, lastPage;
    };
    // Bars are the length divided by the steps of a bar, rounded up, and the last page is (length
    // - 1) / 16. For 17 steps of 1/16 in 4/4 that is 17 / 16, so 2 bars, and page 1. For 24 steps
    // of 1/8 in 3/4 a bar has 6 steps, which makes 4 bars, and 23 / 16 gives page 1. At 1/128 a
    // 4/4 bar would need 128 steps, so 64 steps still count as 1 bar.
    const Case cases[] = {
        { 12, 5, 4, 4, "1/16", 1, 0 }, { 16, 5, 4, 4, "1/16", 1, 0 }, { 17, 5, 4, 4, "1/16", 2, 1 },
        { 40, 5, 4, 4, "1/16", 3, 2 }, { 64, 5, 4, 4, "1/16", 4, 3 }, { 24, 3, 3, 4, "1/8", 4, 1 },
        { 6, 0, 4, 4, "1/2", 3, 0 },   { 64, 10, 4, 4, "1/128", 1, 3 },
    };
    for (const auto& c : cases)
    {
        setHeader (c.length, c.resolution, c.numerator, c.denominator);
        SCOPED_TRACE (c.length);
        auto& bar = toolbar();
        EXPECT_EQ (bar.getNumeratorButton().getButtonText(), juce::String (c.numerator));
        EXPECT_EQ (bar.getDenominatorButton().getButtonText(), juce::String (c.denominator));
        EXPECT_EQ (bar.getResolutionButton().getButtonText(), c.resolutionText);
        EXPECT_EQ (bar.getBarsButton().getButtonText(), juce::String (c.bars));
        EXPECT_EQ (bar.getLengthButton().getButtonText(), juce::String (c.length));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bar.getPageButton (i).isEnabled(), i <= c.lastPage) << i;
    }

    // In song mode the pages follow the chain: 20 entries give pages 1 and 2.
    memory().setChainLength (20);
    report (2566, 1.0f);
    // Twelve steps alone would enable just the first page, so the second one can only come from
    // the chain: (20 - 1) / 16 = 1.
    setHeader (12, 5, 4, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (toolbar().getPageButton (i).isEnabled(), i <= 1) << i;
}

TEST_F (SequencerToolbar, APageButtonShowsItsPageAndFollowsTheParameter)
{
    setHeader (64, 5, 4, 4);
    // Listening starts before the click so that the message it sends is caught.
    listen ({ 0 });
    ASSERT_TRUE (click (toolbar().getPageButton (2)));
    EXPECT_EQ (value (2561), 2.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (toolbar().getPageButton (i).getToggleState(), i == 2) << i;
    // The message arrives through the message loop, so the log is read only after the loop has
    // run.
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (log.of (0).empty());
    EXPECT_EQ (log.of (0).back().ints, std::vector<int> { 16 });

    // The other direction: the parameter changes without a click and the buttons must follow.
    report (2561, 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (toolbar().getPageButton (i).getToggleState(), i == 1) << i;
}

TEST_F (SequencerToolbar, MoreBarsCopyTheExistingBarsAndFewerCopyNothing)
{
    // 8 steps, shorter than one bar: 2 bars make 32 steps, 16-31 a copy of 0-15.
    setHeader (8, 5, 4, 4);
    // Fills all 64 steps, also those past the length of 8, so each bar holds content of its own
    // before the copy.
    fillSteps (0, 64);
    // Makes sure the bars differ beforehand; otherwise the equality after the choice would prove
    // nothing.
    ASSERT_FALSE (stepsEqual (0, 16, 16));
    EXPECT_EQ (itemsOf (toolbar().getBarsButton()), (std::vector<int> { 1, 2, 3, 4 }));
    const auto pieces = piecesApplied();
    choose (toolbar().getBarsButton(), 2);
    EXPECT_EQ (length(), 32);
    EXPECT_EQ (value (2564), 32.0f);
    EXPECT_TRUE (stepsEqual (0, 16, 16));
    EXPECT_GT (piecesApplied(), pieces) << "through the edit path";
    EXPECT_EQ (toolbar().getBarsButton().getButtonText(), "2");

    // 2 bars to 3: bar 0 into bar 2, bar 1 kept.
    fillSteps (0, 64);
    const auto before = patternRecord();
    choose (toolbar().getBarsButton(), 3);
    EXPECT_EQ (length(), 48);
    EXPECT_TRUE (stepsEqual (0, 32, 16));
    const auto after = patternRecord();
    const auto* now = static_cast<const uint8_t*> (after.getData());
    const auto* old = static_cast<const uint8_t*> (before.getData());
    // Compares the first 32 steps of each track with the snapshot, so neither existing bar was
    // changed while the third was written.
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ (std::memcmp (now + PatternOffset::step (t, 0), old + PatternOffset::step (t, 0),
                                PatternOffset::kStepBytes * 32), 0) << t;

    // Fewer bars only shorten the pattern.
    choose (toolbar().getBarsButton(), 1);
    EXPECT_EQ (length(), 16);
    const auto shortened = patternRecord();
    const auto* steps = static_cast<const uint8_t*> (shortened.getData());
    // Compares whole tracks, so the steps past the new length of 16 must also have kept their
    // content. `now` still points into `after`, which has to stay alive until here.
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ (std::memcmp (steps + PatternOffset::step (t, 0), now + PatternOffset::step (t, 0),
                                PatternOffset::kTrackBytes), 0) << t;

    // Dismissed, nothing changes.
    choose (toolbar().getBarsButton(), 0);
    EXPECT_EQ (length(), 16);
}

TEST_F (SequencerToolbar, TheMenusNeverOfferLengthsAbove64)
{
    // Two bars of 1/16 in 4/4: 32 steps.
    setHeader (32, 5, 4, 4);
    auto& bar = toolbar();
    // The menus keep the 2 bars and work out the new length. A numerator n gives 2 * 4 * n steps,
    // so 8 is the largest that fits into 64.
    const auto numerators = itemsOf (bar.getNumeratorButton());
    EXPECT_EQ (numerators.size(), 8u) << "8/4 is 64 steps";
    EXPECT_EQ (tickedItem(), 4);
    EXPECT_EQ (itemsOf (bar.getDenominatorButton()), (std::vector<int> { 2, 4, 8, 16 })) << "1 would be 128 steps";
    EXPECT_EQ (tickedItem(), 4);
    const auto resolutions = itemsOf (bar.getResolutionButton());
    // Item ids are the resolution index plus one, as 0 means no choice: index 5, 1/16, is ticked
    // as item 6. At 1/32 a 4/4 bar has 32 steps, and two of them make exactly 64.
    EXPECT_EQ (resolutions, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 })) << "1/32 is the finest at 64 steps";
    EXPECT_EQ (menus->items.back().text, "1/32");
    EXPECT_EQ (tickedItem(), 6);
    EXPECT_EQ (itemsOf (bar.getLengthButton()).size(), 64u);
    EXPECT_EQ (tickedItem(), 32);

    // Every offered choice gives a length of at most 64.
    for (const auto& [button, items] : { std::pair { &bar.getNumeratorButton(), numerators },
                                         std::pair { &bar.getResolutionButton(), resolutions } })
        for (const int item : items)
        {
            // Starts again from 32 steps for each item, as a choice changes the length that the
            // next one would build on.
            setHeader (32, 5, 4, 4);
            choose (*button, item);
            EXPECT_LE (length(), 64) << item;
            EXPECT_GE (length(), 1) << item;
        }
}

TEST_F (SequencerToolbar, SignatureAndResolutionChoicesRewriteTheHeaderAndTheEngineFollows)
{
    setHeader (32, 5, 4, 4);
    auto& bar = toolbar();
    // The 2 bars are kept while their size changes: 3/4 has 12 steps a bar, so 32 steps become 24.
    // With 3/8 below, a bar has 6 steps and the length is 12.
    choose (bar.getNumeratorButton(), 3);
    int n = 0, d = 0;
    memory().getTimeSignature (kToolbarBank, kToolbarPattern, n, d);
    EXPECT_EQ (std::pair (n, d), std::pair (3, 4));
    EXPECT_EQ (length(), 24);
    EXPECT_EQ (value (2564), 24.0f);
    EXPECT_EQ (bar.getNumeratorButton().getButtonText(), "3");
    EXPECT_EQ (bar.getBarsButton().getButtonText(), "2");

    choose (bar.getDenominatorButton(), 8);
    memory().getTimeSignature (kToolbarBank, kToolbarPattern, n, d);
    EXPECT_EQ (std::pair (n, d), std::pair (3, 8));
    EXPECT_EQ (length(), 12);

    // 1/8 (item 4): 2 bars of 3/8 at 2 steps a quarter are 6 steps.
    choose (bar.getResolutionButton(), 4);
    EXPECT_EQ (memory().getPatternResolution (kToolbarBank, kToolbarPattern), 3);
    // The parameter carries the index as tenths, so index 3 reads as 0.3.
    EXPECT_FLOAT_EQ (value (2563), 0.3f);
    EXPECT_EQ (length(), 6);
    EXPECT_EQ (bar.getResolutionButton().getButtonText(), "1/8");

    // A length chosen directly need not fill whole bars.
    choose (bar.getLengthButton(), 5);
    EXPECT_EQ (length(), 5);
    EXPECT_EQ (value (2564), 5.0f);
    // Another pattern's header is left alone.
    EXPECT_EQ (memory().getPatternLength (kToolbarBank, kToolbarPattern + 1), 16);
}

TEST_F (SequencerToolbar, EraseAsksWithTheBanksLetterAndCancelLeavesThePatternUntouched)
{
    // The old dialogs uninstall themselves: gone before the new ones install.
    menus.reset();
    // `menus` owns the object; the plain pointer is kept only to reach the alert members that the
    // base type doesn't have.
    auto* dialogs = new AnsweredAlerts();
    menus.reset (dialogs);
    auto bar = soundDesignerToolbar();
    fillSteps (0, 16);
    const auto before = patternRecord();
    auto unchanged = [&] { return patternRecord() == before; };

    // No alert answer is queued yet, so choosing "All" meets a cancel.
    menus->answers = { 1 };
    ASSERT_TRUE (click (bar->getEraseButton()));
    ASSERT_EQ (menus->items.size(), 2u);
    EXPECT_EQ (menus->items[0].text, "All");
    EXPECT_EQ (menus->items[1].text, "Automations");
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Are you sure ?");
    EXPECT_EQ (dialogs->alerts[0].message, "Erase pattern B 3\nThis action can NOT be undone!");
    EXPECT_EQ (dialogs->alerts[0].buttons, juce::StringArray ("Ok", "Cancel"));
    EXPECT_TRUE (unchanged());

    // The automations only, confirmed: the trigs stay.
    listen ({ 0 });
    dialogs->alertAnswers = { 1 };
    menus->answers = { 2 };
    ASSERT_TRUE (click (bar->getEraseButton()));
    EXPECT_EQ (dialogs->alerts.back().message, "Erase automations B 3\nThis action can NOT be undone!");
    // The fill gave step 3 of track 4 the trig 1 + 25 = 26. The lane mask below is for the same
    // step, though there the track comes first.
    EXPECT_EQ (memory().getStepTrig (kToolbarBank, kToolbarPattern, 3, 4), 1 + (3 * 7 + 4) % 120);
    EXPECT_EQ (memory().getStepLaneMask (kToolbarBank, kToolbarPattern, 4, 3), 0u);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (log.of (0).empty()) << "the rows are told";

    // All, confirmed: every step is empty.
    dialogs->alertAnswers = { 1 };
    menus->answers = { 1 };
    ASSERT_TRUE (click (bar->getEraseButton()));
    for (int t = 0; t < 16; ++t)
        for (const int what : { 2, 38 })
            EXPECT_FALSE (memory().trackHasContent (kToolbarBank, kToolbarPattern, t, what)) << t << " " << what;
    EXPECT_EQ (memory().getStepTrig (kToolbarBank, kToolbarPattern, 3, 4), 0);
}

TEST_F (SequencerToolbar, ADamagedHeaderWithAZeroSignatureShowsAndOffersFiniteMenus)
{
    // Written past setHeader to leave the length of 16 and the 1/16 resolution from SetUp in
    // place. With 0/0 a bar has no usable number of steps, yet the toolbar must still arrive at 1
    // bar and a menu that ends.
    memory().setTimeSignature (kToolbarBank, kToolbarPattern, 0, 0);
    report (2556, (float) kToolbarPattern);
    auto& bar = toolbar();
    EXPECT_EQ (bar.getBarsButton().getButtonText(), "1");
    EXPECT_EQ (itemsOf (bar.getBarsButton()), (std::vector<int> { 1, 2, 3, 4 }));
}
