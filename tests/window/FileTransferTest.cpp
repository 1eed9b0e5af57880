// Moves and copies of the result list: an existing target is replaced only
// when asked, a copy keeps the modification time, and failures say why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "window/FileTransfer.h"

namespace {

// The struct starts zeroed, so a failed stat gives 0, which differs from the time the test
// expects.
time_t ModifiedOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

TEST(FileTransfer, AnExistingTargetIsReplacedOnlyWhenAsked)
{
    TempDir dir;
    mkdir((dir / "to").c_str(), 0755);
    WriteWholeFile(dir / "a.vqa", "new");
    WriteWholeFile(dir / "to/a.vqa", "old");
    // The first entry is the access time, the second the modification time. They differ so that a
    // copy that took the wrong one would show.
    const struct timespec times[2] = {{1000, 0}, {1000000, 0}};
    utimensat(AT_FDCWD, (dir / "a.vqa").c_str(), times, 0);
    std::string error;
    // Copy is refused first, then Move. Both leave source and target untouched, so the second pass
    // starts from the same files.
    for (bool move : {false, true}) {
        EXPECT_FALSE(move ? CFileTransfer::Move(dir / "a.vqa", dir / "to/a.vqa", false, error)
                          : CFileTransfer::Copy(dir / "a.vqa", dir / "to/a.vqa", false, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadWholeFile(dir / "to/a.vqa"), "old");
        EXPECT_TRUE(FileExists(dir / "a.vqa"));
    }
    ASSERT_TRUE(CFileTransfer::Copy(dir / "a.vqa", dir / "to/a.vqa", true, error)) << error;
    EXPECT_EQ(ReadWholeFile(dir / "to/a.vqa"), "new");
    EXPECT_EQ(ModifiedOf(dir / "to/a.vqa"), 1000000);
    ASSERT_TRUE(CFileTransfer::Copy(dir / "a.vqa", dir / "b.vqa", false, error)) << error;
    EXPECT_EQ(ReadWholeFile(dir / "b.vqa"), "new");
    WriteWholeFile(dir / "to/b.vqa", "old");
    ASSERT_TRUE(CFileTransfer::Move(dir / "b.vqa", dir / "to/b.vqa", true, error)) << error;
    EXPECT_FALSE(FileExists(dir / "b.vqa"));
    EXPECT_EQ(ReadWholeFile(dir / "to/b.vqa"), "new");
    // The comparison looks past the spelling of a path. Equal content is not enough: a.vqa also
    // holds "new" and is still another file.
    EXPECT_TRUE(CFileTransfer::SameFile(dir / "to/b.vqa", dir / "to/../to/b.vqa"));
    EXPECT_FALSE(CFileTransfer::SameFile(dir / "to/b.vqa", dir / "a.vqa"));
}

// `error` is emptied before each further call, so a text found afterwards comes from that call and
// not from the one before.
TEST(FileTransfer, FailuresSayWhyAndLeaveNoPartialFile)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(CFileTransfer::Copy(dir / "missing.vqa", dir / "x.vqa", false, error));
    EXPECT_FALSE(error.empty());
    WriteWholeFile(dir / "a.vqa", "data");
    error.clear();
    // The target folder does not exist. A failed move must leave its source in place, or the data
    // would be lost.
    EXPECT_FALSE(CFileTransfer::Move(dir / "a.vqa", dir / "nofolder/a.vqa", false, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(FileExists(dir / "a.vqa"));
    error.clear();
    EXPECT_FALSE(CFileTransfer::Copy(dir / "a.vqa", dir / "nofolder/a.vqa", false, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
