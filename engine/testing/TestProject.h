#pragma once

// Loading helpers for tests and the plug-in's test project: they build a
// program with the editor's own operations and send it, with the default
// project's kit, over ring 1 the way the GUI side loads them. Message thread
// (or a test's thread) only: ring 1's producer side takes a lock.

#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "engine/commands/AudioKernelProxy.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
class QMXPatternRecallInfoReader;
class QMXSoftwareKernel;
}

namespace KORVANE_TAVIK_LOWBREL::test
{

/** Slots of the analog voice. */
struct AnalogSlots
{
    static constexpr int keyboard = 0;
    static constexpr int oscillator = 1;
    static constexpr int envelope = 14;
    static constexpr int leftVca = 20;
    static constexpr int rightVca = 21;
};

/** The analog program: Keyboard -> Oscillator -> Envelope -> both Vcas (Vca 0
    panned hard left, Vca 1 hard right, as the bare program places them), a
    saw at the default tune, an envelope that holds full level while the key
    is down. */
void buildAnalogProgram (QMXProgramPreset& preset, int trackNumber);

/** Turns the analog program's envelope into a one-shot decay to silence of
    the given raw decay time, so each hit ends on its own. */
void setOneShotDecay (QMXProgramPreset& preset, int decayRaw);

/** The graph project's track 1: the analog program with its saw through
    filter 1 (low-pass, cutoff half way) into both Vcas, and LFO 1 (a sine
    at 8.31 Hz) beside it without a cable. Every module keeps the corner of
    its box, apart from one another on the editor's canvas. */
struct FilterLfoProgram
{
    static constexpr int kFilterSlot = 10;
    static constexpr int kLfoSlot = 22;
    static constexpr int kFilterCutoffInput = 1;
    static constexpr int kLfoOutput = 0;
    /** Half way: 0.5 of the range. */
    static constexpr int kCutoffRaw = 8128;
    /** 0.75 of the rate knob: 8.30565 Hz. */
    static constexpr int kLfoRateRaw = 12192;
    static constexpr double kLfoRateHz = 8.30565;
    /** Bottom-right corners on the canvas, in pixels. */
    static constexpr int kFilterCorner[2] = { 460, 200 };
    static constexpr int kLfoCorner[2] = { 130, 460 };

    static void build (QMXProgramPreset& preset, int trackNumber);
};

/** An engine-state image of a slot as the GUI side makes it: the header,
    the stored record's load, the loaded flag. Empty when the type keeps no
    state. */
std::vector<uint8_t> loadedImage (int slot, const int16_t* record, int lengthWords, int trackNumber);

/** Pushes until the ring takes it, running `drain` (a block of the engine)
    while it is full; false when it never did. */
bool pushWithRoom (const std::function<bool()>& push, const std::function<void()>& drain);

/** A track's module data as the GUI side sends it between begin and end
    load: the header's note range set to the track's note, the image of each
    slot whose record is present, then the cables. The GUI side sends them
    as raw copies (0xC8); rawCopy false sends 0xC7 pieces. */
bool pushProgramData (AudioKernelProxy& proxy, QMXProgramPreset& preset, int trackNumber,
                      const std::function<void()>& drain, bool rawCopy = true);

/** The project's kit-level chunks sent as kit-level (track 0) module data
    in the order and with the variants of a project load: settings, levels,
    the mixers, the dual filters, the four effects (0xC7, so they are set up
    again), the stereo filter, the beat repeater and the top settings. */
bool pushKitData (AudioKernelProxy& proxy, QMXProjectPreset& project, const std::function<void()>& drain);

/** Runs `drain` until the engine posts an event of `kind`; its argument
    (the event's upper bits), or -1 after `limit` blocks. Other events are
    dropped. */
int drainUntilEvent (AudioKernelProxy& proxy, uint32_t kind, const std::function<void()>& drain, int limit = 64);

/** The steps project: the default project's kit, the analog program with a
    short one-shot decay on `kTrackNumber`, and trigs on its steps 0, 4, 8 and
    12 of bank 0, pattern 0. Renders engine blocks through `drain` while it
    loads, so the audio thread must not be running. */
struct StepsProject
{
    static constexpr int kTrackNumber = 1;
    static constexpr int kBank = 0;
    static constexpr int kPattern = 0;
    static constexpr int kSteps[] = { 0, 4, 8, 12 };
    static constexpr int kVelocity = 100;
    /** About 35 ms: silent long before the next hit. */
    static constexpr int kDecayRaw = 580;

    static bool load (QMXSoftwareKernel& kernel, QMXPatternRecallInfoReader& patterns,
                      const std::function<void()>& drain);
};

/** The default project's kit alone: a loaded project with nothing playing. */
struct KitProject
{
    static bool load (QMXSoftwareKernel& kernel, const std::function<void()>& drain);
};

/** The default project's kit and the analog program, sounding while its
    key is held, on every track: track n answers its pad note 59 + n. */
struct AllTracksProject
{
    static constexpr int kTracks = 16;
    static bool load (QMXSoftwareKernel& kernel, const std::function<void()>& drain);
};

/** The default project's kit and a plain sample program on track 1 (the
    sample oscillator into both Vcas, the left channel panned hard left and
    the right hard right), with the file at `path` assigned to its first
    layer. The file loads on the sample loader's thread, so it sounds a
    moment after this returns. */
struct SampleProject
{
    static constexpr int kTrackNumber = 1;
    /** The file on track 1's first layer, in the plain sample program, or
        with `kitProgram` in the one a kit's sample tracks get (the sample
        player through the two body shifters). */
    static bool load (QMXSoftwareKernel& kernel, const char* path, const std::function<void()>& drain,
                      bool kitProgram = false);
};

} // namespace KORVANE_TAVIK_LOWBREL::test
