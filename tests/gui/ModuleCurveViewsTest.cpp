// The pictures of the filter, envelope and spring-mass panels, painted from
// module states the tests fill (extreme and non-finite ones included) and
// from the working copy as the panels edit it; and every panel shown on the
// private display, its shot kept for CI.

#include "modules/filters/VoiceFilter.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/SpringMass.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "engine/testing/TestProject.h"
#include "vocabulary/ModuleEngineState.h"

#include "gui/support/ModuleWindowRig.h"
#include "gui/support/Screenshot.h"

#include <limits>

using namespace graph_test;

namespace
{
const juce::Colour kAquamarine (127, 255, 212), kWhite (255, 255, 255), kGrey (128, 128, 128),
    kBeige (245, 245, 220), kBlack (0, 0, 0);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tolerance is inclusive. The default absorbs small rounding; callers raise it where a thin or
// antialiased stroke mixes with the ground.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return test_support::colourDistance (a, b) <= tolerance;
}

int countNear (const juce::Image& image, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// The image starts cleared, which is black in RGB, so white found in it was painted by
// drawFilterResponse and is not left over from the start.
juce::Image response (float cutoff, float resonance, int type, int width = 380, int height = 180)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    drawFilterResponse (g, cutoff, resonance, type, width, height);
    return image;
}

juce::Image paintOf (juce::Component& view)
{
    // A scale of 1 keeps image pixels equal to the view's own coordinates, on which the sampled
    // positions below rely.
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

/** A module state block of a type, its values set by word. */
struct StateBlock
{
    // The words start at 0, so a test sets only those it needs. The 64-bit elements give the block
    // the alignment for the cast below, and the 16 added ones leave room past the state's size.
    explicit StateBlock (int type) : bytes (static_cast<size_t> (getModuleEngineStateSize (type)) + 16, 0)
    {
        state = reinterpret_cast<ModuleEngineState*> (bytes.data());
    }
    void set (int word, float v) { setEngineStateFloat (*state, word, v); }
    void setInt (int word, int v) { setEngineStateInt (*state, word, v); }
    std::vector<uint64_t> bytes;
    // Points into bytes, so the vector must not be resized, a copied block would still point at
    // the first one's storage, and the block must outlive a view that is given this pointer.
    ModuleEngineState* state;
};

// Filter plot geometry at 380 x 180: W 350, H 160, baseline 165, level 0 at 59.
constexpr int kL = 5, kW = 350, kH = 160, kY0 = 165, kZeroY = kY0 - (100 * kH) / 150;
} // namespace

TEST (FilterCurve, ALowPassAtNoResonanceIsFlatAtZeroThenFalls)
{
    const auto image = response (1000.0f, 0.0f, 0);
    // Far below the cutoff: level 0, white above, filled below.
    const int x = kL + 20;
    EXPECT_TRUE (near (image.getPixelAt (x, kZeroY - 4), kWhite));
    EXPECT_TRUE (near (image.getPixelAt (x, kZeroY + 4), kAquamarine));
    EXPECT_TRUE (near (image.getPixelAt (x, kY0 - 2), kAquamarine));
    // Near 20 kHz the level is off the scale: nothing drawn there.
    EXPECT_TRUE (near (image.getPixelAt (kL + kW - 4, kY0 - 4), kWhite));
    // The grey zero arrow runs along level 0 from the left edge.
    const auto arrow = image.getPixelAt (2, 5 + kH / 3 - 1).getBrightness() + image.getPixelAt (2, 5 + kH / 3).getBrightness();
    // 5 + 160 / 3 is 58, and a line centred on y = 58 is shared by rows 57 and 58. Two white rows
    // would sum to 2.0; a one-pixel grey line covering half of each would give about 0.75 + 0.75 =
    // 1.5.
    EXPECT_LT (arrow, 1.8f) << "grey over the rows of y = " << 5 + kH / 3;
    EXPECT_TRUE (near (image.getPixelAt (2, 5 + kH / 3 - 4), kWhite));
}

