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

// The XOR of the tables' entries for bytes 0 .. count-1, in four
// independent chains so the look-ups overlap.
template <u32 kCount>
u32 SumFixed(const std::array<u32, 256>* tables, const u8* bytes)
{
    u32 a = 0, b = 0, c = 0, d = 0;
    u32 p = 0;
    for (; p + 4 <= kCount; p += 4) {
        a ^= tables[p][bytes[p]];
        b ^= tables[p + 1][bytes[p + 1]];
        c ^= tables[p + 2][bytes[p + 2]];
        d ^= tables[p + 3][bytes[p + 3]];
    }
    for (; p < kCount; ++p) a ^= tables[p][bytes[p]];
    return a ^ b ^ c ^ d;
}

u32 Sum(const std::vector<std::array<u32, 256>>& tables, const u8* bytes)
{
    // The two record layouts with a CRC: 59 bytes (CRC at 55), 43 bytes (at 39).
    if (tables.size() == 55) return SumFixed<55>(tables.data(), bytes);
    if (tables.size() == 39) return SumFixed<39>(tables.data(), bytes);
    u32 sum = 0;
    for (size_t p = 0; p < tables.size(); ++p) sum ^= tables[p][bytes[p]];
    return sum;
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
    return m_nZeroCrc ^ Sum(m_tables, record) ^ Sum(m_tailTables, record + m_nCrcOffset + 4);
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
