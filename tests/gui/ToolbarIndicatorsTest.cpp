// The toolbar's small indicators and setting strips, driven through a GUI
// interface that records what they write: the master meters' levels and
// fall, the CPU bar, the clock lamps, the metronome, soft-clip and
// host-sync strips and the tempo field, with their pixels where they draw.

#include "gui/editor/QMXToolbarIndicators.h"

#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::TestGuiEditor;

namespace
{
juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Columns of the meter, from the left, that show the strip; every one
    past them is black. */
int litColumns (QMXToolbarAudioMeter& meter)
{
    const auto shot = paintedImage (meter);
    const auto& strip = meter.getPicture();
    const auto black = juce::Colours::black;
    int lit = 0;
    while (lit < shot.getWidth() && shot.getPixelAt (lit, 3) != black
           && shot.getPixelAt (lit, 3) == strip.getPixelAt (lit, 3))
        ++lit;
    for (int x = lit; x < shot.getWidth(); ++x)
        EXPECT_EQ (shot.getPixelAt (x, 3), black) << "column " << x;
    return lit;
}

juce::MouseEvent clickAt (juce::Component& target, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false);
}

bool click (juce::Button& button)
{
    button.triggerClick();
    return test_support::flushMessageLoop();
}

/** The last write of the id, or null. */
const test_support::FakeProcessor::ParameterWrite* lastWrite (const TestGuiEditor& gui, int id)
{
    for (auto it = gui.processor.writes.rbegin(); it != gui.processor.writes.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}
} // namespace

// A level byte maps -90..24 dB onto the strip, lit from the left; a higher
// level replaces the shown one at once, a lower one waits for the fall; a
// full strip empties in ten 50 ms ticks, 0.1 of the strip each.
TEST (ToolbarMeter, LevelsLightTheStripFromTheLeftAndAFullOneEmptiesInTenTicks)
{
    QMXToolbarAudioMeter meter;
    ASSERT_EQ (meter.getBounds(), juce::Rectangle<int> (147, 6));
    EXPECT_EQ (litColumns (meter), 0) << "nothing before the first level";
    struct Case
    {
        int db, columns;
    };
    for (const auto& c : { Case { -100, 0 }, Case { -90, 0 }, Case { -33, 73 }, Case { 0, 116 }, Case { 24, 147 },
                           Case { 60, 147 } })
    {
        QMXToolbarAudioMeter fresh;
        fresh.setLevel (c.db);
        EXPECT_EQ (litColumns (fresh), c.columns) << c.db << " dB";
    }

    meter.setLevel (24);
    meter.setLevel (-33);
    EXPECT_EQ (litColumns (meter), 147) << "a lower level does not pull it down";
    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.decayTick();
        EXPECT_NEAR (litColumns (meter), 147 * (10 - tick) / 10, 1) << "tick " << tick;
    }
    EXPECT_EQ (litColumns (meter), 0);
    meter.decayTick();
    EXPECT_EQ (litColumns (meter), 0);
    meter.setLevel (-33);
    EXPECT_EQ (litColumns (meter), 73) << "rises again from nothing";
}

// The bar grows from the bottom by the load: h = min(n, 100) x 15 / 100
// rows of the bar's lower part, at the left edge; nothing for 0.
TEST (CpuLevel, DrawsTheLowerRowsOfItsBarForTheLoadAndNamesItInTheTooltip)
{
    QMXCpuLevel level (nullptr);
    level.setSize (100, 15);
    const auto& bar = level.getBar();
    ASSERT_EQ (bar.getBounds(), juce::Rectangle<int> (6, 15));
    struct Case
    {
        int load, rows;
    };
    for (const auto& c : { Case { 0, 0 }, Case { 1, 0 }, Case { 7, 1 }, Case { 50, 7 }, Case { 100, 15 }, Case { 180, 15 } })
    {
        SCOPED_TRACE (c.load);
        level.showLoad (c.load);
        EXPECT_EQ (level.getTooltip(), juce::String (c.load) + " %");
        const auto shot = paintedImage (level);
        for (int y = 0; y < 15; ++y)
        {
            const bool drawn = y >= 15 - c.rows;
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ (shot.getPixelAt (x, y), drawn ? bar.getPixelAt (x, y) : juce::Colour()) << x << "," << y;
        }
        EXPECT_EQ (shot.getPixelAt (6, 14).getAlpha(), 0) << "only the bar's width";
    }
}

