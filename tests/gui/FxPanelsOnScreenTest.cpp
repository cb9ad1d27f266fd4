// The effect window and the fifteen kinds' panels on a real display, over a
// real processor and editor: what the X server shows of each panel (kept as
// a build artefact), and the pointer's moves and presses delivered through
// the window's peer as the X server delivers them.

#include "gui/panels/QMXFxEditWindow.h"
#include "gui/support/FxKindRig.h"
#include "support/TempSettings.h"

#include "gui/support/Screenshot.h"

using namespace fx_panel_test;
using test_support::flushMessageLoop;

namespace
{
struct Mixer : FXEditorListener
{
    int hidden = 0;
    void fxTypeSelected (int, int, int) override {}
    void setFxEditWindowVisible (bool show) override { hidden += show ? 0 : 1; }
};

juce::File screenshotFolder()
{
    return juce::File (QMX_SCREENSHOT_DIR).getChildFile ("effect-panels");
}

/** Pixels of the region that differ from the picture under it. */
int differing (const juce::Image& shot, juce::Rectangle<int> area, const juce::Image& under, juce::Point<int> underOrigin)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = shot.getPixelAt (x, y);
            const auto b = under.getPixelAt (x - underOrigin.x, y - underOrigin.y);
            n += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue())
                         > 40 ? 1 : 0;
        }
    return n;
}
} // namespace

// Each kind's panel in the window, as the X server shows it: its own
// background with the printed title, and each control drawn at its place
// over it. The shots stay in the build for a look.
TEST (FxPanelsOnScreen, EachKindsPanelShowsItsBackgroundAndItsControlsAtTheirPlaces)
{
    TempSettings temp;
    Instance instance;
    Mixer mixer;
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    ASSERT_TRUE (screenshotFolder().createDirectory());
    for (const int kind : panelKinds())
    {
        SCOPED_TRACE (kind);
        const auto [slot, effect] = slotFor (kind);
        ASSERT_TRUE (makeKind (instance, slot, effect, kind));
        QMXFxEditWindow window (instance.gui, &mixer);
        window.setSize (738, 160);
        window.setFxSlots (slot, effect == 0 ? effectRecord (instance, slot, 0) : nullptr,
                           effect == 1 ? effectRecord (instance, slot, 1) : nullptr, &kit);
        auto& p = *window.getPanel (effect);
        const auto origin = p.getPosition();
        const auto shot = test_support::screenshot (window);
        ASSERT_TRUE (shot.isValid());
        const auto name = "panel-" + juce::String (kind) + ".png";
        juce::FileOutputStream out (screenshotFolder().getChildFile (name));
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }

        const auto& background = p.getBackground();
        ASSERT_EQ (background.getBounds(), juce::Rectangle<int> (0, 0, 367, 126));
        // The background where nothing covers it: below the enable switch.
        const juce::Rectangle<int> bare (origin.x + 2, origin.y + 24, 3, 3);
        EXPECT_LT (differing (shot, bare, background, origin), 2);
        for (const auto* knob : p.getKnobs())
        {
            const auto face = knob->getBounds().withSizeKeepingCentre (20, 20) + origin;
            EXPECT_GT (differing (shot, face, background, origin), 60) << "knob " << knob->getControlId();
        }
        for (const auto* toggle : p.getToggles())
            EXPECT_GT (differing (shot, toggle->getBounds().reduced (3) + origin, background, origin), 10)
                << "toggle " << toggle->mControlId;
        for (const auto* control : p.getSwitches())
            EXPECT_GT (differing (shot, control->getShownImage().getBounds().reduced (2) + control->getBounds().getTopLeft() + origin,
                                  background, origin), 10)
                << "switch " << control->getControlId();
        if (kind != 22)
        {
            // The printed title under the title area, in the kind's own picture.
            const auto shared = QMXFxPanel::backgroundFor (22);
            EXPECT_GT (differing (background, p.getTitleArea().getBounds(), shared, {}), 20);
        }
    }
}

// Moves and presses through the window's peer, as the pointer makes them:
// over the strip the close picture lights, onto a panel it goes out again
// (that move is the panel's, and reaches the window), and a click on the
// strip asks the mixer to slide the window out.
TEST (FxPanelsOnScreen, ThePointerOverTheStripAndThePanelsReachesTheWindow)
{
    TempSettings temp;
    Instance instance;
    Mixer mixer;
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    ASSERT_TRUE (makeKind (instance, 4, 0, 63));
    QMXFxEditWindow window (instance.gui, &mixer);
    window.setSize (738, 160);
    window.setFxSlots (4, effectRecord (instance, 4, 0), effectRecord (instance, 4, 1), &kit);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (flushMessageLoop());
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    int64_t time = juce::Time::currentTimeMillis();
    auto send = [&] (juce::Point<float> at, bool down) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
        flushMessageLoop();
    };
    send ({ 200.0f, 20.0f }, false);
    EXPECT_TRUE (window.isCloseHighlighted());
    const auto knob = window.getPanel (0)->getKnobs()[0]->getBounds().getCentre() + window.getPanel (0)->getPosition();
    send (knob.toFloat(), false);
    EXPECT_FALSE (window.isCloseHighlighted()) << "the knob's move reached the window";
    send ({ 500.0f, 15.0f }, false);
    ASSERT_TRUE (window.isCloseHighlighted());
    send ({ 500.0f, 15.0f }, true);
    send ({ 500.0f, 15.0f }, false);
    EXPECT_EQ (mixer.hidden, 1);

    // A press on the switch, released there: it toggles and closes nothing.
    send ({ 12.0f, 18.0f }, false);
    send ({ 12.0f, 18.0f }, true);
    send ({ 12.0f, 18.0f }, false);
    EXPECT_FALSE (window.getOnOffToggle().getToggleState());
    EXPECT_EQ (mixer.hidden, 1);
    window.removeFromDesktop();
}
