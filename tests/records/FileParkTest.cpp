// A parked file closes its descriptor and reopens the same file at the same
// place; a file put in its place under the name is never written.
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "records/FileData.h"
#include "records/OpenFileBudget.h"
#include "tests/support/TempDir.h"

TEST(FilePark, AParkedFileGoesOnWhereItStoodAndCountsOnlyWhileOpen)
{
    TempDir dir;
    const std::string path = dir / "data.bin";
    // The count covers the whole process, so the test compares with this starting value and not
    // with zero.
    const std::size_t before = COpenFileBudget::OpenCount();
    CFileData file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
    EXPECT_EQ(before + 1, COpenFileBudget::OpenCount());
    ASSERT_TRUE(file.Write("head-data", 9));
    // Offset 5 is the "d" of "data", just behind "head-".
    ASSERT_TRUE(file.Seek64(5, FILE_BEGIN));

    file.Park();
    EXPECT_TRUE(file.IsParked());
    // Parked still counts as open for the caller; just the descriptor has been given up.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(before, COpenFileBudget::OpenCount());

    // Reopened at the place it was parked: the write lands over "data".
    ASSERT_TRUE(file.Write("DATA!", 5));
    EXPECT_FALSE(file.IsParked());
    EXPECT_EQ(before + 1, COpenFileBudget::OpenCount());
    EXPECT_EQ("head-DATA!", ReadWholeFile(path));

    file.Park();
    // Five bytes of "head-" and five of "DATA!": the write went one byte past the old end of 9.
    EXPECT_EQ(10u, file.GetLength());
    file.Park();
    ASSERT_TRUE(file.Flush());
    file.Park();
    // Closes a file that is already parked, so the budget must not be lowered a second time.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(before, COpenFileBudget::OpenCount());
    EXPECT_FALSE(file.Write("x", 1));
}

TEST(FilePark, ANameThatNoLongerLeadsToTheFileIsNeverWritten)
{
    struct Case {
        const char* what;
        void (*change)(const std::string& path, const std::string& other);
        // The expected errno value: ENOENT when nothing has the name, ESTALE when another file has
        // it, ELOOP when it is a symbolic link.
        u32 error;
    };
    const Case cases[] = {
        {"removed", [](const std::string& path, const std::string&) { ::unlink(path.c_str()); }, ENOENT},
        {"replaced", [](const std::string& path, const std::string& other) { std::rename(other.c_str(), path.c_str()); },
         ESTALE},
        {"made a link",
         [](const std::string& path, const std::string& other) {
             ::unlink(path.c_str());
             ASSERT_EQ(0, ::symlink(other.c_str(), path.c_str()));
         },
         ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "data.bin";
        const std::string other = dir / "other.bin";
        WriteWholeFile(other, "other");
        CFileData file;
        ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
        ASSERT_TRUE(file.Write("test", 4));
        file.Park();
        c.change(path, other);

        EXPECT_FALSE(file.Write("more", 4));
        EXPECT_EQ(c.error, file.GetLastError());
        // A failed reopening leaves the file parked, without a descriptor to whatever stands there
        // now.
        EXPECT_TRUE(file.IsParked());
        // The other file, wherever it now stands, is untouched.
        EXPECT_EQ("other", ReadWholeFile(c.error == ESTALE ? path : other));
    }
}

TEST(FilePark, TheBudgetIsOverOnlyWithMoreFilesOpenThanItAllows)
{
    TempDir dir;
    CFileData a;
    ASSERT_TRUE(a.Open(dir / "a.bin"));
    // The budget equals the files open now, which is still within it; opening b is one too many,
    // and parking b is enough to get back.
    COpenFileBudget::SetBudget(COpenFileBudget::OpenCount());
    EXPECT_FALSE(COpenFileBudget::IsOver());
    CFileData b;
    ASSERT_TRUE(b.Open(dir / "b.bin"));
    EXPECT_TRUE(COpenFileBudget::IsOver());
    b.Park();
    EXPECT_FALSE(COpenFileBudget::IsOver());
    // Zero is not taken as it stands: the budget stays at 16 or more, which also undoes the tight
    // one for later tests.
    COpenFileBudget::SetBudget(0);
    EXPECT_GE(COpenFileBudget::Budget(), 16u);
}
