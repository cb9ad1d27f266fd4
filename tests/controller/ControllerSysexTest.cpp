// The controller's system-exclusive frames, their payload packing, the
// sequence numbers and the tests on received messages.

#include "controller/ControllerSysex.h"
#include "controller/MidiPorts.h"
#include "controller/QMXHWMidiMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;

namespace
{
using Bytes = std::vector<uint8_t>;
using Payload = std::array<uint8_t, kMaxEncodedPayload>;

// Only the first count bytes belong to the message. The rest of the fixed array is left out, so a
// comparison also checks the length.
Bytes bytesOf (const ControllerSysex& message)
{
    return Bytes (message.bytes.begin(), message.bytes.begin() + message.count);
}

/** Bytes above 7F and both low-bit values. */
Bytes patternPayload (int length)
{
    // The step of 37 is odd, so low bits alternate and no value repeats within 256 bytes. The cast
    // wraps below zero: the first bytes are FF, DA, B5, and the eighth, 255 - 259 = -4, becomes
    // FC.
    Bytes payload;
    for (int i = 0; i < length; ++i)
        payload.push_back (static_cast<uint8_t> (0xFF - 37 * i));
    return payload;
}

// Takes the sequence number from the caller, so the expected bytes don't depend on the shared
// counter. The check is an EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
ControllerSysex build (uint8_t command, const Bytes& payload, bool encode, uint8_t sequence = 5)
{
    ControllerSysex message;
    EXPECT_TRUE (buildControllerSysexWithSequence (message, command, payload.data(), static_cast<int> (payload.size()),
                                                   kTarget, encode, sequence));
    return message;
}

// The nine bytes that come before the checksum or raw payload. The length byte is that of the
// payload before packing, so three bytes give 3 even though their group takes eight.
Bytes header (uint8_t sequence, uint8_t length, uint8_t command)
{
    return { 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], 0x03, 0x01, sequence, length, command };
}

Bytes concat (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

juce::MidiMessage sysex (const Bytes& whole)
{
    return juce::MidiMessage (whole.data(), static_cast<int> (whole.size()));
}

// Builds a reply with dataBytes bytes between F0 and F7. The mode is the 11th of them and the
// version bytes are the 12th to 15th, so the default of 15 holds everything, while 12 keeps one
// version byte and 11 keeps none.
Bytes identityReply (uint8_t mode, int dataBytes = 15)
{
    Bytes whole { 0xF0, 0x7E, 0x22, 0x06, 0x02, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2],
                  0x03, 0x00, 0x01, mode, 0x01, 0x02, 0x03, 0x04 };
    // The extra 1 is for F0. Cutting before F7 is appended keeps even a shortened reply a
    // terminated message.
    whole.resize (static_cast<size_t> (1 + dataBytes));
    whole.push_back (0xF7);
    return whole;
}
} // namespace

// Each payload byte gives its upper seven bits, and the group's eighth byte collects the low bits,
// first byte lowest. 61, 62, 63 become 30, 31, 31 with low bits 1, 0, 1, which make 05; unused
// places are 0. The checksum comes before the group: 61 + 62 + 63 = 126 hex, of which the low
// seven bits are 26.
TEST (ControllerSysexFrames, AbcPayloadGivesTheDocumentedGroupAndChecksum)
{
    const auto message = build (5, { 0x61, 0x62, 0x63 }, true, 9);
    EXPECT_EQ (bytesOf (message),
               concat (header (9, 3, 5), { 0x26, 0x30, 0x31, 0x31, 0x00, 0x00, 0x00, 0x00, 0x05, 0xF7 }));
}

// An encoded frame carries its checksum even with no payload, so it is one byte longer than the
// raw form, where F7 follows the command directly.
TEST (ControllerSysexFrames, EmptyPayloadForms)
{
    EXPECT_EQ (bytesOf (build (11, {}, true, 3)), concat (header (3, 0, 11), { 0x00, 0xF7 }));
    EXPECT_EQ (bytesOf (build (1, {}, false, 0)), concat (header (0, 0, 1), { 0xF7 }));
}

