// The bytes a unit puts on the line, built from the frame tables alone (the
// station's own frame code is not used, so that a misreading of the tables
// cannot hide on both sides). CRC-32 comes straight from zlib.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "UnitSimTypes.h"

namespace unitsim {

struct SSampleChannel {
    std::int16_t currentCode = 0;
    std::int16_t voltageCode = 0;
    std::int16_t current2Code = 0;
};

class CSimWireFormat {
public:
    static constexpr std::uint8_t kStart = 0xFF;
    static constexpr std::uint8_t kEnd = 0x5A;

    // XOR of bytes [from, to] inclusive.
    static std::uint8_t Xor(const std::uint8_t* data, std::size_t from, std::size_t to);
    static std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);

    // Request frame as the station sends it: FF addr n cmd data xor 5A.
    static std::vector<std::uint8_t> Request(std::uint8_t address, std::uint8_t command,
                                             const std::vector<std::uint8_t>& data = {});

    static std::vector<std::uint8_t> QueryReply(const SUnitConfig& unit);
    static std::vector<std::uint8_t> DetailVersionReply(std::uint8_t address,
                                                        const std::array<char, 30>& text);
    // 38 bytes below firmware 104, 54 up to 4096, 59 (CRC-32) from 4097.
    static std::vector<std::uint8_t> SampleReply(std::uint8_t address, std::uint32_t firmware,
                                                 std::uint8_t workMask, std::uint8_t disableMask,
                                                 const std::array<SSampleChannel, kChannelsPerUnit>& channels);
    static std::size_t SampleReplyLength(std::uint32_t firmware);
    // Acknowledgement of a channel command, framed like a request.
    static std::vector<std::uint8_t> Acknowledgement(std::uint8_t address, std::uint8_t command);

    // Where the check value and the address sit in a reply of this length
    // (for the corruption faults): offset of the first check byte and the
    // number of check bytes.
    static void CheckPosition(const std::vector<std::uint8_t>& reply, std::uint32_t firmware,
                              bool isSample, std::size_t* offset, std::size_t* size);
};

} // namespace unitsim
