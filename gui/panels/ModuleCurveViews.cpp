/*
 * Paints the curve views of the module panels: a filter's response over frequency, an envelope
 * over time and a chain of springs and masses. The paint methods read the module's state anew each
 * time and write nothing back, so a repaint is all it takes to show a changed value. Stored values
 * can be non-finite or huge, so they are replaced, clamped or skipped before they become pixel
 * coordinates. Without a state the filter views draw bare axes, the envelope uses fallback values
 * and the spring view leaves an empty box.
 */
#include "gui/panels/ModulePanels.h"

#include "modules/filters/FilterFunctions.h"
#include "modules/filters/StereoFilter.h"
#include "modules/filters/VoiceFilter.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/SpringMass.h"
#include "vocabulary/ModuleEngineState.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The plot geometry the filter and envelope views share.
constexpr int kLeft = 5, kRight = 20, kTop = 5, kBottom = 15;

// The plot area inside the margins: 25 is kLeft + kRight, 20 is kTop + kBottom, and y0 is the
// baseline. W is cut to a multiple of 10 so that a tenth of it is a whole pixel count: width 238
// gives 210. A small view gives zero or negative sizes, which callers must test before dividing by
// W.
struct Plot
{
    int W, H, y0;
    explicit Plot (int width, int height) : W ((width - 25) / 10 * 10), H (height - 20), y0 (kTop + (height - 20)) {}
};

const juce::Colour kAquamarine { 127, 255, 212 };
const juce::Colour kBeige { 245, 245, 220 };
const juce::Colour kGrey { 128, 128, 128 };

constexpr double kTwoPi = 6.283185307179586;

/** A stored value the views may use: finite, else the fallback. */
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

/** A time in ms as the views draw it: not negative, at most a day (a value
    that is not finite is none). */
double timeOf (float ms) noexcept
{
    return std::isfinite (ms) ? std::clamp (static_cast<double> (ms), 0.0, 86400000.0) : 0.0;
}

// One centred line, squeezed to no less than 70 percent of its width when it does not fit.
void drawFitted (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h)
{
    g.drawFittedText (text, x, y, w, h, juce::Justification::centred, 1, 0.7f);
}
} // namespace