TEST (ControllerSysexFrames, EncodedSizesAndRoundTripTable)
{
    // The size is 11 plus 8 for each started group of seven: nine header bytes, the checksum and
    // F7 make the 11. 8 bytes need two groups, so 11 + 16 = 27; 28 bytes fill four groups, so 11 +
    // 32 = 43.
    const std::map<int, int> messageSizeFor { { 0, 11 }, { 1, 19 }, { 7, 19 }, { 8, 27 }, { 16, 35 }, { 28, 43 } };
    for (const auto& [length, size] : messageSizeFor)
    {
        SCOPED_TRACE (length);
        const auto payload = patternPayload (length);
        const auto message = build (27, payload, true);
        ASSERT_EQ (message.count, size);
        EXPECT_EQ (message.bytes[0], 0xF0);
        EXPECT_EQ (message.bytes[static_cast<size_t> (size - 1)], 0xF7);
        EXPECT_EQ (message.bytes[kLengthOffset], length);
        // Between F0 and F7 a byte of 0x80 or more would be read as a status byte and break the
        // message, which is why the payload is packed at all.
        for (int i = 1; i < size - 1; ++i)
            EXPECT_LT (message.bytes[static_cast<size_t> (i)], 0x80) << "at " << i;

        Payload out;
        EXPECT_EQ (decodeReceivedPayload (message.bytes.data(), message.count, out), kDecodeOk);
        EXPECT_EQ (Bytes (out.begin(), out.begin() + length), payload);
    }
}

TEST (ControllerSysexFrames, RawPayloadIsCopiedAsItIs)
{
    const Bytes payload { 0x01, 0x7F, 0x40 };
    EXPECT_EQ (bytesOf (build (3, payload, false, 2)), concat (header (2, 3, 3), { 0x01, 0x7F, 0x40, 0xF7 }));
    // Raw framing costs ten bytes, the header and F7, so the longest raw payload fills the record
    // exactly. The pattern's bytes above 7F are accepted here: raw mode leaves it to the caller to
    // pass seven-bit data.
    const auto longest = patternPayload (kMaxRawPayload);
    EXPECT_EQ (build (3, longest, false).count, kMaxMessageBytes);
}

TEST (ControllerSysexFrames, PayloadsBeyondTheFrameAreRefusedEmpty)
{
    struct Case
    {
        int length;
        bool encode;
    };
    // The encoded limit is 28 bytes, or four groups; 29 would start a fifth and need 51 bytes. The
    // raw limit is separate and is tested one byte past its end. A negative length must be refused
    // as well.
    const Bytes big = patternPayload (255);
    for (const auto c : { Case { 29, true }, Case { 35, true }, Case { 255, true }, Case { kMaxRawPayload + 1, false },
                          Case { 255, false }, Case { -1, true } })
    {
        SCOPED_TRACE (c.length);
        ControllerSysex message;
        // A stale count shows that refusal sets it to 0, so a caller that ignores the result has
        // no old message left to send.
        message.count = 99;
        EXPECT_FALSE (buildControllerSysexWithSequence (message, 3, big.data(), c.length, kTarget, c.encode, 0));
        EXPECT_EQ (message.count, 0);
    }
    ControllerSysex message;
    // A null payload is refused when the length says there are bytes to read. With length 0 it is
    // accepted, as the threaded sequence test relies on.
    EXPECT_FALSE (buildControllerSysexWithSequence (message, 3, nullptr, 4, kTarget, true, 0));
}

TEST (ControllerSevenBit, EncodeRefusesTooLittleRoomAndWritesNothing)
{
    const auto payload = patternPayload (8);
    struct Case
    {
        int count;
        int room;
        int result;
        int written;
    };
    // Room is needed for whole groups: 8 bytes take 16, and even a single byte takes 8, so 7 is
    // too little. The capacity goes in as the room and comes out as the bytes written; on refusal
    // it keeps its value.
    for (const auto c : { Case { 8, 16, 0, 16 }, Case { 8, 15, -1, 15 }, Case { 7, 8, 0, 8 }, Case { 0, 0, 0, 0 },
                          Case { 1, 7, -1, 7 } })
    {
        SCOPED_TRACE (testing::Message() << c.count << " in " << c.room);
        std::array<uint8_t, 16> groups;
        groups.fill (0xEE);
        uint8_t checksum = 0xEE;
        int capacity = c.room;
        EXPECT_EQ (encodeSevenBit (payload.data(), c.count, groups.data(), capacity, checksum), c.result);
        EXPECT_EQ (capacity, c.written);
        if (c.result != 0)
        {
            EXPECT_EQ (checksum, 0xEE);
            EXPECT_EQ (std::count (groups.begin(), groups.end(), 0xEE), 16);
        }
    }
}

