// The LCD screen and the about panel on the main panel, through the real
// editor, hub and engine: the lines' scrolling step by step, the
// controller's text as the engine sends it, the import results, the
// project's name when it is renamed, the alternate colours by their
// pixels, a turned encoder's parameter reaching the screen through the
// engine and the controller feedback, and the about panel's texts, picture
// and click.

#include "gui/editor/QMXAboutPanel.h"
#include "gui/editor/QMXLcdScreenComponent.h"
#include "gui/instrument/QMXMainPanel.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXTexts.h"

#include "data/preset/KorvanePreset.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"

#include <cstring>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
constexpr int kOwnsController = 3215;

class LcdScreen : public EditorContent
{
protected:
    QMXMainPanel& panel() const { return content().getMainPanel(); }
    QMXLcdScreenComponent& screen() const { return dynamic_cast<QMXLcdScreenComponent&> (panel().getLcdScreen()); }
    QMXAboutPanel& about() const { return dynamic_cast<QMXAboutPanel&> (panel().getAboutPanel()); }
    std::string line1() const { return screen().getLine1().getText().toStdString(); }
    std::string line2() const { return screen().getLine2().getText().toStdString(); }

    /** Engine event 3 as the dispatcher hands it over: the event word with
        the text's length, then the bytes. */
    void controllerText (const std::string& text, int length = -1)
    {
        int32_t words[32] {};
        const int n = length < 0 ? (int) text.size() : length;
        words[0] = (int32_t) (0x53u | 3u << 8 | (uint32_t) n << 16);
        std::memcpy (words + 1, text.data(), std::min (text.size(), sizeof (words) - 4));
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (3, words, 32);
    }

    void send (int id, KWGuiMessage* m) { editor->sendGuiMessage (id, m, true); }

    static KWGuiMessage* ints (std::initializer_list<int> values)
    {
        auto* m = new KWGuiMessage ((int) values.size(), 0);
        int i = 0;
        for (const int v : values)
            m->mInts[i++] = v;
        return m;
    }

    /** Brightest and darkest opaque-enough text pixel of the screen alone. */
    std::pair<int, int> textLevels()
    {
        const auto shot = screen().createComponentSnapshot (screen().getLocalBounds(), true, 1.0f);
        int brightest = -1, darkest = 256;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if (const auto c = shot.getPixelAt (x, y); c.getAlpha() > 150)
                {
                    brightest = std::max (brightest, (int) c.getRed());
                    darkest = std::min (darkest, (int) c.getRed());
                }
        return { brightest, darkest };
    }
};

/** Each timer step of a line: the text it then shows and the interval to the next. */
struct Step
{
    std::string shown;
    int nextMs;
};
} // namespace

