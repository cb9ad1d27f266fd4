#pragma once

// The live pad section of the real editor's main panel, over the real hub
// and working copy: its parameter ids, a log of the GUI's notices, and
// clicks, touches and holds as the framework hands them to the section.

#include "gui/instrument/QMXLivePadSection.h"
#include "gui/instrument/QMXMainPanel.h"

#include "data/chunks/ModuleChunkWords.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "plugin/QMXPresetChunkManager.h"

#include <algorithm>
#include <cmath>

namespace test_support
{
using namespace KORVANE_TAVIK_LOWBREL;
constexpr int kCutoff = 3, kResonance = 4, kFilterType = 5, kFilterBypass = 6;
constexpr int kSlicerSize = 109, kSlicerBypass = 110, kSlicerEffect = 111;
constexpr int kMode = 1490, kXMemory = 1494, kYMemory = 1497, kLatch = 2414;
constexpr int kDrumVolume = 2539, kDrumPan = 2540, kDrumCutoff = 2541, kDrumResonance = 2542, kDrumSend1 = 2543,
              kDrumSend2 = 2544;
constexpr int kPadMode = 2546, kRollDivision = 2572, kRollY = 2573, kRollerBypass = 2574;
constexpr int kControllerTouch = 3222, kRollerEffect = 3261, kHeld = 3262, kOption = 3263;
constexpr int kEngage[3] = { kFilterBypass, kSlicerBypass, kRollerBypass };
constexpr int kTopSpecSlot = 75;

/** The GUI's notices of the ids, in the order the views hear them. */
struct NoticeLog : KWParameterListener
{
    struct Notice
    {
        int id;
        float value;
        bool operator== (const Notice& o) const { return id == o.id && std::abs (value - o.value) < 1e-5f; }
    };
    KWGuiInterface& gui;
    std::vector<int> ids;
    std::vector<Notice> heard;

    NoticeLog (KWGuiInterface& g, std::vector<int> which) : gui (g), ids (std::move (which))
    {
        for (const int id : ids)
            gui.addParameterListener (id, this);
    }
    ~NoticeLog() override
    {
        for (const int id : ids)
            gui.removeParameterListener (id, this);
    }
    void parameterChanged (int id, float value) override { heard.push_back ({ id, value }); }
    int count (int id) const
    {
        return (int) std::count_if (heard.begin(), heard.end(), [id] (const Notice& n) { return n.id == id; });
    }
};

inline void PrintTo (const NoticeLog::Notice& n, std::ostream* os)
{
    *os << n.id << "=" << n.value;
}

class LivePad : public EditorContent
{
protected:
    void SetUp() override
    {
        EditorContent::SetUp();
        processor->prepareToPlay (44100.0, 512);
        // Every mode unlatched, the play pad mode, no button held.
        for (int k = 0; k < 3; ++k)
            report (kLatch + k, 0.0f);
        report (kPadMode, 0.0f);
        report (kHeld, -1.0f);
        ASSERT_TRUE (flushMessageLoop());
    }

    QMXLivePadSection& pad() const
    {
        return dynamic_cast<QMXLivePadSection&> (content().getMainPanel().getLivePadSection());
    }
    QMXLivePadArea& area() const { return pad().getArea(); }
    float value (int id) const { return editor->getParameter (id); }

    /** A click of mode button k as the framework delivers it, and what it posted. */
    bool press (int k) { return click (pad().getButton (k)) && flushMessageLoop(); }

    /** Mode k selected and nothing engaged: from another mode's button. */
    void select (int k)
    {
        ASSERT_TRUE (press ((k + 1) % 3));
        ASSERT_TRUE (press (k));
        ASSERT_EQ (pad().getCurrentMode(), k);
    }

    /** The area's pixel of a point given from its left and top, 0..1. */
    juce::Point<float> at (float x, float y) const
    {
        return { x * (float) area().getWidth(), y * (float) area().getHeight() };
    }

    /** A finger on the area along the points, lifted at the last. */
    void touch (std::initializer_list<juce::Point<float>> points, juce::ModifierKeys mods = leftButton)
    {
        auto& a = area();
        const auto first = at (points.begin()->x, points.begin()->y);
        a.mouseDown (mouseAt (a, first, mods, first));
        juce::Point<float> last = first;
        for (auto it = points.begin() + 1; it != points.end(); ++it)
        {
            last = at (it->x, it->y);
            a.mouseDrag (mouseAt (a, last, mods, first));
        }
        a.mouseUp (mouseAt (a, last, mods, first));
        ASSERT_TRUE (flushMessageLoop());
    }

    int recordWord (int word) const
    {
        return pad().getChunkManager()->getChunkWord (0, kTopSpecSlot, word);
    }
    void setRecordWord (int word, int v) { pad().getChunkManager()->setChunkWord (0, kTopSpecSlot, word, v); }
    static int entryWord (int mode, int field) { return QMXTopSpecWord::FirstLivePadFX + 6 * mode + field; }

    /** The controller's LED echo: engine event 2 with the LED and its state. */
    void ledEcho (int led, int state)
    {
        const int32_t words[1] = { (int32_t) (0x53u | 2u << 8 | (uint32_t) led << 16 | (uint32_t) state << 24) };
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (2, words, 1);
    }

    bool lit (int k) const { return pad().getButton (k).getToggleState(); }
};
} // namespace test_support
