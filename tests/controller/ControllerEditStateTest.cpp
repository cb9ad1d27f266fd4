// The controller's copy, erase and pattern-length prompts over a recording
// instance and a fake clock: the texts, the LEDs, the selection parameters
// and the events posted to the GUI thread.

#include "controller/QMXHWEditState.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
class FakeEditHost : public QMXHWEditHost
{
public:
    float editParameter (int id) override { return params.count (id) != 0 ? params[id] : 0.0f; }
    void setEditParameter (int id, float value) override
    {
        params[id] = value;
        sets.emplace_back (id, value);
    }
    void showEditText (const char* text, int length, bool touch) override
    {
        texts.emplace_back (text, static_cast<size_t> (length));
        touches.push_back (touch);
    }
    void lightEditLed (int led) override { leds.push_back (led); }
    uint32_t* allocEditEvent (int bytes) override
    {
        if (refuseEvents)
            return nullptr;
        events.emplace_back (static_cast<size_t> (bytes + 3) / 4, 0u);
        return events.back().data();
    }
    int patternLength (int bank, int pattern) override { return lengths[bank * 16 + pattern]; }
    void setPatternLength (int bank, int pattern, int steps) override
    {
        lengths[bank * 16 + pattern] = steps;
        ++lengthWrites;
    }
    int copyParameterName (int id, char* out, int capacity) override
    {
        const std::string name = id == 300 ? "Pitch" : "";
        std::snprintf (out, static_cast<size_t> (capacity), "%s", name.c_str());
        return static_cast<int> (name.size());
    }
    int copyIdleText (char* out, int capacity) override
    {
        std::snprintf (out, static_cast<size_t> (capacity), "%s", idle.c_str());
        return static_cast<int> (idle.size());
    }
    int64_t nowMs() override { return now; }

    std::map<int, float> params;
    std::vector<std::pair<int, float>> sets;
    std::vector<std::string> texts;
    std::vector<bool> touches;
    std::vector<int> leds;
    std::vector<std::vector<uint32_t>> events;
    std::map<int, int> lengths;
    int lengthWrites = 0;
    std::string idle = "Dry Room";
    bool refuseEvents = false;
    int64_t now = 50000;
};

constexpr uint32_t kNone = 0xFFFFFFFFu;

class ControllerEditState : public ::testing::Test
{
protected:
    void blocks (int n = 3)
    {
        for (int i = 0; i < n; ++i)
            edit.process();
    }
    /** Copy (pad mode 1) or erase mode, prompt shown. */
    void enter (bool copy)
    {
        host.params[2546] = copy ? 1.0f : 0.0f;
        host.params[3203] = copy ? 2.0f : 1.0f;
        edit.setCopyEraseMode (copy ? 2 : 1);
        blocks();
    }
    void select (int kind, int index)
    {
        edit.addSelection (kind, index);
        edit.process();
    }

    FakeEditHost host;
    QMXHWEditState edit { host };
};
} // namespace

