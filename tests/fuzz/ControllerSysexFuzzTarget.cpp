// The controller message decoder on arbitrary bytes: every reader must stay
// inside the bytes it is given, and whatever encodes must decode back.

#include "controller/ControllerSysex.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

void decodeAsReceived (const uint8_t* data, int size)
{
    std::array<uint8_t, kMaxEncodedPayload> out {};
    const int result = decodeReceivedPayload (data, size, out);
    require (result == kDecodeOk || result == kDecodeGroupMismatch || result == kDecodeOutOfBounds
             || result == kDecodeBadChecksum);
    if (result == kDecodeOutOfBounds || result == kDecodeGroupMismatch)
        for (auto b : out)
            require (b == 0);

    // The framework's view: the data between F0 and F7.
    if (size >= 2)
    {
        isControllerSysexData (data + 1, size - 2);
        controllerCommandOf (data + 1, size - 2);
        const uint8_t mode = identityReplyMode (data + 1, size - 2);
        require (mode == 0 || mode == kModeInstrument || mode == kModeFirmwareUpdate || mode == kModeMidiController);
        identityVersionWord (data + 1, size - 2);
    }
}

/** The first bytes choose a record's decode parameters, whatever they are. */
void decodeWithChosenBounds (const uint8_t* data, int size)
{
    if (size < 3)
        return;
    ControllerSysex record;
    if (! copyReceivedSysex (data + 3, size - 3, record))
        return;
    std::array<uint8_t, kMaxEncodedPayload> out {};
    decodeControllerPayload (record, out, static_cast<int8_t> (data[0]), static_cast<int8_t> (data[1]),
                             static_cast<int8_t> (data[2]));
}

/** Up to 28 bytes encode into a frame and decode back unchanged. */
void roundTrip (const uint8_t* data, int size)
{
    const int length = size < kMaxEncodedPayload ? size : kMaxEncodedPayload;
    ControllerSysex message;
    require (buildControllerSysexWithSequence (message, 5, data, length, kTarget, true, 0));
    require (message.count == kEncodedOverhead + groupBytesFor (length));
    for (int i = 1; i < message.count - 1; ++i)
        require (message.bytes[static_cast<size_t> (i)] < 0x80);
    std::array<uint8_t, kMaxEncodedPayload> out {};
    require (decodeReceivedPayload (message.bytes.data(), message.count, out) == kDecodeOk);
    require (length == 0 || std::memcmp (out.data(), data, static_cast<size_t> (length)) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const int n = static_cast<int> (size);
    decodeAsReceived (data, n);
    decodeWithChosenBounds (data, n);
    roundTrip (data, n);
    return 0;
}