TEST (ControllerSevenBit, DecodeChecksGroupCountThenChecksum)
{
    const auto payload = patternPayload (7);
    std::array<uint8_t, 16> groups {};
    int capacity = 16;
    uint8_t checksum = 0;
    ASSERT_EQ (encodeSevenBit (payload.data(), 7, groups.data(), capacity, checksum), 0);

    std::array<uint8_t, 7> out;
    out.fill (0xAA);
    // Seven bytes make one group of 8, so 16 group bytes don't match. This is found before
    // anything is written, and the output keeps its AA fill.
    EXPECT_EQ (decodeSevenBit (groups.data(), 7, 16, out.data(), checksum), kDecodeGroupMismatch);
    EXPECT_EQ (out, (std::array<uint8_t, 7> { 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA }));

    // The checksum is compared only after unpacking, so a wrong one still leaves the decoded bytes
    // in the output. Callers must look at the result and not at the data. The mask keeps the
    // altered checksum a seven-bit value.
    EXPECT_EQ (decodeSevenBit (groups.data(), 7, 8, out.data(), static_cast<uint8_t> ((checksum + 1) & 0x7F)),
               kDecodeBadChecksum);
    EXPECT_EQ (Bytes (out.begin(), out.end()), payload);

    out.fill (0);
    EXPECT_EQ (decodeSevenBit (groups.data(), 7, 8, out.data(), checksum), kDecodeOk);
    EXPECT_EQ (Bytes (out.begin(), out.end()), payload);
}

TEST (ControllerReceivedPayload, BoundsTable)
{
    // 16 bytes need three groups, so the frame is 9 + 1 + 24 + 1 = 35 bytes. Each variant below
    // breaks one thing in it, and the bytes go in before F7 or come out before it so that the
    // ending stays intact.
    const auto frame16 = bytesOf (build (5, patternPayload (16), true));
    auto stretched = frame16;
    stretched.insert (stretched.end() - 1, 16, 0x01); // 51 bytes
    auto lyingLength = frame16;
    lyingLength[kLengthOffset] = 29;
    auto shortGroups = frame16;
    shortGroups.erase (shortGroups.end() - 9, shortGroups.end() - 1); // one group missing
    auto badChecksum = frame16;
    badChecksum[kChecksumOffset] ^= 0x01;

    struct Case
    {
        const char* name;
        Bytes message;
        int result;
    };
    // Bounds are checked before the group count, and the group count before the checksum. The raw
    // ack is 10 bytes, one less than the 11 of an empty encoded frame, and counts as a group
    // mismatch. The seven-byte message ends with the sequence number, just before the length.
    const std::vector<Case> cases {
        { "whole", frame16, kDecodeOk },
        { "longer than the record", stretched, kDecodeOutOfBounds },
        { "length byte above 28", lyingLength, kDecodeOutOfBounds },
        { "a group short", shortGroups, kDecodeGroupMismatch },
        { "wrong checksum", badChecksum, kDecodeBadChecksum },
        { "raw ack without checksum", bytesOf (build (4, {}, false)), kDecodeGroupMismatch },
        { "no length byte", Bytes (frame16.begin(), frame16.begin() + 7), kDecodeOutOfBounds },
        { "empty", Bytes {}, kDecodeOutOfBounds },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Payload out;
        out.fill (0xAA);
        EXPECT_EQ (decodeReceivedPayload (c.message.data(), static_cast<int> (c.message.size()), out), c.result);
        // A checksum failure still delivers the payload. The other refusals clear the whole
        // output, unlike decodeSevenBit, which leaves it as it was.
        if (c.result == kDecodeOk || c.result == kDecodeBadChecksum)
        {
            EXPECT_EQ (Bytes (out.begin(), out.begin() + 16), patternPayload (16));
        }
        else
        {
            EXPECT_EQ (out, Payload {}) << "a refused decode leaves zeros";
        }
    }
}

