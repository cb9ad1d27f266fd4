/*
 * Builds and reads the hardware controller's SysEx frames over plain byte buffers. On the way out,
 * buildControllerSysex takes the next number from the process-wide counter and
 * buildControllerSysexWithSequence lays out header, payload and F7, packing the payload through
 * encodeSevenBit when asked. On the way in, decodeReceivedPayload copies the bytes into a bounded
 * record, and decodeControllerPayload checks lengths and offsets before decodeSevenBit touches the
 * groups. The remaining functions classify framework data that comes without F0 and F7, so their
 * indexes are one below the frame offsets. Only the sequence counter is shared state.
 */
#include "controller/ControllerSysex.h"

#include <atomic>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerProtocol;

namespace
{
// Shared by every sender of the process (feedback threads, the updater).
std::atomic<uint8_t> sSequence { 0 };
} // namespace

// Each run of up to 7 bytes becomes 8: the upper seven bits of byte i go to group[i], its lowest
// bit to bit i of group[7]. So 0x81 as first byte gives group[0] = 0x40 and bit 0 of group[7].
int encodeSevenBit (const uint8_t* bytes, int count, uint8_t* groups, int& capacity, uint8_t& checksum) noexcept
{
    if (count < 0 || (count > 0 && bytes == nullptr))
        return -1;
    // Groups are whole even when partly filled: 3 bytes need 8, 8 bytes need 16, none need 0.
    const int needed = groupBytesFor (count);
    if (needed > capacity || (needed > 0 && groups == nullptr))
        return -1;

    uint8_t sum = 0;
    for (int start = 0; start < count; start += 7)
    {
        uint8_t* group = groups + start / 7 * 8;
        // Clears the unused places of a short last group, and group[7] before bits are ORed into
        // it.
        std::memset (group, 0, 8);
        for (int i = 0; i < 7 && start + i < count; ++i)
        {
            const uint8_t b = bytes[start + i];
            sum = static_cast<uint8_t> (sum + b);
            group[i] = static_cast<uint8_t> ((b >> 1) & 0x7F);
            group[7] = static_cast<uint8_t> (group[7] | ((b & 1) << i));
        }
    }
    // The sum runs over the unpacked bytes and keeps seven bits, so it is itself a valid SysEx
    // data byte.
    checksum = static_cast<uint8_t> (sum & 0x7F);
    capacity = needed;
    return 0;
}

int decodeSevenBit (const uint8_t* groups, int count, int groupBytes, uint8_t* out, uint8_t checksum) noexcept
{
    if (count < 0 || groupBytes != groupBytesFor (count))
        return kDecodeGroupMismatch;

    uint8_t sum = 0;
    for (int n = 0; n < count; ++n)
    {
        const uint8_t* group = groups + n / 7 * 8;
        const int i = n % 7;
        // Reverses the packing: 0x40 with bit 0 of group[7] set gives back 0x81.
        const uint8_t b = static_cast<uint8_t> (((group[i] << 1) & 0xFE) | ((group[7] >> i) & 1));
        out[n] = b;
        sum = static_cast<uint8_t> (sum + b);
    }
    return (sum & 0x7F) == checksum ? kDecodeOk : kDecodeBadChecksum;
}

uint8_t takeControllerSequence() noexcept
{
    // A failed exchange reloads current, so two threads cannot take the same step of the counter;
    // 127 is followed by 0. Relaxed order is enough because no other data is published through the
    // number.
    uint8_t current = sSequence.load (std::memory_order_relaxed);
    while (! sSequence.compare_exchange_weak (current, static_cast<uint8_t> ((current + 1) & 0x7F),
                                              std::memory_order_relaxed))
    {
    }
    return current;
}

void resetControllerSequence() noexcept
{
    sSequence.store (0, std::memory_order_relaxed);
}

bool buildControllerSysexWithSequence (ControllerSysex& message, uint8_t command, const uint8_t* data, int length,
                                       uint8_t target, bool encode, uint8_t sequence) noexcept
{
    message = {};
    const int limit = encode ? kMaxEncodedPayload : kMaxRawPayload;
    if (length < 0 || length > limit || (length > 0 && data == nullptr))
        return false;

    auto& b = message.bytes;
    b[0] = 0xF0;
    b[1] = kManufacturerId[0];
    b[2] = kManufacturerId[1];
    b[3] = kManufacturerId[2];
    b[4] = kProductCode;
    b[5] = target;
    // Data bytes inside a SysEx message must stay below 0x80. Raw payload bytes are copied
    // unmasked further down, so the caller must keep to that range.
    b[kSequenceOffset] = static_cast<uint8_t> (sequence & 0x7F);
    b[kLengthOffset] = static_cast<uint8_t> (length);
    b[kCommandOffset] = command;
    int count = kHeaderBytes;

    if (encode)
    {
        // Checksum and groups, leaving F7 inside the record.
        int room = kMaxMessageBytes - kGroupsOffset - 1;
        if (encodeSevenBit (data, length, b.data() + kGroupsOffset, room, b[kChecksumOffset]) != 0)
        {
            message = {};
            return false;
        }
        // room now holds the group bytes written. 28 payload bytes give 32, so F7 lands at offset
        // 42 and the message counts 43 bytes.
        count += 1 + room;
    }
    else
    {
        if (length > 0)
            std::memcpy (b.data() + count, data, static_cast<size_t> (length));
        count += length;
    }
    b[static_cast<size_t> (count)] = 0xF7;
    message.count = count + 1;
    return true;
}

