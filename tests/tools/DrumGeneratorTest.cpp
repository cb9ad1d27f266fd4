/*
 * Runs the drum generator as its own program and checks the files it leaves behind, then calls the
 * drumsynth functions directly and measures the 16-bit samples they return. The helpers reduce a
 * sound to one number: peak, brightness, zero-crossing rate, RMS or the share of energy above a
 * frequency. The tests mostly compare two such numbers, layer against layer or one stretch of a
 * sound against another. Several tests pick sounds by a fixed index into drumsynth::sounds(), so
 * reordering that list changes what they measure.
 */
#include "DrumSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>

namespace fs = std::filesystem;

namespace
{
std::map<std::string, std::string> runGenerator (const fs::path& folder)
{
    // Leftovers of an earlier run would otherwise be read back as if this run had written them.
    fs::remove_all (folder);
    const std::string command = std::string (QMX_DRUM_GENERATOR_PATH) + " '" + folder.string() + "'";
    // EXPECT rather than ASSERT, because the ASSERT macros need a void function and this one
    // returns the files.
    EXPECT_EQ (std::system (command.c_str()), 0);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator (folder))
        if (entry.is_regular_file())
        {
            std::ifstream in (entry.path(), std::ios::binary);
            std::string bytes (size_t (entry.file_size()), '\0');
            in.read (bytes.data(), std::streamsize (bytes.size()));
            // Keys are relative to the folder, so two runs into different folders can be compared
            // as whole maps.
            files[fs::relative (entry.path(), folder).string()] = bytes;
        }
    return files;
}

// Little-endian. The uint8_t casts stop a negative char from sign-extending: the bytes 44 AC 00 00
// give 0xAC44 = 44100, where a plain signed AC would fill the upper bits with ones.
uint32_t read32 (const std::string& s, size_t at) { return uint32_t (uint8_t (s[at])) | uint32_t (uint8_t (s[at + 1])) << 8
                                                          | uint32_t (uint8_t (s[at + 2])) << 16 | uint32_t (uint8_t (s[at + 3])) << 24; }
uint16_t read16 (const std::string& s, size_t at) { return uint16_t (uint8_t (s[at]) | uint8_t (s[at + 1]) << 8); }

double peak (const std::vector<int16_t>& x)
{
    int m = 0;
    // Widened to int before abs, so -32768 becomes 32768 and the peak reads exactly 1.0. An empty
    // sound gives 0.
    for (int16_t v : x)
        m = std::max (m, std::abs (int (v)));
    return m / 32768.0;
}

// Energy of the first difference over the energy of the signal: rises with
// the share of high frequencies.
double brightness (const std::vector<int16_t>& x)
{
    double e = 0, d = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        e += double (x[i]) * x[i];
        d += double (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    }
    // Runs from near 0 for a slow wave to about 4 for one that flips sign at each sample (the
    // difference is 2A, its square 4A²). A silent sound gives 0/0, a NaN, and the comparisons made
    // with it then fail.
    return d / e;
}

// Sign changes per second, zero counting as positive: a steady 100 Hz tone gives about 200. The
// end is not clamped to the sound, so the window must lie inside it.
double crossingsPerSecond (const std::vector<int16_t>& x, double from, double to)
{
    const size_t a = size_t (from * drumsynth::kSampleRate), b = size_t (to * drumsynth::kSampleRate);
    int n = 0;
    for (size_t i = a + 1; i < b; ++i)
        n += (x[i - 1] < 0) != (x[i] < 0);
    return n / (to - from);
}

TEST (DrumGenerator, WritesEveryLayerOfEverySoundAndTheGridWithTheSameBytesOnEveryRun)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path base = fs::temp_directory_path() / ("qmx-drumgen-" + std::to_string (::getpid()));
    const auto first = runGenerator (base / "a");
    const auto second = runGenerator (base / "b");
    // Removed before the checks, which work on the bytes held in memory, so a failing check leaves
    // no folder behind.
    fs::remove_all (base);

    EXPECT_EQ (first, second);
    for (const auto& sound : drumsynth::sounds())
        for (int layer = 1; layer <= drumsynth::kLayers; ++layer)
            EXPECT_EQ (first.count (std::string (sound.name) + "/Layer" + std::to_string (layer) + "/" + sound.name + ".wav"), 1u)
                << sound.name << " " << layer;
    EXPECT_EQ (first.count ("HeadTom/HeadTom_001_pos_001_velo_001.wav"), 1u);
    EXPECT_EQ (first.count ("HeadTom/HeadTom_128_pos_128_velo_006.wav"), 1u);
    EXPECT_EQ (first.count ("HeadTom/HeadTom_064_pos_001_velo_003.wav"), 1u);

    for (const auto& [name, bytes] : first)
    {
        // A fatal check, since the fixed offsets below would read past the end of a shorter file.
        // The 44 bytes are 12 of RIFF header, 24 of fmt chunk and 8 of data header.
        ASSERT_GE (bytes.size(), 44u) << name;
        EXPECT_EQ (bytes.substr (0, 4), "RIFF") << name;
        // The RIFF size leaves out its own first 8 bytes and the data size the 44 before the
        // samples, so together they also prove that nothing follows the data chunk.
        EXPECT_EQ (read32 (bytes, 4), bytes.size() - 8) << name;
        EXPECT_EQ (bytes.substr (8, 8), "WAVEfmt ") << name;
        EXPECT_EQ (read16 (bytes, 20), 1) << name;          // PCM
        EXPECT_EQ (read16 (bytes, 22), 1) << name;          // mono
        EXPECT_EQ (read32 (bytes, 24), 44100u) << name;
        EXPECT_EQ (read16 (bytes, 34), 16) << name;
        EXPECT_EQ (bytes.substr (36, 4), "data") << name;
        EXPECT_EQ (read32 (bytes, 40), bytes.size() - 44) << name;
    }
}

