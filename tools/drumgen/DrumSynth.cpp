#include "DrumSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace drumsynth
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kSampleRate;

// A fixed-seed generator: the noise of a sound is the same on every run.
struct Noise
{
    uint32_t state;
    explicit Noise (uint32_t seed) : state (seed * 2654435761u + 1u) {}
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double (state) / 2147483648.0 - 1.0;
    }
};

struct OnePoleLowPass
{
    double a = 0, y = 0;
    explicit OnePoleLowPass (double hz) : a (1.0 - std::exp (-2.0 * kPi * hz / kRate)) {}
    double operator() (double x) { return y += a * (x - y); }
};

struct OnePoleHighPass
{
    OnePoleLowPass low;
    explicit OnePoleHighPass (double hz) : low (hz) {}
    double operator() (double x) { return x - low (x); }
};

/** A second-order Butterworth low-pass through the bilinear transform: its
    zero at the Nyquist frequency takes away what would otherwise peak
    between the samples of a bright hit (recorded drums end there too). */
struct TopCut
{
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit TopCut (double hz)
    {
        const double k = std::tan (kPi * hz / kRate), q = std::sqrt (0.5), n = 1.0 / (1.0 + k / q + k * k);
        b0 = k * k * n;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * n;
        a2 = (1.0 - k / q + k * k) * n;
    }
    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Chamberlin state-variable band-pass; the frequency may move per sample.
struct BandPass
{
    double low = 0, band = 0, q;
    explicit BandPass (double damping) : q (damping) {}
    double operator() (double x, double hz)
    {
        const double f = 2.0 * std::sin (kPi * std::min (hz, kRate / 6.0) / kRate);
        low += f * band;
        const double high = x - low - q * band;
        band += f * high;
        return band;
    }
};

double decay (double t, double tau) { return std::exp (-t / tau); }
double square (double phase) { return phase - std::floor (phase) < 0.5 ? 1.0 : -1.0; }

// Six detuned square waves: the metallic body of hats, cymbals and the bell.
double metal (double t, double scale)
{
    static constexpr double kRatios[] = { 1.0, 1.4836, 1.8003, 2.5464, 2.6303, 3.8969 };
    double sum = 0;
    for (double ratio : kRatios)
        sum += square (t * 205.3 * scale * ratio);
    return sum / 6.0;
}

double brightnessOf (int layer) { return 0.35 + 0.13 * layer; }

// Loudness of a layer: -15 dB at layer 0 up to -1 dB of full scale at layer 5.
double peakOf (int layer) { return std::pow (10.0, (-1.0 - 2.8 * (5 - layer)) / 20.0); }

struct VoiceState
{
    double phase = 0;
    BandPass sweep { 0.25 };
    OnePoleHighPass air1 { 3000.0 }, air2 { 3000.0 };     // hats and cymbals: a high-pass
    OnePoleHighPass body1 { 900.0 };                    // the snare's wires
    OnePoleLowPass wires { 6000.0 };
    double top = 0;                                     // a low-pass whose corner falls
};

/** A one-pole low-pass at a corner that moves per sample. */
double movingLowPass (double& y, double x, double hz)
{
    const double a = 1.0 - std::exp (-2.0 * kPi * std::min (hz, 0.45 * kRate) / kRate);
    return y += a * (x - y);
}

/** Metal through a high-pass, its top closing as it decays. */
double cymbal (VoiceState& v, double t, double metalScale, double noiseAmount, double n, double topTau)
{
    const double raw = 0.6 * metal (t, metalScale) + noiseAmount * n;
    const double high = v.air2 (v.air1 (raw));
    return movingLowPass (v.top, high, 2500.0 + 16000.0 * decay (t, topTau));
}

// Every envelope reaches -60 dB (6.9 time constants) within its sound's
// length: nothing is cut while it still sounds.
double voice (int sound, double t, double b, Noise& noise, VoiceState& v)
{
    const double n = noise.next();
    switch (sound)
    {
        case 0: // Kick: a punchy sweep from 160 Hz down to 48 Hz, a short body and a click
        {
            const double hz = 48.0 + 110.0 * decay (t, 0.035) + (40.0 + 60.0 * b) * decay (t, 0.006);
            v.phase += hz / kRate;
            return std::sin (2 * kPi * v.phase) * (0.75 * decay (t, 0.1) + 0.25 * decay (t, 0.03))
                 + 0.25 * b * v.air1 (n) * decay (t, 0.0025);
        }
        case 1: // Snare: a two-tone body and band-limited wires
        {
            const double body = 0.65 * std::sin (2 * kPi * 185.0 * t) + 0.4 * std::sin (2 * kPi * 330.0 * t);
            const double wires = v.wires (v.body1 (n));
            return body * decay (t, 0.045) + 1.1 * wires * decay (t, 0.065 + 0.005 * b);
        }
        case 2: // Closed hat
            return cymbal (v, t, 1.9, 0.5, n, 0.03) * decay (t, 0.04);
        case 3: // Open hat
            return cymbal (v, t, 1.9, 0.5, n, 0.12) * decay (t, 0.12);
        case 4: case 5: case 6: // Toms, low to high
        {
            const double base = sound == 4 ? 90.0 : sound == 5 ? 128.0 : 175.0;
            const double tau = sound == 4 ? 0.1 : sound == 5 ? 0.09 : 0.08;
            v.phase += base * (1.0 + 0.45 * decay (t, 0.05)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, tau) + 0.15 * b * n * decay (t, 0.008);
        }
        case 7: // Clap: four quick bursts and a tail
        {
            double env = 0.6 * decay (t, 0.06);
            for (int k = 0; k < 4; ++k)
                if (t >= 0.011 * k)
                    env += decay (t - 0.011 * k, 0.005);
            return v.sweep (n, 1200.0) * env * 1.5;
        }
        case 8: // Rimshot
            return (0.6 * std::sin (2 * kPi * 1720.0 * t) + 0.5 * std::sin (2 * kPi * 505.0 * t)) * decay (t, 0.035)
                 + 0.5 * n * decay (t, 0.004);
        case 9: // Ride: a ping over a washing bed
            return cymbal (v, t, 2.6, 0.3, n, 0.25) * decay (t, 0.34)
                 + 0.12 * std::sin (2 * kPi * 3150.0 * t) * decay (t, 0.25);
        case 10: // Crash
            return cymbal (v, t, 2.2, 0.9, n, 0.35) * decay (t, 0.34);
        case 11: // Cowbell
            return (0.5 * square (540.0 * t) + 0.5 * square (800.0 * t)) * (0.7 * decay (t, 0.065) + 0.3 * decay (t, 0.02));
        case 12: // Conga
            v.phase += 320.0 * (1.0 + 0.2 * decay (t, 0.02)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.07);
        case 13: // Zap: a fast downward sweep
            v.phase += (60.0 + (1500.0 + 3000.0 * b) * decay (t, 0.04)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.08);
        default: // Riser: noise through a band-pass sweeping up
        {
            const double rise = std::min (t / 0.7, 1.0);
            const double env = rise * rise * (t < 0.7 ? 1.0 : decay (t - 0.7, 0.06));
            return env * v.sweep (n, 200.0 * std::pow (40.0, rise)) * 3.0;
        }
    }
}

/** The loudest 100 ms of x, as an RMS level: how loud a hit sounds. */
double loudestWindow (const std::vector<double>& x)
{
    const size_t window = size_t (0.1 * kRate);
    double sum = 0, best = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += x[i] * x[i];
        if (i >= window)
            sum -= x[i - window] * x[i - window];
        best = std::max (best, sum);
    }
    return std::sqrt (best / double (window));
}

