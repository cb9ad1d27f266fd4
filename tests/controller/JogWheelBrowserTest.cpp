// The jog-wheel browser over a recording hub and a fake library view: the
// LCD texts, the cursor, the menus, the loads and how each browse ends.
// Timers are driven by hand; the message loop never runs them.

#include "controller/QMXWheelHandler.h"
#include "support/FakeWheelHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Stands in for the library: requests from the browser are recorded, and answers come from members
// that a test sets beforehand. Changing names or types sends the handler nothing, so a test
// follows such a change with a parameter change or a filter event.
class FakeView : public QMXWheelBrowseView
{
public:
    void setBrowseKind (int presetKind) override { kind = presetKind; }
    void selectFilter (const juce::String& attribute) override { filter = attribute; }
    // Key and order are joined into one text, so key "Project" with order 1 is checked as
    // "Project:1".
    void setSortKey (const juce::String& key, int order) override { sortKey = key + ":" + juce::String (order); }
    void setBrowsePosition (int slot, int type, int generator, bool, bool force) override
    {
        // The unnamed bool is dropped and force becomes 1 or 0, so a forced move to pad 0, type 1,
        // generator 0 is stored as 0, 1, 0, 1.
        positions.push_back ({ slot, type, generator, force ? 1 : 0 });
    }
    void getResultNames (juce::StringArray& out) override { out = names; }
    juce::String getResultId (int index) override
    {
        // An index outside the list gives an empty id, so asking about an empty list reads nothing
        // past its end.
        return index >= 0 && index < names.size() ? "id-" + names[index] : juce::String();
    }
    // The instrument is derived from the index, which gives editor ids a second half that can be
    // checked: result 4 becomes "id-Item5#4".
    int getResultInstrument (int index) override { return index >= 0 && index < names.size() ? index % 16 : -1; }
    bool hasInstrumentsOfType (int type, int generator) override
    {
        // A generator of 0 or less asks for the type alone. With the default sets, type 1 with
        // generator 3 is found and type 1 with generator 2 is not.
        return types.count (type) != 0 && (generator <= 0 || generators.count (generator) != 0);
    }
    void followProjectPreset() override { ++follows; }

    void fill (int count)
    {
        names.clear();
        // Names count from 1 while the cursor counts from 0, so cursor 4 stands on "Item5".
        for (int i = 0; i < count; ++i)
            names.add ("Item" + juce::String (i + 1));
    }

    int kind = 0;
    juce::String filter, sortKey;
    std::vector<std::vector<int>> positions;
    juce::StringArray names;
    std::set<int> types { 0, 1, 2 };
    // The gap at 2 is what makes the generator menu skip an entry.
    std::set<int> generators { 1, 3 };
    int follows = 0;
};

/** The two menu lines, each padded to the display's 16 characters. */
std::string menu (const juce::String& first, const juce::String& second)
{
    // "> ALL" has 5 characters and gets 11 spaces; the padding only adds, so a longer text would
    // keep its length and no longer match the display.
    return (first.paddedRight (' ', 16) + "\n" + second.paddedRight (' ', 16)).toStdString();
}

// Parameter ids as the handler receives them. kHold is 1 while a browse is open and 0 once it has
// ended; kPad carries the pad number divided by 15.
constexpr int kWheel = 3212, kClick = 3213, kMode = 3223, kHold = 3227, kPad = 2538;