TEST (DrumSynth, EachLayerIsLouderAndBrighterThanTheOneBelowAndEndsInSilence)
{
    for (int s = 0; s < int (drumsynth::sounds().size()); ++s)
    {
        const char* name = drumsynth::sounds()[size_t (s)].name;
        double lastPeak = 0, lastBrightness = 0;
        for (int layer = 0; layer < drumsynth::kLayers; ++layer)
        {
            const auto x = drumsynth::synthesise (s, layer);
            ASSERT_EQ (x.size(), size_t (drumsynth::sounds()[size_t (s)].seconds * drumsynth::kSampleRate)) << name;
            // The first layer only has to beat zero. Five steps of more than 1.25 multiply to over
            // 3.05, so with layer 5 under 0.9 layer 0 must peak below about 0.295.
            EXPECT_GT (peak (x), lastPeak * 1.25) << name << " layer " << layer;
            EXPECT_LT (peak (x), 0.9) << name;
            EXPECT_GT (brightness (x), lastBrightness) << name << " layer " << layer;
            EXPECT_EQ (x.back(), 0) << name;
            lastPeak = peak (x);
            lastBrightness = brightness (x);
        }
    }
}

TEST (DrumSynth, TheKickSweepsDownAndTheTomsRiseInPitch)
{
    const auto kick = drumsynth::synthesise (0, 5);
    // In a 20 ms window one crossing is worth 50 per second, in the later 100 ms window 10, so the
    // early rate is the coarser of the two.
    EXPECT_GT (crossingsPerSecond (kick, 0.0, 0.02), 1.8 * crossingsPerSecond (kick, 0.2, 0.3));

    double last = 0;
    for (int tom = 4; tom <= 6; ++tom)
    {
        const double rate = crossingsPerSecond (drumsynth::synthesise (tom, 2), 0.2, 0.4);
        EXPECT_GT (rate, last * 1.2) << tom;
        last = rate;
    }
}

TEST (DrumSynth, TheGridsTensionRaisesThePitchAndTheRimStrikeIsBrighter)
{
    const auto slack = drumsynth::synthesiseGrid (0, 0, 3);
    const auto tight = drumsynth::synthesiseGrid (127, 0, 3);
    // The window opens 50 ms in, past the strike itself, so the crossings follow the ringing
    // pitch.
    EXPECT_GT (crossingsPerSecond (tight, 0.05, 0.3), 1.7 * crossingsPerSecond (slack, 0.05, 0.3));
    EXPECT_GT (brightness (drumsynth::synthesiseGrid (63, 127, 3)), brightness (drumsynth::synthesiseGrid (63, 0, 3)));
    // Arguments count from 0 and the numbers in the file name from 1.
    EXPECT_EQ (drumsynth::gridFileName (127, 0, 5), "HeadTom_128_pos_001_velo_006.wav");
}
} // namespace

