#pragma once

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class QMXPresetChunkManager;
class QMXProgramPreset;
class QMXProjectPreset;
class QMXSoftwareKernel;

/** Runs one push until ring 1 takes it, making room between tries; false
    when it never did. */
using ModulePushStep = std::function<bool (const std::function<bool()>& push)>;

/** Sends effect 0..3 of the kit, or insert 0..1 of a track, in place of its
    stored image (the hub sets the effect up with its host parameters); false
    stops the push. */
using EffectPushStep = std::function<bool (int effectIndex)>;

/** The project's kit-level records as the engine loads them (module data,
    owner 0). With clearFirstMixerChannels the first Mixer20 goes out with
    each of its 20 channels sent to the main pair (the standalone host has
    no stems): the channels' destination words 8, 12, ..., 84 at 0. The
    four effects go through pushEffect when one is given. */
bool pushKitModules (AudioKernelProxy& proxy, QMXProjectPreset& project, const ModulePushStep& push,
                     bool clearFirstMixerChannels = false, const EffectPushStep& pushEffect = {});

/** Track 1..16's present module records, its pad's note in the program
    header, then its cables; no begin- or end-load. Each record's image is
    kept in the program's engine-state block of its slot as it goes. Its
    present inserts go through pushEffect when one is given. */
bool pushProgramModules (AudioKernelProxy& proxy, QMXProgramPreset& program, int trackNumber,
                         const ModulePushStep& push, const EffectPushStep& pushEffect = {});

/** Asks the engine, behind what ring 1 already holds, to apply every host
    parameter's stored value again: a load's module images carry their own
    values, and what plays must be what the host reads. */
bool pushHostParameterReapply (AudioKernelProxy& proxy);

/** Sends the working copy to the engine over ring 1 the way a project load
    does: the kit-level chunks, then each track's program through the track
    load protocol (begin-load, wait for the loaded event, module data,
    end-load, wait for the ready event). `renderBlock` runs one engine block;
    the caller makes sure the audio thread renders nothing meanwhile. Events
    popped while waiting are dropped. Ends with the host parameters' re-apply
    (pushHostParameterReapply). False when the engine did not take a step. */
bool loadWorkingCopyIntoEngine (QMXSoftwareKernel& kernel, QMXPresetChunkManager& workingCopy,
                                const std::function<void()>& renderBlock);

} // namespace KORVANE_TAVIK_LOWBREL