// Wires a handler to the recording host and the fake view with 12 results. Tests call the handler
// directly, as the engine would, then compare its pending text with what the host was given to
// show.
class JogWheelBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.fill (12);
        host.params[2503] = 1.0f; // pad 0 holds a bass drum
        handler = std::make_unique<QMXWheelHandler> (host, view, nullptr);
        host.handler = handler.get();
    }
    // The host keeps a plain pointer to the handler, so it is cleared before the fixture's members
    // are destroyed.
    void TearDown() override { host.handler = nullptr; }

    /** The wheel moved while no browse was open: the engine raises the flag. */
    void turn (int position)
    {
        // Both parameters are in place before the handler is called, because it can read the hold
        // flag and the wheel back from the host.
        host.params[kHold] = 1.0f;
        host.params[kWheel] = static_cast<float> (position);
        handler->parameterChanged (kWheel, static_cast<float> (position));
    }
    /** A relative move from where the wheel parameter stands. */
    void move (int steps) { turn (static_cast<int> (host.params[kWheel]) + steps); }
    void fire (int timer)
    {
        // Calls the timer's work whether or not that timer is running; tests that care about this
        // ask isTimerOn first.
        handler->timerCallback (timer);
    }
    /** The list of the pad's type with all generators, as a pad change leaves it. */
    void enterResultList() { handler->parameterChanged (kPad, 0.0f); }
    void enterKitMode() { handler->parameterChanged (kMode, 2.0f); }

    FakeView view;
    FakeWheelHost host;
    // Declared after the view and the host it works on, so it is destroyed before them.
    std::unique_ptr<QMXWheelHandler> handler;
};
} // namespace

TEST_F (JogWheelBrowser, CandidateLinePadsTheNumberToTheDigitsOfTheResultCount)
{
    // The width is the number's digits plus the dot: 9 results need "1." and 2, 12 need "01." and
    // 3, 100 need "001." and 4.
    struct Case { int results; const char* line; int width; };
    for (auto c : { Case { 9, "Change Bass Drum\n1.Item1", 2 }, Case { 12, "Change Bass Drum\n01.Item1", 3 },
                    Case { 100, "Change Bass Drum\n001.Item1", 4 } })
    {
        view.fill (c.results);
        enterResultList();
        turn (0);
        EXPECT_EQ (handler->getPendingText().toStdString(), c.line) << c.results;
        EXPECT_EQ (handler->getPrefixWidth(), c.width) << c.results;
        // Timer 0 sends the pending text to the display; until then only getPendingText shows it.
        fire (0);
        EXPECT_EQ (host.lastText(), c.line);
        EXPECT_EQ (host.textFlags.back(), std::make_pair (0, c.width));
        EXPECT_EQ (host.editor.back(), "id-Item1#0");
    }
}

TEST_F (JogWheelBrowser, CursorStopsAtTheEndsOrWrapsByTheScrollPreference)
{
    // With 12 results, 11 + 1 wraps to 0 and 3 + 25 = 28 wraps to 4, since 28 - 24 = 4. Without
    // wrapping, 3 + 20 = 23 stops at 11 and -1 stops at 0.
    struct Case { float wrap; int from; int move; int expected; };
    for (auto c : { Case { 0, 11, 1, 11 }, Case { 1, 11, 1, 0 }, Case { 1, 0, -1, 11 }, Case { 0, 0, -1, 0 },
                    Case { 0, 3, 20, 11 }, Case { 1, 3, 25, 4 } })
    {
        // Set before the list is entered and the wheel turned, so both steps of the case run under
        // the same preference.
        host.params[2454] = c.wrap;
        enterResultList();
        turn (c.from);
        ASSERT_EQ (handler->getCursor(), c.from);
        turn (c.from + c.move);
        EXPECT_EQ (handler->getCursor(), c.expected) << c.wrap << " " << c.from << " " << c.move;
        // The shown number is the cursor plus one in two digits, so cursor 4 reads "05.Item5".
        EXPECT_EQ (handler->getPendingText().toStdString(),
                   "Change Bass Drum\n" + juce::String (c.expected + 1).paddedLeft ('0', 2).toStdString() + ".Item"
                       + std::to_string (c.expected + 1));
    }
}

TEST_F (JogWheelBrowser, FirstWheelMoveShowsThePadsDrumList)
{
    // No pad change came first, so the type has to come from parameter 2503, which SetUp set to 1;
    // generator 0 means all of them.
    turn (1);
    EXPECT_EQ (handler->getTypeChoice(), 1);
    EXPECT_EQ (handler->getGeneratorChoice(), 0);
    EXPECT_EQ (view.positions.back(), (std::vector<int> { 0, 1, 0, 1 }));
    EXPECT_EQ (handler->getPendingText().toStdString(), "Change Bass Drum\n02.Item2");
}

