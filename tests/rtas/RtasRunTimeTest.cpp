// A prepared process at run time through our stand-in host: blocks through
// the processor, the bypass, MIDI in and out, the state chunk and the play head.

#include "RtasTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
// Both tags are passed to the same chunk calls: the first selects the processor's state, the
// second the chunk the MIDI base answers for.
constexpr uint32_t kStateChunk = QMX_RTAS_FOURCC ('j', 'u', 'c', 'e');
constexpr uint32_t kMidiChunk = QMX_RTAS_FOURCC ('m', 'i', 'd', 'i');
// Used both as the block length and as the host's buffer size, so the blocks here match the size
// the processor is prepared with.
constexpr int kFrames = 256;

// Tests for exact zeros, without a tolerance, so the faintest leftover signal fails. An empty
// channel counts as silent.
bool silent (const std::vector<float>& channel)
{
    return std::all_of (channel.begin(), channel.end(), [] (float s) { return s == 0.0f; });
}

// A negative position wraps on its way into the unsigned timestamp: -5 becomes 4294967291. The
// length field holds the full count even when there are more bytes than the packet has room for;
// only the copy is limited.
QmxRtasMidiPacket packet (int32_t position, std::vector<uint8_t> bytes)
{
    QmxRtasMidiPacket p {};
    p.timestamp = static_cast<uint32_t> (position);
    p.length = static_cast<uint16_t> (bytes.size());
    std::copy_n (bytes.begin(), std::min<size_t> (bytes.size(), sizeof (p.bytes)), p.bytes);
    return p;
}

class RtasRunTime : public ::testing::Test
{
protected:
    // The sine is clearly not silence, and the inverted right channel shows a swap, so passing
    // through, processing and muting can be told apart.
    void SetUp() override
    {
        ASSERT_TRUE (host.loaded()) << host.error();
        ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.5f * std::sin (static_cast<float> (i) * 0.05f);
            right[i] = -left[i];
        }
    }

    QmxRtasProcess* make()
    {
        QmxRtasProcess* process = nullptr;
        EXPECT_EQ (host.createProcess (process), QmxRtasOk);
        if (process != nullptr)
        {
            // These are set between creation and the first block, so they are in place when that
            // block asks for the preparation.
            host.routines().setHostValue (process, QmxRtasSampleRate, 44100);
            host.routines().setHostValue (process, QmxRtasHardwareBufferSize, kFrames);
            host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 7);
        }
        return process;
    }

    /** The first block, then the host's idle time until the processor is ready. */
    void prepare (QmxRtasProcess* process)
    {
        // Needed to start things off: idle time alone is not expected to prepare a process that
        // has had no block.
        host.render (process, left, right);
        for (int i = 0; i < 100 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
            host.idle (20);
        // A fatal failure leaves only this helper, not the calling test, whose later checks still
        // run.
        ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    }

    // Empties the output queue, so tests also call it just to discard what was sent so far. The
    // room of 9000 packets exceeds the node's capacity of 8192, and a negative error code is
    // turned into an empty result.
    std::vector<QmxRtasMidiPacket> takeMidi (QmxRtasProcess* process)
    {
        std::vector<QmxRtasMidiPacket> out (9000);
        const int32_t n = host.routines().takeMidiOutput (process, out.data(), static_cast<int32_t> (out.size()));
        out.resize (static_cast<size_t> (std::max (n, 0)));
        return out;
    }

    TempFolders folders;
    RtasTestHost host { QMX_RTAS_PATH };
    // Parentheses are needed here: braces around kFrames would make a vector holding the single
    // sample 256.0.
    std::vector<float> left = std::vector<float> (kFrames), right = std::vector<float> (kFrames);
};
} // namespace

