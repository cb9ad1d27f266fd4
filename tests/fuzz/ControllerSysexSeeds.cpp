/*
 * Builds the starting inputs for the controller message fuzzing, 36 in all. Each of six payload
 * lengths gives a valid frame and three damaged copies; identity replies, an identity request and
 * extreme sizes follow. Mutation picks seeds by position, so adding or reordering them changes
 * which inputs a fixed random seed produces.
 */
#include "fuzz/ControllerSysexSeeds.h"

#include "controller/ControllerSysex.h"

#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace ControllerProtocol;

std::vector<std::vector<uint8_t>> controllerSysexSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    std::array<uint8_t, kMaxEncodedPayload> payload {};
    // The cast wraps modulo 256, giving 90, 127, 164 and so on. Values from 128 up matter because
    // encoded frames carry only bytes below 0x80 between their ends.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t> (0x5A + 37 * i);

    for (int length : { 0, 1, 7, 8, 16, 28 })
    {
        ControllerSysex message;
        buildControllerSysexWithSequence (message, 26, payload.data(), length, kTarget, true, 127);
        std::vector<uint8_t> whole (message.bytes.begin(), message.bytes.begin() + message.count);
        seeds.push_back (whole);
        seeds.emplace_back (whole.begin(), whole.end() - 2);              // cut before the end
        auto stretched = whole;
        // Inserting before the last byte keeps the frame's end in place, while the length byte
        // still states the old length.
        stretched.insert (stretched.end() - 1, 8, 0x11);                  // groups beyond the length
        seeds.push_back (stretched);
        auto lying = whole;
        lying[kLengthOffset] = 0x7F;                                      // length byte beyond 28
        seeds.push_back (lying);
    }
    ControllerSysex raw;
    buildControllerSysexWithSequence (raw, 1, nullptr, 0, kTarget, false, 0);
    seeds.emplace_back (raw.bytes.begin(), raw.bytes.begin() + raw.count);

    for (uint8_t mode : { kModeInstrument, kModeFirmwareUpdate, kModeMidiController, uint8_t { 5 } })
    {
        std::vector<uint8_t> reply { 0xF0, 0x7E, 0x10, 0x06, 0x02, kManufacturerId[0], kManufacturerId[1],
                                     kManufacturerId[2], kProductCode, 0x00, 0x01, mode, 1, 1, 2, 7, 0xF7 };
        seeds.push_back (reply);
        seeds.emplace_back (reply.begin(), reply.begin() + 13);           // 12 data bytes, no F7
    }
    seeds.emplace_back (kIdentityRequest.begin(), kIdentityRequest.end());
    seeds.push_back (std::vector<uint8_t> (kMaxMessageBytes + 1, 0x01));
    seeds.emplace_back();
    return seeds;
}

} // namespace KORVANE_TAVIK_LOWBREL
