// The main panel in process, through the real editor, hub and engine: every
// child at its bounds and in its order, its pictures at (11, 8) in both
// skins and in the alternate colours, the caption switch, the wheel-mode
// rings, the swing menu, the encoders and the about panel.

#include "gui/instrument/QMXMainPanel.h"
#include "gui/instrument/QMXMainPanelButtons.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"

#include "controller/QMXWheelHandler.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "plugin/QMXUIEventManager.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
using Rect = juce::Rectangle<int>;
constexpr int kCaptions = 3252;
constexpr int kWheelMode = 3223;
constexpr int kSwingRange = 1635;
constexpr int kVelocityMode = 1636;

class MainPanel : public EditorContent
{
protected:
    QMXMainPanel& panel() const { return content().getMainPanel(); }

    /** A point of the panel where no child covers its picture. */
    static constexpr juce::Point<int> kBare { 15, 200 };
    static constexpr juce::Point<int> kBareToo { 870, 120 };
};
} // namespace

// Every child at the bounds the panel gives it, in the order that stacks
// them.
TEST_F (MainPanel, PlacesEveryChildAtItsBoundsInItsOrder)
{
    auto& p = panel();
    EXPECT_EQ (p.getBounds().withPosition (0, 0), Rect (0, 0, 890, 665));
    const struct { juce::Component* child; Rect bounds; const char* name; } children[] = {
        { &p.getSequencerSection(), { 0, 0, 810, 147 }, "" },
        { &p.getInstrumentSelectSection(), { 0, 267, 890, 370 }, "" },
        { &p.getInstrumentEditSection(), { 275, 267, 375, 70 }, "" },
        { &p.getPatternRecallSection(), { 586, 102, 275, 230 }, "" },
        { &p.getLivePadSection(), { 40, 167, 300, 132 }, "" },
        { &p.getLcdScreen(), { 363, 194, 170, 41 }, "" },
        { &p.getMainSection(), { 24, 87, 350, 62 }, "" },
        { &p.getInstrumentSelector(), { 687, 174, 90, 90 }, nullptr },
        { &p.getInstrumentButton(), { 671, 150, 122, 130 }, "Instr" },
        { &p.getKitButton(), { 686, 172, 94, 102 }, "Kit" },
        { &p.getLogoButton(), { 288, 215, 302, 82 }, "About" },
        { &p.getShuffleEncoder(), { 721, 42, 47, 47 }, nullptr },
        { &p.getInfoButton(), { 25, 40, 20, 20 }, "?" },
        { &p.getMainVolumeEncoder(), { 776, 42, 47, 47 }, nullptr },
        { &p.getAboutPanel(), { 0, 0, 890, 665 }, "" },
    };
    int previous = -1;
    for (const auto& c : children)
    {
        SCOPED_TRACE (c.name != nullptr ? c.name : "encoder");
        EXPECT_EQ (c.child->getBounds(), c.bounds);
        if (c.name != nullptr)
        {
            EXPECT_EQ (c.child->getName(), c.name);
        }
        const int index = p.getIndexOfChildComponent (c.child);
        EXPECT_GT (index, previous) << "stacked in the panel's order";
        previous = index;
        EXPECT_EQ (c.child->isVisible(), c.child != &p.getAboutPanel());
    }
    EXPECT_EQ (p.getNumChildComponents(), (int) std::size (children));
    EXPECT_EQ (p.getInfoButton().getButtonText(), "?");
    EXPECT_TRUE (p.getInstrumentButton().getToggleState()) << "instruments at start";
    EXPECT_FALSE (p.getKitButton().getToggleState());
    EXPECT_EQ (p.getInstrumentButton().getRadioGroupId(), p.getKitButton().getRadioGroupId());
}

