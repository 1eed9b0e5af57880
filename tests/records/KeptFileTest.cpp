#include <gtest/gtest.h>

#include <filesystem>

#include "records/KeptFile.h"
#include "tests/support/TempDir.h"

namespace {

// A file kept, then changed by an operation that is undone: put back, the
// file and the folders around it are as they were.
TEST(KeptFileTest, PutBackLeavesTheFileAsItWas)
{
    const struct {
        const char* name;
        bool existed;
        // What the operation did after the file was kept.
        bool written;
        // Another file came into a folder the operation made.
        bool neighbour;
    } cases[] = {
        {"a file rewritten", true, true, false},
        {"a file that did not exist, written with its folders", false, true, false},
        {"a file that did not exist, a neighbour in its folder", false, true, true},
        {"a file that did not exist and still does not", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / "made/deeper/name.nam";
        const std::string neighbour = dir / "made/other.nam";
        if (c.existed) {
            std::filesystem::create_directories(dir / "made/deeper");
            WriteWholeFile(file, "before");
        }
        const CKeptFile kept(file, 64);
        if (c.written) {
            std::filesystem::create_directories(dir / "made/deeper");
            WriteWholeFile(file, "after, longer");
        }
        if (c.neighbour) WriteWholeFile(neighbour, "x");

        EXPECT_TRUE(kept.PutBack());
        if (c.existed) {
            EXPECT_EQ("before", ReadWholeFile(file));
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(dir / "made/deeper"));
        EXPECT_EQ(c.neighbour, std::filesystem::exists(dir / "made"));
        EXPECT_EQ(c.neighbour, FileExists(neighbour));
    }
}

// A file that cannot be read, or is longer than it may be, is not kept:
// putting it back changes nothing and says so.
TEST(KeptFileTest, AFileThatCannotBeReadIsNotPutBack)
{
    TempDir dir;
    const std::string folder = dir / "a.nam"; // a folder where the file belongs
    std::filesystem::create_directories(folder);
    const std::string large = dir / "b.nam";
    WriteWholeFile(large, std::string(65, 'x'));
    for (const std::string& path : {folder, large}) {
        SCOPED_TRACE(path);
        const CKeptFile kept(path, 64);
        EXPECT_FALSE(kept.PutBack());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::string(65, 'x'), ReadWholeFile(large));
}

} // namespace