TEST (FilterCurve, AHighPassIsFilledFromTheBottomRight)
{
    const auto image = response (1000.0f, 0.0f, 4);
    // Type 4 is the high-pass: here the right edge is filled from just below level 0 (row 65) down
    // to the baseline, the reverse of type 0.
    EXPECT_TRUE (near (image.getPixelAt (kL + kW - 6, kZeroY + 6), kAquamarine));
    EXPECT_TRUE (near (image.getPixelAt (kL + kW - 6, kY0 - 2), kAquamarine));
    EXPECT_TRUE (near (image.getPixelAt (kL + 10, kY0 - 4), kWhite)) << "low frequencies fall off the scale";
}

TEST (FilterCurve, UnknownTypesAndUnusableValuesDrawTheGridOnly)
{
    struct Case
    {
        float cutoff, resonance;
        int type;
    };
    // Types run from 0 to 7, so 8 and -1 are the nearest ones outside. The cutoff must be finite
    // and above 0; an infinite resonance gives no curve either, even with a usable cutoff.
    for (const auto& c : { Case { 1000.0f, 1.0f, 8 }, Case { 1000.0f, 1.0f, -1 }, Case { kNaN, 1.0f, 0 },
                           Case { kInf, 1.0f, 1 }, Case { -kInf, 1.0f, 2 }, Case { 0.0f, 1.0f, 4 },
                           Case { -50.0f, 1.0f, 7 }, Case { 1000.0f, kInf, 3 } })
    {
        const auto image = response (c.cutoff, c.resonance, c.type);
        EXPECT_EQ (countNear (image, kAquamarine), 0) << c.cutoff << " " << c.resonance << " " << c.type;
        // More than 34200 of the 68400 pixels must be white, so a function that returned before
        // painting the ground, leaving it black, would not pass.
        EXPECT_GT (countNear (image, kWhite), 380 * 180 / 2);
    }
    // Extreme finite values and odd sizes paint without harm.
    for (const auto& [cutoff, resonance] : { std::pair { 1e30f, 1e30f }, std::pair { 1e-30f, 0.8f }, std::pair { 20.0f, kNaN } })
        for (int type = 0; type < 8; ++type)
        {
            // No result is checked here; getting through the calls is the test. At 10 x 10 and 0 x
            // 0 the margins, 30 across and 20 down in the usual plot, exceed the picture and leave
            // no room for a curve.
            response (cutoff, resonance, type);
            response (cutoff, resonance, type, 10, 10);
            response (cutoff, resonance, type, 0, 0);
        }
}

TEST (EnvelopeCurve, TheTimeScaleIsTheFirstUnitPastTheTotal)
{
    // The units met in this test are 10 times a power of 5. A total of 240 stops at 250, whose
    // tenths make the labels 25 to 250.
    const auto ms = EnvelopePanel::EnveleoppeCurveView::scaleFor (240.0);
    EXPECT_EQ (ms.unit, 250.0);
    EXPECT_EQ (ms.labels, juce::StringArray ({ "25", "50", "75", "100", "125", "150", "175", "200", "225", "250" }));
    EXPECT_EQ (ms.unitText, "(ms)");
    const auto s = EnvelopePanel::EnveleoppeCurveView::scaleFor (12000.0);
    EXPECT_EQ (s.unit, 31250.0);
    // Tenths of 31250 ms in seconds, cut to whole numbers: 3.125 gives 3, 15.625 gives 15, 21.875
    // gives 21. Hence the uneven step from 21 to 25.
    EXPECT_EQ (s.labels, juce::StringArray ({ "3", "6", "9", "12", "15", "18", "21", "25", "28", "31" }));
    EXPECT_EQ (s.unitText, "(s)");
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::scaleFor (0.0).unit, 10.0);
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::scaleFor (10.0).unit, 50.0) << "greater, not equal";
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::scaleFor (40000.0).unit, 156250.0) << "past the list, five times on";
}