//==============================================================================
void drawFilterResponse (juce::Graphics& g, float cutoffHz, float resonance, int typeCode, int width, int height)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    const Plot p (width, height);
    if (p.W <= 0 || p.H <= 0)
        return;

    // Codes outside 0 to 7, such as the -1 passed for a missing state, match no family and leave
    // the axes without a curve.
    const bool lowPass = typeCode == 0 || typeCode == 1;
    const bool highPass = typeCode >= 4 && typeCode <= 6;
    const bool bandPass = typeCode == 2 || typeCode == 3;
    const bool notch = typeCode == 7;
    const double Q = resonance >= 0.8f ? static_cast<double> (resonance) : 0.8;   // NaN draws at 0.8 too
    // Infinite resonance passes the comparison above, so it is caught here. The cutoff must be
    // positive because the ratios below divide by it or by the frequency relative to it.
    const bool drawable = (lowPass || highPass || bandPass || notch) && std::isfinite (cutoffHz) && cutoffHz > 0.0f
                          && std::isfinite (Q);
    if (drawable)
    {
        const double wc = kTwoPi * static_cast<double> (cutoffHz);
        juce::Path fill;
        // The fill runs along the baseline to the first visible column, then follows the curve. A
        // low-pass or notch begins at the left edge and a high-pass at the right, so the area
        // under the passband is closed out to that edge.
        if (lowPass || notch)
            fill.startNewSubPath (static_cast<float> (kLeft), static_cast<float> (p.y0));
        else if (highPass)
            fill.startNewSubPath (static_cast<float> (kLeft + p.W), static_cast<float> (p.y0));
        bool started = ! bandPass;   // a band-pass fill starts at its first point
        bool any = false;
        int px = 0, py = 0;
        for (int c = 0; c < p.W; ++c)
        {
            const int x = kLeft + c;
            // Logarithmic axis over four decades: column 0 is 2 Hz, and a quarter of W multiplies
            // the frequency by ten, so c = W / 2 is 200 Hz.
            const double w = kTwoPi * 2.0 * std::pow (10.0, 4.0 * c / p.W);
            double l;
            if (lowPass || highPass)
            {
                // High-pass uses the inverse ratio, which mirrors the low-pass curve about the
                // cutoff. D is the squared magnitude of the second-order denominator, and std::log
                // is the natural logarithm: at the cutoff with Q = 2, D is 0.25 and l is about
                // 13.9.
                const double r = lowPass ? w / wc : wc / w;
                const double D = (1.0 - r * r) * (1.0 - r * r) + (r / Q) * (r / Q);
                l = -10.0 * std::log (D);
                // Scaling the logarithm is the same as raising the response to a power: codes 1
                // and 5 fall twice as steeply as 4, code 6 half as steeply.
                if (typeCode == 1 || typeCode == 5)
                    l *= 2.0;
                else if (typeCode == 6)
                    l *= 0.5;
            }
            else
            {
                const double xr = w / wc;
                // Zero at the cutoff and equal in size at the same ratio above and below it: xr =
                // 2 and 0.5 give 1.5 and -1.5. With Q = 1 both yield a gain of about 0.31.
                const double u = xr - 1.0 / xr;
                double gain = 1.0 / (1.0 + (u * Q) * (u * Q));
                // The notch is the band-pass complement. Its gain can reach 0 at the cutoff, where
                // the logarithm is minus infinity and the column is skipped below.
                if (notch)
                    gain = 1.0 - gain;
                l = 10.0 * std::log (gain);
                if (typeCode == 3)
                    l *= 2.0;
            }
            // Levels off the scale (and any that are not numbers) are skipped.
            const double up = (l + 100.0) / 150.0 * p.H;
            // Must come before the cast, as converting a double outside int's range is undefined.
            // A skipped column leaves no gap: the next kept point is joined to the last kept one.
            if (! std::isfinite (up) || up < -1.0e6 || up > 1.0e6)
                continue;
            const int y = p.y0 - static_cast<int> (up);
            // Level -100 lies on the baseline and 50 at kTop. Points on or under the baseline are
            // dropped, while a peak may still rise into the top margin.
            if (y < 0 || y >= p.y0)
                continue;
            g.fillRect (x, y, 1, 1);
            if (! any)
            {
                if (bandPass)
                {
                    fill.startNewSubPath (static_cast<float> (x), static_cast<float> (p.y0));
                    started = true;
                }
                else if (lowPass || highPass)
                    fill.lineTo (static_cast<float> (x), static_cast<float> (p.y0));
                any = true;
            }
            else
            {
                g.drawLine (static_cast<float> (px), static_cast<float> (py), static_cast<float> (x),
                            static_cast<float> (y), 1.0f);
                fill.lineTo (static_cast<float> (x), static_cast<float> (y));
            }
            px = x;
            py = y;
        }
        // Drops from the last visible point to the baseline and closes the shape. With no visible
        // point there is nothing to fill.
        if (any && started)
        {
            fill.lineTo (static_cast<float> (px), static_cast<float> (p.y0));
            fill.closeSubPath();
            g.setColour (kAquamarine);
            g.fillPath (fill);
        }
    }

    // Drawn after the fill so that the marks stay visible on it, and also when there is no curve.
    g.setColour (juce::Colours::black);
    static const char* const kMarks[] = { "20", "200", "2000", "20000" };
    const float dashes[] = { 3.0f, 3.0f };
    for (int k = 0; k < 4; ++k)
    {
        const int xk = (k + 1) * (p.W / 4);
        g.drawDashedLine (juce::Line<float> (static_cast<float> (xk), static_cast<float> (kTop), static_cast<float> (xk),
                                             static_cast<float> (p.y0)),
                          dashes, 2, 1.0f);
        drawFitted (g, kMarks[k], xk - 15, p.y0 + 4, 30, kBottom - 6);
    }
    g.setColour (kGrey);
    // The height of level 0: (0 + 100) / 150 puts it two thirds of H above the baseline, thus a
    // third below kTop. Change it together with the level scale above.
    const float zero = static_cast<float> (kTop + p.H / 3);
    g.drawArrow (juce::Line<float> (0.0f, zero, static_cast<float> (kLeft + p.W + kRight), zero), 1.0f, 10.0f, 15.0f);
    g.drawLine (static_cast<float> (kLeft), 0.0f, static_cast<float> (kLeft), static_cast<float> (kBottom + p.H + kTop),
                1.0f);
}