// Once prepared, a block goes through the processor, which writes the host's
// own channels, in place too; with the bypass set the main pair passes
// through again and the aux outputs are silent.
TEST_F (RtasRunTime, APreparedBlockGoesThroughTheProcessorAndABypassedOnePassesTheMainPair)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    prepare (process);
    // Drops anything sent up to now, so that the check for emptiness further down is not upset by
    // older output.
    takeMidi (process);

    for (const bool inPlace : { false, true })
    {
        const auto out = host.render (process, left, right, inPlace);
        EXPECT_NE (out[0], left) << "the processor, not the input, fills the main pair (in place " << inPlace << ")";
        // A sample of exactly 7.0 is taken as one that was not written, so all 34 channels are
        // checked for it, not just the main pair.
        for (int c = 0; c < 34; ++c)
            EXPECT_TRUE (std::none_of (out[c].begin(), out[c].end(), [] (float s) { return s == 7.0f; }))
                << "output " << c << " written (in place " << inPlace << ")";
    }

    ASSERT_EQ (host.routines().setControlValue (process, 1, 1), QmxRtasOk);
    for (const bool inPlace : { false, true })
    {
        const auto out = host.render (process, left, right, inPlace);
        EXPECT_EQ (out[0], left);
        EXPECT_EQ (out[1], right);
        for (int c = 2; c < 34; ++c)
            EXPECT_TRUE (silent (out[c])) << "output " << c;
    }
    // 60 blocks are 15,360 frames, more than the 13,230 between two active-sensing bytes, so a
    // processor that was still running would have sent at least one.
    for (int b = 0; b < 60; ++b)
        host.render (process, left, right);
    EXPECT_TRUE (takeMidi (process).empty()) << "a bypassed block does not reach the processor";

    ASSERT_EQ (host.routines().setControlValue (process, 1, 0), QmxRtasOk);
    // The very first block after the bypass is cleared must be processed again, with no idle time
    // or new preparation in between.
    EXPECT_NE (host.render (process, left, right)[0], left);

    // The processor renders in time with its input: no latency to report.
    int32_t latency = -1;
    EXPECT_EQ (host.routines().latency (process, &latency), QmxRtasOk);
    EXPECT_EQ (latency, 0);
    // A null result pointer is accepted and still answers with success.
    EXPECT_EQ (host.routines().latency (process, nullptr), QmxRtasOk);
}

// The processor consumes what comes in and sends one active-sensing byte
// every 300 ms of audio, at its frame, whatever the block size.
TEST_F (RtasRunTime, MidiOutCarriesActiveSensingEvery300msOfAudioAndNothingEchoesWhileSuspended)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    prepare (process);
    // Clears earlier output so that the list below holds only bytes from the counted blocks.
    takeMidi (process);

    std::vector<int64_t> sensedAt;
    for (int b = 0; b < 160; ++b)
    {
        const QmxRtasMidiPacket in[] = { packet (3, { 0x99, 36, 100 }), packet (9, { 0x89, 36, 0 }) };
        ASSERT_EQ (host.routines().queueMidiInput (process, in, 2), 2);
        host.render (process, left, right);
        // Drained after every block, because a timestamp counts from the start of its own block
        // and b must be the block it belongs to.
        for (const auto& p : takeMidi (process))
        {
            ASSERT_EQ (p.length, 1) << "block " << b << ": only active sensing goes out";
            EXPECT_EQ (p.bytes[0], 0xFE);
            EXPECT_LT (p.timestamp, static_cast<unsigned> (kFrames));
            // Turns block and offset into a running frame number. A period of 13,230 frames is 51
            // blocks and 174 frames, so the bytes fall at changing offsets within their blocks.
            sensedAt.push_back (static_cast<int64_t> (b) * kFrames + p.timestamp);
        }
    }
    // 160 blocks of 256 frames at 44.1 kHz hold three periods of 13,230 frames.
    ASSERT_EQ (sensedAt.size(), 3u);
    // Distances are compared instead of absolute positions, since the processor's count may have
    // begun before the first block of this loop.
    EXPECT_EQ (sensedAt[1] - sensedAt[0], 13230);
    EXPECT_EQ (sensedAt[2] - sensedAt[1], 13230);

    // Suspended: every output silent, and what comes in is not sent back out.
    ASSERT_EQ (host.routines().suspend (process, 1), QmxRtasOk);
    // Again 15,360 frames, longer than one period, so an empty queue afterwards shows that active
    // sensing stops too, not just that notes are held back.
    for (int b = 0; b < 60; ++b)
    {
        const auto note = packet (3, { 0x99, 36, 100 });
        ASSERT_EQ (host.routines().queueMidiInput (process, &note, 1), 1);
        const auto out = host.render (process, left, right);
        for (int c = 0; c < 34; ++c)
            ASSERT_TRUE (silent (out[static_cast<size_t> (c)])) << "block " << b << " output " << c;
    }
    // The count is that of the latest block, hence 1 and not 60.
    EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInCount), 1) << "the event did arrive";
    EXPECT_TRUE (takeMidi (process).empty());
    ASSERT_EQ (host.routines().suspend (process, 0), QmxRtasOk);
    // 50 blocks are 12,800 frames, 430 short of a full period, so at this spacing no more than one
    // byte can fall due.
    for (int b = 0; b < 50; ++b)
        host.render (process, left, right);
    EXPECT_EQ (takeMidi (process).size(), 1u) << "resumed, the processor sends again";
}