// A flash lights the lamp in its kind's colour at 60 %: red for the clock
// in, yellow for the clock out; it goes dark by itself, not before 200 ms.
TEST (MidiMonitor, AFlashLightsItInItsKindsColourForTwoHundredMilliseconds)
{
    for (const bool kind : { false, true })
    {
        QMXMidiMonitor lamp (kind);
        lamp.setSize (5, 5);
        EXPECT_EQ (paintedImage (lamp).getPixelAt (2, 2).getAlpha(), 0) << "dark at first";
        const auto start = juce::Time::getMillisecondCounter();
        lamp.flash();
        ASSERT_TRUE (lamp.isLit());
        const auto lit = paintedImage (lamp).getPixelAt (2, 2);
        const auto expected = (kind ? juce::Colours::yellow : juce::Colours::red).withAlpha (0.6f);
        EXPECT_NEAR (lit.getAlpha(), expected.getAlpha(), 1);
        for (const auto& [a, b] : { std::pair { lit.getRed(), expected.getRed() }, std::pair { lit.getGreen(), expected.getGreen() },
                                    std::pair { lit.getBlue(), expected.getBlue() } })
            EXPECT_NEAR (a, b, 3) << "the kind's colour";
        ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return ! lamp.isLit(); }, 2000));
        EXPECT_GE (juce::Time::getMillisecondCounter() - start, 195u);
        EXPECT_EQ (paintedImage (lamp).getPixelAt (2, 2).getAlpha(), 0);
    }
}

// The clip lamps light on a clip report (3185 non-zero) and stay lit
// through a quiet report; only a click on them (x 6..10, y 7..20) puts
// them out. Soft Clip starts from 1637 and writes it without notification.
TEST (LimiterComp, ClipLampsLatchUntilAClickOnThemAndSoftClipWritesItsFlag)
{
    TestGuiEditor gui;
    gui.processor.values[1637] = 1.0f;
    QMXLimiterComp strip (&gui);
    strip.setBounds (855, 0, 41, 50);
    EXPECT_TRUE (strip.getSwitch().getToggleState());
    EXPECT_EQ (strip.getSwitch().getPosition(), juce::Point<int> (11, -2));

    auto lampShown = [&strip] {
        const auto shot = paintedImage (strip);
        const auto& lamp = strip.getLamp();
        return shot.getPixelAt (7, 8) == lamp.getPixelAt (1, 1) && shot.getPixelAt (7, 16) == lamp.getPixelAt (1, 1);
    };
    EXPECT_FALSE (lampShown());
    for (const float value : { 0.0f, 1.0f, 0.0f })
        gui.notifyParameterChanged (3185, value, true);
    EXPECT_TRUE (strip.areLampsLit());
    EXPECT_TRUE (lampShown());

    for (const auto& outside : { juce::Point<int> (8, 30), juce::Point<int> (5, 10), juce::Point<int> (11, 10),
                                 juce::Point<int> (8, 6), juce::Point<int> (8, 21) })
    {
        strip.mouseUp (clickAt (strip, outside.x, outside.y));
        EXPECT_TRUE (strip.areLampsLit()) << outside.toString();
    }
    strip.mouseUp (clickAt (strip, 8, 10));
    EXPECT_FALSE (strip.areLampsLit());
    EXPECT_FALSE (lampShown());

    ASSERT_TRUE (click (strip.getSwitch()));
    const auto* write = lastWrite (gui, 1637);
    ASSERT_NE (write, nullptr);
    EXPECT_EQ (write->value, 0.0f);
    EXPECT_EQ (write->kind, 2);
    EXPECT_FALSE (write->notifyGui);
}

// Host and Tempo start from 2440 and 2441 and write them on a click; only
// the tempo switch asks for the other views to be told.
TEST (HostComp, HostAndTempoWriteTheirFollowFlagsAndOnlyTempoNotifies)
{
    TestGuiEditor gui;
    gui.processor.values[2440] = 1.0f;
    gui.processor.values[2441] = 0.0f;
    QMXHostComp strip (&gui);
    strip.setBounds (510, 0, 95, 50);
    EXPECT_TRUE (strip.getHostSwitch().getToggleState());
    EXPECT_FALSE (strip.getTempoSwitch().getToggleState());
    EXPECT_EQ (strip.getHostSwitch().getPosition(), juce::Point<int> (0, -2));
    EXPECT_EQ (strip.getTempoSwitch().getPosition(), juce::Point<int> (47, -2));

    ASSERT_TRUE (click (strip.getHostSwitch()));
    ASSERT_TRUE (click (strip.getTempoSwitch()));
    const auto* host = lastWrite (gui, 2440);
    const auto* tempo = lastWrite (gui, 2441);
    ASSERT_NE (host, nullptr);
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (host->value, 0.0f);
    EXPECT_FALSE (host->notifyGui);
    EXPECT_EQ (tempo->value, 1.0f);
    EXPECT_TRUE (tempo->notifyGui);

    // The strip does not follow the parameters afterwards.
    gui.notifyParameterChanged (2440, 1.0f, true);
    EXPECT_FALSE (strip.getHostSwitch().getToggleState());
}