// Type -1 asks for the axes alone.
void FilterPanel::FilterCurveView::paint (juce::Graphics& g)
{
    if (mState == nullptr)
    {
        drawFilterResponse (g, 0.0f, 0.0f, -1, getWidth(), getHeight());
        return;
    }
    drawFilterResponse (g, filterCutoffHz (*mState), filterResonanceScale (*mState),
                        engineStateInt (*mState, VoiceFilterState::Type), getWidth(), getHeight());
}

void StereoFilterPanel::StereoFilterCurveView::paint (juce::Graphics& g)
{
    if (mState == nullptr)
    {
        drawFilterResponse (g, 0.0f, 0.0f, -1, getWidth(), getHeight());
        return;
    }
    // The mode serves twice: it takes part in converting the resonance, and it is the type code
    // that picks the curve's family.
    const int mode = engineStateInt (*mState, StereoFilterState::Mode);
    drawFilterResponse (g, stereoFilterCutoffHz (engineStateFloat (*mState, StereoFilterState::Cutoff)),
                        stereoFilterDrive (engineStateFloat (*mState, StereoFilterState::Resonance), mode), mode,
                        getWidth(), getHeight());
}

//==============================================================================
EnvelopePanel::EnveleoppeCurveView::Scale EnvelopePanel::EnveleoppeCurveView::scaleFor (double totalMs)
{
    // Five times the unit until it exceeds the total; past the list's last
    // (31,250 ms) the same rule goes on, held to a day.
    double unit = 10.0;
    // A total equal to the unit moves on to the next one, so the axis is longer than the total
    // below the cap: 1250 ms gives 6250, and 0 gives 10.
    while (unit <= totalMs && unit < 86400000.0)
        unit *= 5.0;
    Scale s;
    s.unit = unit;
    // A label step is a tenth of the unit, divided by 1000 more for seconds. The cast drops
    // fractions: 31,250 ms steps by 3.125 s, and the first labels read 3, 6 and 9.
    const bool seconds = unit >= 10000.0;
    for (int k = 1; k <= 10; ++k)
        s.labels.add (juce::String (static_cast<long long> (seconds ? unit * 0.0001 * k : unit * 0.1 * k)));
    s.unitText = seconds ? "(s)" : "(ms)";
    return s;
}

