#include "engine/kernel/QMXSoftwareKernel.h"

#include "engine/commands/CommandParser.h"
#include "engine/kernel/ProductHooks.h"
#include "modules/kit/KitSettingsUnits.h"
#include "vocabulary/ModuleEngineState.h"

#include <bitset>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kParamRecordArmed = 2568;
    constexpr int kKitSettingsSlot = 73;

    bool isPressure (uint8_t status) noexcept
    {
        const int kind = status & 0xF0;
        return kind == 0xA0 || kind == 0xD0;
    }
}

bool QMXSoftwareKernel::filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source)
{
    const bool pressure = isPressure (status);
    const auto from = static_cast<uint32_t> (source);

    // Controller MIDI is never recorded, and a host note the roller repeats
    // is recorded by the roller itself.
    if (mLiveInput != nullptr && from != kOpControllerMidi && ! pressure && readParameter (kParamRecordArmed) != 0.0f
        && ! (mLiveInput->isRollerActive() && from == kOpHostMidi))
    {
        if (! mLiveInput->liveRecord (status, data1, data2))
            return true;
    }

    // Host notes reach the roller as the pads do: it repeats them, and its
    // hits come back as pads, recorded as such.
    const bool taken = mLiveInput != nullptr && (from == kOpAudioMidi || from == kOpHostMidi || pressure)
                    && mLiveInput->padInput (status, data1, data2);

    // A note on with velocity 0 is a note off: it chokes nothing.
    if ((from == kOpHostMidi || from == kOpAudioMidi || from == kOpControllerMidi) && (status & 0xF0) == 0x90
        && data2 != 0)
        applyChokeGroups (status, data1);
    return taken;
}

void QMXSoftwareKernel::applyChokeGroups (uint8_t status, uint8_t key) noexcept
{
    const ModuleEngineState* settings = mKitStates.moduleRecord (kKitSettingsSlot);
    if (settings == nullptr)
        return;

    uint32_t masks[kTrackCount];
    uint32_t chokedGroups = 0;
    const int channel = status & 0x0F;
    for (int t = 0; t < kTrackCount; ++t)
    {
        masks[t] = engineStateWord (*settings, GlobalKernelSettingsState::FirstChokeMask + t) & 0xFFFFu;
        // Only a track the note will play chokes its group.
        const QMXProgram& p = mTrackPrograms[t];
        if (masks[t] != 0 && isTrackActive (t) && p.midiChannel() == channel && key >= p.lowKey()
            && key <= p.highKey())
            chokedGroups |= masks[t];
    }
    if (chokedGroups == 0)
        return;

    // The note's own track is muted too while it holds a key; the note,
    // routed after this, clears its own track's mute.
    for (int u = 0; u < kTrackCount; ++u)
        if ((masks[u] & chokedGroups) != 0 && holdsGatedKey (u))
            mTrackPrograms[u].setMute (true);
}

bool QMXSoftwareKernel::holdsGatedKey (int track) const noexcept
{
    // The first voice of the track (in voice order) playing a key speaks for
    // that key.
    std::bitset<128> seen;
    for (int i = 0; i < kVoices; ++i)
    {
        const KernelVoice& v = voice (i);
        if (v.program == nullptr || v.trackOf() != track || seen.test (static_cast<size_t> (v.keyOf())))
            continue;
        seen.set (static_cast<size_t> (v.keyOf()));
        const int state = v.state();
        if (state == KernelVoice::gateOpened || state == KernelVoice::held)
            return true;
    }
    return false;
}

} // namespace KORVANE_TAVIK_LOWBREL
