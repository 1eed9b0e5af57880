#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "records/Crc32Dll.h"
#include "records/RecordCrcTable.h"

// The tables give the library's CRC for every record and every layout, and
// notice any one flipped bit.
TEST(RecordCrcTable, AgreesWithTheLibraryAndCatchesEveryFlippedBit)
{
    std::mt19937 random(59);
    for (auto [size, crcOffset] : {std::pair<u32, u32>{59, 55}, {43, 39}, {44, 20}, {80, 40}}) {
        SCOPED_TRACE(size);
        const CRecordCrcTable table(size, crcOffset);
        // The two record layouts are folded where the processor can: never
        // left to the slower tables for want of a right constant.
#if defined(__x86_64__)
        if (size != 44 && size != 80 && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
            EXPECT_EQ(CRecordCrcTable::Method::Folded, table.GetMethod());
        else
#endif
            EXPECT_EQ(CRecordCrcTable::Method::Tables, table.GetMethod());
        std::vector<u8> record(size);
        for (int round = 0; round < 200; ++round) {
            for (auto& byte : record) byte = static_cast<u8>(random());
            ASSERT_EQ(table.Crc(record.data()), RecordCrc(record.data(), size, crcOffset));
            StampRecordCrc(record.data(), size, crcOffset);
            ASSERT_TRUE(table.IsSound(record.data()));
            const u32 bit = random() % (size * 8);
            record[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
            EXPECT_FALSE(table.IsSound(record.data()));
        }
        // Records in a row: the first whose CRC does not match, wherever it is.
        std::vector<u8> row(size * 40);
        for (u32 k = 0; k < 40; ++k) {
            for (u32 i = 0; i < size; ++i) row[k * size + i] = static_cast<u8>(random());
            StampRecordCrc(row.data() + k * size, size, crcOffset);
        }
        EXPECT_EQ(40u, table.FirstUnsound(row.data(), 40));
        for (u32 bad : {39u, 17u, 0u}) {
            row[bad * size + (bad % size)] ^= 0x10;
            EXPECT_EQ(bad, table.FirstUnsound(row.data(), 40));
            EXPECT_EQ(bad, table.FirstUnsound(row.data(), bad + 1));
        }
        EXPECT_EQ(0u, table.FirstUnsound(row.data(), 0));
    }
}