TEST (EnvelopeCurve, TheShapeIsFilledUnderItsSegments)
{
    using namespace EnvelopeState;
    StateBlock b (6);
    b.set (Delay, 0.0f);
    b.set (Attack, 40.0f);
    b.set (Decay, 60.0f);
    b.set (Release, 100.0f);
    b.set (DecayLevel, 0.5f);
    b.set (PredecayLevel, 1.0f);
    b.set (PredecayTime, 0.0f);
    for (const int slope : { AttackSlope, DecaySlope, ReleaseSlope })
        b.set (slope, 1.0f);
    EnvelopePanel::EnveleoppeCurveView view (b.state);
    view.setSize (320, 150);
    const auto image = paintOf (view);
    // Total 200 ms (the decay counts while the pre-decay level is above the
    // decay level): the 250 ms scale over W = 290 columns.
    const int W = 290, y0 = 5 + 130;
    // The segments are cut to whole pixels one by one: 40 ms is 46.4, so 46; 60 ms is 69; 100 ms
    // is 116. The peak lands at x = 5 + 46 = 51 and the release ends at 51 + 69 + 116 = 236.
    const int xb = 5 + static_cast<int> (40.0 * W / 250), xe = xb + static_cast<int> (60.0 * W / 250)
                                                             + static_cast<int> (100.0 * W / 250);
    EXPECT_TRUE (near (image.getPixelAt (xb - 2, 12), kAquamarine)) << "the attack reaches the top";
    EXPECT_TRUE (near (image.getPixelAt (xe + 8, y0 - 20), kWhite)) << "nothing after the release";
    EXPECT_TRUE (near (image.getPixelAt (2, y0 - 30), kWhite));
}

TEST (EnvelopeCurve, NonFiniteAndHugeValuesPaintWithoutHarm)
{
    using namespace EnvelopeState;
    for (const float v : { kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f })
    {
        StateBlock b (6);
        for (const int word : { Delay, Attack, Decay, Release, PredecayTime, DecayLevel, PredecayLevel, AttackSlope,
                                DecaySlope, ReleaseSlope })
            b.set (word, v);
        EnvelopePanel::EnveleoppeCurveView view (b.state);
        for (const auto& [w, h] : { std::pair { 320, 150 }, std::pair { 20, 20 }, std::pair { 0, 0 } })
        {
            view.setSize (w, h);
            // A snapshot of an empty area is an invalid image in JUCE, so at 0 x 0 only the resize
            // is tried.
            if (w > 0)
            {
                EXPECT_TRUE (paintOf (view).isValid()) << v;
            }
        }
    }
}

TEST (SpringMassView, ArrowsMarkTheSpringTypesAndTheInputAndOutputMasses)
{
    using namespace SpringMassState;
    StateBlock b (83);
    b.set (GlobalMass, 1.0f);
    b.set (GlobalStiff, 1e6f);
    for (int i = 0; i < 5; ++i)
        b.set (FirstMass + i, 1.0f);
    // Six springs for five masses: spring j lies between X(j) and X(j + 1), where X(n) = 36 + 71 *
    // n, and masses 1 to 5 sit at X(1) to X(5), 107 to 391.
    for (int j = 0; j < 6; ++j)
    {
        b.set (FirstStiff + j, 1.0f);
        b.setInt (FirstSpringType + j, 2);   // left-only: a left arrow
    }
    b.setInt (FirstSpringType + 2, 1);       // right-only
    // Masses are counted from 0 in the state and from 1 in the messages: 0 is mass 1 at x = 107, 4
    // is mass 5 at x = 36 + 71 * 5 = 391.
    b.setInt (InputMass, 0);
    b.setInt (OutputMass, 4);
    SpringMassPanel::SpringMassView view (b.state);
    view.setSize (500, 200);
    const auto image = paintOf (view);
    EXPECT_TRUE (near (image.getPixelAt (107, 50), kBlack, 60)) << "the input arrow above mass 1, at x = 107";
    EXPECT_TRUE (near (image.getPixelAt (391, 170), kBlack, 60)) << "the output arrow below mass 5";
    EXPECT_TRUE (near (image.getPixelAt (249, 50), kWhite));
    EXPECT_TRUE (near (image.getPixelAt (107, 110), kBeige, 40)) << "mass 1's disc";
    EXPECT_TRUE (near (image.getPixelAt (0, 0), kBlack, 60)) << "the frame";
    // Spring 2's arrow points right only: a head at N = (X(3) - 20, 90) and
    // none at M = (X(3) - 60, 90); a left-only spring's the other way round.
    // A head is 6 wide: 8 pixels in from its tip it covers row 91, which the
    // 1-pixel shaft alone leaves white.
    for (const auto& [spring, right] : { std::pair { 2, true }, std::pair { 1, false } })
    {
        // Spring 2 gives nX = 229 and mX = 189, spring 1 gives 158 and 118. The right head is thus
        // sampled at 221 and the left one at 126.
        const int nX = 36 + 71 * (spring + 1) - 20, mX = nX - 40;
        EXPECT_TRUE (near (image.getPixelAt (right ? nX - 8 : mX + 8, 91), kBlack, 90)) << spring;
        EXPECT_TRUE (near (image.getPixelAt (right ? mX + 8 : nX - 8, 91), kWhite, 40)) << spring;
        EXPECT_TRUE (near (image.getPixelAt (nX - 20, 90), kBlack, 130)) << spring << ": the shaft";
    }
}

