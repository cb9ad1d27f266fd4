// The effect window against a real processor, editor and hub, with a
// stand-in for the mixer view that owns it: the panels it builds from the
// strip's Effect records, its titles and strip, the effects-off switch,
// closing by the strip, and a type chosen in a panel's own menu rebuilding
// the window under that panel (the address sanitizer build runs it too).

#include "gui/panels/QMXFxEditWindow.h"
#include "gui/support/FxKindRig.h"
#include "support/TempSettings.h"

#include <typeinfo>

using namespace fx_panel_test;
using test_support::flushMessageLoop;

namespace
{
/** What the mixer view does for the window: changes an effect's type
    through the hub and refills the window, and slides it out when asked. */
struct MixerStandIn : FXEditorListener
{
    Instance* instance = nullptr;
    QMXFxEditWindow* window = nullptr;
    KorvanePreset* kit = nullptr;
    int hidden = 0;
    std::vector<std::array<int, 3>> chosen;

    void fill (int windowKind)
    {
        const int slot = windowKind;
        window->setFxSlots (windowKind, effectRecord (*instance, slot, 0), effectRecord (*instance, slot, 1), kit);
    }
    void fxTypeSelected (int slot, int effectIndex, int newKind) override
    {
        chosen.push_back ({ slot, effectIndex, newKind });
        makeKind (*instance, slot, effectIndex, newKind);
        fill (window->getWindowKind());
    }
    void setFxEditWindowVisible (bool show) override
    {
        if (! show)
            ++hidden;
    }
};

class FxEditWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mixer.instance = &instance;
        mixer.kit = &kit;
        window = std::make_unique<QMXFxEditWindow> (instance.gui, &mixer);
        mixer.window = window.get();
        window->setSize (738, 160);
    }
    void TearDown() override
    {
        window.reset();
        flushMessageLoop();
        EXPECT_EQ (QMXFxPresetStore::get().totalPresetCount(), 0) << "the panels took their presets";
    }

    /** The strip's two effects become these kinds, and the window shows them. */
    void show (int windowKind, int kind0, int kind1)
    {
        ASSERT_TRUE (makeKind (instance, windowKind, 0, kind0));
        ASSERT_TRUE (makeKind (instance, windowKind, 1, kind1));
        mixer.fill (windowKind);
        instance.writes();
    }

    static void move (juce::Component& c, juce::Point<float> at, QMXFxEditWindow& w)
    {
        w.mouseMove (mouseAt (c, at, {}, at));
    }

    TempSettings temp;
    Instance instance;
    Dialogs dialogs;
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    MixerStandIn mixer;
    std::unique_ptr<QMXFxEditWindow> window;
};
} // namespace

// Each position gets the panel class of the kind its record holds, bound to
// the strip's slot and placed side by side; a kind without a panel, or no
// record, gets "None".
TEST_F (FxEditWindow, SetFxSlotsBuildsEachPositionsPanelForItsRecordsKindOnItsSlot)
{
    struct Case
    {
        int windowKind, kind0, kind1;
        const std::type_info &type0, &type1;
        int first0, first1, motion0;
    };
    const Case cases[] = {
        { 3, 28, 24, typeid (QMXDelayPanel), typeid (QMXChorusPanel), 371, 563, 2837 },
        { 16, 30, 10, typeid (QMXPlateReverbPanel), typeid (QMXReverb2Panel), 719, 731, 0 },
        { 18, 63, 92, typeid (QMXCompressorPanel), typeid (QMXMDALimiterPanel), 743, 755, 0 },
        { 15, 22, 91, typeid (QMXBypassPanel), typeid (QMXMDASubBassPanel), 515, 707, 2981 },
    };
    EXPECT_EQ (window->getKind (0), 22);
    EXPECT_EQ (window->getPanel (0), nullptr) << "no panels before the first fill";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windowKind);
        show (c.windowKind, c.kind0, c.kind1);
        auto& p0 = *window->getPanel (0);
        auto& p1 = *window->getPanel (1);
        EXPECT_TRUE (typeid (p0) == c.type0);
        EXPECT_TRUE (typeid (p1) == c.type1);
        EXPECT_EQ (window->getKind (0), c.kind0);
        EXPECT_EQ (window->getKind (1), c.kind1);
        EXPECT_EQ (p0.getFirstParameterId(), c.first0);
        EXPECT_EQ (p1.getFirstParameterId(), c.first1);
        EXPECT_EQ (p0.getFirstMotionId(), c.motion0);
        EXPECT_EQ (p0.getKitPreset(), &kit);
        EXPECT_EQ (p0.getBounds(), juce::Rectangle<int> (0, 34, 367, 126));
        EXPECT_EQ (p1.getBounds(), juce::Rectangle<int> (369, 34, 367, 126));
        EXPECT_EQ (p0.getParentComponent(), window.get());
    }

    // Module type 93 has no panel; neither has a missing record.
    std::array<int16_t, 40> scratcher {};
    std::copy_n (effectRecord (instance, 3, 0), 40, scratcher.begin());
    scratcher[11] = (int16_t) ((93 << 8) | (scratcher[11] & 0xFF));
    window->setFxSlots (3, scratcher.data(), nullptr, &kit);
    EXPECT_EQ (window->getKind (0), 93);
    EXPECT_EQ (window->getKind (1), 22);
    for (int position : { 0, 1 })
    {
        EXPECT_TRUE (dynamic_cast<QMXBypassPanel*> (window->getPanel (position)) != nullptr) << position;
        EXPECT_EQ (window->getPanel (position)->getTitle(), "None");
    }
}