// The copy sequences: every press shows the text so far; a complete one
// posts a CopyEvent with the four selections.
TEST_F (ControllerEditState, CopySequencesShowTheirTextsAndPostTheCopy)
{
    struct Case
    {
        const char* what;
        int bank;
        std::vector<std::pair<int, int>> presses;
        std::vector<std::string> texts;
        std::vector<uint32_t> event;
    };
    const Case cases[] = {
        { "pattern 3 to pattern 5 in bank B", 1, { { 2, 2 }, { 2, 4 } },
          { "Copy Pattern\nB3", "Copying Pattern\nB3 to B5" }, { 40, 0x2953, 2, 2, 2, 4, 0, kNone, 0, kNone } },
        { "bank A pattern 2 to bank C pattern 7", 0, { { 3, 0 }, { 2, 1 }, { 3, 2 }, { 2, 6 } },
          { "Copy Bank\nA", "Copy Pattern\nA2", "Copy Pattern\nA2 to C", "Copying Pattern\nA2 to C7" },
          { 40, 0x2953, 3, 0, 2, 1, 3, 2, 2, 6 } },
        { "bank A to bank D", 0, { { 3, 0 }, { 3, 3 } }, { "Copy Bank\nA", "Copying Bank\nA to D" },
          { 40, 0x2953, 3, 0, 3, 3, 0, kNone, 0, kNone } },
        { "pattern 1 to bank C pattern 4", 0, { { 2, 0 }, { 3, 2 }, { 2, 3 } },
          { "Copy Pattern\nA1", "Copy Pattern\nA1 to C", "Copying Pattern\nA1 to C4" },
          { 40, 0x2953, 2, 0, 3, 2, 2, 3, 0, kNone } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeEditHost h;
        QMXHWEditState e { h };
        h.params[2555] = static_cast<float> (c.bank);
        h.params[2546] = 1.0f;
        e.setCopyEraseMode (2);
        e.process();
        EXPECT_EQ (h.texts, std::vector<std::string> { "Copy: Press\nPattern or Bank" });
        h.texts.clear();
        for (const auto& [kind, index] : c.presses)
        {
            e.addSelection (kind, index);
            e.process();
        }
        e.process();
        EXPECT_EQ (h.texts, c.texts);
        ASSERT_EQ (h.events.size(), 1u);
        EXPECT_EQ (h.events[0], c.event);
        EXPECT_TRUE (e.isPending());
        e.addSelection (2, 9);
        e.process();
        EXPECT_EQ (h.texts.size(), c.texts.size()) << "a pending copy takes no selection";
    }
}

// Erase pad 12: its text, LED 56 lit, 3204 = 56, an EraseEvent (1, 11).
TEST_F (ControllerEditState, ErasingAPadShowsItLightsItAndPostsTheErase)
{
    enter (false);
    EXPECT_EQ (host.texts, std::vector<std::string> { "Erase: Press\nPad, Pattern or Bank" });
    host.texts.clear();
    select (1, 11);
    edit.process();
    EXPECT_EQ (host.texts, std::vector<std::string> { "Erasing\nPad 12 " });
    EXPECT_EQ (host.leds, std::vector<int> { 56 });
    EXPECT_EQ (host.params[3204], 56.0f);
    ASSERT_EQ (host.events.size(), 1u);
    EXPECT_EQ (host.events[0], (std::vector<uint32_t> { 16, 0x2853, 1, 11 }));
}

// An automation lane erases under the parameter's name; a copy takes no pad.
TEST_F (ControllerEditState, LanesEraseByNameAndCopiesIgnorePads)
{
    enter (false);
    select (4, 300);
    EXPECT_EQ (host.texts.back(), "Erasing\nAutomation Pitch");
    EXPECT_EQ (host.params[3204], 0.0f) << "a lane has no LED";

    FakeEditHost h;
    QMXHWEditState copy { h };
    h.params[2546] = 1.0f;
    copy.setCopyEraseMode (2);
    copy.process();
    copy.addSelection (1, 3);
    copy.process();
    EXPECT_EQ (h.texts.size(), 1u);
    EXPECT_EQ (h.params[3204], 0.0f);
}

// Leaving the mode during a prompt cancels it with the prompt's text.
TEST_F (ControllerEditState, LeavingTheModeCancelsThePrompt)
{
    for (const bool copy : { true, false })
    {
        FakeEditHost h;
        QMXHWEditState e { h };
        h.params[2546] = copy ? 1.0f : 0.0f;
        e.setCopyEraseMode (copy ? 2 : 1);
        e.process();
        e.process();
        e.setCopyEraseMode (0);
        e.process();
        EXPECT_EQ (h.texts.back(), copy ? "Copy cancelled" : "Erase cancelled");
        EXPECT_EQ (e.state(), 6);
        e.process();
        EXPECT_EQ (e.state(), 0);
    }
}

// The length prompt: 16, then 32, then the confirmation, and 2564 = 32 with
// the pattern memory written once.
TEST_F (ControllerEditState, ThePatternLengthPromptConfirmsTheNewLength)
{
    host.params[2555] = 1.0f;
    host.params[2556] = 2.0f;
    host.lengths[16 + 2] = 16;
    edit.showCurrentPatternLength (1);
    blocks();
    edit.showPatternLength (32);
    blocks();
    edit.showCurrentPatternLength (0);
    blocks();
    EXPECT_EQ (host.texts, (std::vector<std::string> { "Pattern Length\n   16 Step(s)", "Pattern Length\n   32 Step(s)",
                                                       "New Length Set\n   32 Step(s)" }));
    EXPECT_EQ (host.lengths[18], 32);
    EXPECT_EQ (host.lengthWrites, 1);
    EXPECT_EQ (host.params[2564], 32.0f);
}

// Switched off without a held length (switched on during another prompt),
// the commit writes nothing.
TEST_F (ControllerEditState, ACommitWithoutAHeldLengthWritesNothing)
{
    enter (false);
    edit.showCurrentPatternLength (1);
    blocks();
    EXPECT_EQ (host.lengthWrites, 0);
    EXPECT_EQ (host.params.count (2564), 0u);
    EXPECT_EQ (edit.state(), 0);
}

// Two seconds after the last activity the idle text shows, once and without
// counting as activity; a pending copy ends with it.
TEST_F (ControllerEditState, TheIdleTextAppearsTwoSecondsAfterTheLastActivity)
{
    edit.touch();
    host.now += 1999;
    blocks();
    EXPECT_TRUE (host.texts.empty());
    host.now += 1;
    blocks();
    EXPECT_EQ (host.texts, std::vector<std::string> { "Dry Room" });
    EXPECT_EQ (host.touches, std::vector<bool> { false });
    host.now += 5000;
    blocks();
    EXPECT_EQ (host.texts.size(), 1u);
}

// A posted copy stays pending until 100 ms of later activity, then leaves
// copy/erase mode; a refused event still clears the selections.
TEST_F (ControllerEditState, APendingCopyEndsAfterLaterActivity)
{
    enter (true);
    host.refuseEvents = true;
    select (3, 0);
    select (3, 1);
    blocks();
    EXPECT_TRUE (host.events.empty());
    EXPECT_TRUE (edit.isPending());
    edit.touch();
    host.now += 50;
    edit.touch();
    blocks();
    EXPECT_TRUE (edit.isPending()) << "activity within 100 ms";
    host.now += 60;
    edit.touch();
    blocks();
    EXPECT_FALSE (edit.isPending());
    EXPECT_EQ (host.params[3203], 0.0f);

    host.refuseEvents = false;
    enter (true);
    select (3, 2);
    EXPECT_EQ (host.texts.back(), "Copy Bank\nC") << "the refused copy left no selection behind";
}
