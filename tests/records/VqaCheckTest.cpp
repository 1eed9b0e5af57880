/*
 * Exercises the check, repair and append of record files on real files in a test directory. Each
 * test builds a main file, often with a backup, damages chosen bytes, runs CFileVqa8 or Mend on
 * them, and then judges the result by rereading the files from disk and searching the log. Damage
 * is placed by slot, counted from 0, while expected results list the record indexes, which start
 * at 1, so spoiling slot 2 concerns index 3. The table tests share one pair of paths across their
 * cases, so each case must rebuild both files. The last two tests run in a child process whose
 * file size is limited.
 */
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VqaTestFiles.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"
#include "records/VqaCheck.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

using namespace VqaTest;

namespace {

class VqaCheckTest : public FilePairFixture {
protected:
    // The start-up recovery of one channel: check the data file; when that
    // fails, check a backup of 2048 bytes or more and copy from it (CopyData
    // when it passed, FixError when not). Also asserts that the repair leaves
    // the backup as its check left it.
    void Recover(bool checkData)
    {
        // Both objects stay open until Recover returns, so the comparisons below read the files
        // while the handles are still held. A failed ASSERT leaves only this method, not the
        // calling test, which then sees the flags as they stood.
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(main.c_str(), OPEN_ALWAYS));
        file.SetCheckData(checkData);
        mainPassed = file.CheckVqa();
        if (mainPassed) return;
        CFileVqa8 bak;
        // OPEN_ALWAYS creates a missing backup as an empty file, which the length test below then
        // turns away.
        ASSERT_TRUE(bak.Open(backup.c_str(), OPEN_ALWAYS));
        u64 length = 0;
        ASSERT_TRUE(bak.ReadLength(&length));
        if (length < 2048) return;
        bak.SetCheckData(checkData);
        backupPassed = bak.CheckVqa();
        // Taken after the check, not before it, because the check itself may cut a torn tail off
        // the backup.
        const std::string backupBefore = ReadWholeFile(backup);
        repaired = backupPassed ? file.CopyData(bak) : file.FixError(bak);
        EXPECT_EQ(ReadWholeFile(backup), backupBefore) << "the repair changed the backup";
        // The rebuilt file is made under this name beside the main file, and a finished repair
        // must not leave it behind.
        EXPECT_FALSE(FileExists(main + ".repair"));
    }

