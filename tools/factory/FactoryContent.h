#pragma once

// The factory content: four demo projects made with the product's own
// preset, program and pattern classes, their samples packed beside them,
// and the images the library shows. Everything is computed: the same
// build writes the same files on every run.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
class QMXPreset;
class QMXPresetChunkManager;
}

namespace KORVANE_TAVIK_LOWBREL::factory
{

/** A track's instrument: an analog voice of the product's oscillator and
    envelope, a sample kit sound (six velocity layers), or the physical-model
    sample set. */
struct Voice
{
    enum class Kind { analog, sample, physicalModel };
    Kind kind = Kind::analog;
    /** Sample and physical model: the generator's folder name. */
    const char* sound = "";
    // Analog: oscillator waveform code, octave range, envelope decay (raw),
    // and an insert effect type (0 none).
    int waveform = 0;
    int range = 0;
    int decayRaw = 0;
    /** The first insert effect's type (0 none), on any kind of track. */
    int insertEffect = 0;
    /** The track's pan, 0 left, 0.5 centre, 1 right. */
    float pan = 0.5f;
    /** The track's volume against the demo's, in dB of its display. */
    double volumeDb = 0.0;
    /** The track filter's cutoff position (its low-pass; 1 open): noise
        voices are kept from the top octave. */
    float filterCutoff = 1.0f;
    /** The drum type the pads, tiles and edit view name the track by
        (1 Bass Drum .. 17 Synth, as the library's "Drum" attribute). */
    int drumType = 0;
};

/** What an analog voice's first three macros drive, by macro: its
    oscillator's coarse tune, its envelope's attack and its decay. The
    "AssignParameter_" names its encoders show. */
inline constexpr const char* kAnalogMacroNames[3] = { "Pitch", "Attack", "Decay" };

/** Velocity per track and step (0 no trig). */
struct Pattern
{
    int length = 16;
    std::array<std::array<uint8_t, 64>, 16> velocity {};
};

struct Demo
{
    const char* name;
    const char* style;
    double bpm;
    std::vector<Voice> tracks;       // track 1 first
    std::vector<Pattern> patterns;   // bank 0, patterns 0..
    std::vector<int> chain;          // song chain of pattern numbers, played in song mode
    juce::Colour colour;
    /** Every track's volume, in dB of its display: the level the demo's
        loudness is set with. */
    double trackVolumeDb = 0.0;
};

/** The demo a fresh instance opens: a playable kit of sixteen instruments,
    one on each of the pads the default MIDI mapping plays (notes 60..75),
    with a groove on its first pattern. */
inline constexpr const char* kPreferredDemo = "Grid Sixteen";
/** Where the library names its preferred project (category 0). */
inline constexpr const char* kPreferredPresetFile = "prefered_preset_0.prefs";

/** The four demos, in a fixed order. */
const std::vector<Demo>& demos();
/** Null when no demo has that name. */
const Demo* findDemo (const juce::String& name);

/** The demo's kit, programs, patterns and song chain in the working copy. */
void buildWorkingCopy (const Demo& demo, QMXPresetChunkManager& workingCopy);

/** The demo's header: name, factory class, edition, author image and each
    track's instrument attributes with its packed sample paths. */
void describePreset (const Demo& demo, QMXPreset& preset);

/** "Audio\DrumN\LayerM\file": where a project keeps track t's layer k. */
juce::String packedSamplePath (const juce::String& fileName, int track, int layer);

/** The author image: the first pattern's steps on the demo's colour. */
juce::Image drawAuthorImage (const Demo& demo);
/** The image of a project without one of its own. */
juce::Image drawDefaultProjectImage();

/** The drum-type folders the default drum pictures are named after,
    "BD" .. "FX", each once. */
const juce::StringArray& drumIconFolders();
/** A default drum picture of that size: the type's letters on a plate of
    its family's colour. */
juce::Image drawDrumIcon (const juce::String& folder, int width, int height);
/** The pictures a drum shows when its kit has none of its own, small
    (32 x 32) and large (224 x 125) for every drum-type folder:
    {resources}/Icons/default/{folder}_32x32.png and _224x125.png. */
juce::Result writeDefaultDrumIcons (const juce::File& resources);

/** Writes {library}/Factory/{Name}/{Name}.dat with its packed samples and
    author image for every demo, {library}/prefered_preset_0.prefs naming
    kPreferredDemo, {resources}/Project/DefaultProject.png and the default
    drum pictures.
    samples is the drum generator's folder. */
juce::Result writeFactoryContent (const juce::File& samples, const juce::File& library, const juce::File& resources);

} // namespace KORVANE_TAVIK_LOWBREL::factory
