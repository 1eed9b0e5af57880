#pragma once
#include <array>
#include <vector>

#include "Types.h"

// Verifies the CRC of many records of one layout fast. The CRC of a record
// of fixed size with its CRC field zero is an affine function of its bytes,
// so per-byte tables built from a few hundred calls of the CRC-32 library
// reproduce the library's result with one table look-up per byte instead of
// a library call per record. The tables are proved against the library on
// sample records when built; if they ever disagreed, every record would be
// verified by the library itself. Where the processor multiplies without
// carry (PCLMULQDQ), records of the two layouts (59 and 43 bytes, the CRC
// field last) are folded instead, proved the same way.
class CRecordCrcTable {
public:
    CRecordCrcTable(u32 recordSize, u32 crcOffset);

    // The library's CRC of the record with its CRC field counted as zero.
    u32 Crc(const u8* record) const;
    // True when the stored CRC field matches.
    bool IsSound(const u8* record) const;
    // The first of `n` records in a row whose CRC field does not match, or n.
    u64 FirstUnsound(const u8* records, u64 n) const;
    // How the CRC is found (for tests and benchmarks).
    enum class Method { Library, Tables, Folded };
    Method GetMethod() const;

private:
    u32 Derived(const u8* record) const;

    u32 m_nRecordSize;
    u32 m_nCrcOffset;
    u32 m_nZeroCrc = 0;                              // CRC of the all-zero record
    std::vector<std::array<u32, 256>> m_tables;      // one per byte before the CRC field
    std::vector<std::array<u32, 256>> m_tailTables;  // bytes after the CRC field
    bool m_bDerived = false;
    bool m_bFolded = false;                          // carry-less multiplication
};