TEST (ControllerReceivedPayload, RecordDecodeStaysInsideTheBytesHeld)
{
    const auto frame = bytesOf (build (26, { 0x42 }, true));
    ControllerSysex record;
    ASSERT_TRUE (copyReceivedSysex (frame.data(), static_cast<int> (frame.size()), record));
    Payload out;
    // The arguments after the output are the payload length, the checksum's offset and the number
    // of group bytes; the groups follow the checksum. The frame holds 19 bytes, so a checksum at
    // 12 would put the end of its group at 21.
    EXPECT_EQ (decodeControllerPayload (record, out, 1, kChecksumOffset, 8), kDecodeOk);
    EXPECT_EQ (out[0], 0x42);
    // Checksum or groups moved past what was received.
    EXPECT_EQ (decodeControllerPayload (record, out, 1, 12, 8), kDecodeOutOfBounds);
    EXPECT_EQ (decodeControllerPayload (record, out, 1, -1, 8), kDecodeOutOfBounds);
    EXPECT_EQ (out[0], 0);
    EXPECT_EQ (decodeControllerPayload (record, out, 29, kChecksumOffset, 40), kDecodeOutOfBounds);

    // The copy checks the size only: zeros without F0 or F7 are accepted at exactly the maximum.
    // One byte more is refused and empties the record.
    const Bytes tooLong (kMaxMessageBytes + 1, 0x00);
    EXPECT_FALSE (copyReceivedSysex (tooLong.data(), static_cast<int> (tooLong.size()), record));
    EXPECT_EQ (record.count, 0);
    EXPECT_TRUE (copyReceivedSysex (tooLong.data(), kMaxMessageBytes, record));
}

TEST (ControllerSequence, ConsecutiveAcrossCallsWrapsAt128AndResets)
{
    // The counter is shared by the whole process, so earlier tests may have moved it; it must be
    // reset before numbers are compared.
    resetControllerSequence();
    ControllerSysex message;
    std::vector<int> seen;
    for (int i = 0; i < 300; ++i)
    {
        // A refused payload uses its number up too.
        const bool refuse = i % 50 == 7;
        const Bytes payload = patternPayload (refuse ? 30 : 1);
        EXPECT_EQ (buildControllerSysex (message, 5, payload.data(), static_cast<int> (payload.size()), kTarget, true),
                   ! refuse);
        seen.push_back (refuse ? -1 : message.bytes[kSequenceOffset]);
    }
    for (int i = 0; i < 300; ++i)
    {
        if (seen[static_cast<size_t> (i)] >= 0)
        {
            EXPECT_EQ (seen[static_cast<size_t> (i)], i % 128) << "message " << i;
        }
    }

    // After 300 messages the next number would be 300 - 256 = 44, so starting at 0 here proves the
    // reset.
    resetControllerSequence();
    for (int i = 0; i < 260; ++i)
        ASSERT_EQ (takeControllerSequence(), i % 128);
}

// The total of 4 * 6400 = 25600 is a multiple of 128, so each number must come up exactly 200
// times, however the threads interleave. A number handed out twice or skipped would upset the
// counts.
TEST (ControllerSequence, SendersOnSeveralThreadsShareOneCounter)
{
    resetControllerSequence();
    constexpr int kThreads = 4;
    constexpr int kEach = 128 * 50;
    std::array<std::array<int, 128>, kThreads> counts {};
    std::vector<std::thread> threads;
    // Each thread writes only its own row of counts and its own message, so the sequence counter
    // is all they share. The index is captured by value because the loop goes on changing it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&counts, t] {
            ControllerSysex message;
            for (int i = 0; i < kEach; ++i)
            {
                buildControllerSysex (message, 5, nullptr, 0, kTarget, true);
                ++counts[static_cast<size_t> (t)][message.bytes[kSequenceOffset]];
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int n = 0; n < 128; ++n)
    {
        int total = 0;
        for (const auto& c : counts)
            total += c[static_cast<size_t> (n)];
        EXPECT_EQ (total, kThreads * kEach / 128) << "number " << n;
    }
    // 25600 numbers are 200 full rounds, so the next one is 0 again.
    EXPECT_EQ (takeControllerSequence(), 0);
}