TEST_F (FxEditWindow, TitlesNameTheStripAndItsTwoEffects)
{
    struct Case { int kind; const char *one, *two; };
    for (const auto& c : { Case { 0, "TRACK 1 - FX 1", "TRACK 1 - FX 2" }, Case { 3, "TRACK 4 - FX 1", "TRACK 4 - FX 2" },
                           Case { 15, "TRACK 16 - FX 1", "TRACK 16 - FX 2" }, Case { 16, "RETURN 1 - FX", "RETURN 2 - FX" },
                           Case { 17, "RETURN 1 - FX", "RETURN 2 - FX" }, Case { 18, "MASTER - FX 1", "MASTER - FX 2" },
                           Case { 40, "MASTER - FX 1", "MASTER - FX 2" } })
    {
        EXPECT_EQ (QMXFxEditWindow::titleFor (c.kind, 0), c.one) << c.kind;
        EXPECT_EQ (QMXFxEditWindow::titleFor (c.kind, 1), c.two) << c.kind;
    }
    // The strip's places: the titles' boxes and the close picture.
    EXPECT_EQ (window->getTitleStrip().getBounds(), juce::Rectangle<int> (0, 0, 738, 25));
    EXPECT_EQ (window->titleBox (0), juce::Rectangle<int> (30, 11, 300, 18));
    EXPECT_EQ (window->titleBox (1), juce::Rectangle<int> (399, 11, 300, 18));
    EXPECT_EQ (window->closeBox(), juce::Rectangle<int> (711, 6, 25, 25));
    EXPECT_EQ (window->getOnOffToggle().getBounds(), juce::Rectangle<int> (4, 10, 17, 17));
    EXPECT_EQ (window->getOnOffToggle().getButtonText(), "");

    // Painted: the light line at y 2, the strip below it, the titles in its
    // boxes (light blue at half opacity over the strip), the close picture.
    show (3, 28, 24);
    const auto shot = window->createComponentSnapshot (window->getLocalBounds(), false);
    const auto& strip = window->getTitleStrip();
    EXPECT_EQ (shot.getPixelAt (200, 2), juce::Colour (0xffbfdfff));
    EXPECT_EQ (shot.getPixelAt (360, 10), strip.getPixelAt (360, 4)) << "the strip at 0, 6, between the titles";
    auto inked = [&] (juce::Rectangle<int> box) {
        int differing = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                differing += shot.getPixelAt (x, y) != strip.getPixelAt (x, y - 6) ? 1 : 0;
        return differing;
    };
    EXPECT_GT (inked (window->titleBox (0).withTrimmedLeft (200)), 20) << "title 1 ends at its box's right";
    EXPECT_EQ (inked (window->titleBox (0).withTrimmedRight (150)), 0) << "and starts nowhere near its left";
    EXPECT_GT (inked (window->titleBox (1).withTrimmedLeft (200)), 20);
}

// The switch starts ticked; unticked it switches every effect off (3220 at
// 1, heard by the other views) and disables both panels. Panels built while
// the effects are off start disabled; the switch shows ticked until clicked.
TEST_F (FxEditWindow, TheOnOffSwitchWritesEffectsOffAndDisablesThePanels)
{
    struct Heard : KWParameterListener
    {
        std::vector<float> values;
        void parameterChanged (int, float value) override { values.push_back (value); }
    } heard;
    instance.gui->addParameterListener (QMXFxEditWindow::kEffectsOffParameter, &heard);
    show (5, 23, 63);
    auto& toggle = window->getOnOffToggle();
    EXPECT_TRUE (toggle.getToggleState());
    click (toggle);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { 3220, 1.0f } }));
    EXPECT_FALSE (window->getPanel (0)->isEnabled());
    EXPECT_FALSE (window->getPanel (1)->isEnabled());
    click (toggle);
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { 3220, 0.0f } }));
    EXPECT_TRUE (window->getPanel (0)->isEnabled() && window->getPanel (1)->isEnabled());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard.values, (std::vector<float> { 1.0f, 0.0f }));
    instance.gui->removeParameterListener (QMXFxEditWindow::kEffectsOffParameter, &heard);

    // Off from elsewhere (the host, another instance's window).
    instance.gui->setParameter (2, 3220, 1.0f, false, false, false);
    mixer.fill (5);
    EXPECT_FALSE (window->getPanel (0)->isEnabled());
    EXPECT_FALSE (window->getPanel (1)->isEnabled());
    EXPECT_TRUE (toggle.getToggleState());
    instance.writes();
    click (toggle);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { 3220, 1.0f } }));
}