// Positions outside the block land on its first or last sample; a count
// beyond the packet's bytes or a message without a status byte is dropped.
TEST_F (RtasRunTime, MidiInIsClampedIntoTheBlockAndCheckedBeforeItIsRead)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    prepare (process);

    // Each case gives the packets of one block, then the number of events expected to arrive and
    // the first and last position, with -1 when none do. Position 256 is the first outside the
    // block and lands on 255. The wrapped -5 has to land on 0, not on 255 as 100000 does, so the
    // timestamp must be understood as signed.
    const struct
    {
        std::vector<QmxRtasMidiPacket> packets;
        int count, first, last;
    } cases[] = {
        { { packet (10, { 0x99, 36, 100 }) }, 1, 10, 10 },
        { { packet (kFrames, { 0x99, 36, 100 }) }, 1, kFrames - 1, kFrames - 1 },
        { { packet (100000, { 0x99, 36, 100 }) }, 1, kFrames - 1, kFrames - 1 },
        { { packet (-5, { 0x99, 36, 100 }), packet (kFrames + 1, { 0x89, 36, 0 }) }, 2, 0, kFrames - 1 },
        { { packet (4, { 0x24, 100 }) }, 0, -1, -1 },
        { { packet (4, {}) }, 0, -1, -1 },
    };
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        auto packets = cases[k].packets;
        // Queueing accepts malformed packets as well and returns their full number. They are
        // dropped later, when the block is rendered.
        ASSERT_EQ (host.routines().queueMidiInput (process, packets.data(), static_cast<int32_t> (packets.size())),
                   static_cast<int32_t> (packets.size()));
        host.render (process, left, right);
        EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInCount), cases[k].count) << "case " << k;
        EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInFirstPosition), cases[k].first) << "case " << k;
        EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInLastPosition), cases[k].last) << "case " << k;
    }

    auto tooLong = packet (4, { 0x99, 36, 100 });
    // Set by hand because packet() takes the length from the bytes it is given. Only three bytes
    // were filled in, and none may reach the processor.
    tooLong.length = 200;
    ASSERT_EQ (host.routines().queueMidiInput (process, &tooLong, 1), 1);
    host.render (process, left, right);
    EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInCount), 0) << "a count past the packet's bytes is not read";

    // A host whose MIDI interface is version 0 delivers nothing.
    host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 0);
    const auto note = packet (4, { 0x99, 36, 100 });
    host.routines().queueMidiInput (process, &note, 1);
    host.render (process, left, right);
    EXPECT_EQ (host.probe (process, QmxRtasProbeMidiInCount), 0);
}