TEST (ControllerIdentity, ReplyModesTable)
{
    struct Case
    {
        const char* name;
        Bytes message;
        uint8_t mode;
    };
    // The altered replies start from mode 2, which would be accepted otherwise, so a result of 0
    // can only come from the changed byte. Setting byte 4 to 01 turns the reply into an identity
    // request.
    auto otherMaker = identityReply (2);
    otherMaker[6] ^= 0x01;
    auto otherFamily = identityReply (2);
    otherFamily[8] = 0x04;
    auto otherModel = identityReply (2);
    otherModel[10] = 0x02;
    auto notAReply = identityReply (2);
    notAReply[4] = 0x01;
    const std::vector<Case> cases {
        { "instrument", identityReply (0x02), 0x02 },
        { "firmware update", identityReply (0x03), 0x03 },
        { "MIDI Controller", identityReply (0x04), 0x04 },
        { "mode 00", identityReply (0x00), 0 },
        { "mode 01", identityReply (0x01), 0 },
        { "mode 05", identityReply (0x05), 0 },
        { "mode 7F", identityReply (0x7F), 0 },
        { "other maker", otherMaker, 0 },
        { "other family", otherFamily, 0 },
        { "other model byte", otherModel, 0 },
        { "not a reply", notAReply, 0 },
        { "12 data bytes", identityReply (0x04, 12), 0x04 },
        { "11 data bytes", identityReply (0x04, 11), 0 },
        { "identity request", Bytes (kIdentityRequest.begin(), kIdentityRequest.end()), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto received = sysex (c.message);
        EXPECT_EQ (QMXHWMidiMessage::identityMode (received), c.mode);
        EXPECT_EQ (QMXHWMidiMessage::isIdentityReplyInstrumentMode (received), c.mode == 0x02);
        EXPECT_EQ (QMXHWMidiMessage::isIdentityReplyUpdateMode (received), c.mode == 0x03);
        EXPECT_EQ (QMXHWMidiMessage::isIdentityReplyMidiControllerMode (received), c.mode == 0x04);
    }
    // A note-on with 7E and 2 as its data is no system-exclusive message, so its bytes must not be
    // taken for a mode.
    EXPECT_FALSE (QMXHWMidiMessage::isIdentityReplyInstrumentMode (juce::MidiMessage::noteOn (1, 0x7E, uint8_t { 2 })));
}

TEST (ControllerIdentity, VersionWordHasTheFirstVersionByteLowest)
{
    EXPECT_EQ (QMXHWMidiMessage::identityVersion (sysex (identityReply (2))), 0x04030201u);
    // Missing version bytes count as 0.
    EXPECT_EQ (QMXHWMidiMessage::identityVersion (sysex (identityReply (2, 13))), 0x00000201u);
    // With 12 data bytes only the first version byte is there, and it lands in the lowest eight
    // bits. This is also the shortest reply whose mode is accepted.
    EXPECT_EQ (QMXHWMidiMessage::identityVersion (sysex (identityReply (2, 12))), 0x00000001u);
}

TEST (ControllerReceivedMessage, CommandTestsTable)
{
    struct Expect
    {
        bool update, templ, blocked, n13, n18;
    };
    // Each command passes at most one of the five tests. 21 lies between 20 and 23 but passes
    // none, so isNotice18To23 must not be turned into a plain range check.
    const std::map<uint8_t, Expect> table {
        { 4, { true, false, false, false, false } },   { 10, { false, true, false, false, false } },
        { 11, { false, false, true, false, false } },  { 13, { false, false, false, true, false } },
        { 18, { false, false, false, false, true } },  { 19, { false, false, false, false, true } },
        { 20, { false, false, false, false, true } },  { 23, { false, false, false, false, true } },
        { 21, { false, false, false, false, false } }, { 26, { false, false, false, false, false } },
    };
    for (const auto& [command, expect] : table)
    {
        SCOPED_TRACE (static_cast<int> (command));
        const QMXHWMidiMessage message (sysex (bytesOf (build (command, { 0 }, true))));
        EXPECT_TRUE (message.isControllerMessage());
        EXPECT_TRUE (QMXHWMidiMessage::hasCommand (message, command));
        EXPECT_EQ (QMXHWMidiMessage::isUpdateAck (message), expect.update);
        EXPECT_EQ (QMXHWMidiMessage::isTemplateAck (message), expect.templ);
        EXPECT_EQ (QMXHWMidiMessage::isBlockedNotice (message), expect.blocked);
        EXPECT_EQ (QMXHWMidiMessage::isNotice13 (message), expect.n13);
        EXPECT_EQ (QMXHWMidiMessage::isNotice18To23 (message), expect.n18);
    }
}

TEST (ControllerReceivedMessage, ShortOrForeignMessagesPassNoTest)
{
    // Seven data bytes: no command byte, whatever follows.
    const Bytes noCommand { 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], 0x03, 0x01, 0x00, 0x04, 0xF7 };
    const QMXHWMidiMessage shortMessage (sysex (noCommand));
    EXPECT_TRUE (shortMessage.isControllerMessage());
    // 4 is the length byte and F7 stands where the command would be. Neither may be read as a
    // command, though the message still counts as the controller's.
    for (int code : { 0, 4, 0xF7 })
        EXPECT_FALSE (QMXHWMidiMessage::hasCommand (shortMessage, code));

    const QMXHWMidiMessage fourData (sysex ({ 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], 0x03, 0xF7 }));
    EXPECT_FALSE (fourData.isControllerMessage());

    auto foreign = bytesOf (build (4, {}, true));
    // Only the product byte differs, so matching the manufacturer alone is not enough.
    foreign[4] = 0x02;
    EXPECT_FALSE (QMXHWMidiMessage (sysex (foreign)).isControllerMessage());

    // Both data bytes of the note are 4, the command of an update ack, so a test that skipped the
    // message type would be fooled.
    const QMXHWMidiMessage note (juce::MidiMessage::noteOn (1, 4, uint8_t { 4 }));
    EXPECT_FALSE (note.isControllerMessage());
    EXPECT_FALSE (QMXHWMidiMessage::isUpdateAck (note));
}