// Brightness opens a low-pass (and pushes a little into a soft clipper).
template <typename Source>
std::vector<double> shape (double seconds, int layer, Source&& source)
{
    const int frames = int (seconds * kRate);
    const double b = brightnessOf (layer);
    std::vector<double> x (static_cast<size_t> (frames));
    double peak = 0;
    for (int i = 0; i < frames; ++i)
    {
        x[size_t (i)] = source (i / kRate, b);
        peak = std::max (peak, std::abs (x[size_t (i)]));
    }
    const double drive = 0.3 + 0.7 * b;
    OnePoleLowPass tone (800.0 * std::pow (25.0, b));
    OnePoleHighPass dcBlock (12.0);
    TopCut topCut (14000.0 + 4000.0 * b);
    const double norm = peak > 0 ? 1.0 / peak : 0.0;
    for (auto& v : x)
        v = topCut (dcBlock (tone (std::tanh (drive * v * norm) / std::tanh (drive))));
    return x;
}

double peakOf (const std::vector<double>& x)
{
    double peak = 0;
    for (double v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

/** A sound's layers scaled to their peaks, and the whole sound lowered
    until its top layer is no louder than -12 dB (RMS of the loudest
    100 ms): the pads of a kit sit at one loudness, and the layers keep
    their steps. Faded out over the last 5 ms, where every sound is below
    -60 dB. makeSource gives a fresh voice: first the layer's, then the top
    layer's. */
template <typename MakeSource>
std::vector<int16_t> render (double seconds, int layer, MakeSource&& makeSource)
{
    const auto x = shape (seconds, layer, makeSource());
    const auto top = shape (seconds, kLayers - 1, makeSource());
    const double topPeak = peakOf (top);
    const double topLoud = loudestWindow (top);
    const double topScale = topPeak > 0 ? peakOf (kLayers - 1) / topPeak : 0.0;
    const double lowered = topLoud > 0 && topScale > 0 ? std::min (1.0, std::pow (10.0, -12.0 / 20.0) / (topLoud * topScale)) : 1.0;
    const double peak = peakOf (x);
    const double scale = peak > 0 ? lowered * peakOf (layer) / peak : 0.0;
    const int frames = int (x.size());
    const int fade = int (0.005 * kRate);
    std::vector<int16_t> out (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double f = i >= frames - fade ? double (frames - 1 - i) / fade : 1.0;
        out[size_t (i)] = int16_t (std::lround (std::clamp (x[size_t (i)] * scale * f, -1.0, 1.0) * 32767.0));
    }
    return out;
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t (v >> (8 * i)));
}

void put16 (std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back (uint8_t (v));
    out.push_back (uint8_t (v >> 8));
}
} // namespace

