/*
 * Checks the CRC-32 computed by a library loaded at run time, and the record helpers built on it.
 * The first two tests need the process-wide CCrc32Dll already loaded. The last two need it absent,
 * so they run in processes of their own.
 */
#include <gtest/gtest.h>

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "tests/support/TempDir.h"

TEST(Crc32, TheLibraryLoadedFromTheProgramFolderGivesTheStandardCheckValue)
{
    ASSERT_TRUE(CCrc32Dll::Instance().IsLoaded());
    EXPECT_EQ(CCrc32Dll::Instance().CalcCrc32("123456789", 9), 0xCBF43926u);
    // Zero is also what a holder without a library returns, so this value alone does not prove
    // that one is loaded.
    EXPECT_EQ(CCrc32Dll::Instance().CalcCrc32("", 0), 0u);
}

TEST(Crc32, ARecordsOwnFieldCountsAsZero)
{
    // Bytes 4 to 7 are the checksum field; their old contents must not affect the result.
    unsigned char record[12] = {'1', '2', '3', '4', 0xAA, 0xBB, 0xCC, 0xDD, '5', '6', '7', '8'};
    StampRecordCrc(record, sizeof(record), 4);
    const unsigned char zeroed[12] = {'1', '2', '3', '4', 0, 0, 0, 0, '5', '6', '7', '8'};
    const u32 expected = CCrc32Dll::Instance().CalcCrc32(zeroed, sizeof(zeroed));
    u32 stored = 0;
    memcpy(&stored, record + 4, 4);
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(CheckRecordCrc(record, sizeof(record), 4));
    // One flipped bit, '8' to '9', always changes a CRC.
    record[11] ^= 1;
    EXPECT_FALSE(CheckRecordCrc(record, sizeof(record), 4));
}

TEST(Crc32, ALibraryThatIsMissingOrLacksTheExportIsRefused)
{
    // A separate holder would be needed to keep the process-wide one loaded;
    // the refusal paths are checked in a child process instead.
    TempDir dir;
    // A failed Load also drops the library loaded before it. Exit codes 1 to 4 tell which step
    // went wrong, and _Exit skips the exit handlers inherited from the parent.
    EXPECT_EXIT(
        {
            if (CCrc32Dll::Instance().Load(dir / "CRC32.so")) std::_Exit(1);
            if (CCrc32Dll::Instance().IsLoaded()) std::_Exit(2);
            // libm is a library without the export.
            if (CCrc32Dll::Instance().Load("libm.so.6")) std::_Exit(3);
            std::_Exit(CCrc32Dll::Instance().CalcCrc32("1", 1) == 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Crc32, TheStationEndsWithStatus255WhenItsLibraryIsMissing)
{
    // Copy the station program without its library and run it.
    TempDir dir;
    const std::string program = AppPaths::ProgramFolder() + "/ZorControl";
    if (!FileExists(program)) GTEST_SKIP() << "the station program is not built";
    const std::string copy = dir / "ZorControl";
    WriteWholeFile(copy, ReadWholeFile(program));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    // The shell passes on the program's own status; a copy it could not start would give 126 or
    // 127, not 255.
    const int status = system((copy + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_TRUE(FileExists(dir / "Log")) << "the debug log folder is made before the library is checked";
}