void EnvelopePanel::EnveleoppeCurveView::paint (juce::Graphics& g)
{
    using namespace EnvelopeState;
    g.fillAll (juce::Colours::white);
    const Plot p (getWidth(), getHeight());

    // A missing state and a non-finite value both end in the fallback, so the clamps below never
    // see NaN.
    const auto value = [this] (int word, float fallback) {
        return mState != nullptr ? finiteOr (engineStateFloat (*mState, word), fallback) : fallback;
    };
    const double delay = timeOf (value (Delay, 0.0f)), attack = timeOf (value (Attack, 0.0f));
    const double predecay = timeOf (value (PredecayTime, 0.0f)), decay = timeOf (value (Decay, 0.0f));
    const double release = timeOf (value (Release, 0.0f));
    const float decayLevel = std::clamp (value (DecayLevel, 0.0f), 0.0f, 1.0f);
    const float predecayLevel = std::clamp (value (PredecayLevel, 1.0f), -1.0f, 1.0f);
    // The lower bound keeps the slope above zero, as the segment code divides by it.
    const auto slope = [&value] (int word) { return std::clamp (value (word, 1.0f), 0.1f, 10.0f); };
    const float attackSlope = slope (AttackSlope), decaySlope = slope (DecaySlope), releaseSlope = slope (ReleaseSlope);

    // The total serves only to pick the time scale. A predecay level of 1 means no drop after the
    // attack, so the predecay time is then left out.
    double total = delay + attack + release;
    if (predecayLevel < 1.0f)
        total += predecay;
    if (predecayLevel > decayLevel)
        total += decay;

    g.setColour (kGrey);
    g.drawLine (0.0f, static_cast<float> (p.y0), static_cast<float> (kLeft + p.W + kRight), static_cast<float> (p.y0), 1.0f);
    g.drawLine (static_cast<float> (kLeft), 0.0f, static_cast<float> (kLeft), static_cast<float> (kBottom + p.H + kTop), 1.0f);

    const auto scale = scaleFor (total);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f));
    drawFitted (g, scale.unitText, getWidth() - 20, p.H - 15, 20, 15);
    // The axes and unit text are already drawn; what follows divides by W.
    if (p.W <= 0 || p.H <= 0)
        return;

    // Places the predecay level relative to the decay level: 1 stays 1, 0 lands on decayLevel, and
    // negative values go below it. For 0.5 over a decay level of 0.4, P is 0.5 * 0.6 + 0.4 = 0.7.
    const float P = predecayLevel * (1.0f - decayLevel) + decayLevel;
    const double S = scale.unit;
    // Milliseconds per pixel column.
    const double m = S / p.W;
    // Segment ends; held inside a few view widths, so no segment walks far past the plot.
    const double limit = 4.0 * (getWidth() + 1);
    const auto columns = [&] (double ms) { return static_cast<int> (std::min (ms * p.W / S, limit)); };
    // The ends build on one another, so they never run backwards, and a stage of no time gives two
    // equal ends.
    const int xa = kLeft + columns (delay);
    const int xb = xa + columns (attack);
    const int xc = P < 1.0f ? xb + columns (predecay) : xb;
    const int xd = xc + columns (decay);
    const int xe = xd + columns (release);

    int xt = xa;
    for (int k = 0; k < 10; ++k)
    {
        // Ticks count from the end of the delay, so the labels tell the time since the attack
        // began.
        xt += static_cast<int> (p.W * 0.1);
        g.drawLine (static_cast<float> (xt), static_cast<float> (p.y0 - 2), static_cast<float> (xt),
                    static_cast<float> (p.y0 + 2), 1.0f);
        drawFitted (g, scale.labels[k], xt - 10, p.y0 + 4, 20, kBottom - 6);
    }

    juce::Path path;
    path.startNewSubPath (static_cast<float> (xa), static_cast<float> (p.y0));
    // Starts at the height of level 1: an attack of no width draws nothing, and its end marker
    // then sits at the top.
    int previousEnd = kTop;
    // Draws one stage, a column per step, and leaves its last height in previousEnd, which a stage
    // of no width returns unchanged. The calls below must therefore run in time order.
    const auto segment = [&] (int from, int to, float start, float target, double ms, float k) {
        if (to <= from)
            return previousEnd;
        ExpSegment s {};
        // The length passed is the stage's width in columns divided by the slope: 250 ms at 6.25
        // ms per column is 40 columns, and a slope of 2 makes it 20.
        ExpSegment::start (s, start, target, static_cast<float> (ms / (static_cast<double> (k) * m)), k);
        int y = previousEnd;
        for (int x = from; x < to; ++x)
        {
            // A non-finite level falls back to the target, and the clamp keeps the product within
            // int's range before the cast.
            const float level = finiteOr (ExpSegment::next (s), target);
            y = kTop + static_cast<int> (p.H * (1.0f - std::clamp (level, -2.0f, 2.0f)));
            path.lineTo (static_cast<float> (x), static_cast<float> (y));
        }
        previousEnd = y;
        return y;
    };
    const int attackEnd = segment (xa, xb, 0.0f, 1.0f, attack, attackSlope);
    const int predecayEnd = segment (xb, xc, 1.0f, P, predecay, decaySlope);
    const int decayEnd = segment (xc, xd, P, decayLevel, decay, decaySlope);
    const int releaseEnd = segment (xd, xe, decayLevel, 0.0f, release, releaseSlope);

    g.setColour (kAquamarine);
    g.fillPath (path);
    g.setColour (juce::Colours::black);
    g.fillEllipse (static_cast<float> (xa - 2), static_cast<float> (p.y0 - 2), 5.0f, 5.0f);
    // A stage's last point is at column to - 1, so these dots start at 3 left of the end to be
    // centred on it; the first dot is centred on xa itself.
    g.fillEllipse (static_cast<float> (xb - 3), static_cast<float> (attackEnd - 2), 5.0f, 5.0f);
    g.fillEllipse (static_cast<float> (xc - 3), static_cast<float> (predecayEnd - 2), 5.0f, 5.0f);
    g.fillEllipse (static_cast<float> (xd - 3), static_cast<float> (decayEnd - 2), 5.0f, 5.0f);
    g.fillEllipse (static_cast<float> (xe - 3), static_cast<float> (releaseEnd - 2), 5.0f, 5.0f);
}

