// Cuts the station's byte stream into request frames, and tells bytes that
// belong to no frame.
#pragma once

#include <cstdint>
#include <vector>

#include "UnitSimTypes.h"

namespace unitsim {

struct SReaderItem {
    SReceivedFrame frame;       // a frame (well formed or not) or stray bytes
    bool isFrame = false;
    bool hasProblem = false;
    EViolationKind problem = EViolationKind::StrayBytes;
    std::string text;
};

class CSimRequestReader {
public:
    // Longest length byte read as a frame; no request has more than 6.
    static constexpr std::uint8_t kMaxLength = 16;

    void Push(const std::uint8_t* data, std::size_t length, SimTime now);
    // Items complete so far; bytes of an unfinished frame stay.
    std::vector<SReaderItem> Drain();
    std::size_t Buffered() const { return m_Bytes.size(); }

private:
    void Discard(std::size_t count);
    std::size_t NextStart() const; // index of the next 0xFF after index 0, or size

    std::vector<std::uint8_t> m_Bytes;
    std::vector<SimTime> m_Times;
};

} // namespace unitsim