// The pointer over the strip lights the close picture, and a click anywhere
// on the strip asks the mixer to slide the window out. The switch is no part
// of it, nor is what happens over the panels, whose moves and releases come
// to the window from its children.
TEST_F (FxEditWindow, AClickOnTheStripClosesTheWindowThroughTheMixerButNotOnTheSwitch)
{
    show (2, 28, 32);
    auto& w = *window;
    auto closePixel = [&w] {
        return w.createComponentSnapshot (w.getLocalBounds(), false).getPixelAt (w.closeBox().getCentreX(), w.closeBox().getY() + 4);
    };
    const auto unlit = closePixel();
    EXPECT_FALSE (w.isCloseHighlighted());

    move (w, { 100.0f, 20.0f }, w);
    EXPECT_TRUE (w.isCloseHighlighted());
    EXPECT_NE (closePixel(), unlit);
    // Onto a knob of a panel: the panel's move reaches the window.
    auto& knob = *w.getPanel (0)->getKnobs()[0];
    move (knob, { 5.0f, 5.0f }, w);
    EXPECT_FALSE (w.isCloseHighlighted());
    EXPECT_EQ (closePixel(), unlit);
    move (w, { 500.0f, 3.0f }, w);
    ASSERT_TRUE (w.isCloseHighlighted());
    w.mouseUp (mouseAt (w, { 500.0f, 3.0f }, {}, { 500.0f, 3.0f }));
    EXPECT_EQ (mixer.hidden, 1) << "anywhere on the strip, not only on the close picture";
    EXPECT_FALSE (w.isCloseHighlighted());

    // The switch: moving over it lights nothing, pressing it closes nothing.
    auto& toggle = w.getOnOffToggle();
    move (toggle, { 8.0f, 8.0f }, w);
    EXPECT_FALSE (w.isCloseHighlighted());
    click (toggle);
    w.mouseUp (mouseAt (toggle, { 8.0f, 8.0f }, {}, { 8.0f, 8.0f }));
    EXPECT_EQ (mixer.hidden, 1);
    EXPECT_FALSE (toggle.getToggleState()) << "the click went to the switch";

    // Lit from the strip, released over a panel: no close.
    move (w, { 300.0f, 20.0f }, w);
    ASSERT_TRUE (w.isCloseHighlighted());
    w.mouseUp (mouseAt (knob, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
    EXPECT_EQ (mixer.hidden, 1);
    // A release after the pointer left the window.
    w.mouseExit (mouseAt (w, { 300.0f, -5.0f }, {}, { 300.0f, -5.0f }));
    EXPECT_FALSE (w.isCloseHighlighted());
}

// A type chosen in a panel's own title menu goes to the mixer, which
// changes the effect and refills the window: both panels are rebuilt, the
// chosen one from under its own menu, and nothing of the old ones is
// touched afterwards.
TEST_F (FxEditWindow, ATypeChosenInAPanelsMenuRebuildsTheWindowUnderIt)
{
    show (7, 28, 24);
    for (const auto& [position, kind] : { std::pair { 0, 63 }, { 1, 92 }, { 0, 28 } })
    {
        SCOPED_TRACE (position);
        dialogs.answer = kind;
        auto* before = window->getPanel (position);
        click (before->getTitleArea());
        ASSERT_FALSE (mixer.chosen.empty());
        EXPECT_EQ (mixer.chosen.back(), (std::array<int, 3> { 7, position, kind }));
        EXPECT_EQ (window->getKind (position), kind);
        EXPECT_EQ (window->getPanel (position)->getKind(), kind);
        EXPECT_EQ (QMXFxEditWindow::kindOf (effectRecord (instance, 7, position)), kind);
        EXPECT_EQ (window->getPanel (position)->getParentComponent(), window.get());
        ASSERT_TRUE (flushMessageLoop());
        instance.writes();
    }
    EXPECT_EQ (window->getKind (0), 28);
    EXPECT_EQ (window->getKind (1), 92);
    // The new panels work: a knob of the first writes its parameter.
    drag (*window->getPanel (0)->getKnobs()[0], 20.0f);
    const auto sent = instance.writes();
    EXPECT_NE (lastWrite (sent, window->getPanel (0)->getFirstParameterId() + 3), -100.0f);
}