TEST (SpringMassView, NonFiniteValuesPaintWithoutHarm)
{
    using namespace SpringMassState;
    for (const float v : { kNaN, kInf, -kInf, 0.0f, -1.0f, 1e30f })
    {
        StateBlock b (83);
        for (int w = InputMass; w <= FirstStiff + 5; ++w)
            b.set (w, v);
        // Must follow the loop, which has just written v to the input mass as a float. NaN > 0 is
        // false, so NaN takes -1000 with the zero and negative values; kInf and 1e30 take 1000.
        // These and the -7 lie outside masses 0 to 4.
        b.setInt (InputMass, v > 0.0f ? 1000 : -1000);
        b.setInt (OutputMass, -7);
        SpringMassPanel::SpringMassView view (b.state);
        view.setSize (500, 200);
        EXPECT_TRUE (paintOf (view).isValid()) << v;
    }
}

//==============================================================================
namespace
{
using PanelPictures = ModuleWindowRig;

struct Shown
{
    int slot;
    const char* name;
};
constexpr Shown kPanels[] = {
    { kOscillator1, "oscillator" }, { kFilter1, "filter" },           { kEnvelope1, "envelope" },
    { kVca1, "vca" },               { kLfo1, "lfo" },                 { kMiniMixer1, "minimixer" },
    { kRingMod1, "ringmod" },       { kBodShift1, "bodshift" },       { kCvModulator1, "cvmodulator" },
    { kStereoFilter, "stereofilter" }, { kKarplusStrong1, "karplusstrong" }, { kSpringMass, "springmass" },
};
} // namespace

TEST_F (PanelPictures, ASpringMassPanelRedrawsItsStructureAtOnce)
{
    addModule (kSpringMass);
    // Value 7 is the input mass: 0 puts the arrow over mass 1, and the same number finds its combo
    // box below.
    store (kSpringMass, 7, 0);
    auto panel = panelFor (kSpringMass);
    auto& view = dynamic_cast<SpringMassPanel&> (*panel).getStructureView();
    EXPECT_TRUE (near (paintOf (view).getPixelAt (107, 50), kBlack, 60));
    panel->getComboBox (7)->setSelectedItemIndex (2, juce::sendNotificationSync);
    render();
    const auto after = paintOf (view);
    EXPECT_TRUE (near (after.getPixelAt (107, 50), kWhite)) << "the input arrow left mass 1";
    EXPECT_TRUE (near (after.getPixelAt (36 + 71 * 3, 50), kBlack, 60)) << "and points at mass 3";
}

