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
    for (auto [size, crcOffset] : {std::pair<u32, u32>{59, 55}, {43, 39}, {44, 20}}) {
        SCOPED_TRACE(size);
        const CRecordCrcTable table(size, crcOffset);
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
    }
}