TEST (ControllerLed, MessagesCarryTheLedInTheThirdByte)
{
    EXPECT_EQ (controllerLedMessage (68, true), (std::array<uint8_t, 3> { 0x90, 0x10, 68 }));
    EXPECT_EQ (controllerLedMessage (0, false), (std::array<uint8_t, 3> { 0x80, 0x10, 0 }));
    // The LED number is cut to seven bits, 85 to 05, so that the third byte can't become a status
    // byte.
    EXPECT_EQ (controllerLedMessage (0x85, true)[2], 0x05);
}

TEST (MidiPortMessages, WholeMessageTable)
{
    struct Case
    {
        Bytes bytes;
        bool whole;
    };
    // The length must fit the status byte exactly: three bytes for 90 and F2, two for C0, one for
    // F8. Data bytes must be below 80, and a system-exclusive message must end in F7 with no
    // status byte inside. A message that starts with a data byte, as running status would, is
    // refused, as are a lone F7, the undefined F4 and an empty buffer.
    const std::vector<Case> cases {
        { { 0x90, 0x10, 0x05 }, true },   { { 0x90, 0x10 }, false },      { { 0xC0, 0x05 }, true },
        { { 0xC0, 0x05, 0x01 }, false },  { { 0xF8 }, true },             { { 0xF2, 0x01, 0x02 }, true },
        { { 0x90, 0x80, 0x05 }, false },  { { 0xF0, 0xF7 }, true },       { { 0xF0, 0x01, 0x02 }, false },
        { { 0xF0, 0x01, 0x90, 0xF7 }, false }, { { 0xF7 }, false },       { { 0x10, 0x10 }, false },
        { { 0xF4 }, false },              { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWholeMidiMessage (c.bytes.data(), static_cast<int> (c.bytes.size())), c.whole)
            << juce::String::toHexString (c.bytes.data(), static_cast<int> (c.bytes.size()));
}