TEST_F (JogWheelBrowser, PadModeClicksClimbToTheTypeMenuWhichShowsAllAndTheNextType)
{
    // Type 2 is left out so that the type menu has a gap to step over.
    view.types = { 0, 1, 3, 17 };
    // With this parameter at 1 a click climbs one level, from list to generators to types; at 0 a
    // click goes down.
    host.params[2546] = 1.0f;
    handler->parameterChanged (kClick, 1.0f); // list -> generator menu
    EXPECT_EQ (handler->getGeneratorChoice(), -1);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> ALL", "  Analog"));
    move (2); // Physical Model has none: the search goes on to Sample
    EXPECT_EQ (handler->getCursor(), 3);
    // The handler writes the corrected position back to the wheel. Left at 2, the wheel would
    // disagree with the cursor on its next move.
    EXPECT_EQ (host.params[kWheel], 3.0f);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> Sample", "  ALL"));
    handler->parameterChanged (kClick, 1.0f); // back to the type menu, on the pad's type
    EXPECT_EQ (handler->getTypeChoice(), -1);
    EXPECT_EQ (handler->getCursor(), 1);
    EXPECT_EQ (host.params[kWheel], 1.0f);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> Bass Drum", "  Closed Hi-Hat"));
    move (-1);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> ALL", "  Bass Drum"));
    move (1);
    move (1); // type 2 has none: on to Closed Hi-Hat
    EXPECT_EQ (handler->getCursor(), 3);
    // From 3 the wheel goes to 15, which shows Synth although the set holds no type 15; 17 is the
    // only type in it above 3. No entry follows, so the second line comes round to ALL.
    move (12);
    EXPECT_EQ (handler->getCursor(), 15);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> Synth", "  ALL"));
    fire (0);
    EXPECT_EQ (host.lastText(), menu ("> Synth", "  ALL"));
    EXPECT_EQ (host.textFlags.back().first, 0);
}

TEST_F (JogWheelBrowser, ClicksDescendTypeThenGeneratorThenConfirm)
{
    host.params[2546] = 1.0f;
    handler->parameterChanged (kClick, 1.0f);
    // Two clicks in pad mode climb from the list over the generators to the types, where the
    // cursor starts on type 1.
    handler->parameterChanged (kClick, 1.0f);
    ASSERT_EQ (handler->getTypeChoice(), -1);
    host.params[2546] = 0.0f;
    move (1); // Snare Drum
    handler->parameterChanged (kClick, 1.0f);
    EXPECT_EQ (handler->getTypeChoice(), 2);
    EXPECT_EQ (handler->getCursor(), 0);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> ALL", "  Analog"));
    // Choosing a type put the wheel back to 0, so three steps reach Sample.
    move (3); // Sample
    handler->parameterChanged (kClick, 1.0f);
    EXPECT_EQ (handler->getGeneratorChoice(), 3);
    EXPECT_EQ (view.positions.back(), (std::vector<int> { 0, 2, 3, 1 }));
    // The header still names the pad's own drum, although the results listed are now snares.
    EXPECT_EQ (handler->getPendingText().toStdString(), "Change Bass Drum\n01.Item1");

    move (4);
    handler->parameterChanged (kClick, 1.0f);
    // The click only starts timer 3; the load is asked for when that timer fires, so nothing is in
    // host.loads before.
    EXPECT_TRUE (handler->isTimerOn (3));
    fire (3);
    EXPECT_EQ (host.loads, (std::vector<std::string> { "drum 4 0" }));
    EXPECT_EQ (handler->getPendingText().toStdString(), "Loading Drum\n05.Item5");
    EXPECT_EQ (host.editor.back(), "id-Item5#4");
    // Timer 4 runs while the load awaits its confirmation, and confirmLoad stops it.
    EXPECT_TRUE (handler->isTimerOn (4));
    handler->confirmLoad();
    EXPECT_FALSE (handler->isTimerOn (4));
    EXPECT_EQ (host.lastText(), "Drum Loaded");
    EXPECT_EQ (host.params[kHold], 0.0f);
}

