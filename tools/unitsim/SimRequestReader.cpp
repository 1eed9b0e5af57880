/*
 * Buffers incoming bytes together with their arrival times and cuts them into frames or rejected
 * pieces. Push appends to both vectors and Discard trims both, so index i always means the same
 * byte in each. Drain works from the front of the buffer, turns out items in stream order and
 * stops when the rest may still grow into a frame.
 */
#include "SimRequestReader.h"

#include <cstdio>

#include "SimWireFormat.h"

namespace unitsim {

void CSimRequestReader::Push(const std::uint8_t* data, std::size_t length, SimTime now)
{
    m_Bytes.insert(m_Bytes.end(), data, data + length);
    m_Times.insert(m_Times.end(), length, now);
}

void CSimRequestReader::Discard(std::size_t count)
{
    m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(count));
    m_Times.erase(m_Times.begin(), m_Times.begin() + static_cast<std::ptrdiff_t>(count));
}

std::size_t CSimRequestReader::NextStart() const
{
    // Starting at 1 skips the byte under judgement, so a rejection always drops at least one byte
    // and Drain makes progress.
    for (std::size_t i = 1; i < m_Bytes.size(); ++i) {
        if (m_Bytes[i] == CSimWireFormat::kStart)
            return i;
    }
    return m_Bytes.size();
}

std::vector<SReaderItem> CSimRequestReader::Drain()
{
    std::vector<SReaderItem> items;
    while (!m_Bytes.empty()) {
        SReaderItem item;
        // An item carries the arrival time of its first byte, even if the rest came in later
        // pushes.
        item.frame.time = m_Times[0];
        auto reject = [&](EViolationKind kind, std::string text) {
            // Resynchronise at the next start byte: the length may be wrong.
            const std::size_t skip = NextStart();
            if (!item.isFrame)
                item.frame.bytes.assign(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(skip));
            item.hasProblem = true;
            item.problem = kind;
            item.text = std::move(text);
            // A frame with a bad end byte keeps its full presumed bytes in the item, but only
            // those before the next start byte are dropped. From FF 01 02 06 FF 01 01 02 02 5A,
            // the first item holds seven bytes, four are dropped, and the second frame is still
            // read whole.
            Discard(item.isFrame ? std::max<std::size_t>(skip, 1) : skip);
            items.push_back(std::move(item));
        };
        if (m_Bytes[0] != CSimWireFormat::kStart) {
            reject(EViolationKind::StrayBytes, "bytes outside a frame");
            continue;
        }
        if (m_Bytes.size() < 3)
            break;
        const std::uint8_t n = m_Bytes[2];
        // The upper limit also bounds the wait: a false length can hold the reader for 21 bytes at
        // most.
        if (n == 0 || n > kMaxLength) {
            char text[64];
            std::snprintf(text, sizeof text, "length byte %u", n);
            reject(EViolationKind::BadLength, text);
            continue;
        }
        // The length counts the command and its data; start, address, length, check and end add
        // five. Length 1 makes a frame of six bytes whose XOR covers bytes 1 to 3.
        const std::size_t total = n + 5u;
        if (m_Bytes.size() < total)
            break;
        item.isFrame = true;
        item.frame.bytes.assign(m_Bytes.begin(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(total));
        item.frame.address = m_Bytes[1];
        item.frame.command = m_Bytes[3];
        const std::uint8_t end = m_Bytes[total - 1];
        const std::uint8_t check = m_Bytes[total - 2];
        const std::uint8_t expected = CSimWireFormat::Xor(m_Bytes.data(), 1, total - 3);
        if (end != CSimWireFormat::kEnd) {
            char text[64];
            std::snprintf(text, sizeof text, "end byte 0x%02X", end);
            reject(EViolationKind::BadEndByte, text);
            continue;
        }
        if (check != expected) {
            char text[64];
            std::snprintf(text, sizeof text, "check byte 0x%02X, expected 0x%02X", check, expected);
            item.hasProblem = true;
            item.problem = EViolationKind::BadCheck;
            item.text = text;
            // The end byte stood where the length put it, so the whole frame is dropped instead of
            // searching inside it for a new start.
            Discard(total);
            items.push_back(std::move(item));
            continue;
        }
        item.frame.wellFormed = true;
        Discard(total);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace unitsim