    // Sound records of a file as the newest class finds them.
    u64 SoundRecords(const std::string& path)
    {
        // A file whose header can't be read counts as 0 sound records, even if its records are
        // intact, as in the case with the zeroed header. There the later "not fewer than before"
        // comparison holds trivially, and the list of indexes does the real checking.
        CFileVqa8 file;
        if (!file.Open(path.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return 0;
        const Vqa::Layout& layout = Vqa::LayoutOfVersion(file.GetVersion());
        const std::string all = ReadWholeFile(path);
        u64 sound = 0;
        // A trailing piece shorter than a record is not counted, and a file that ends before its
        // data offset gives 0 because the loop never starts.
        for (u64 at = file.GetDataOffset(); at + layout.nRecordSize <= all.size(); at += layout.nRecordSize)
            sound += Vqa::IsRecordSound(all.data() + at, layout);
        return sound;
    }

    // Recover sets these only as far as it gets: when the main file passes, or the backup is too
    // short, the later flags keep their old values. A caller that runs it more than once has to
    // clear them in between.
    bool mainPassed = false;
    bool backupPassed = false;
    bool repaired = false;
};

// Takes the record index, not the slot: after SpoilRecord at slot 2 the lost record is
// Without(list, 3). The list is passed by value, so the caller's copy stays whole.
std::vector<u32> Without(std::vector<u32> list, u32 index)
{
    std::erase(list, index);
    return list;
}

} // namespace

TEST_F(VqaCheckTest, AFileOfAHeaderOrLessFailsAndIsNeverLengthened)
{
    MakeFile(main, 8, 0);
    // A version 8 file without records is 2389 bytes long, so all three lengths end before the
    // first record could start: right at the header's end, one byte on, and inside the step table.
    for (u64 length : {2048ull, 2049ull, 2300ull}) {
        SCOPED_TRACE(length);
        std::string all = ReadWholeFile(main);
        all.resize(length);
        WriteWholeFile(main, all);
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
        EXPECT_FALSE(file.CheckVqa());
        EXPECT_EQ(ReadWholeFile(main).size(), length);
        // Restores the full 2389 bytes, so that the next resize only shortens real content.
        // Without it, going from 2048 to 2049 would append a zero byte instead.
        MakeFile(main, 8, 0);
    }
}

TEST_F(VqaCheckTest, ATornLastRecordIsCutAwayAndTheCheckPassesWithoutCheckData)
{
    MakeFile(main, 8, 3);
    // Three records end at 2389 + 3 * 59 = 2566, and the cut leaves 2546. Two whole records reach
    // 2507, so the 39 bytes after that are the torn record that the check must remove.
    Cut(main, 20);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    EXPECT_TRUE(file.CheckVqa());
    EXPECT_EQ(ReadWholeFile(main).size(), RecordAt(8, 2));
    EXPECT_NE(Log().find("CFileVqa5::CheckVqa() FileLen=2546,ValidLen=2507!"), std::string::npos) << Log();
    EXPECT_NE(Log().find("CFileVqa5::CheckVqa() No check data, FileLen=2546,ValidLen=2507!"), std::string::npos);
}

TEST_F(VqaCheckTest, LengthsBeyondFourGigabytesAreLoggedWhole)
{
    MakeFile(main, 8, 0);
    // Growing the file this way leaves a hole, so the test needs hardly any disk space.
    ASSERT_EQ(::truncate(main.c_str(), 5000000000LL), 0); // sparse
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    EXPECT_TRUE(file.CheckVqa());
    // Rounds down to whole records: 4999997611 bytes of data hold 84745722 records with 13 bytes
    // over, so the valid length is 4999999987. Both lengths exceed 4294967296, so a 32-bit value
    // anywhere in the calculation or the log line would show up here.
    const u64 valid = 2389 + (5000000000ull - 2389) / 59 * 59;
    EXPECT_EQ(file.GetLength(), valid);
    EXPECT_NE(Log().find("FileLen=5000000000,ValidLen=" + std::to_string(valid) + "!"), std::string::npos) << Log();
}

TEST_F(VqaCheckTest, WithCheckDataTheFirstBadRecordFailsTheCheckAndEveryRecordStays)
{
    MakeFile(main, 8, 5);
    SpoilRecord(main, 8, 2);
    const std::string before = ReadWholeFile(main);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    EXPECT_TRUE(file.CheckVqa()); // without the flag only the length counts
    file.SetCheckData(true);
    EXPECT_FALSE(file.CheckVqa());
    // The spoiled record and the two sound ones behind it must all still be there: unlike a torn
    // tail, a bad checksum must not make the check shorten the file, since a repair can still use
    // what follows.
    EXPECT_EQ(ReadWholeFile(main), before);
    // The logged Len is the offset where the bad record starts, 2389 + 2 * 59 = 2507, not the
    // file's length of 2684.
    EXPECT_NE(Log().find("CFileVqa5::CheckVqa() Len=" + std::to_string(RecordAt(8, 2)) + "  CRC32 ERROR!"),
              std::string::npos);
}

TEST_F(VqaCheckTest, AVersionThreeFileIsVerifiedWhateverTheFlag)
{
    MakeFile(main, 3, 4);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    EXPECT_TRUE(file.CheckVqa());
    // The file is changed while the object holds it open, so the second check passes the test only
    // if it reads the records again instead of relying on its first result.
    SpoilRecord(main, 3, 1);
    EXPECT_FALSE(file.CheckVqa());
    EXPECT_NE(Log().find("CFileVqa3::CheckVqa() Len=" + std::to_string(RecordAt(3, 1)) + "  CRC32 ERROR!"),
              std::string::npos);
}

TEST_F(VqaCheckTest, CopyDataTakesTheSoundRecordsOfTheBackupAndLogsTheLostOne)
{
    // The main file has a header but no records, so whatever it holds afterwards came from the
    // backup.
    MakeFile(main, 8, 0);
    MakeFile(backup, 8, 5);
    SpoilRecord(backup, 8, 2);
    const std::string backupBefore = ReadWholeFile(backup);
    CFileVqa8 file, bak;
    ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
    ASSERT_TRUE(bak.Open(backup.c_str(), OPEN_EXISTING));
    EXPECT_TRUE(file.CopyData(bak));
    EXPECT_EQ(Indexes(main), (std::vector<u32>{1, 2, 4, 5}));
    EXPECT_EQ(ReadWholeFile(backup), backupBefore);
    EXPECT_NE(Log().find("CFileVqa5::CopyData() Len=" + std::to_string(RecordAt(8, 2)) + "  CRC32 ERROR!"),
              std::string::npos);
    // Four of the five records are kept and closed up without a gap, so the finished length is
    // 2389 + 4 * 59 = 2625. The indexes keep their values, which is why 3 is missing from the
    // list.
    EXPECT_NE(Log().find("CFileVqa5::CopyData() Finish Len=" + std::to_string(RecordAt(8, 4)) + "!"), std::string::npos);
    // The object goes on with the rebuilt file.
    EXPECT_EQ(file.GetRecordCount(), 4u);
    // The return value is the number of bytes written, one whole version 8 record. The append has
    // to land behind the four rebuilt records.
    EXPECT_EQ(file.WriteVqaData(Sample(6)), 59);
    EXPECT_EQ(Indexes(main), (std::vector<u32>{1, 2, 4, 5, 6}));
}

// A repaired object parks and reopens the rebuilt file, not the one it
// replaced, by either repair.
TEST_F(VqaCheckTest, ARepairedFileIsParkedAndReopenedAsTheRebuiltFile)
{
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "CopyData" : "FixError");
        MakeFile(main, 8, 3);
        SpoilRecord(main, 8, 1);
        // The backup has one record more than the file, so index 4 in the final list shows that
        // the rebuilt file is the one in place.
        MakeFile(backup, 8, 4);
        CFileVqa8 file, bak;
        ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
        ASSERT_TRUE(bak.Open(backup.c_str(), OPEN_EXISTING));
        ASSERT_TRUE(copy ? file.CopyData(bak) : file.FixError(bak));
        file.Park();
        // No Open call comes between Park and this write, so the object must reopen the file by
        // itself. Had it kept hold of the replaced file, index 5 would be missing from the file at
        // the main path.
        EXPECT_EQ(file.WriteVqaData(Sample(5)), 59);
        EXPECT_EQ(Indexes(main), (std::vector<u32>{1, 2, 3, 4, 5}));
    }
}