TEST_F (JogWheelBrowser, PadModeClickInTheGeneratorMenuReturnsToTheTypeChosenBefore)
{
    host.params[2546] = 1.0f;
    handler->parameterChanged (kClick, 1.0f);
    handler->parameterChanged (kClick, 1.0f);
    host.params[2546] = 0.0f;
    move (1); // Snare Drum
    handler->parameterChanged (kClick, 1.0f);
    ASSERT_EQ (handler->getTypeChoice(), 2);
    host.params[2546] = 1.0f;
    handler->parameterChanged (kClick, 1.0f);
    EXPECT_EQ (handler->getTypeChoice(), -1);
    // The cursor returns to the type chosen by hand, 2, and not to the pad's own type 1. Type 2 is
    // the last one in the set, so ALL follows it.
    EXPECT_EQ (handler->getCursor(), 2);
    EXPECT_EQ (host.params[kWheel], 2.0f);
    EXPECT_EQ (handler->getPendingText().toStdString(), menu ("> Snare Drum", "  ALL"));
}

TEST_F (JogWheelBrowser, SelectedPadMakesItsDrumTypeTheCurrentList)
{
    host.params[2503 + 7] = 9.0f;
    // The pad arrives scaled to 0..1: 7 / 15 has to come back as pad 7, whose type is read from
    // 2503 + 7.
    handler->parameterChanged (kPad, 7.0f / 15.0f);
    EXPECT_EQ (handler->getSelectedPad(), 7);
    EXPECT_EQ (handler->getTypeChoice(), 9);
    EXPECT_EQ (handler->getGeneratorChoice(), 0);
    EXPECT_EQ (view.positions.back(), (std::vector<int> { 7, 9, 0, 1 }));
    EXPECT_TRUE (host.texts.empty()); // nothing shown yet
    turn (1);
    EXPECT_EQ (handler->getPendingText().toStdString(), "Change Clap\n02.Item2");
}

TEST_F (JogWheelBrowser, WithoutAClickTheBrowseIsCancelledAfterTheConfirmWait)
{
    enterResultList();
    turn (1);
    EXPECT_TRUE (handler->isTimerOn (1));
    fire (1);
    EXPECT_EQ (handler->getPendingText().toStdString(), "Click to confirm\n02.Item2");
    // Timer 2 counts the wait: five ticks leave the browse open and the sixth cancels it.
    for (int second = 1; second <= 5; ++second)
    {
        fire (2);
        EXPECT_TRUE (handler->isTimerOn (2)) << second;
        EXPECT_EQ (host.params[kHold], 1.0f);
    }
    fire (2);
    EXPECT_FALSE (handler->isTimerOn (2));
    EXPECT_EQ (host.lastText(), "Change Bass Drum\nCancelled");
    EXPECT_EQ (host.params[kHold], 0.0f);
}

TEST_F (JogWheelBrowser, ClickToConfirmIsNeverShownWhileNoBrowseIsOpen)
{
    enterResultList();
    turn (1);
    host.params[kHold] = 0.0f;
    fire (1);
    // rfind with position 0 gives 0 only when the text begins with "Click".
    EXPECT_NE (handler->getPendingText().toStdString().rfind ("Click", 0), 0u);
    EXPECT_TRUE (handler->isTimerOn (1)); // ignored, still running
}

TEST_F (JogWheelBrowser, KitModeLoadsTheKitOrTheProjectAndConfirmsIt)
{
    struct Case { float projects; const char* header; const char* mode; const char* load; const char* done; };
    for (auto c : { Case { 0, " Change Kit    \n03.Item3", "Jog Mode:\nKit", "preset 2 2 own", "Kit Loaded" },
                    Case { 1, " Change Project\n03.Item3", "Jog Mode:\nProject", "preset 1 2 project",
                           "Project Loaded" } })
    {
        host.params[2451] = c.projects;
        host.loads.clear();
        // Leaves kit mode first, so that entering it in the second round is a change again.
        handler->setBrowseMode (1, false);
        enterKitMode();
        EXPECT_EQ (view.kind, 4);
        EXPECT_EQ (view.filter, "Kit");
        EXPECT_EQ (view.sortKey, "Project:1");
        fire (5);
        EXPECT_EQ (host.lastText(), c.mode);
        turn (2);
        EXPECT_EQ (handler->getPendingText().toStdString(), c.header);
        // A kit is loaded whole, so the instrument half of the editor id is -1.
        EXPECT_EQ (host.editor.back(), "id-Item3#-1");
        handler->parameterChanged (kClick, 1.0f);
        fire (3);
        EXPECT_EQ (host.loads, (std::vector<std::string> { c.load }));
        handler->confirmLoad();
        EXPECT_EQ (host.lastText(), c.done);
        EXPECT_EQ (host.params[kHold], 0.0f);
    }
}