namespace
{
double rmsOf (const std::vector<int16_t>& x, double from, double to)
{
    // The end is clamped to the sound and the sum divided by the clamped length, so a window that
    // overhangs the end is not read as quieter. The start must lie inside the sound.
    const size_t a = size_t (from * drumsynth::kSampleRate), b = std::min (x.size(), size_t (to * drumsynth::kSampleRate));
    double e = 0;
    for (size_t i = a; i < b; ++i)
        e += double (x[i]) * x[i];
    return std::sqrt (e / double (std::max<size_t> (b - a, 1))) / 32768.0;
}

// The floor turns silence into -240 dB instead of minus infinity, so differences of levels stay
// finite.
double decibels (double x) { return 20.0 * std::log10 (std::max (x, 1e-12)); }

/** The RMS of the loudest 100 ms: how loud a hit sounds. */
double loudness (const std::vector<int16_t>& x)
{
    double best = 0;
    // The 100 ms windows start 5 ms apart. Near the end rmsOf shortens them, and the loop
    // condition keeps more than 5 ms in the last one.
    for (double from = 0; from + 0.005 < double (x.size()) / drumsynth::kSampleRate; from += 0.005)
        best = std::max (best, rmsOf (x, from, from + 0.1));
    return best;
}

/** The share of x's energy above hz (one-pole split). */
double shareAbove (const std::vector<int16_t>& x, double hz, double from = 0.0, double to = 100.0)
{
    const double a = 1.0 - std::exp (-2.0 * 3.14159265358979 * hz / drumsynth::kSampleRate);
    double low = 0, low2 = 0, all = 0, high = 0;
    const size_t first = size_t (from * drumsynth::kSampleRate), last = std::min (x.size(), size_t (to * drumsynth::kSampleRate));
    for (size_t i = 0; i < last; ++i)
    {
        // Two smoothing steps in a row make the low part, and what x has beyond it counts as high.
        // They run from sample 0 even when counting starts later, so the filter has settled by
        // then.
        low += a * (x[i] - low);
        low2 += a * (low - low2);
        if (i < first)
            continue;
        const double h = x[i] - low2;
        all += double (x[i]) * x[i];
        high += h * h;
    }
    return all > 0 ? high / all : 0;
}
} // namespace

// Every sound and every grid file decays by itself: its last 20 ms before
// the closing fade lie 60 dB under its peak (nothing is cut while it still
// sounds).
TEST (DrumSynth, EverySoundDecaysToSilenceBeforeItsEnd)
{
    auto check = [] (const std::vector<int16_t>& x, const std::string& name) {
        const double seconds = double (x.size()) / drumsynth::kSampleRate;
        // The window is the 20 ms that end 5 ms before the sound does, which leaves the fade out.
        // A peak of 0.8 asks for an RMS under 0.0008, about 26 of 32768.
        EXPECT_LT (decibels (rmsOf (x, seconds - 0.025, seconds - 0.005)) - decibels (peak (x)), -60.0) << name;
    };
    for (int s = 0; s < int (drumsynth::sounds().size()); ++s)
        for (int layer = 0; layer < drumsynth::kLayers; ++layer)
            check (drumsynth::synthesise (s, layer), std::string (drumsynth::sounds()[size_t (s)].name) + " layer " + std::to_string (layer));
    for (int first : drumsynth::physicalModelGrid().firstValues)
        for (int second : drumsynth::physicalModelGrid().secondValues)
            check (drumsynth::synthesiseGrid (first, second, 5), "grid");
}

// The kit a producer keeps: the top layers within +/-4 dB of loudness of
// each other, hats and cymbals high-passed with a top that closes as they
// ring, a snare whose body is heard (most of its energy under 5 kHz), and a
// kick whose body is short.
TEST (DrumSynth, TheKitIsBalancedAndEachSoundHasItsShape)
{
    std::vector<double> levels;
    for (int s = 0; s < int (drumsynth::sounds().size()); ++s)
        levels.push_back (decibels (loudness (drumsynth::synthesise (s, 5))));
    const double mean = std::accumulate (levels.begin(), levels.end(), 0.0) / double (levels.size());
    // Compared with the mean of the levels in dB, so two sounds may lie up to 8 dB apart.
    for (size_t s = 0; s < levels.size(); ++s)
        EXPECT_NEAR (levels[s], mean, 4.0) << drumsynth::sounds()[s].name;

    for (int cymbal : { 2, 3, 9, 10 })
    {
        const auto x = drumsynth::synthesise (cymbal, 5);
        const char* name = drumsynth::sounds()[size_t (cymbal)].name;
        // What is not above 1 kHz is below it: under 5 % of the energy may be there.
        EXPECT_LT (1.0 - shareAbove (x, 1000.0), 0.05) << name << ": under 1 kHz";
        const double seconds = double (x.size()) / drumsynth::kSampleRate;
        const auto part = [&x] (double from, double to) {
            return std::vector<int16_t> (x.begin() + long (from * drumsynth::kSampleRate), x.begin() + long (to * drumsynth::kSampleRate));
        };
        // The middle of the ring, from 50 to 70 % of the length, against the first tenth. Taking
        // shares of the length lets short and long sounds use the same check.
        EXPECT_LT (brightness (part (0.5 * seconds, 0.7 * seconds)), 0.8 * brightness (part (0.0, 0.1 * seconds))) << name;
    }
    EXPECT_LT (shareAbove (drumsynth::synthesise (1, 5), 5000.0), 0.5) << "snare";
    const auto kick = drumsynth::synthesise (0, 5);
    // 20 dB down is a tenth of the amplitude, reached within 300 ms of the hit.
    EXPECT_LT (decibels (rmsOf (kick, 0.3, 0.35)) - decibels (rmsOf (kick, 0.0, 0.05)), -20.0) << "kick body";
}