// A line of 16 characters shows whole and does not scroll; 17 characters
// alternate every 500 ms between 0-15 and 1-16; 20 characters hold 0-15
// for 500 ms, move on one every 180 ms to 4-19, hold it 500 ms, go back to
// 0-15 and hold that 500 ms. Each line scrolls on its own.
TEST_F (LcdScreen, LongLinesScrollWithHoldsAtBothEnds)
{
    QMXLcdScreenLabel line ("Screen", {});
    line.showText ("0123456789abcdef", juce::dontSendNotification);
    EXPECT_EQ (line.getText(), "0123456789abcdef");
    EXPECT_FALSE (line.isTimerRunning()) << "16 characters fit";

    const struct
    {
        std::string text;
        std::vector<Step> steps;
    } cases[] = {
        { "0123456789abcdefX",
          { { "123456789abcdefX", 500 }, { "0123456789abcdef", 500 }, { "123456789abcdefX", 500 } } },
        { "0123456789abcdefWXYZ",
          { { "123456789abcdefW", 180 },
            { "23456789abcdefWX", 180 },
            { "3456789abcdefWXY", 180 },
            { "456789abcdefWXYZ", 500 },
            { "0123456789abcdef", 500 },
            { "123456789abcdefW", 180 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        line.showText (c.text, juce::dontSendNotification);
        EXPECT_EQ (line.getText().toStdString(), c.text.substr (0, 16));
        EXPECT_EQ (line.getTimerInterval(), 500);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            line.timerCallback();
            EXPECT_EQ (line.getText().toStdString(), c.steps[i].shown) << "step " << i;
            EXPECT_EQ (line.getTimerInterval(), c.steps[i].nextMs) << "step " << i;
        }
    }

    // A new text stops the scroll; unscrolled, a long text is shown whole.
    line.setTextNoScroll ("a text much longer than sixteen", juce::dontSendNotification);
    EXPECT_FALSE (line.isTimerRunning());
    EXPECT_EQ (line.getText(), "a text much longer than sixteen");
    line.showText ("first line\nsecond", juce::dontSendNotification);
    EXPECT_EQ (line.getText(), "first line") << "only up to the line feed";
    EXPECT_FALSE (line.isTimerRunning());
}

// Engine event 3 splits its text at the first line feed: each part on its
// line (a long one scrolling), nothing after a missing line feed, and no
// byte past the length the event word gives or a zero byte.
TEST_F (LcdScreen, TheControllersTextSplitsIntoTheTwoLines)
{
    const struct
    {
        std::string text;
        int length;
        std::string first, second;
        bool firstScrolls;
    } cases[] = {
        { "Kit: Dry Room\nTempo 120", -1, "Kit: Dry Room", "Tempo 120", false },
        { "Pattern A01", -1, "Pattern A01", "", false },
        { "Volume of the kick drum\n-3.0 dB", -1, "Volume of the ki", "-3.0 dB", true },
        { "Short\nline two\nthird", -1, "Short", "line two", false },
        { "Cut here\nand not here", 12, "Cut here", "and", false },
        { std::string ("Zero\0hidden", 11), -1, "Zero", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        controllerText (c.text, c.length);
        EXPECT_EQ (line1(), c.first);
        EXPECT_EQ (line2(), c.second);
        EXPECT_EQ (screen().getLine1().isTimerRunning(), c.firstScrolls);
        EXPECT_FALSE (screen().getLine2().isTimerRunning());
    }
}

// A screen starts with the product's short name and version; the MIDI and
// REX import results and the text message show their exact texts.
TEST_F (LcdScreen, ImportResultsAndTextMessagesShowTheirTexts)
{
    {
        QMXLcdScreenComponent fresh (editor.get(), &processor->getProjectServices()->getProjectListing());
        EXPECT_EQ (fresh.getLine1().getText(), "Tavik " + QMXTexts::getVersionString());
        EXPECT_EQ (fresh.getLine2().getText(), "");
        EXPECT_EQ (fresh.getLine1().getName(), "Screen");
        EXPECT_EQ (fresh.getLine2().getName(), "Screen");
    }

    send (18, ints ({ -1, 0, 0, 0 }));
    EXPECT_EQ (line1(), "Import Midi Error");
    EXPECT_EQ (line2(), "File not Supported...");
    send (18, ints ({ 3, 7, 8, 12 }));
    EXPECT_EQ (line1(), "Import Midi OK");
    EXPECT_EQ (line2(), "7/8 - 12 mes");
    EXPECT_FALSE (screen().getLine1().isTimerRunning()) << "set without scrolling";

    const struct
    {
        int status;
        const char *first, *second;
    } rex[] = {
        { 0, "Import Rex OK", "" },
        { 4, "Import Rex Warning", "Loop is partially loaded" },
        { 7, "Import Rex Error", "Rex Lib not loaded" },
        { 8, "Import Rex Error", "Rex Lib not loaded" },
        { 9, "Import Rex Error", "Rex Lib not loaded" },
        { 3, "Import Rex Error", "File not Supported..." },
        { -2, "Import Rex Error", "File not Supported..." },
    };
    for (const auto& r : rex)
    {
        SCOPED_TRACE (r.status);
        send (24, ints ({ r.status }));
        EXPECT_EQ (line1(), r.first);
        EXPECT_EQ (line2(), r.second);
    }

    auto text = [] (const char* s, int marked) {
        auto* m = new KWGuiMessageWithMultipleString (2, 0, juce::StringArray (s));
        m->mInts[0] = 0;
        m->mInts[1] = marked;
        return m;
    };
    send (24, ints ({ 4 }));
    send (27, text ("Loop", 1));
    EXPECT_EQ (line1(), ">Loop");
    EXPECT_EQ (line2(), "Loop is partially loaded") << "line 2 unchanged";
    send (27, text ("A name longer than the screen", 0));
    EXPECT_EQ (line1(), "A name longer th");
    EXPECT_TRUE (screen().getLine1().isTimerRunning());
}

// Renaming the current project puts its name on line 1 and makes it the
// screen's current preset.
TEST_F (LcdScreen, ARenamedProjectShowsItsName)
{
    auto* project = processor->getProjectFilterManager()->getCurrentPreset();
    ASSERT_NE (project, nullptr);
    controllerText ("Something\nelse");
    project->setName ("Groove Study");
    ASSERT_TRUE (runMessageLoopUntil ([this] { return line1() == "Groove Study"; }));
    EXPECT_EQ (line2(), "else") << "line 2 unchanged";
    EXPECT_EQ (screen().getCurrentPreset(), project);
}

// The alternate display turns the text black; again, white (both at 0.8).
TEST_F (LcdScreen, TheAlternateColoursTurnTheTextDark)
{
    controllerText ("HHHHHHHH\nHHHHHHHH");
    const auto normal = textLevels();
    EXPECT_GT (normal.first, 180) << "white text";
    panel().toggleLcdColourScheme();
    const auto alternate = textLevels();
    EXPECT_GE (alternate.first, 0) << "text is drawn";
    EXPECT_LT (alternate.first, 60) << "black text";
    panel().toggleLcdColourScheme();
    EXPECT_GT (textLevels().first, 180);
}

// A turn of the main panel's shuffle encoder reaches the engine, whose
// controller feedback composes the parameter's name and value: the screen
// shows them, as the controller's display does.
TEST_F (LcdScreen, ATurnedEncoderShowsItsParameterOnTheScreen)
{
    processor->prepareToPlay (44100.0, 512);
    const juce::String name = editor->getParameterName (2);
    ASSERT_TRUE (name.isNotEmpty());
    auto& encoder = panel().getShuffleEncoder();
    const juce::Point<float> from { 23.0f, 23.0f }, to { 23.0f, 3.0f };
    encoder.mouseDown (mouseAt (encoder, from, leftButton, from));
    encoder.mouseDrag (mouseAt (encoder, to, leftButton, from));
    encoder.mouseUp (mouseAt (encoder, to, leftButton, from));
    ASSERT_GT (editor->getParameter (2), 0.0f) << "the turn was sent";

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    const auto shown = name.substring (0, 16).toStdString();
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        processor->processBlock (buffer, midi);
        return line1() == shown;
    })) << line1() << " | " << line2();
    EXPECT_FALSE (line2().empty()) << "the value under the name";
}