// The encoders' ranges, and their values read again from parameters 0 and
// 2 with each kit preset, without sending anything back.
TEST_F (MainPanel, TheEncodersReadTheirParametersWithEachKitPreset)
{
    auto& p = panel();
    EXPECT_DOUBLE_EQ (p.getShuffleEncoder().getMaximum(), 0.5);
    EXPECT_DOUBLE_EQ (p.getShuffleEncoder().getInterval(), 0.001);
    EXPECT_DOUBLE_EQ (p.getMainVolumeEncoder().getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (p.getMainVolumeEncoder().getInterval(), (double) 0.0002f);
    EXPECT_EQ (p.getShuffleEncoder().getParameterId(), 2);
    EXPECT_EQ (p.getMainVolumeEncoder().getParameterId(), 0);

    editor->setParameter (0, 0.6f, false, false, false, false);
    editor->setParameter (2, 0.3f, false, false, false, false);
    p.setKitPreset (editor->getCurrentPreset());
    EXPECT_NEAR (p.getMainVolumeEncoder().getValue(), 0.6, 0.0002);
    EXPECT_NEAR (p.getShuffleEncoder().getValue(), 0.3, 0.001);
    EXPECT_FLOAT_EQ (editor->getParameter (0), 0.6f) << "nothing sent back";
    EXPECT_EQ (p.getKitPreset(), editor->getCurrentPreset());
}

// The picture is resource 1 drawn at (11, 8) at its own size; caption mode
// (3252) swaps it for resource 2 and moves the logo into the smaller
// bounds; off again, both come back.
TEST_F (MainPanel, CaptionModeSwapsThePictureAndMovesTheLogo)
{
    auto& p = panel();
    for (const auto& [value, picture, logo] : { std::tuple { 1.0f, 2, Rect (325, 234, 255, 64) },
                                                std::tuple { 0.0f, 1, Rect (288, 215, 302, 82) } })
    {
        SCOPED_TRACE (value);
        report (kCaptions, value);
        EXPECT_EQ (p.getLogoButton().getBounds(), logo);
        EXPECT_EQ (p.getInfoButton().getToggleState(), value != 0.0f);
        const auto shot = snapshotOf (p);
        const auto art = resourcePicture (picture);
        ASSERT_TRUE (art.isValid());
        EXPECT_EQ (art.getWidth(), 878);
        for (const auto at : { kBare, kBareToo })
            EXPECT_LE (colourDistance (shot.getPixelAt (at.x, at.y), art.getPixelAt (at.x - 11, at.y - 8)), 2)
                << at.toString();
        EXPECT_EQ (shot.getPixelAt (5, 160).getAlpha(), 0) << "nothing left of the picture's offset";
    }
}

// "?" switches caption mode through the hub, from whatever the parameter holds.
TEST_F (MainPanel, TheInfoButtonSwitchesCaptionMode)
{
    auto& info = panel().getInfoButton();
    ASSERT_EQ (editor->getParameter (kCaptions), 0.0f);
    ASSERT_TRUE (click (info));
    EXPECT_EQ (editor->getParameter (kCaptions), 1.0f);
    EXPECT_EQ (panel().getLogoButton().getBounds(), Rect (325, 234, 255, 64)) << "the panel heard it";
    ASSERT_TRUE (click (info));
    EXPECT_EQ (editor->getParameter (kCaptions), 0.0f);
    report (kCaptions, 1.0f);
    EXPECT_TRUE (info.getToggleState());
    ASSERT_TRUE (click (info));
    EXPECT_EQ (editor->getParameter (kCaptions), 0.0f);
}

// "?" draws its text only: white on, black off, at half alpha disabled.
TEST_F (MainPanel, TheInfoButtonDrawsItsTextInItsStatesColour)
{
    QMXInfoButton button ("?");
    button.setSize (20, 20);
    EXPECT_EQ (button.getFont().getHeight(), 16.0f);
    const struct { bool on; bool enabled; juce::Colour colour; } cases[] = {
        { true, true, juce::Colours::white }, { false, true, juce::Colours::black },
        { true, false, juce::Colours::white.withAlpha (0.5f) }, { false, false, juce::Colours::black.withAlpha (0.5f) },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        EXPECT_EQ (button.getTextColour(), c.colour);
        juce::Image shot (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (shot);
            button.paintButton (g, false, false);
        }
        // The text's most opaque pixel carries its colour; its edges fade.
        int inked = 0;
        juce::Colour strongest = juce::Colours::transparentBlack;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
            {
                const auto pixel = shot.getPixelAt (x, y);
                inked += pixel.getAlpha() > 0 ? 1 : 0;
                if (pixel.getAlpha() > strongest.getAlpha())
                    strongest = pixel;
            }
        EXPECT_LE (colourDistance (strongest, c.colour), 3);
        EXPECT_NEAR (strongest.getAlpha(), c.colour.getAlpha(), 3);
        EXPECT_GT (inked, 5) << "the text, and no background";
    }
}

// The rings choose what the jog wheel browses; the controller's choice
// (3223) lights its ring without choosing again, and other values leave
// both as they are.
TEST_F (MainPanel, TheWheelModeRingsChooseAndFollowTheBrowseMode)
{
    auto& p = panel();
    auto* wheel = processor->getHub()->getWheelHandler();
    ASSERT_NE (wheel, nullptr);
    ASSERT_TRUE (click (p.getKitButton()));
    EXPECT_EQ (wheel->getBrowseMode(), QMXWheelHandler::kModeKits);
    EXPECT_TRUE (p.getKitButton().getToggleState());
    EXPECT_FALSE (p.getInstrumentButton().getToggleState());
    ASSERT_TRUE (click (p.getInstrumentButton()));
    EXPECT_EQ (wheel->getBrowseMode(), QMXWheelHandler::kModeDrums);
    EXPECT_TRUE (p.getInstrumentButton().getToggleState());

    struct Clicks : juce::Button::Listener
    {
        int count = 0;
        void buttonClicked (juce::Button*) override { ++count; }
    } clicks;
    p.getKitButton().addListener (&clicks);
    p.getInstrumentButton().addListener (&clicks);
    report (kWheelMode, 2.0f);
    EXPECT_TRUE (p.getKitButton().getToggleState());
    EXPECT_FALSE (p.getInstrumentButton().getToggleState());
    EXPECT_EQ (clicks.count, 0) << "lit without the ring's click, which would choose again";
    for (const float other : { 0.0f, 3.0f })
    {
        report (kWheelMode, other);
        EXPECT_TRUE (p.getKitButton().getToggleState());
        EXPECT_FALSE (p.getInstrumentButton().getToggleState());
    }
    report (kWheelMode, 1.0f);
    EXPECT_TRUE (p.getInstrumentButton().getToggleState());
    EXPECT_FALSE (p.getKitButton().getToggleState());
    EXPECT_EQ (clicks.count, 0);
    p.getKitButton().removeListener (&clicks);
    p.getInstrumentButton().removeListener (&clicks);
}

// A ring takes clicks on its picture's opaque pixels and within the outer
// ten pixels of its circle, not in its clear middle.
TEST_F (MainPanel, AWheelModeRingTakesClicksOnItsRingOnly)
{
    for (auto* ring : { &panel().getInstrumentButton(), &panel().getKitButton() })
    {
        SCOPED_TRACE (ring->getName());
        const int w = ring->getWidth(), c = w / 2;
        EXPECT_FALSE (ring->hitTest (c, c)) << "the middle";
        EXPECT_TRUE (ring->hitTest (c, 3)) << "inside the outer ten pixels";
        EXPECT_TRUE (ring->hitTest (2, c));
        EXPECT_FALSE (ring->hitTest (1, 1)) << "outside the circle";
    }
}

// Over every pixel of a ring's box: a hit exactly where its picture is
// opaque (alpha 127 or more) or the point lies between radius c - 10 and c
// of the circle at (w/2, w/2). Both rules take points the other misses.
TEST_F (MainPanel, AWheelModeRingHitsOnItsOpaquePixelsOrItsOuterBand)
{
    const struct { QMXWheelModeSelectionButton* ring; EmbeddedPicture normal; } rings[] = {
        { &panel().getInstrumentButton(), EmbeddedPicture::wheelModeInstrumentNormal },
        { &panel().getKitButton(), EmbeddedPicture::wheelModeKitNormal },
    };
    int byPictureOnly = 0, byBandOnly = 0;
    for (const auto& r : rings)
    {
        SCOPED_TRACE (r.ring->getName());
        const auto entry = getEmbeddedPicture (r.normal);
        const auto picture = juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
        ASSERT_TRUE (picture.isValid());
        ASSERT_EQ (r.ring->getBounds().getWidth(), picture.getWidth());
        const int w = r.ring->getWidth(), c = w / 2;
        int wrong = 0;
        for (int y = 0; y < r.ring->getHeight(); ++y)
            for (int x = 0; x < w; ++x)
            {
                const bool opaque = picture.getPixelAt (x, y).getAlpha() >= 127;
                const double dx = x - w / 2.0, dy = y - w / 2.0;
                const int d = (int) (dx * dx + dy * dy);
                const bool band = (c - 10) * (c - 10) <= d && d <= c * w / 2;
                byPictureOnly += opaque && ! band ? 1 : 0;
                byBandOnly += band && ! opaque ? 1 : 0;
                wrong += r.ring->hitTest (x, y) != (opaque || band) ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0);
    }
    EXPECT_GT (byPictureOnly, 0);
    EXPECT_GT (byBandOnly, 0);
}

// Unlit and without the mouse a ring paints nothing; lit it shows its picture.
TEST_F (MainPanel, AnUnlitRingPaintsNothing)
{
    auto& ring = panel().getKitButton();
    auto draw = [&ring] (bool over) {
        juce::Image shot (juce::Image::ARGB, ring.getWidth(), ring.getHeight(), true);
        juce::Graphics g (shot);
        ring.paintButton (g, over, false);
        int inked = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                inked += shot.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return inked;
    };
    ring.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (draw (false), 0);
    EXPECT_GT (draw (true), 0);
    ring.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (draw (false), 0);
}

// A right-click on the shuffle encoder opens "Swing range" (1/8, 1/16,
// 1/32, the current one ticked) and "Velocity mode"; each choice writes
// its parameter, a dismissed menu nothing. Left-clicks, and right-clicks
// elsewhere, open no menu.
TEST_F (MainPanel, TheSwingMenuSetsTheRangeAndTogglesVelocityMode)
{
    auto& p = panel();
    auto& shuffle = p.getShuffleEncoder();
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    auto rightClickOnShuffle = [&] { p.mouseDown (mouseAt (shuffle, { 23.0f, 23.0f }, right, { 23.0f, 23.0f })); };

    editor->setParameter (kSwingRange, 1.0f, false, false, false, false);
    editor->setParameter (kVelocityMode, 0.0f, false, false, false, false);
    menus->answers = { 3 };
    rightClickOnShuffle();
    ASSERT_EQ (menus->menusShown, 1);
    const std::vector<std::tuple<int, juce::String, bool>> shown {
        { 0, "Swing range", false }, { 1, " 1/8", false }, { 2, " 1/16", true }, { 3, " 1/32", false },
        { 4, "Velocity mode", false },
    };
    ASSERT_EQ (menus->items.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (menus->items[i].text, std::get<1> (shown[i]));
        EXPECT_EQ (menus->items[i].ticked, std::get<2> (shown[i])) << menus->items[i].text;
        if (! menus->items[i].subMenu)
        {
            EXPECT_EQ (menus->items[i].id, std::get<0> (shown[i]));
        }
    }
    EXPECT_EQ (editor->getParameter (kSwingRange), 2.0f);

    const struct { int answer; float range; float velocity; } cases[] = {
        { 1, 0.0f, 0.0f }, { 1, 0.0f, 0.0f }, { 4, 0.0f, 1.0f }, { 4, 0.0f, 0.0f }, { 0, 0.0f, 0.0f }, { 2, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        menus->answers = { c.answer };
        rightClickOnShuffle();
        EXPECT_EQ (editor->getParameter (kSwingRange), c.range);
        EXPECT_EQ (editor->getParameter (kVelocityMode), c.velocity);
    }

    const int shownSoFar = menus->menusShown;
    p.mouseDown (mouseAt (shuffle, { 23.0f, 23.0f }, leftButton, { 23.0f, 23.0f }));
    p.mouseDown (mouseAt (p, { 100.0f, 200.0f }, right, { 100.0f, 200.0f }));
    p.mouseDown (mouseAt (p.getMainVolumeEncoder(), { 23.0f, 23.0f }, right, { 23.0f, 23.0f }));
    EXPECT_EQ (menus->menusShown, shownSoFar);
}

// The logo shows and hides the about panel; message 42 shows it and leaves
// it shown.
TEST_F (MainPanel, TheLogoAndMessageFortyTwoShowTheAboutPanel)
{
    auto& p = panel();
    auto& about = p.getAboutPanel();
    ASSERT_TRUE (click (p.getLogoButton()));
    EXPECT_TRUE (about.isVisible());
    ASSERT_TRUE (click (p.getLogoButton()));
    EXPECT_FALSE (about.isVisible());
    for (int i = 0; i < 2; ++i)
    {
        editor->sendGuiMessage (42, new KWGuiMessage (0, 0), true);
        EXPECT_TRUE (about.isVisible());
    }
}

// The alternate colours keep the picture's shape and fill it with the
// gradient from white at the top left to grey 245 at the bottom right.
TEST_F (MainPanel, TheAlternateColoursFillThePictureWithTheGradient)
{
    auto& p = panel();
    const auto art = resourcePicture (1);
    ASSERT_EQ (art.getPixelAt (kBare.x - 11, kBare.y - 8).getAlpha(), 255);
    p.toggleLcdColourScheme();
    EXPECT_TRUE (p.isAlternateColours());
    auto shot = snapshotOf (p);
    for (const auto at : { kBare, kBareToo })
    {
        const auto c = shot.getPixelAt (at.x, at.y);
        EXPECT_EQ (c.getAlpha(), 255);
        for (const int channel : { c.getRed(), c.getGreen(), c.getBlue() })
        {
            EXPECT_GE (channel, 244) << at.toString();
            EXPECT_LE (channel, 255) << at.toString();
        }
    }
    EXPECT_GT (shot.getPixelAt (kBare.x, kBare.y).getRed(), shot.getPixelAt (kBareToo.x, kBareToo.y).getRed() - 1)
        << "lighter towards the top left";
    EXPECT_EQ (shot.getPixelAt (5, 160).getAlpha(), 0);
    p.toggleLcdColourScheme();
    shot = snapshotOf (p);
    EXPECT_LE (colourDistance (shot.getPixelAt (kBare.x, kBare.y), art.getPixelAt (kBare.x - 11, kBare.y - 8)), 2);
}
