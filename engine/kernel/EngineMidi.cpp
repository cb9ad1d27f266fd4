/*
 * Applies MIDI messages and note words to the kernel's tracks. handleMidiCommand sorts a message
 * by its status byte and sends controllers, pitch bend and pressure to the tracks whose program
 * listens on that channel. Clock messages go to midiClockTick, which derives a tempo from the last
 * four tick periods. Notes take another path through noteToTracks: a note-on plays at once, while
 * a note-off for a busy track waits in that track's ring.
 */
#include "engine/kernel/KernelBase.h"

#include "modules/context/KernelGlobals.h"
#include "modules/context/KernelVoice.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/QMXProgram.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kClocksPerQuarter = 24;
    constexpr uint8_t kClock = 0xF8;
    constexpr uint8_t kStart = 0xFA;
    constexpr uint8_t kStop = 0xFC;
}

// A track without a program answers no channel, so callers may use mPrograms[t] unchecked after a
// true result.
bool KernelBase::answersChannel (int track, int channel) const noexcept
{
    const QMXProgram* p = mPrograms[track & 15];
    return p != nullptr && p->midiChannel() == (channel & 0x0F);
}

// The controller handlers reach the tracks by MIDI channel, as notes do: a
// channel nibble read as a track mask would keep channel 1 from every track.
#define QMX_FOR_READY_TRACKS(channel) \
    for (int t = 0; t < kTracks; ++t) \
        if (mLoadState[t] == kLoadReady && answersChannel (t, channel))

void KernelBase::setModulationMsb (int channel, int value) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setModulationMsb (value);
}

void KernelBase::setModulationLsb (int channel, int value) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setModulationLsb (value);
}

void KernelBase::setFootMsb (int channel, int value) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setFootMsb (value);
}

void KernelBase::setFootLsb (int channel, int value) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setFootLsb (value);
}

void KernelBase::setPitchBend (int channel, int value14) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setPitchBend (value14);
}

void KernelBase::setChannelPressure (int channel, int value) noexcept
{
    QMX_FOR_READY_TRACKS (channel) mPrograms[t]->setChannelPressure (value);
}

#undef QMX_FOR_READY_TRACKS

void KernelBase::setPolyPressure (int channel, int note, int value) noexcept
{
    float* perVoice = mGlobals != nullptr ? mGlobals->voiceValuesB : nullptr;
    if (perVoice == nullptr || mVoiceRecords == nullptr)
        return;
    // Spreads 0 to 127 over -0.5 to 0.5: 0 gives -0.5, 127 gives 0.5 and 64 gives about 0.004.
    const float x = static_cast<float> (value & 0x7F) / 127.0f - 0.5f;
    for (int t = 0; t < kTracks; ++t)
    {
        if (! isTrackActive (t) || ! answersChannel (t, channel))
            continue;
        // Several voices may hold the same key on a track, so the search goes on after a match.
        for (int v = 0; v < mVoiceCount && v < kVoices; ++v)
            if (mVoiceRecords[v].track == t && mVoiceRecords[v].key == note)
                perVoice[v] = x;
    }
}

void KernelBase::midiClockTick() noexcept
{
    if (++mClockCount >= kClocksPerQuarter)
        mClockCount = 0;
    mClockPeriods[0] = mClockPeriods[1];
    mClockPeriods[1] = mClockPeriods[2];
    mClockPeriods[2] = mClockPeriods[3];
    mClockPeriods[3] = mClockPeriodAccumulator;
    mClockPeriodAccumulator = 0.0f;

    // The periods count blocks of 32 frames. At 48000 frames a second and 120 beats a minute a
    // tick lasts 1000 frames, or 31.25 blocks; the sum is 125, a quarter lasts 0.5 seconds and the
    // tempo comes out as 120.
    const float sum = mClockPeriods[0] + mClockPeriods[1] + mClockPeriods[2] + mClockPeriods[3];
    const float rate = mGlobals != nullptr ? mGlobals->sampleRate : 0.0f;
    // Written as negated comparisons so that a NaN also returns here, with the last tempo kept.
    if (! (sum > 0.0f) || ! (rate > 0.0f))
        return;
    // Clocks closer together than the block clock cannot be timed: the last
    // tempo stays.
    const float tempo = 60.0f / (sum * 0.25f * static_cast<float> (kClocksPerQuarter) * 32.0f / rate);
    if (! std::isfinite (tempo) || tempo <= 0.0f)
        return;
    mClockTempo = tempo;
    mClockTempoShown = tempo;
}

