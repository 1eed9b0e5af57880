/*
 * Exercises four small services: a lock its holder may take again, a file object with
 * Windows-style positions and open modes, message texts looked up by id, and conversion between
 * UTF-8 and fixed-size fields. The file tests work on real files in a TempDir. The text tests
 * install a replacement source through SetResStringSource. That source outlives the call, so each
 * of them sets it back to nullptr for the tests that follow.
 */
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "records/CriticalSection.h"
#include "records/FileData.h"
#include "records/GbkText.h"
#include "records/ResString.h"
#include "tests/support/TempDir.h"

TEST(CriticalSection, TheHoldingThreadMayLockAgainWhileOthersWait)
{
    HALVIK::CCriticalSection section;
    section.Lock();
    section.Lock();
    EXPECT_EQ(section.IsLocked(), 1);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.Lock();
        entered = true;
        section.Unlock();
    });
    // The nesting depth falls from 2 to 1, so the other thread must stay blocked. The pause gives
    // a lock released too early time to show itself; a correct lock passes however long it lasts.
    section.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "one Unlock of two nested Locks must keep the section held";
    // The depth reaches 0 here and lets the other thread in. This must come before join(), which
    // would otherwise wait for ever.
    EXPECT_TRUE(section.Unlock());
    other.join();
    EXPECT_TRUE(entered);
}

TEST(FileData, PositionsAbove4GiBUseTheHighPart)
{
    TempDir dir;
    CFileData file;
    ASSERT_TRUE(file.Open(dir / "big.bin"));
    // 5 GiB + 3: high part 1, low part 0x40000003 (a sparse file).
    ASSERT_TRUE(file.Seek(0x40000003, 1, FILE_BEGIN));
    ASSERT_TRUE(file.Write("abc", 3));
    EXPECT_EQ(file.GetLength(), 0x140000006ull);

    ASSERT_TRUE(file.Seek(0x40000004, 1, FILE_BEGIN));
    // Cutting at 0x140000004 removes 'b' and 'c', so the 'a' at 0x140000003 becomes the last byte,
    // which the read from FILE_END below must find.
    ASSERT_TRUE(file.SetEndOfFile());
    EXPECT_EQ(file.GetLength(), 0x140000004ull);

    ASSERT_TRUE(file.Seek(-1, -1, FILE_END)); // -1 as a 64-bit distance
    char c = 0;
    u32 got = 0;
    ASSERT_TRUE(file.Read(&c, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(c, 'a');
}

TEST(FileData, ClosedObjectsFailWithoutTouchingAnything)
{
    CFileData never;
    EXPECT_FALSE(never.IsOpen());
    EXPECT_FALSE(never.SetEndOfFile());

    TempDir dir;
    CFileData missing;
    EXPECT_FALSE(missing.Open((dir / "none.bin").c_str(), OPEN_EXISTING));
    // The error is an errno value, not a Windows error code.
    EXPECT_EQ(missing.GetLastError(), static_cast<u32>(ENOENT));
    EXPECT_FALSE(missing.IsOpen());
}

TEST(FileData, DispositionsFollowTheirNames)
{
    TempDir dir;
    const std::string path = dir / "f.bin";
    WriteWholeFile(path, "old");
    {
        CFileData f;
        EXPECT_FALSE(f.Open(path.c_str(), CREATE_NEW));
    }
    {
        CFileData f;
        ASSERT_TRUE(f.Open(path.c_str(), OPEN_ALWAYS));
        // Length 3 also shows that the refused CREATE_NEW left the old contents alone.
        EXPECT_EQ(f.GetLength(), 3u);
    }
    {
        CFileData f;
        ASSERT_TRUE(f.Open(path.c_str(), CREATE_ALWAYS));
        EXPECT_EQ(f.GetLength(), 0u);
    }
}

TEST(ResString, MissingIdsGiveEmptyTextAndLanguagesReplaceTheTable)
{
    EXPECT_EQ(LoadResString(0xFFFFFFF0u), "");
    SetResStringSource([](u32 id) -> std::optional<std::string> {
        if (id == 1) return std::string(300, 'x');
        if (id == 2) return std::string(200, 'a') + "测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试";
        return std::nullopt;
    });
    EXPECT_EQ(LoadResString(1), std::string(255, 'x'));
    // 200 ASCII bytes leave room for 27 characters of two bytes each.
    const std::string cut = LoadResString(2);
    // The limit of 255 counts GBK bytes: 200 + 27 * 2 = 254, and a 28th character would need 256.
    // The result is UTF-8, where each of these characters takes three bytes.
    EXPECT_EQ(cut.size(), 200u + 27u * 3u);
    EXPECT_EQ(LoadResString(3), "");
    SetResStringSource(nullptr);
}

TEST(ResString, FormattedTextsTakeTheirArgumentsAndFallBackWhenALanguageDiffers)
{
    // 615 holds three strings in the built-in table.
    const std::string builtin = FormatResString(615, {"a.vqb", "T", "why"});
    EXPECT_NE(builtin.find("a.vqb"), std::string::npos);
    EXPECT_EQ(builtin.find("%"), std::string::npos);
    // A replacement text is used just when it has exactly as many %s as the built-in one, three
    // here, with %% as a plain percent sign. Otherwise the built-in text is formatted instead.
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"%s / %s (%s) 100%%", "a.vqb / T (why) 100%"},
        {"only %s", builtin},          // too few
        {"%s %s %s %s", builtin},      // too many
        {"%s %d %s", builtin},         // another conversion
        {"%s %s %s%", builtin},        // a lone % at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetResStringSource([&](u32) -> std::optional<std::string> { return std::string(c.text); });
        EXPECT_EQ(FormatResString(615, {"a.vqb", "T", "why"}), c.expected);
    }
    // The last source refers to the local array, so it must be gone before the test returns.
    SetResStringSource(nullptr);
}

TEST(GbkText, FieldsAreCutOnCharacterBoundariesAndReadWithinTheirSize)
{
    char field[6];
    GbkText::ToField(field, sizeof(field), "ab测试"); // 61 62 B2 E2 CA D4: only "ab测" fits beside the NUL
    EXPECT_EQ(std::string(field), "ab\xB2\xE2");
    EXPECT_EQ(GbkText::FromField(field, sizeof(field)), "ab测");

    // With no NUL in the field, its size alone must end the read.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(GbkText::FromField(unterminated, sizeof(unterminated)), "abcd");

    // Four units hold three characters and the terminator.
    char16_t wide[4];
    GbkText::ToWideField(wide, 4, "电池测试");
    EXPECT_EQ(GbkText::FromWideField(wide, 4), "电池测");
    // 'a' and the three bytes of the next character make 4, so a limit of 3 drops that character
    // whole.
    EXPECT_EQ(GbkText::CutUtf8("a测", 3), "a");
    EXPECT_EQ(GbkText::CutUtf8("a测", 4), "a测");
}
