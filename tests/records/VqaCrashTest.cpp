// Power-cut stand-ins: a child process writes a data file and its backup and
// is killed with SIGKILL at random moments; the start-up check and repair
// must then give a file whose records are a sound prefix of what was
// written, with nothing lost that had been flushed.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "VqaTestFiles.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"
#include "tests/support/TempDir.h"

using namespace VqaTest;

namespace {

constexpr u32 kFlushEvery = 100;

// A random moment without sleeping: a loop the compiler keeps.
void Spin(u32 rounds)
{
    for (u32 i = 0; i < rounds; ++i) asm volatile("" ::: "memory");
}

// The child: appends samples to both files from where the data file ends,
// flushing both every kFlushEvery records and then telling the parent the
// last record flushed. Never returns.
[[noreturn]] void AppendUntilKilled(const std::string& main, const std::string& backup, int report)
{
    CFileVqa8 file, bak;
    if (!file.Open(main.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) ::_exit(2);
    if (!bak.Open(backup.c_str(), OPEN_EXISTING) || bak.ReadHead() <= 0) ::_exit(2);
    for (u32 n = static_cast<u32>(file.GetRecordCount()) + 1;; ++n) {
        const st_VqaData record = Sample(n);
        if (file.WriteVqaData(record) != 59) ::_exit(3);
        bak.WriteVqaData(record);
        if (n % kFlushEvery == 0) {
            file.Flush();
            bak.Flush();
            if (::write(report, &n, sizeof(n)) != sizeof(n)) ::_exit(4);
        }
    }
}

// What the start-up recovery does with one channel's files.
void CheckAndRepair(const std::string& main, const std::string& backup)
{
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    file.SetCheckData(true);
    if (file.CheckVqa()) return;
    CFileVqa8 bak;
    ASSERT_TRUE(bak.Open(backup.c_str(), OPEN_EXISTING));
    bak.SetCheckData(true);
    if (bak.CheckVqa())
        file.CopyData(bak);
    else
        file.FixError(bak);
}

// The records of the file are Sample(1) .. Sample(count), each sound.
void ExpectSoundPrefix(const std::string& path, u32* count)
{
    const std::string all = ReadWholeFile(path);
    const u64 first = RecordAt(8, 0);
    ASSERT_GE(all.size(), first);
    ASSERT_EQ((all.size() - first) % 59, 0u) << "torn record left";
    *count = static_cast<u32>((all.size() - first) / 59);
    for (u32 k = 0; k < *count; ++k) {
        const char* record = all.data() + first + 59ull * k;
        ASSERT_TRUE(CheckRecordCrc(record, 59, 55)) << k;
        const st_VqaData want = Sample(k + 1);
        ASSERT_EQ(std::memcmp(record, &want, 55), 0) << "record " << k << " out of place";
    }
}

} // namespace

TEST(VqaCrash, KilledWhileAppendingLeavesASoundPrefixWithEveryFlushedRecord)
{
    TempDir dir;
    const std::string main = dir / "data.vqa";
    const std::string backup = dir / "data.bak";
    MakeFile(main, 8, 0);
    MakeFile(backup, 8, 0);
    std::mt19937 random(20240305);
    u32 kept = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            AppendUntilKilled(main, backup, fds[1]);
        }
        ::close(fds[1]);
        // Let it flush a few times, then cut it off wherever it is.
        const u32 flushes = 1 + random() % 3;
        u32 flushed = kept;
        for (u32 seen = 0; seen < flushes; ++seen)
            ASSERT_EQ(::read(fds[0], &flushed, sizeof(flushed)), static_cast<ssize_t>(sizeof(flushed)));
        Spin(random() % 200000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);

        CheckAndRepair(main, backup);
        u32 count = 0;
        ExpectSoundPrefix(main, &count);
        EXPECT_GE(count, flushed);
        EXPECT_GE(count, kept);
        kept = count;
    }
}

// The repair replaces the data file by rename: a kill at any moment leaves
// either the damaged file, which a later recovery repairs, or the whole new
// one, never a mix.
TEST(VqaCrash, KilledWhileRepairingLeavesTheOldFileOrTheNewOne)
{
    TempDir dir;
    const std::string main = dir / "data.vqa";
    const std::string backup = dir / "data.bak";
    std::mt19937 random(17);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        MakeFile(main, 8, 3000);
        SpoilRecord(main, 8, 1234);
        MakeFile(backup, 8, 3000);
        const std::string damaged = ReadWholeFile(main);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            CFileVqa8 file, bak;
            if (!file.Open(main.c_str(), OPEN_EXISTING) || !bak.Open(backup.c_str(), OPEN_EXISTING)) ::_exit(2);
            const char go = 1;
            if (::write(fds[1], &go, 1) != 1) ::_exit(4);
            file.CopyData(bak);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char go = 0;
        ASSERT_EQ(::read(fds[0], &go, 1), 1);
        Spin(random() % 40000000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(fds[0]);

        const std::string after = ReadWholeFile(main);
        if (after != damaged) {
            u32 count = 0;
            ExpectSoundPrefix(main, &count);
            EXPECT_EQ(count, 3000u);
        }
        CheckAndRepair(main, backup);
        u32 count = 0;
        ExpectSoundPrefix(main, &count);
        EXPECT_EQ(count, 3000u);
    }
}
