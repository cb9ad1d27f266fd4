#include "DrumSynth.h"

#include <algorithm>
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
};

double voice (int sound, double t, double b, Noise& noise, VoiceState& v)
{
    const double n = noise.next();
    switch (sound)
    {
        case 0: // Kick: a sine swept down from a bright attack, and a click
        {
            const double hz = 45.0 + 140.0 * b * decay (t, 0.03) + 20.0 * decay (t, 0.2);
            v.phase += hz / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.3) + 0.3 * b * n * decay (t, 0.004);
        }
        case 1: // Snare: two-tone body and noise
        {
            const double body = 0.5 * std::sin (2 * kPi * 185.0 * t) + 0.35 * std::sin (2 * kPi * 330.0 * t);
            return body * decay (t, 0.06) + 0.8 * n * decay (t, 0.12 + 0.05 * b);
        }
        case 2: // Closed hat
            return (0.6 * metal (t, 1.9) + 0.5 * n) * decay (t, 0.035);
        case 3: // Open hat
            return (0.6 * metal (t, 1.9) + 0.5 * n) * decay (t, 0.3);
        case 4: case 5: case 6: // Toms, low to high
        {
            const double base = sound == 4 ? 90.0 : sound == 5 ? 128.0 : 175.0;
            v.phase += base * (1.0 + 0.45 * decay (t, 0.06)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.28) + 0.15 * b * n * decay (t, 0.01);
        }
        case 7: // Clap: four quick bursts and a tail
        {
            double env = 0.6 * decay (t, 0.11);
            for (int k = 0; k < 4; ++k)
                if (t >= 0.011 * k)
                    env += decay (t - 0.011 * k, 0.005);
            return v.sweep (n, 1200.0) * env * 1.5;
        }
        case 8: // Rimshot
            return (0.6 * std::sin (2 * kPi * 1720.0 * t) + 0.5 * std::sin (2 * kPi * 505.0 * t)) * decay (t, 0.012)
                 + 0.5 * n * decay (t, 0.004);
        case 9: // Ride
            return (0.55 * metal (t, 2.6) + 0.3 * n) * decay (t, 1.1)
                 + 0.4 * std::sin (2 * kPi * 3150.0 * t) * decay (t, 0.6);
        case 10: // Crash
            return (0.35 * metal (t, 2.2) + 0.75 * n) * decay (t, 0.85);
        case 11: // Cowbell
            return (0.5 * square (540.0 * t) + 0.5 * square (800.0 * t)) * (0.7 * decay (t, 0.12) + 0.3 * decay (t, 0.02));
        case 12: // Conga
            v.phase += 320.0 * (1.0 + 0.2 * decay (t, 0.02)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.16);
        case 13: // Zap: a fast downward sweep
            v.phase += (60.0 + (1500.0 + 3000.0 * b) * decay (t, 0.04)) / kRate;
            return std::sin (2 * kPi * v.phase) * decay (t, 0.18);
        default: // Riser: noise through a band-pass sweeping up
        {
            const double rise = std::min (t / 0.7, 1.0);
            const double env = rise * rise * (t < 0.7 ? 1.0 : decay (t - 0.7, 0.06));
            return env * v.sweep (n, 200.0 * std::pow (40.0, rise)) * 3.0;
        }
    }
}

// Brightness drives the normalised sound into a soft clipper (more
// harmonics) and opens a low-pass; the result is scaled to the layer's peak
// and faded out over its last 5 ms.
template <typename Source>
std::vector<int16_t> render (double seconds, int layer, Source&& source)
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

    const double drive = 0.3 + 3.0 * b * b;
    OnePoleLowPass tone (800.0 * std::pow (25.0, b));
    OnePoleHighPass dcBlock (12.0);
    const double norm = peak > 0 ? 1.0 / peak : 0.0;
    peak = 0;
    for (auto& v : x)
    {
        v = dcBlock (tone (std::tanh (drive * v * norm) / std::tanh (drive)));
        peak = std::max (peak, std::abs (v));
    }

    const int fade = int (0.005 * kRate);
    const double scale = peak > 0 ? peakOf (layer) / peak : 0.0;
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
        { "Kick", 0.8 },      { "Snare", 0.5 },     { "ClosedHat", 0.25 }, { "OpenHat", 0.9 },
        { "TomLow", 0.8 },    { "TomMid", 0.7 },    { "TomHigh", 0.6 },    { "Clap", 0.5 },
        { "Rimshot", 0.15 },  { "Ride", 2.5 },      { "Crash", 2.5 },      { "Cowbell", 0.5 },
        { "Conga", 0.5 },     { "Zap", 0.6 },       { "Riser", 1.0 },
    };
    return list;
}

std::vector<int16_t> synthesise (int sound, int layer)
{
    Noise noise (uint32_t (sound * 16 + layer + 1));
    VoiceState state;
    return render (sounds()[size_t (sound)].seconds, layer,
                   [&] (double t, double b) { return voice (sound, t, b, noise, state); });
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
    Noise noise (uint32_t (1000 + firstValue * 256 + secondValue * 8 + layer));
    double phases[6] = {};
    return render (0.9, layer, [&] (double t, double b)
    {
        double sum = 0;
        for (int m = 0; m < 6; ++m)
        {
            phases[m] += pitch * kModes[m] / kRate;
            const double weight = m == 0 ? 1.0 - 0.7 * rim : (0.2 + 0.6 * rim) * b / (1 + 0.3 * m);
            sum += weight * std::sin (2 * kPi * phases[m]) * decay (t, 0.45 / (1 + 0.6 * m));
        }
        return sum + 0.2 * b * noise.next() * decay (t, 0.006);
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