//==============================================================================
// The product line carries the build's version, build number and short
// revision and the word size; the controller's firmware only while this
// instance owns the controller (3215 exactly 1), then the build date.
TEST_F (LcdScreen, TheAboutTextNamesTheBuildAndTheOwnedControllersFirmware)
{
    const juce::String product = "Tavik Lowbrel " + QMXTexts::getVersionString() + " Build "
                               + QMXTexts::getBuildNumberString() + " (rev: " + QMXTexts::getRevisionString()
                               + ") 64 bit";
    for (const int id : { 3216, 3217, 3218, 3219 })
        report (id, (float) (id - 3215));
    for (const float owner : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (owner);
        report (kOwnsController, owner);
        const auto lines = juce::StringArray::fromLines (about().getProductText());
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], product);
        const bool owns = owner == 1.0f;
        EXPECT_EQ (lines.contains ("Controller Version: 1.2.3.4"), owns);
        EXPECT_TRUE (lines[owns ? 2 : 1].startsWith ("Build date: "));
        EXPECT_TRUE (about().getProductText().endsWith ("\n"));
    }
    EXPECT_EQ (QMXTexts::getRevisionString().length(), 7);
}

// The logo opens the panel over the whole main panel; its picture (17,
// 542 x 360) is centred there with the product line in white at (10, 50)
// of it; a click anywhere on it hides it.
TEST_F (LcdScreen, TheLogoOpensTheAboutPanelWithItsPictureCentredAndAClickHidesIt)
{
    auto& p = panel();
    auto& a = about();
    ASSERT_FALSE (a.isVisible());
    ASSERT_TRUE (click (p.getLogoButton()));
    ASSERT_TRUE (a.isVisible());
    EXPECT_EQ (a.getBounds(), p.getLocalBounds());

    const auto art = resourcePicture (17);
    ASSERT_EQ (art.getWidth(), 542);
    ASSERT_EQ (art.getHeight(), 360);
    const int x0 = (890 - 542) / 2, y0 = (665 - 360) / 2;
    const auto shot = snapshotOf (a);
    // A corner of the picture where nothing is written.
    for (const auto at : { juce::Point<int> { 5, 350 }, juce::Point<int> { 530, 20 } })
        EXPECT_LE (colourDistance (shot.getPixelAt (x0 + at.x, y0 + at.y), art.getPixelAt (at.x, at.y)), 2)
            << at.toString();
    EXPECT_EQ (shot.getPixelAt (x0 - 5, y0 + 100).getAlpha(), 0) << "nothing outside the picture";
    int white = 0;
    for (int y = y0 + 50; y < y0 + 100; ++y)
        for (int x = x0 + 10; x < x0 + 310; ++x)
            if (const auto c = shot.getPixelAt (x, y); c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230)
                ++white;
    EXPECT_GT (white, 50) << "the product line is written";

    a.mouseDown (mouseAt (a, { 20.0f, 20.0f }, leftButton, { 20.0f, 20.0f }));
    EXPECT_FALSE (a.isVisible());
}