void KernelBase::handleMidiCommand (int, uint8_t status, uint8_t data1, uint8_t data2)
{
    // Clock, start and stop carry no channel: their low nibble is part of the status, so the whole
    // byte is tested before the nibble is read as a channel.
    switch (status)
    {
        case kClock: midiClockTick(); return;
        case kStart: mClockRunning = 1; return;
        case kStop:  mClockRunning = 0; return;
        default: break;
    }

    const int channel = status & 0x0F;
    switch (status & 0xF0)
    {
        case 0xA0:
            setPolyPressure (channel, data1, data2);
            return;

        case 0xB0:
            switch (data1)
            {
                case 1:  setModulationMsb (channel, data2); return;
                case 33: setModulationLsb (channel, data2); return;
                case 4:  setFootMsb (channel, data2); return;
                case 36: setFootLsb (channel, data2); return;
                // Both controllers release the voices and clear the note state of the answering
                // tracks, whatever their load state.
                case 120:
                case 123:
                    for (int t = 0; t < kTracks; ++t)
                        if (answersChannel (t, channel))
                        {
                            queueTrackVoiceRelease (t);
                            clearTrackNotes (t);
                        }
                    return;
                default:
                    return;
            }

        case 0xD0:
            setChannelPressure (channel, data1);
            return;

        case 0xE0:
            // The first data byte holds the low seven bits: 0 and 64 give 8192, the middle of the
            // 14-bit range.
            setPitchBend (channel, (data1 & 0x7F) + (data2 & 0x7F) * 128);
            return;

        default:
            return;
    }
}

void KernelBase::clearTrackNotes (int track)
{
    if (QMXProgram* p = mPrograms[track & 15])
        p->resetNoteState();
}

//==============================================================================
void PluginSoftwareKernel::noteToTracks (uint32_t word)
{
    const auto status = static_cast<uint32_t> (commandByte (word, 1));
    const int key = static_cast<int> (commandByte (word, 2));
    const int velocity = static_cast<int> (commandByte (word, 3));
    const int channel = static_cast<int> (status & 0x0F);
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    const bool on = (status >> 4) == 0x9 && velocity != 0;

    for (int t = 0; t < kTracks; ++t)
    {
        const QMXProgram* p = mPrograms[t];
        if (p == nullptr || ! isTrackActive (t) || p->midiChannel() != channel || key < p->lowKey() || key > p->highKey())
            continue;
        if (on || mTrackBusy[t] == 0)
        {
            playTrackNote (t, key, velocity, on);
            continue;
        }

        // A note-off for a busy track waits in its ring; a full ring plays its
        // oldest note-off now, so none is lost.
        TrackNoteRing& ring = mNoteRings[t];
        // The stored word gets a note-off status whatever came in: a velocity 0 note-on with
        // status 0x93 is kept as 0x83, with its key and velocity bytes unchanged.
        const uint32_t deferred = (word & 0xFFFF00FFu) | ((0x80u | static_cast<uint32_t> (channel)) << 8);
        bool playOldest = false;
        uint32_t oldest = 0;
        if (ring.count >= TrackNoteRing::kEntries)
        {
            // Taken out before the push, because pushTrackNote refuses a full ring.
            oldest = ring.entries[ring.readIndex];
            ring.readIndex = static_cast<uint8_t> ((ring.readIndex + 1) % TrackNoteRing::kEntries);
            --ring.count;
            playOldest = true;
        }
        pushTrackNote (t, deferred);
        if (playOldest)
            playTrackNote (t, static_cast<int> (commandByte (oldest, 2)), static_cast<int> (commandByte (oldest, 3)),
                           false);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