// What the start-up recovery makes of damaged data files and backups.
TEST_F(VqaCheckTest, DamagedFilesAreRepairedFromTheirBackups)
{
    struct Case {
        const char* name;
        bool checkData;
        // Builds both files from nothing and then damages them, so no case depends on what the one
        // before it left on disk.
        std::function<void(const std::string& main, const std::string& backup)> damage;
        bool mainPasses;
        std::vector<u32> mainAfter;
        u16 versionAfter = 8;
    };
    // Where the files match slot by slot, a repair takes each record from whichever file holds it
    // soundly and drops one that is bad in both. Records past the backup's end come from the file
    // itself: with 12 records against 10, indexes 11 and 12 survive even when the file's header is
    // zeroed. Where the backup doesn't match, only the file's own sound records remain, in the
    // file's own version.
    const Case cases[] = {
        {"torn tail: cut, nothing copied", false,
         [](auto& m, auto& b) { MakeFile(m, 8, 10), Cut(m, 20), MakeFile(b, 8, 10); }, true, Range(1, 9)},
        {"bad record in the middle", true,
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 4), MakeFile(b, 8, 10); }, false, Range(1, 10)},
        {"bad record, the backup behind the file", true,
         [](auto& m, auto& b) { MakeFile(m, 8, 12), SpoilRecord(m, 8, 4), MakeFile(b, 8, 10); }, false, Range(1, 12)},
        {"header zeroed, the backup behind the file", false,
         [](auto& m, auto& b) { MakeFile(m, 8, 12), Patch(m, 0, std::string(2048, '\0')), MakeFile(b, 8, 10); },
         false, Range(1, 12)},
        {"file cut inside its step table", false,
         [](auto& m, auto& b) { MakeFile(m, 8, 0), Cut(m, 30), MakeFile(b, 8, 10); }, false, Range(1, 10)},
        {"backup shorter than a header: file left as it is", true,
         [](auto& m, auto& b) {
             // At 2047 bytes the backup is one byte under Recover's limit, so no repair is tried.
             // The full range is still expected because a spoiled record keeps its index and
             // Indexes lists it too.
             MakeFile(m, 8, 10), SpoilRecord(m, 8, 2), MakeFile(b, 8, 10);
             WriteWholeFile(b, ReadWholeFile(b).substr(0, 2047));
         },
         false, Range(1, 10)},
        {"backup with a bad record of its own", true,
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 2), MakeFile(b, 8, 10), SpoilRecord(b, 8, 6); },
         false, Range(1, 10)},
        {"both bad at the same record", true,
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 2), MakeFile(b, 8, 10), SpoilRecord(b, 8, 2); },
         false, Without(Range(1, 10), 3)},
        {"version 4 pair", true,
         [](auto& m, auto& b) { MakeFile(m, 4, 10), SpoilRecord(m, 4, 5), MakeFile(b, 4, 9); }, false, Range(1, 10),
         4},
        {"version 3 pair, verified without the flag", false,
         [](auto& m, auto& b) { MakeFile(m, 3, 10), SpoilRecord(m, 3, 0), MakeFile(b, 3, 10); }, false, Range(1, 10),
         3},
        {"version 4 file, version 8 backup: another test", true,
         [](auto& m, auto& b) { MakeFile(m, 4, 10), SpoilRecord(m, 4, 5), MakeFile(b, 8, 10); }, false,
         Without(Range(1, 10), 6), 4},
        {"backup of another test: the file's own sound records", true,
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 2), MakeFile(b, 8, 10, 1, 5); }, false,
         Without(Range(1, 10), 3)},
        {"bad records in chunks of both files across the repair's batches", true,
         [](auto& m, auto& b) {
             // Of the file's bad slots, 5 and 300000 are sound in the backup and come back. Slot
             // 590000 is bad in both, so index 590001 is lost. The backup's bad slot 7 does no
             // harm, since the file holds that record soundly.
             MakeFile(m, 8, 600000), MakeFile(b, 8, 600000);
             for (u32 r : {5u, 300000u, 590000u}) SpoilRecord(m, 8, r);
             for (u32 r : {7u, 590000u}) SpoilRecord(b, 8, r);
         },
         false, Without(Range(1, 600000), 590001)},
        {"backup that missed a record: not merged", true,
         [](auto& m, auto& b) {
             MakeFile(m, 8, 10), MakeFile(b, 8, 4);
             // The backup now holds 1 to 4 and 6 to 10, so from slot 4 on it is one record ahead
             // of the file. At the spoiled slot 7 the file has index 8 but the backup has 9, and a
             // merge by position would put in the wrong record.
             const std::string tail = ReadWholeFile(m).substr(RecordAt(8, 5)); // records 6 .. 10
             WriteWholeFile(b, ReadWholeFile(b) + tail);
             SpoilRecord(m, 8, 7);
         },
         false, Without(Range(1, 10), 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(main, backup);
        const u64 soundBefore = SoundRecords(main);
        // Needed for each case because Recover leaves backupPassed and repaired untouched when it
        // returns early, and a stale true would lead into the checks for repaired files below.
        mainPassed = backupPassed = repaired = false;
        Recover(c.checkData);
        EXPECT_EQ(mainPassed, c.mainPasses);
        EXPECT_EQ(Indexes(main), c.mainAfter);
        // Whatever the damage, a recovery must never leave fewer sound records than it found.
        EXPECT_GE(SoundRecords(main), soundBefore);
        // A fresh object reads the header from disk, so the version is the one stored in the file
        // and not one remembered from the repair.
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
        ASSERT_EQ(file.ReadHead(), 2048);
        EXPECT_EQ(file.GetVersion(), c.versionAfter);
        // Only a rebuilt file has to be sound throughout. The case with the short backup keeps its
        // spoiled record and would rightly fail this check.
        if (repaired) {
            file.SetCheckData(true);
            EXPECT_TRUE(file.CheckVqa());
            const std::vector<st_VqaData> records = ReadAll(main);
            for (size_t k = 0; k < records.size(); ++k) {
                // Sample gives the same record for the same index, so the expected content can be
                // made again from the index alone, and a record with a good checksum but the wrong
                // content is still caught.
                const st_VqaData want = Sample(records[k].nRecordIndex);
                EXPECT_EQ(std::memcmp(&records[k], &want, 39), 0) << k;
            }
        }
    }
}