// A kit read from its file and loaded (no edit of the module's values): the
// envelope's window draws the envelope its track plays, not the block the
// program kept from before the load.
TEST_F (PanelPictures, ALoadedKitsEnvelopeDrawsTheEnvelopeTheEnginePlays)
{
    using namespace EnvelopeState;
    test::buildAnalogProgram (program(), kTrack);
    test::setOneShotDecay (program(), 5200);
    ModuleEngineState* kept = program().getEngineState (kEnvelope1);
    ASSERT_NE (kept, nullptr);
    // Values unlike the kit's: with the decay at 0 and a long attack, a block left as it was
    // before the load would show up in the comparison below.
    setEngineStateFloat (*kept, Attack, 9000.0f);
    setEngineStateFloat (*kept, Decay, 0.0f);
    ASSERT_TRUE (hub->applyKitToEngine());
    // The engine is rendered between polls so that the load can go through. The wait ends once the
    // hub is neither loading nor holding a waiting mode, and fails at the time limit.
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] {
        render (4);
        return ! hub->isLoadBusy() && hub->getWaitingMode() == 0;
    }, 10000));

    // What the load sent the engine for the record.
    int length = 0;
    const int16_t* record = program().getRecord (kEnvelope1, length);
    ASSERT_NE (record, nullptr);
    const auto image = test::loadedImage (kEnvelope1, record, length, kTrack);
    const auto* sent = reinterpret_cast<const ModuleEngineState*> (image.data());
    // Makes sure that the kit's decay differs from the 0 put in above; otherwise the equality
    // check below could pass without a refresh.
    ASSERT_GT (engineStateFloat (*sent, Decay), 100.0f);

    graph->addNode (ModuleDescription::forSlot (kEnvelope1), 0.5, 0.5);
    auto panel = panelFor (kEnvelope1);
    ASSERT_NE (panel, nullptr);
    // The panel reads the program's own block, not a copy, so the comparison of *kept below covers
    // what the panel draws.
    ASSERT_EQ (panel->getModuleState(), kept);
    for (const int w : { Mode, Attack, Decay, Release, DecayLevel, AttackSlope, PredecayLevel, PredecayTime,
                         ReleaseSlope, Delay, OneShot, DecaySlope })
        EXPECT_EQ (engineStateInt (*kept, w), engineStateInt (*sent, w)) << "state word " << w;

    auto& view = dynamic_cast<EnvelopePanel&> (*panel).getCurveView();
    EXPECT_GT (countNear (paintOf (view), kAquamarine, 16), 200) << "the decay's curve";
}

TEST_F (PanelPictures, EveryPanelOnTheDisplayKeptAsAShot)
{
    for (const auto& p : kPanels)
        addModule (p.slot);
    for (const auto& p : kPanels)
    {
        auto panel = panelFor (p.slot);
        ASSERT_NE (panel, nullptr) << p.name;
        const auto shot = test_support::screenshot (*panel);
        ASSERT_TRUE (shot.isValid()) << p.name;
        // Kept before the pixel checks, so the picture is there to look at when one of them fails.
        test_support::keepScreenshot (shot, juce::String ("module-panel-") + p.name);
        EXPECT_EQ (shot.getWidth(), panel->getWidth());
        // The panel's ground, clear of its controls near the bottom-left corner.
        EXPECT_TRUE (near (shot.getPixelAt (12, panel->getHeight() - 8), ModulePanel::kBackground)) << p.name;

        // Stays null for panels without a picture, such as the oscillator's; for these the size
        // and ground checks are enough and the loop moves on.
        juce::Component* view = nullptr;
        if (auto* f = dynamic_cast<FilterPanel*> (panel.get()))
            view = &f->getCurveView();
        else if (auto* s = dynamic_cast<StereoFilterPanel*> (panel.get()))
            view = &s->getCurveView();
        else if (auto* e = dynamic_cast<EnvelopePanel*> (panel.get()))
            view = &e->getCurveView();
        else if (auto* m = dynamic_cast<SpringMassPanel*> (panel.get()))
            view = &m->getStructureView();
        if (view == nullptr)
            continue;
        // getBounds() is relative to the view's parent, so this cuts the right area as long as the
        // view is a direct child of the panel.
        const auto viewShot = shot.getClippedImage (view->getBounds());
        test_support::keepScreenshot (viewShot, juce::String ("module-curve-") + p.name);
        EXPECT_GT (countNear (viewShot, kWhite), 0) << p.name;
        // The spring-mass picture has beige discs where the others have an aquamarine fill.
        const auto mark = dynamic_cast<SpringMassPanel*> (panel.get()) != nullptr ? kBeige : kAquamarine;
        EXPECT_GT (countNear (viewShot, mark, 16), 0) << p.name << ": the picture of the module's values";
    }
}
