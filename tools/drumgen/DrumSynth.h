#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Our own drum sounds, synthesised from scratch: the factory kits' samples.
// Every sound is a pure function of its index and velocity layer, so a build
// writes the same bytes on every run.
namespace drumsynth
{

constexpr int kSampleRate = 44100;
constexpr int kLayers = 6;

struct SoundInfo
{
    const char* name;       // also the file name, without ".wav"
    double seconds;
};

const std::vector<SoundInfo>& sounds();

/** Layer 0 is the softest and darkest, layer 5 the loudest and brightest. */
std::vector<int16_t> synthesise (int sound, int layer);

/** The physical-model set: a drum head recorded over a grid of two
    parameters (tension, strike position) and six velocity layers. */
struct GridInfo
{
    const char* name;
    std::vector<int> firstValues;   // recorded values of the first parameter, 0..127
    std::vector<int> secondValues;  // ... and of the second
};

const GridInfo& physicalModelGrid();
std::vector<int16_t> synthesiseGrid (int firstValue, int secondValue, int layer);

/** The name the loader's numbered scheme finds: "<name>_AAA_pos_BBB_velo_CCC.wav"
    with A and B the recorded values + 1 and C the layer + 1, each at least
    three digits. */
std::string gridFileName (int firstValue, int secondValue, int layer);

/** A mono 16-bit PCM WAV file image. */
std::vector<uint8_t> wavFile (const std::vector<int16_t>& samples, int sampleRate = kSampleRate);

} // namespace drumsynth