const std::vector<SoundInfo>& sounds()
{
    static const std::vector<SoundInfo> list = {
        { "Kick", 0.8 },      { "Snare", 0.5 },     { "ClosedHat", 0.35 }, { "OpenHat", 0.9 },
        { "TomLow", 0.8 },    { "TomMid", 0.7 },    { "TomHigh", 0.6 },    { "Clap", 0.5 },
        { "Rimshot", 0.25 },  { "Ride", 2.5 },      { "Crash", 2.5 },      { "Cowbell", 0.5 },
        { "Conga", 0.5 },     { "Zap", 0.6 },       { "Riser", 1.2 },
    };
    return list;
}

std::vector<int16_t> synthesise (int sound, int layer)
{
    int rendering = 0;
    return render (sounds()[size_t (sound)].seconds, layer, [sound, layer, &rendering] {
        const int seedLayer = rendering++ == 0 ? layer : kLayers - 1;
        return [noise = Noise (uint32_t (sound * 16 + seedLayer + 1)), state = VoiceState {}, sound] (double t, double b) mutable {
            return voice (sound, t, b, noise, state);
        };
    });
}

const GridInfo& physicalModelGrid()
{
    static const GridInfo grid { "HeadTom", { 0, 63, 127 }, { 0, 127 } };
    return grid;
}

// A membrane as a few inharmonic modes (the circular membrane's ratios): the
// first value tightens the head, the second moves the strike from the centre
// (low modes) to the rim (high modes).
std::vector<int16_t> synthesiseGrid (int firstValue, int secondValue, int layer)
{
    static constexpr double kModes[] = { 1.0, 1.594, 2.136, 2.296, 2.653, 2.918 };
    const double pitch = 80.0 * std::pow (2.0, firstValue / 64.0);
    const double rim = secondValue / 127.0;
    int rendering = 0;
    return render (0.9, layer, [=, &rendering] {
        const int seedLayer = rendering++ == 0 ? layer : kLayers - 1;
        return [noise = Noise (uint32_t (1000 + firstValue * 256 + secondValue * 8 + seedLayer)),
                phases = std::array<double, 6> {}, pitch, rim] (double t, double b) mutable
        {
            double sum = 0;
            for (int m = 0; m < 6; ++m)
            {
                phases[size_t (m)] += pitch * kModes[m] / kRate;
                const double weight = m == 0 ? 1.0 - 0.7 * rim : (0.2 + 0.6 * rim) * b / (1 + 0.3 * m);
                sum += weight * std::sin (2 * kPi * phases[size_t (m)]) * decay (t, 0.12 / (1 + 0.6 * m));
            }
            return sum + 0.2 * b * noise.next() * decay (t, 0.006);
        };
    });
}

std::string gridFileName (int firstValue, int secondValue, int layer)
{
    char name[96];
    std::snprintf (name, sizeof name, "%s_%03d_pos_%03d_velo_%03d.wav", physicalModelGrid().name,
                   firstValue + 1, secondValue + 1, layer + 1);
    return name;
}

std::vector<uint8_t> wavFile (const std::vector<int16_t>& samples, int sampleRate)
{
    const uint32_t dataBytes = uint32_t (samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve (44 + dataBytes);
    for (char c : std::string ("RIFF"))
        out.push_back (uint8_t (c));
    put32 (out, 36 + dataBytes);
    for (char c : std::string ("WAVEfmt "))
        out.push_back (uint8_t (c));
    put32 (out, 16);
    put16 (out, 1);                         // PCM
    put16 (out, 1);                         // mono
    put32 (out, uint32_t (sampleRate));
    put32 (out, uint32_t (sampleRate) * 2);
    put16 (out, 2);
    put16 (out, 16);
    for (char c : std::string ("data"))
        out.push_back (uint8_t (c));
    put32 (out, dataBytes);
    for (int16_t s : samples)
        put16 (out, uint16_t (s));
    return out;
}

} // namespace drumsynth