// The chunk carries the processor's state bytes behind the header and back,
// byte for byte; a chunk whose size field disagrees with what the host holds
// is refused and leaves the state as it was.
TEST_F (RtasRunTime, TheStateChunkRoundTripsByteExactlyAndABadSizeIsRefused)
{
    auto* from = make();
    auto* to = make();
    ASSERT_NE (from, nullptr);
    ASSERT_NE (to, nullptr);
    // Controls 2 and 5 are parameters 0 and 3, the two probed after the transfer. Moving them to
    // about 0.5 and 0.75 makes this state differ from the untouched process.
    ASSERT_EQ (host.routines().setControlValue (from, 2, 0), QmxRtasOk);
    ASSERT_EQ (host.routines().setControlValue (from, 5, 1073741823), QmxRtasOk);

    const auto saved = host.chunk (from, kStateChunk);
    ASSERT_GT (saved.size(), sizeof (QmxRtasChunkHeader));
    QmxRtasChunkHeader header {};
    std::memcpy (&header, saved.data(), sizeof (header));
    // The size field counts the header as well as the state bytes behind it.
    EXPECT_EQ (header.size, static_cast<int32_t> (saved.size()));
    EXPECT_EQ (host.chunk (from, kStateChunk), saved) << "a second save is the same";

    const auto before = host.chunk (to, kStateChunk);
    // If both states were already equal, the later restore would prove nothing.
    ASSERT_NE (before, saved);

    auto truncated = saved;
    // The header still states the full size, so this buffer is 10 bytes shorter than it claims;
    // the next one is 10 bytes longer.
    truncated.resize (saved.size() - 10);
    EXPECT_EQ (host.setChunk (to, kStateChunk, truncated), QmxRtasErrBadArgument);
    auto oversized = saved;
    oversized.resize (saved.size() + 10, 0xAB);
    EXPECT_EQ (host.setChunk (to, kStateChunk, oversized), QmxRtasErrBadArgument);
    std::vector<unsigned char> headerOnly (saved.begin(), saved.begin() + sizeof (QmxRtasChunkHeader));
    int32_t headerSize = static_cast<int32_t> (sizeof (QmxRtasChunkHeader));
    // Overwrites the first four bytes, where the size is read, so that the field agrees with the
    // shortened buffer. The chunk is then accepted, but with no state bytes behind the header it
    // must change nothing.
    std::memcpy (headerOnly.data(), &headerSize, 4);
    EXPECT_EQ (host.setChunk (to, kStateChunk, headerOnly), QmxRtasOk);
    // Twenty zero bytes state a size of 0 while 20 are held, so this is refused like the other
    // mismatches.
    EXPECT_EQ (host.setChunk (to, kStateChunk, std::vector<unsigned char> (20)), QmxRtasErrBadArgument);
    EXPECT_EQ (host.chunk (to, kStateChunk), before) << "a refused or empty chunk leaves the state";

    ASSERT_EQ (host.setChunk (to, kStateChunk, saved), QmxRtasOk);
    EXPECT_EQ (host.chunk (to, kStateChunk), saved);
    EXPECT_EQ (host.probe (to, QmxRtasProbeEngineParameter, 0), host.probe (from, QmxRtasProbeEngineParameter, 0));
    EXPECT_EQ (host.probe (to, QmxRtasProbeEngineParameter, 3), host.probe (from, QmxRtasProbeEngineParameter, 3));

    // A read into less room than the state needs writes nothing past it.
    std::vector<unsigned char> small (saved.size() + 16, 0xCD);
    // The buffer is really 16 bytes larger than the chunk, but the call is told of one byte too
    // few. Everything from that limit on must keep its 0xCD fill, while the bytes before it are
    // not checked.
    EXPECT_EQ (host.routines().getChunk (from, kStateChunk, reinterpret_cast<QmxRtasChunkHeader*> (small.data()),
                                         static_cast<int32_t> (saved.size() - 1)),
               QmxRtasErrBadArgument);
    EXPECT_TRUE (std::all_of (small.begin() + static_cast<long> (saved.size() - 1), small.end(),
                              [] (unsigned char b) { return b == 0xCD; }));

    // The MIDI base answers its own chunk type.
    const auto midi = host.chunk (from, kMidiChunk);
    ASSERT_EQ (midi.size(), sizeof (QmxRtasChunkHeader) + 4);
    EXPECT_EQ (host.setChunk (from, kMidiChunk, midi), QmxRtasOk);
}