// A sound-headed data file takes back from its backup what the backup holds
// soundly where the file is damaged or ends, and nothing from a backup that
// is not the file's mirror.
TEST_F(VqaCheckTest, AMendTakesBackOnlyWhatTheBackupOfTheSameRecordsHoldsSoundly)
{
    using ::VqaCheck::EMend;
    struct Case {
        const char* name;
        std::function<void(const std::string& main, const std::string& backup)> damage;
        EMend result;
        std::vector<u32> mainAfter;
        u64 damagedAfter = 0; // records of mainAfter that stay damaged
    };
    // Unlike the repairs above, a mend drops no record: one that can't be restored stays in its
    // slot, damaged, and its index is still listed. NotNeeded therefore also covers damage for
    // which the backup has no usable record.
    const Case cases[] = {
        {"damaged where the backup is sound",
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 9), MakeFile(b, 8, 10); }, EMend::Mended,
         Range(1, 10)},
        {"damaged, the backup longer",
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 4), MakeFile(b, 8, 12); }, EMend::Mended,
         Range(1, 12)},
        {"sound, the backup longer", [](auto& m, auto& b) { MakeFile(m, 8, 10), MakeFile(b, 8, 12); }, EMend::Mended,
         Range(1, 12)},
        {"damaged beyond the backup's last too: that record stays as the file holds it",
         [](auto& m, auto& b) { MakeFile(m, 8, 12), SpoilRecord(m, 8, 3), SpoilRecord(m, 8, 10), MakeFile(b, 8, 10); },
         EMend::Mended, Range(1, 12), 1},
        {"damaged in both at one record, where the backup is sound at another",
         [](auto& m, auto& b) {
             // Slot 8 comes back from the backup while slot 9 is bad in both files, so 9 sound
             // records and 1 damaged one make up the 10.
             MakeFile(m, 8, 10), SpoilRecord(m, 8, 8), SpoilRecord(m, 8, 9), MakeFile(b, 8, 10), SpoilRecord(b, 8, 9);
         },
         EMend::Mended, Range(1, 10), 1},
        {"damaged where the backup is damaged too",
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 9), MakeFile(b, 8, 10), SpoilRecord(b, 8, 9); },
         EMend::NotNeeded, Range(1, 10)},
        {"the backup damaged where the file is sound",
         [](auto& m, auto& b) { MakeFile(m, 8, 10), MakeFile(b, 8, 10), SpoilRecord(b, 8, 9); }, EMend::NotNeeded,
         Range(1, 10)},
        {"a backup of another test",
         [](auto& m, auto& b) { MakeFile(m, 8, 10), SpoilRecord(m, 8, 9), MakeFile(b, 8, 10, 1, 5); },
         EMend::NotNeeded, Range(1, 10)},
        {"a backup that missed a record",
         [](auto& m, auto& b) {
             MakeFile(m, 8, 10), MakeFile(b, 8, 4);
             WriteWholeFile(b, ReadWholeFile(b) + ReadWholeFile(m).substr(RecordAt(8, 5)));
             SpoilRecord(m, 8, 7);
         },
         EMend::NotNeeded, Range(1, 10)},
        {"a rebuilt file that cannot be made",
         [](auto& m, auto& b) {
             MakeFile(m, 8, 10), SpoilRecord(m, 8, 9), MakeFile(b, 8, 10);
             // A directory that already bears the name of the rebuilt file keeps that file from
             // being created, which forces the failure without any change to permissions.
             std::filesystem::create_directory(m + ".repair");
         },
         EMend::Failed, Range(1, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a directory left under this name, which would otherwise make the following cases
        // fail too. When nothing is there, the call does nothing.
        std::filesystem::remove(main + ".repair");
        c.damage(main, backup);
        const std::string mainBefore = ReadWholeFile(main);
        const std::string backupBefore = ReadWholeFile(backup);
        CFileVqa8 file, bak;
        ASSERT_TRUE(file.Open(main.c_str(), OPEN_EXISTING));
        ASSERT_TRUE(bak.Open(backup.c_str(), OPEN_EXISTING));
        EXPECT_EQ(::VqaCheck::Mend(file, bak, "CopyData"), c.result);
        EXPECT_EQ(Indexes(main), c.mainAfter);
        // Compares inside EXPECT_TRUE so that a failure prints the short message and not the whole
        // binary content of both files.
        EXPECT_TRUE(ReadWholeFile(backup) == backupBefore) << "the backup was changed";
        if (c.result == EMend::Mended) {
            EXPECT_EQ(SoundRecords(main) + c.damagedAfter, c.mainAfter.size());
        } else {
            EXPECT_TRUE(ReadWholeFile(main) == mainBefore) << "the file was changed";
        }
    }
}