//==============================================================================
void SpringMassPanel::SpringMassView::paint (juce::Graphics& g)
{
    using namespace SpringMassState;
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
    g.setColour (juce::Colours::white);
    g.fillRect (1, 1, getWidth() - 2, getHeight() - 2);
    if (mState == nullptr)
        return;

    constexpr float Y = 110.0f;
    // Joint positions: spring j runs from X(j) to X(j + 1) and mass i sits at X(i + 1). The end
    // walls stand at X(0) = 36 and X(6) = 462, so the layout is fixed and does not scale with the
    // view.
    const auto X = [] (int n) { return static_cast<float> (36 + 71 * n); };
    const auto f = [this] (int word) { return engineStateFloat (*mState, word); };
    const float globalMass = f (GlobalMass), globalStiff = f (GlobalStiff);

    for (int j = 0; j < kSprings; ++j)
    {
        const float product = f (FirstStiff + j) * globalStiff;
        // The zigzag's size: 1 at a stiffness of 100,000 and 0.2 less per tenfold increase, so
        // softer springs swing wider: 1,000 gives 1.4. Products with no usable logarithm keep 1.
        float k = 1.0f;
        if (std::isfinite (product) && product > 0.0f)
            k = std::clamp (1.0f - 0.2f * (std::log10 (product) - 5.0f), -3.0f, 3.0f);
        // Taking the floor off keeps the hue within 0 to 1 for negative k as well: -3 gives 0.4.
        const float hue = 0.2f * k - std::floor (0.2f * k);
        g.setColour (juce::Colour::fromHSV (hue, 0.4f, 0.4f, 1.0f));
        const juce::Point<float> P (X (j), Y), Q (X (j + 1), Y);
        const auto A = P * 0.666f + Q * 0.333f;
        const auto E = Q * 0.666f + P * 0.333f;
        // The middle third of the spring, turned by one radian. Adding it at A and subtracting it
        // at E puts the two bends on opposite sides of the axis.
        const auto d = (E - A).transformedBy (juce::AffineTransform::rotation (1.0f));
        const auto C = A + d * k, F = E - d * k;
        g.drawLine ({ P, A }, 1.0f);
        g.drawLine ({ A, C }, 1.0f);
        g.drawLine ({ C, F }, 1.0f);
        g.drawLine ({ F, E }, 1.0f);
        g.drawLine ({ E, Q }, 1.0f);
    }

    for (int i = 0; i < kSpringMasses; ++i)
    {
        const float product = f (FirstMass + i) * globalMass;
        // The diameter grows roughly with the cube root of the mass: 1 gives 15 pixels and 8 about
        // 30, up to 140. A product that is not positive and finite gives a disc of no size.
        const float D = std::isfinite (product) && product > 0.0f
                            ? std::min (15.0f * std::pow (product, 0.33f), 140.0f)
                            : 0.0f;
        const juce::Rectangle<float> disc (X (i + 1) - D / 2.0f, Y - D / 2.0f, D, D);
        g.setColour (kBeige);
        g.fillEllipse (disc);
        g.setColour (juce::Colours::black);
        g.drawEllipse (disc, 1.0f);
    }

    g.setColour (juce::Colours::black);
    g.drawLine (X (0), Y - 30.0f, X (0), Y + 30.0f, 2.0f);
    g.drawLine (X (6), Y - 30.0f, X (6), Y + 30.0f, 2.0f);

    for (int j = 0; j < kSprings; ++j)
    {
        const juce::Point<float> M (X (j + 1) - 60.0f, Y - 20.0f), N (X (j + 1) - 20.0f, Y - 20.0f);
        // Type 0 gets arrows both ways, type 1 just the one to the right, and other values just
        // the one to the left.
        const int type = engineStateInt (*mState, FirstSpringType + j);
        if (type == 0 || type == 1)
            g.drawArrow ({ M, N }, 1.0f, 6.0f, 10.0f);
        if (type != 1)
            g.drawArrow ({ N, M }, 1.0f, 6.0f, 10.0f);
    }

    // Clamped so that a stored index out of range still points at a mass. The input arrow comes
    // down from above and the output arrow leaves below, so both stay readable on the same mass.
    const int in = std::clamp (static_cast<int> (engineStateInt (*mState, InputMass)), 0, kSpringMasses - 1);
    const int out = std::clamp (static_cast<int> (engineStateInt (*mState, OutputMass)), 0, kSpringMasses - 1);
    g.drawArrow ({ X (in + 1), Y - 80.0f, X (in + 1), Y - 20.0f }, 2.0f, 12.0f, 15.0f);
    g.drawArrow ({ X (out + 1), Y + 20.0f, X (out + 1), Y + 80.0f }, 2.0f, 12.0f, 15.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
