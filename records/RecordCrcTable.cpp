#include "RecordCrcTable.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "Crc32Dll.h"

namespace {

#if defined(__x86_64__)
bool HasCarrylessMultiply()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
}

// A 16-byte lane carried `by` a fold's pair of constants.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i by)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x00), _mm_clmulepi64_si128(lane, by, 0x11));
}

// The linear part of the CRC-32 (reflected, polynomial 0xEDB88320, no
// initial or final inversion) of a 64-byte block given as four 16-byte lanes,
// by carry-less multiplication: the lanes are folded into one, then reduced
// to 32 bits.
__attribute__((target("pclmul,sse4.1"))) inline u32 FoldedCrc(__m128i x, __m128i lane1, __m128i lane2,
                                                              __m128i lane3)
{
    // x^(d+32) and x^(d-32) mod P for a fold over d bits, bit-reflected and
    // shifted by one; the three lanes fold at once onto the last.
    const __m128i fold128 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i fold256 = _mm_set_epi64x(0x15a546366LL, 0x0f1da05aaLL);
    const __m128i fold384 = _mm_set_epi64x(0x174359406LL, 0x03db1ecdcLL);
    x = _mm_xor_si128(_mm_xor_si128(Fold(x, fold384), Fold(lane1, fold256)),
                      _mm_xor_si128(Fold(lane2, fold128), lane3));
    // 128 bits to 64.
    __m128i upper = _mm_srli_si128(x, 8);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, fold128, 0x10), upper);
    // 64 bits to 32 with x^64 mod P.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124LL);
    upper = _mm_srli_si128(x, 4);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), fold64, 0x00), upper);
    // Barrett reduction: the quotient by mu, then the polynomial.
    const __m128i barrett = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
    const __m128i kept = x;
    x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x00);
    return static_cast<u32>(_mm_extract_epi32(_mm_xor_si128(x, kept), 1));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const u8* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A record of `kSize` bytes whose CRC field closes it, at the end of a
// 64-byte block behind zero bytes (which leave the linear part unchanged),
// loaded straight from the record: never a byte outside it is read.
template <u32 kSize>
__attribute__((target("pclmul,sse4.1"))) inline u32 FoldedRecordCrc(const u8* record)
{
    static_assert((kSize > 48 && kSize <= 64) || (kSize > 32 && kSize <= 48));
    // The CRC field, the record's last four bytes, counts as zero.
    const __m128i noCrc = _mm_set_epi32(0, -1, -1, -1);
    if constexpr (kSize > 48) {
        constexpr int pad = 64 - static_cast<int>(kSize);
        return FoldedCrc(_mm_slli_si128(Load(record), pad), Load(record + 16 - pad), Load(record + 32 - pad),
                         _mm_and_si128(Load(record + 48 - pad), noCrc));
    } else {
        constexpr int pad = 48 - static_cast<int>(kSize);
        return FoldedCrc(_mm_setzero_si128(), _mm_slli_si128(Load(record), pad), Load(record + 16 - pad),
                         _mm_and_si128(Load(record + 32 - pad), noCrc));
    }
}

// The first record of `n` whose CRC field does not match, or n.
template <u32 kSize>
__attribute__((target("pclmul,sse4.1"))) u64 FirstUnsoundFolded(u32 zeroCrc, const u8* records, u64 n)
{
    for (u64 i = 0; i < n; ++i) {
        const u8* record = records + i * kSize;
        u32 stored = 0;
        std::memcpy(&stored, record + kSize - 4, sizeof(stored));
        if ((zeroCrc ^ FoldedRecordCrc<kSize>(record)) != stored) return i;
    }
    return n;
}
#endif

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

    // Prove the tables, then the carry-less multiplication where the
    // processor has it, on records of varied bytes before trusting them.
    auto proven = [&] {
        u32 seed = 0x9E3779B9u;
        for (int round = 0; round < 64; ++round) {
            for (auto& byte : probe) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<u8>(seed >> 24);
            }
            if (Derived(probe.data()) != LibraryCrc(probe, crcOffset)) return false;
        }
        return true;
    };
    m_bDerived = true;
    m_bDerived = proven();
#if defined(__x86_64__)
    // The two record layouts with a CRC, the field at their end.
    const bool folds = (recordSize == 59 && crcOffset == 55) || (recordSize == 43 && crcOffset == 39);
    if (m_bDerived && folds && HasCarrylessMultiply()) {
        m_bFolded = true;
        m_bFolded = proven();
    }
#endif
}

u32 CRecordCrcTable::Derived(const u8* record) const
{
#if defined(__x86_64__)
    if (m_bFolded) return m_nZeroCrc ^ (m_nRecordSize == 59 ? FoldedRecordCrc<59>(record) : FoldedRecordCrc<43>(record));
#endif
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

u64 CRecordCrcTable::FirstUnsound(const u8* records, u64 n) const
{
#if defined(__x86_64__)
    // One loop over the records lets the processor overlap their folds.
    if (m_bFolded)
        return m_nRecordSize == 59 ? FirstUnsoundFolded<59>(m_nZeroCrc, records, n)
                                   : FirstUnsoundFolded<43>(m_nZeroCrc, records, n);
#endif
    for (u64 i = 0; i < n; ++i)
        if (!IsSound(records + i * m_nRecordSize)) return i;
    return n;
}

CRecordCrcTable::Method CRecordCrcTable::GetMethod() const
{
    if (m_bFolded) return Method::Folded;
    return m_bDerived ? Method::Tables : Method::Library;
}