TEST_F (JogWheelBrowser, ConfirmLoadWithoutALoadShowsNothingButEndsTheBrowse)
{
    host.params[kHold] = 1.0f;
    handler->confirmLoad();
    EXPECT_TRUE (host.texts.empty());
    EXPECT_EQ (host.params[kHold], 0.0f);
}

TEST_F (JogWheelBrowser, ModeChangeResetsTheWheelThroughTheHub)
{
    enterResultList();
    turn (5);
    enterKitMode();
    EXPECT_EQ (handler->getBrowseMode(), 2);
    EXPECT_EQ (handler->getCursor(), 0);
    // Cursor and wheel go back to 0 together; were the wheel left at 5, a single step would land
    // on 6 instead of 1.
    EXPECT_EQ (host.params[kWheel], 0.0f);
    turn (1);
    EXPECT_EQ (handler->getCursor(), 1);
}

TEST_F (JogWheelBrowser, BrowsesThatCouldStickEndInADefinedState)
{
    // An empty kit list: wheel moves show nothing, a click ends the browse.
    view.fill (0);
    enterKitMode();
    fire (0);
    host.texts.clear();
    turn (3);
    EXPECT_EQ (handler->getCursor(), 0);
    // With no result to confirm, the timer that leads to "Click to confirm" is not started.
    EXPECT_FALSE (handler->isTimerOn (1));
    handler->parameterChanged (kClick, 1.0f);
    fire (3);
    EXPECT_TRUE (host.loads.empty());
    EXPECT_EQ (host.lastText(), "Loading Kit\nCancelled");
    EXPECT_EQ (host.params[kHold], 0.0f);

    // A list that shrinks under the cursor keeps the cursor on a result.
    view.fill (12);
    // Event 4 makes the handler read the refilled list; without it the cursor could not reach 10.
    handler->filterManagerEvent (4, 0, 0, nullptr);
    turn (10);
    view.fill (3);
    handler->filterManagerEvent (5, 0, 0, nullptr);
    // Cursor 10 no longer exists among 3 results, so it moves to the last one, 2.
    EXPECT_EQ (handler->getCursor(), 2);
    EXPECT_GT (view.follows, 1);

    // A load the hub refuses would never be confirmed: the browse ends.
    host.accept = false;
    handler->parameterChanged (kClick, 1.0f);
    fire (3);
    // The host records the request even though it refuses it. This is the test's first load, as
    // the empty list asked for none.
    EXPECT_EQ (host.loads.size(), 1u);
    EXPECT_FALSE (handler->isTimerOn (4));
    EXPECT_EQ (host.lastText(), "Loading Kit\nCancelled");
    EXPECT_EQ (host.params[kHold], 0.0f);
}

TEST_F (JogWheelBrowser, IgnoredFilterEventsAndOtherParametersChangeNothing)
{
    // Building the handler may already have followed the project preset, so the count is compared
    // with its value here and not with 0.
    const int follows = view.follows;
    handler->filterManagerEvent (3, 0, 0, nullptr);
    handler->filterManagerEvent (11, 0, 0, nullptr);
    handler->parameterChanged (100, 1.0f);
    // A click parameter going to 0 is the button's release and must not count as a click.
    handler->parameterChanged (kClick, 0.0f);
    EXPECT_EQ (view.follows, follows);
    EXPECT_TRUE (host.sets.empty());
    EXPECT_TRUE (host.texts.empty());
}