namespace {

// Runs `work` in a child process whose files may not grow beyond `limit`
// bytes (a full disk, as the writer sees it); its exit status.
int WithFileSizeLimit(u64 limit, const std::function<int()>& work)
{
    // The limit holds for a whole process and can't normally be raised again, so it is set in a
    // child and the test process keeps its own. Only the exit status and the files on disk come
    // back, so `work` reports through its return value and not through test assertions.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored above, a write past the limit returns an error or a short count
        // instead of killing the child, so the code under test gets to handle it.
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed instead of exiting gives 100, which neither of the callbacks below
    // returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace

TEST_F(VqaCheckTest, ARepairThatRunsOutOfDiskFailsAndLeavesTheFileAsItWas)
{
    MakeFile(main, 8, 300);
    SpoilRecord(main, 8, 7);
    MakeFile(backup, 8, 300);
    const std::string before = ReadWholeFile(main);
    // The file is 2389 + 300 * 59 = 20089 bytes long and a full rebuild needs as much, so a limit
    // of 19989 stops it within the last records, after most of the work is done. Status 0 means
    // the repair reported failure as expected, 1 that it claimed success, and 2 that a file didn't
    // open.
    const int status = WithFileSizeLimit(before.size() - 100, [&] {
        CFileVqa8 file, bak;
        if (!file.Open(main.c_str(), OPEN_EXISTING) || !bak.Open(backup.c_str(), OPEN_EXISTING)) return 2;
        return file.CopyData(bak) ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(main), before);
    EXPECT_FALSE(FileExists(main + ".repair"));
    EXPECT_EQ(Indexes(backup), Range(1, 300));
}

TEST_F(VqaCheckTest, AnAppendThatRunsOutOfDiskLeavesNoTornRecord)
{
    MakeFile(main, 8, 2);
    const u64 start = RecordAt(8, 2);
    // Leaves room for three more records and 20 bytes of a fourth. That fourth write can begin but
    // not finish, and its partial bytes must be gone afterwards: the file has to end at 2507 + 177
    // = 2684.
    const int status = WithFileSizeLimit(start + 3 * 59 + 20, [&] {
        CFileVqa8 file;
        if (!file.Open(main.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return 2;
        int appended = 0;
        for (u32 n = 3; n < 10; ++n) {
            // Stops at the first append that doesn't report a whole record, so the exit status is
            // the number of records reported as written, which the parent compares with what is on
            // disk.
            if (file.WriteVqaData(Sample(n)) != 59) break;
            ++appended;
        }
        return appended;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ReadWholeFile(main).size(), start + 3 * 59);
    EXPECT_EQ(Indexes(main), Range(1, 5));
}