// The play head's answer at the host MIDI interface versions that gate it.
TEST_F (RtasRunTime, ThePlayHeadAnswersPerMidiInterfaceVersionAndFrameRate)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    // The last number is a position in ticks: 480000 is expected to read as 0.5 quarter notes, so
    // a quarter is 960000 ticks. At 140 bpm that is 0.5 * 60 / 140, about 0.214 seconds, the same
    // as the 0.25 * 120 / 140 in the table.
    host.transport = { 140.0, 1, 3, 8, 44100, 480000 };

    // Version 1 yields the defaults of 120 bpm, 4/4 and stopped. Version 2 adds the host's tempo,
    // metre and playing state but leaves the position at 0, and version 7 gives the position as
    // well.
    const struct
    {
        int version;
        double bpm, ppq, seconds;
        int playing, numerator, denominator;
    } versions[] = {
        { 1, 120.0, 0.0, 0.0, 0, 4, 4 },
        { 2, 140.0, 0.0, 0.0, 1, 3, 8 },
        { 7, 140.0, 0.5, 0.25 * 120.0 / 140.0, 1, 3, 8 },
    };
    for (const auto& v : versions)
    {
        host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, v.version);
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionBpm), v.bpm) << "version " << v.version;
        EXPECT_DOUBLE_EQ (host.probe (process, QmxRtasProbePositionPpq), v.ppq) << "version " << v.version;
        EXPECT_NEAR (host.probe (process, QmxRtasProbePositionSeconds), v.seconds, 1e-12) << "version " << v.version;
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionPlaying), v.playing) << "version " << v.version;
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionNumerator), v.numerator) << "version " << v.version;
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionDenominator), v.denominator) << "version " << v.version;
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionLastBarStart), 0.0);
        EXPECT_EQ (host.probe (process, QmxRtasProbePositionRecording), 0.0);
    }

    // Relies on version 7 still being set by the last round of the loop. A stopped transport must
    // still report its position: half a quarter at 120 bpm is 0.25 seconds.
    host.transport = { 120.0, 0, 4, 4, 0, 480000 };
    EXPECT_DOUBLE_EQ (host.probe (process, QmxRtasProbePositionPpq), 0.5);
    EXPECT_DOUBLE_EQ (host.probe (process, QmxRtasProbePositionSeconds), 0.25);
    // Unusable values throughout: a tempo of 0 falls back to 120 and a denominator of -2 to 4. The
    // check for a finite time guards against dividing by the zero tempo.
    host.transport = { 0.0, 1, 0, -2, 0, 480000 };
    EXPECT_EQ (host.probe (process, QmxRtasProbePositionBpm), 120.0) << "no tempo keeps the start tempo";
    EXPECT_EQ (host.probe (process, QmxRtasProbePositionDenominator), 4.0);
    EXPECT_TRUE (std::isfinite (host.probe (process, QmxRtasProbePositionSeconds)));

    // Frame-rate code: the frame rate reported, and the origin of 720 frames at its frames per second.
    host.routines().setHostValue (process, QmxRtasFrameOffset, 720);
    // The origin is 720 frames in seconds: 30 at 24 fps, 28.8 at 25, 24.024 at 30000/1001 and 24
    // at 30. Code 7 reports 24 but computes its origin with 23.976, giving about 30.03. Codes 0
    // and 9 have no rate and report 0, yet their origin is still worked out at 24.
    const struct
    {
        int code;
        double reported, originFps;
    } rates[] = { { 1, 24.0, 24.0 }, { 2, 25.0, 25.0 }, { 3, 30000.0 / 1001.0, 30000.0 / 1001.0 },
                  { 4, 30000.0 / 1001.0, 30000.0 / 1001.0 }, { 5, 30.0, 30.0 }, { 6, 30.0, 30.0 },
                  { 7, 24.0, 23.976 }, { 0, 0.0, 24.0 }, { 9, 0.0, 24.0 } };
    for (const auto& r : rates)
    {
        host.routines().setHostValue (process, QmxRtasFrameRateCode, r.code);
        EXPECT_NEAR (host.probe (process, QmxRtasProbePositionFrameRate), r.reported, 1e-9) << "code " << r.code;
        // The tolerance is tight enough to tell 23.976 from 24000/1001, whose origins differ by
        // about 0.00003 seconds.
        EXPECT_NEAR (host.probe (process, QmxRtasProbePositionEditOrigin), 720.0 / r.originFps, 1e-9) << "code " << r.code;
    }
}