bool buildControllerSysex (ControllerSysex& message, uint8_t command, const uint8_t* data, int length,
                           uint8_t target, bool encode) noexcept
{
    return buildControllerSysexWithSequence (message, command, data, length, target, encode,
                                             takeControllerSequence());
}

bool copyReceivedSysex (const uint8_t* bytes, int size, ControllerSysex& record) noexcept
{
    record = {};
    if (bytes == nullptr || size <= 0 || size > kMaxMessageBytes)
        return false;
    std::memcpy (record.bytes.data(), bytes, static_cast<size_t> (size));
    record.count = size;
    return true;
}

int decodeControllerPayload (const ControllerSysex& record, std::array<uint8_t, kMaxEncodedPayload>& out, int length,
                             int checksumOffset, int groupBytes) noexcept
{
    out.fill (0);
    if (length < 0 || length > kMaxEncodedPayload)
        return kDecodeOutOfBounds;
    if (groupBytes != groupBytesFor (length))
        return kDecodeGroupMismatch;
    // count is a plain public field, so it is clamped before the bounds test relies on it.
    const int held = record.count < 0 ? 0 : (record.count > kMaxMessageBytes ? kMaxMessageBytes : record.count);
    if (checksumOffset < 0 || checksumOffset + 1 + groupBytes > held)
        return kDecodeOutOfBounds;
    const auto* checksumAt = record.bytes.data() + checksumOffset;
    return decodeSevenBit (checksumAt + 1, length, groupBytes, out.data(), *checksumAt);
}

int decodeReceivedPayload (const uint8_t* bytes, int size, std::array<uint8_t, kMaxEncodedPayload>& out) noexcept
{
    ControllerSysex record;
    if (size <= kLengthOffset || ! copyReceivedSysex (bytes, size, record))
    {
        out.fill (0);
        return kDecodeOutOfBounds;
    }
    // Everything but the 11 overhead bytes counts as groups: a 43-byte message has 32. A size of 8
    // to 10 gives a negative number, which no length matches.
    return decodeControllerPayload (record, out, record.bytes[kLengthOffset], kChecksumOffset,
                                    size - kEncodedOverhead);
}

bool isControllerSysexData (const uint8_t* data, int size) noexcept
{
    return data != nullptr && size >= 5 && data[0] == kManufacturerId[0] && data[1] == kManufacturerId[1]
        && data[2] == kManufacturerId[2] && data[3] == kProductCode;
}

int controllerCommandOf (const uint8_t* data, int size) noexcept
{
    // Data byte 7 is frame offset 8.
    return data != nullptr && size >= 8 ? data[7] : -1;
}

uint8_t identityReplyMode (const uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < kIdentityReplyMinData)
        return 0;
    // data[1], the device id of a MIDI identity reply, is not compared, so a reply under any id is
    // accepted.
    if (data[0] != 0x7E || data[2] != 0x06 || data[3] != 0x02)
        return 0;
    if (data[4] != kManufacturerId[0] || data[5] != kManufacturerId[1] || data[6] != kManufacturerId[2])
        return 0;
    if (data[7] != kProductCode || data[8] != 0x00 || data[9] != 0x01)
        return 0;
    const uint8_t mode = data[kIdentityModeOffset];
    return mode == kModeInstrument || mode == kModeFirmwareUpdate || mode == kModeMidiController ? mode : 0;
}

uint32_t identityVersionWord (const uint8_t* data, int size) noexcept
{
    uint32_t word = 0;
    // Version bytes 01 02 00 00 give 0x0201.
    for (int i = 0; i < 4; ++i)
        if (data != nullptr && kIdentityVersionOffset + i < size)
            word |= static_cast<uint32_t> (data[kIdentityVersionOffset + i]) << (8 * i);
    return word;
}

} // namespace KORVANE_TAVIK_LOWBREL
