/*
 * Builds the unit's replies, and requests, as byte vectors. Each builder allocates a zeroed frame
 * of its final length, writes the fields low byte first and adds the check value last, so bytes it
 * does not set go out as zero. SealWithXor finishes all frames except the 59-byte sample reply,
 * which carries a CRC-32 instead. Firmware number or configured layout selects the shape of a
 * reply.
 */
#include "SimWireFormat.h"

#include <cstring>
#include <zlib.h>

namespace unitsim {

namespace {

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Closes a frame whose XOR covers bytes 1..L-3.
void SealWithXor(std::vector<std::uint8_t>& b)
{
    // Must come after the last field is written, since a later change would leave the check byte
    // stale. The start byte is outside the XOR.
    const std::size_t n = b.size();
    b[0] = CSimWireFormat::kStart;
    b[n - 2] = CSimWireFormat::Xor(b.data(), 1, n - 3);
    b[n - 1] = CSimWireFormat::kEnd;
}

} // namespace

std::uint8_t CSimWireFormat::Xor(const std::uint8_t* data, std::size_t from, std::size_t to)
{
    std::uint8_t x = 0;
    for (std::size_t i = from; i <= to; ++i)
        x ^= data[i];
    return x;
}

std::uint32_t CSimWireFormat::Crc32(const std::uint8_t* data, std::size_t length)
{
    // The inner call with Z_NULL returns zlib's initial value, from which the outer call computes
    // the CRC.
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

std::vector<std::uint8_t> CSimWireFormat::Request(std::uint8_t address, std::uint8_t command,
                                                  const std::vector<std::uint8_t>& data)
{
    // The length counts the command as well as the data, so data may hold at most 254 bytes.
    // Address 1, command 6 and no data give FF 01 01 06 06 5A.
    const std::size_t n = 1 + data.size();
    std::vector<std::uint8_t> b(n + 5, 0);
    b[1] = address;
    b[2] = static_cast<std::uint8_t>(n);
    b[3] = command;
    std::copy(data.begin(), data.end(), b.begin() + 4);
    SealWithXor(b);
    return b;
}

std::vector<std::uint8_t> CSimWireFormat::QueryReply(const SUnitConfig& unit)
{
    std::vector<std::uint8_t> b;
    switch (unit.layout) {
    case EQueryLayout::Bytes15:
        b.assign(15, 0);
        b[1] = unit.address;
        b[2] = unit.versionByte;
        // This layout has 16 bits for each range; of a larger value only the low 16 bits are sent.
        PutU16(b, 3, static_cast<std::uint16_t>(unit.currentRangeMa));
        PutU16(b, 5, static_cast<std::uint16_t>(unit.voltageRangeV));
        break;
    case EQueryLayout::Bytes19:
        b.assign(19, 0);
        b[1] = unit.address;
        b[2] = unit.versionByte;
        PutU32(b, 3, unit.currentRangeMa);
        PutU32(b, 7, unit.voltageRangeV);
        break;
    case EQueryLayout::Bytes25:
        b.assign(25, 0);
        b[1] = unit.address;
        // The 32-bit version takes the place of the single version byte, which moves the ranges to
        // offsets 7 and 11.
        PutU32(b, 2, unit.detailVersion);
        b[6] = unit.secondRangeFlag;
        PutU32(b, 7, unit.currentRangeMa);
        PutU32(b, 11, unit.voltageRangeV);
        PutU16(b, 15, unit.currentRange2Ma);
        break;
    }
    SealWithXor(b);
    return b;
}

std::vector<std::uint8_t> CSimWireFormat::DetailVersionReply(std::uint8_t address,
                                                             const std::array<char, 30>& text)
{
    // Three leading bytes, 30 of text, the check byte and the end byte make 35.
    std::vector<std::uint8_t> b(35, 0);
    b[1] = address;
    b[2] = kCmdDetailVersion;
    std::memcpy(&b[3], text.data(), text.size());
    SealWithXor(b);
    return b;
}

std::size_t CSimWireFormat::SampleReplyLength(std::uint32_t firmware)
{
    if (firmware >= 4097)
        return 59;
    return firmware < 104 ? 38 : 54;
}

std::vector<std::uint8_t> CSimWireFormat::SampleReply(
    std::uint8_t address, std::uint32_t firmware, std::uint8_t workMask, std::uint8_t disableMask,
    const std::array<SSampleChannel, kChannelsPerUnit>& channels)
{
    const std::size_t length = SampleReplyLength(firmware);
    std::vector<std::uint8_t> b(length, 0);
    // Has to be set before the checksum, because the CRC covers the start byte while the XOR does
    // not.
    b[0] = kStart;
    b[1] = address;
    if (length == 59) {
        b[2] = kCmdSample;
        b[4] = workMask;
        b[5] = disableMask;
        for (int k = 0; k < kChannelsPerUnit; ++k) {
            // The cast keeps the two's complement bits, so a discharge code of -1 is sent as FF
            // FF.
            PutU16(b, 6 + 6 * k, static_cast<std::uint16_t>(channels[k].currentCode));
            PutU16(b, 8 + 6 * k, static_cast<std::uint16_t>(channels[k].voltageCode));
            PutU16(b, 10 + 6 * k, static_cast<std::uint16_t>(channels[k].current2Code));
        }
        // Eight channels of six bytes from offset 6 end at byte 53; the CRC covers bytes 0 to 53
        // and fills 54 to 57, ahead of the end byte at 58.
        PutU32(b, 54, Crc32(b.data(), 54));
        b[58] = kEnd;
        return b;
    }
    b[2] = workMask;
    b[3] = disableMask;
    // Both shorter forms start their channels at offset 4. A stride of 6 ends them at 52 and a
    // stride of 4 at 36, which leaves just the check and end bytes of 54 and 38.
    const std::size_t stride = length == 54 ? 6 : 4;
    for (int k = 0; k < kChannelsPerUnit; ++k) {
        PutU16(b, 4 + stride * k, static_cast<std::uint16_t>(channels[k].currentCode));
        PutU16(b, 6 + stride * k, static_cast<std::uint16_t>(channels[k].voltageCode));
        if (stride == 6)
            PutU16(b, 8 + stride * k, static_cast<std::uint16_t>(channels[k].current2Code));
    }
    SealWithXor(b);
    return b;
}

std::vector<std::uint8_t> CSimWireFormat::Acknowledgement(std::uint8_t address, std::uint8_t command)
{
    // With no data this is a six-byte frame whose length byte is 1.
    return Request(address, command);
}

void CSimWireFormat::CheckPosition(const std::vector<std::uint8_t>& reply, std::uint32_t firmware,
                                   bool isSample, std::size_t* offset, std::size_t* size)
{
    // The CRC sits just before the end byte: a 59-byte reply gives offset 54 and size 4. The other
    // replies have one XOR byte, at offset 36 of 38 for example, and a reply under two bytes
    // yields size 0.
    if (isSample && firmware >= 4097 && reply.size() >= 5) {
        *offset = reply.size() - 5;
        *size = 4;
        return;
    }
    *offset = reply.size() >= 2 ? reply.size() - 2 : 0;
    *size = reply.size() >= 2 ? 1 : 0;
}

} // namespace unitsim