// The metronome switch is bound to 2575; the knob starts at the click
// volume (2435), writes it back once, and writes every turn without
// notification.
TEST (ClickComp, TheSwitchIsTheMetronomeAndTheKnobWritesTheClickVolume)
{
    TestGuiEditor gui;
    gui.processor.values[2435] = 0.25f;
    QMXClickComp strip (&gui);
    strip.setBounds (281, 0, 100, 50);
    EXPECT_EQ (strip.getKnob().getBounds(), juce::Rectangle<int> (20, 0, 29, 29));
    EXPECT_EQ (strip.getSwitch().getPosition(), juce::Point<int> (48, -2));
    EXPECT_EQ (strip.getSwitch().getParameterId(), 2575);
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_NE (lastWrite (gui, 2435), nullptr) << "written back once";
    EXPECT_FLOAT_EQ (lastWrite (gui, 2435)->value, 0.25f);

    strip.getKnob().setValue (0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lastWrite (gui, 2435)->value, 0.8f);
    EXPECT_FALSE (lastWrite (gui, 2435)->notifyGui);

    ASSERT_TRUE (click (strip.getSwitch()));
    ASSERT_NE (lastWrite (gui, 2575), nullptr);
    EXPECT_EQ (lastWrite (gui, 2575)->value, 1.0f);
}

// Typed as the user types it (key by key into the field's editor, then
// Return): digits and points only, at most six characters; the BPM is
// clamped to 10..300 and written as (BPM - 10) / 290 with notification. An
// entry with no digit leaves the tempo as it was.
TEST (TempoLabel, ATypedTempoIsFilteredClampedAndWritten)
{
    struct Case
    {
        const char* typed;
        float written;   // -1: nothing written
        const char* kept;
    };
    const Case cases[] = {
        { "120", 110.0f / 290.0f, "120" },
        { "5", 0.0f, "5" },
        { "400", 1.0f, "400" },
        { "1.5.5", 0.0f, "1.5.5" },
        { "12a0b", 110.0f / 290.0f, "120" },
        { "1234567", 1.0f, "123456" },
        { "abc", -1.0f, "" },
    };
    TestGuiEditor gui;
    // On the screen: an edit that has lost the keyboard focus is dropped.
    juce::Component window;
    window.setBounds (100, 100, 200, 40);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    window.setWantsKeyboardFocus (true);
    QMXTempoLabel label (&gui);
    label.setBounds (10, 10, 41, 20);
    window.addAndMakeVisible (label);
    window.toFront (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        gui.processor.writes.clear();
        gui.processor.values[1] = 0.5f;
        label.setText (QMXTempoLabel::textOf (0.5f), juce::dontSendNotification);
        label.showEditor();
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        ASSERT_EQ (label.getCurrentTextEditor(), field);
        if (! field->hasKeyboardFocus (true))
            GTEST_SKIP() << "the display gives no keyboard focus";
        field->selectAll();
        for (const char* k = c.typed; *k != 0; ++k)
            field->keyPressed (juce::KeyPress (*k, juce::ModifierKeys(), (juce::juce_wchar) *k));
        EXPECT_EQ (field->getText(), juce::String (c.kept));
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (test_support::flushMessageLoop());
        EXPECT_EQ (label.getCurrentTextEditor(), nullptr);
        const auto* write = lastWrite (gui, 1);
        if (c.written < 0.0f)
        {
            EXPECT_EQ (write, nullptr);
            EXPECT_EQ (label.getText(), "155.0") << "the tempo shown again";
            continue;
        }
        ASSERT_NE (write, nullptr);
        EXPECT_NEAR (write->value, c.written, 1e-6f);
        EXPECT_TRUE (write->notifyGui);
    }
    EXPECT_EQ (QMXTempoLabel::textOf (110.0f / 290.0f), "120.0");
}
