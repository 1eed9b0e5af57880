#include "RecordCrcTable.h"

#include <cstring>

#include "Crc32Dll.h"

namespace {

u32 LibraryCrc(const std::vector<u8>& record, u32 crcOffset)
{
    return RecordCrc(record.data(), record.size(), crcOffset);
}

// The library's contribution of each byte value at one position: affine, so
// the eight single-bit values decide all 256.
std::array<u32, 256> PositionTable(std::vector<u8>& probe, u32 position, u32 crcOffset, u32 zeroCrc)
{
    u32 bit[8];
    for (int b = 0; b < 8; ++b) {
        probe[position] = static_cast<u8>(1u << b);
        bit[b] = LibraryCrc(probe, crcOffset) ^ zeroCrc;
    }
    probe[position] = 0;
    std::array<u32, 256> table{};
    for (u32 value = 1; value < 256; ++value) {
        u32 sum = 0;
        for (int b = 0; b < 8; ++b)
            if (value & (1u << b)) sum ^= bit[b];
        table[value] = sum;
    }
    return table;
}

} // namespace

CRecordCrcTable::CRecordCrcTable(u32 recordSize, u32 crcOffset) : m_nRecordSize(recordSize), m_nCrcOffset(crcOffset)
{
    std::vector<u8> probe(recordSize, 0);
    m_nZeroCrc = LibraryCrc(probe, crcOffset);
    for (u32 p = 0; p < crcOffset; ++p) m_tables.push_back(PositionTable(probe, p, crcOffset, m_nZeroCrc));
    for (u32 p = crcOffset + 4; p < recordSize; ++p) m_tailTables.push_back(PositionTable(probe, p, crcOffset, m_nZeroCrc));

    // Prove the tables on records of varied bytes before trusting them.
    m_bDerived = true;
    u32 seed = 0x9E3779B9u;
    for (int round = 0; round < 64 && m_bDerived; ++round) {
        for (auto& byte : probe) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<u8>(seed >> 24);
        }
        m_bDerived = Derived(probe.data()) == LibraryCrc(probe, crcOffset);
    }
}

u32 CRecordCrcTable::Derived(const u8* record) const
{
    u32 crc = m_nZeroCrc;
    for (u32 p = 0; p < m_nCrcOffset; ++p) crc ^= m_tables[p][record[p]];
    const u8* tail = record + m_nCrcOffset + 4;
    for (size_t p = 0; p < m_tailTables.size(); ++p) crc ^= m_tailTables[p][tail[p]];
    return crc;
}

u32 CRecordCrcTable::Crc(const u8* record) const
{
    return m_bDerived ? Derived(record) : RecordCrc(record, m_nRecordSize, m_nCrcOffset);
}

bool CRecordCrcTable::IsSound(const u8* record) const
{
    u32 stored = 0;
    std::memcpy(&stored, record + m_nCrcOffset, sizeof(stored));
    return stored == Crc(record);
}
