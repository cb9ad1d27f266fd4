#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** How a track's program is replaced while the engine runs.

    The GUI side sends a begin-load (0x21) for a track or for all, waits for
    the engine's TracksLoadedEvent (0x5A) naming the track, sends the
    track's module states as module data (0xC7/0xC8) and closes with an
    end-load (0x23); the engine builds the program and reports the track in
    a TracksReadyEvent (0x5D). Inside the engine a per-track state machine,
    stepped once per block before the interpreter, lets the track's voices
    finish, releases them and empties the program.

    Events can be lost (no free outgoing record, or the GUI side missed
    one), so the GUI side times out and repeats its last step, and the
    engine answers a repeat without redoing the work:
    - a begin-load for a track that is already empty and waiting for data
      reports the track as loaded again at the next block;
    - an end-load for a track whose program is built and has had no module
      data since reports the track as ready again at the next block, without
      a rebuild.
    A begin-load while a track's release is still under way is dropped (its
    loaded event follows anyway), so the GUI side can repeat it freely.
    Nothing is rebuilt under voices that still sound: an end-load or cables
    for such a track are refused (the GUI side repeats), and an empty
    (0x4A, 0x4D) first releases them and waits until they are gone.
    Audio thread only. */
namespace TrackLoad
{
    enum State : int32_t
    {
        empty = 1,              // never loaded
        releasing = 2,          // counting down before the voices are released
        waitingForSilence = 3,  // waiting until no voice plays the track
        waitingForEmpty = 4,    // the program is being emptied
        waitingForData = 5,     // empty; waits for module data and the end-load
        aboutToBeReady = 6,
        unloading = 7,          // like 3, then straight to ready
        ready = 8
    };

    /** Blocks a track stays in `releasing`. */
    constexpr int32_t kReleaseBlocks = 4;

    constexpr uint32_t kTracksLoadedEvent = 0x5A;
    constexpr uint32_t kTracksReadyEvent = 0x5D;
    /** Byte length of either event (word 0 counted). */
    constexpr int kEventBytes = 8;

    constexpr uint32_t kReleaseVoiceOpcode = 0x4C;
    constexpr uint32_t kEmptyProgramOpcode = 0x4D;
    constexpr uint32_t kLoadAllDoneOpcode = 0x59;

    constexpr uint16_t trackBit (int track) noexcept { return static_cast<uint16_t> (1u << (track & 15)); }

    /** The header word of a module data piece. */
    struct PieceHeader
    {
        int instance = 0;
        int pieceBytes = 0;     // may be negative in a damaged header
        bool last = false;
        int pieceIndex = 0;
    };

    /** Pieces carry at most this many bytes of the state image. */
    constexpr int kPieceBytes = 116;

    constexpr PieceHeader decodePieceHeader (uint32_t word) noexcept
    {
        PieceHeader h;
        h.instance = static_cast<int> (word & 0xFF);
        h.pieceBytes = 2 * (static_cast<int> ((word >> 8) & 0xFF) - 4);
        h.last = ((word >> 16) & 0xFF) != 0;
        h.pieceIndex = static_cast<int> ((word >> 24) & 0xFF);
        return h;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
