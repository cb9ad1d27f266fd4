#pragma once

// The hardware controller's system-exclusive frames, their 7-bit payload
// packing, the identity handshake and the LED messages. Plain C++ over byte
// buffers (no framework), so the decoder also builds alone for fuzzing.

#include <array>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

namespace ControllerProtocol
{
/** The maker's MIDI manufacturer id, in every frame and in the identity reply. */
constexpr std::array<uint8_t, 3> kManufacturerId { 0x00, 0x21, 0x3C };
constexpr uint8_t kProductCode = 0x03;
constexpr uint8_t kTarget = 0x01;

constexpr int kMaxMessageBytes = 48;
constexpr int kHeaderBytes = 9;       // F0 .. command
constexpr int kChecksumOffset = 9;
constexpr int kGroupsOffset = 10;
constexpr int kEncodedOverhead = 11;  // header, checksum, F7
constexpr int kMaxEncodedPayload = 28;
/** The largest raw payload that leaves room for F7 in the record. */
constexpr int kMaxRawPayload = kMaxMessageBytes - kHeaderBytes - 1;

/** Frame offsets counted from F0. */
constexpr int kSequenceOffset = 6;
constexpr int kLengthOffset = 7;
constexpr int kCommandOffset = 8;

constexpr std::array<uint8_t, 6> kIdentityRequest { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

/** Identity reply modes (data byte 10). */
constexpr uint8_t kModeInstrument = 0x02;
constexpr uint8_t kModeFirmwareUpdate = 0x03;
constexpr uint8_t kModeMidiController = 0x04;
constexpr int kIdentityReplyMinData = 12;
constexpr int kIdentityModeOffset = 10;
constexpr int kIdentityVersionOffset = 11;

/** Commands this system sends. */
enum class SentCommand : uint8_t
{
    enterUpdate = 0,
    beginTransfer = 1,
    endTransfer = 2,
    firmwareBlock = 3,
    lcdLine1 = 5,
    lcdLine2 = 6,
    goodbye = 11,
    askSetting = 26,
    setSetting = 27,
};

/** Commands the controller sends. */
enum class ReceivedCommand : uint8_t
{
    updateAck = 4,
    templateAck = 10,
    blocked = 11,
    notice13 = 13,
    notice18 = 18,
    notice19 = 19,
    notice20 = 20,
    notice23 = 23,
    setting = 26,
};

/** Return codes of the payload decoders. */
constexpr int kDecodeOk = 0;
constexpr int kDecodeGroupMismatch = -1;
/** The length byte or the group bytes reach beyond what the record holds. */
constexpr int kDecodeOutOfBounds = -2;
constexpr int kDecodeBadChecksum = -3;

constexpr int groupBytesFor (int payloadBytes) noexcept { return (payloadBytes + 6) / 7 * 8; }
} // namespace ControllerProtocol

/** One whole message, F0 to F7. */
struct ControllerSysex
{
    int32_t count = 0;
    std::array<uint8_t, ControllerProtocol::kMaxMessageBytes> bytes {};
};

/** Packs `count` bytes into groups of 8. `capacity`: on entry the room at
    `groups`, on return the group bytes written. Returns 0, or -1 when the
    groups do not fit (nothing written, not even the checksum). */
int encodeSevenBit (const uint8_t* bytes, int count, uint8_t* groups, int& capacity, uint8_t& checksum) noexcept;

/** Unpacks `count` bytes from `groupBytes` group bytes into `out` (room for
    `count`). Returns 0; -1 when groupBytes is not the group size of count
    (nothing decoded); -3 when the checksum does not match (bytes written). */
int decodeSevenBit (const uint8_t* groups, int count, int groupBytes, uint8_t* out, uint8_t checksum) noexcept;

/** Any thread: the process-wide sequence number to use, advanced modulo 128. */
uint8_t takeControllerSequence() noexcept;
/** The firmware updater starts its transfer at 0. */
void resetControllerSequence() noexcept;

/** Builds a message with the given sequence number. False, and an empty
    message, when the payload does not fit the frame (encoded above 28
    bytes, raw above 38) or is missing. */
bool buildControllerSysexWithSequence (ControllerSysex& message, uint8_t command, const uint8_t* data, int length,
                                       uint8_t target, bool encode, uint8_t sequence) noexcept;

/** Builds a message with the next process-wide sequence number; every call
    consumes one, refused or not. */
bool buildControllerSysex (ControllerSysex& message, uint8_t command, const uint8_t* data, int length,
                           uint8_t target, bool encode) noexcept;

/** Copies a received message (F0 to F7) into a record; false when it is
    empty or longer than the record. */
bool copyReceivedSysex (const uint8_t* bytes, int size, ControllerSysex& record) noexcept;

/** Decodes `length` payload bytes of a received record into `out`, the
    checksum at `checksumOffset` and `groupBytes` group bytes behind it.
    `out` is cleared first, so a failed decode leaves zeros. Returns the
    codes of decodeSevenBit, or -2 when the length exceeds 28 or the
    checksum and groups lie outside the record. */
int decodeControllerPayload (const ControllerSysex& record,
                             std::array<uint8_t, ControllerProtocol::kMaxEncodedPayload>& out, int length,
                             int checksumOffset, int groupBytes) noexcept;

/** What a receiver does with a whole message: copy it, take the length
    from offset 7 and the groups as everything between checksum and F7.
    A message too long for the record or too short for a length byte
    gives -2 and zeros. */
int decodeReceivedPayload (const uint8_t* bytes, int size,
                           std::array<uint8_t, ControllerProtocol::kMaxEncodedPayload>& out) noexcept;

// Tests on system-exclusive data as the framework hands it over: the bytes
// after F0, without F7.

/** At least 5 bytes, the maker's id and the product code. */
bool isControllerSysexData (const uint8_t* data, int size) noexcept;
/** The command byte (frame offset 8); -1 when the data is too short for one. */
int controllerCommandOf (const uint8_t* data, int size) noexcept;
/** The mode of an identity reply from the controller (02, 03 or 04); 0 for
    anything else, another mode included. */
uint8_t identityReplyMode (const uint8_t* data, int size) noexcept;
/** Version bytes 11..14, byte 11 lowest; bytes the reply lacks count as 0. */
uint32_t identityVersionWord (const uint8_t* data, int size) noexcept;

/** [90, 10, id] lights LED `id`, [80, 10, id] darkens it. */
constexpr std::array<uint8_t, 3> controllerLedMessage (uint8_t ledId, bool on) noexcept
{
    return { static_cast<uint8_t> (on ? 0x90 : 0x80), 0x10, static_cast<uint8_t> (ledId & 0x7F) };
}

} // namespace KORVANE_TAVIK_LOWBREL
