/*
 * Builds pairs of record files from short specs such as "L2" or "x3" and checks when one file
 * makes a copy of the other needless. Covers is tested alone on a table of pairs; then Keep,
 * Forget and KeepUnlessCovered are run on the backup, and the kept files are looked up by name in
 * the directory. The main file plays the replacement and the backup the file about to be replaced.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "VqaTestFiles.h"
#include "records/FileVqa8.h"
#include "records/VqaKeptCopy.h"

using namespace VqaTest;

namespace {

// A record of a made-up file: "3" the data record of index 3, "L3" a log
// record before it (same index), "3'" record 3 with other values, "x3"
// record 3 damaged.
st_VqaData RecordOf(const std::string& spec, bool& damaged)
{
    damaged = spec[0] == 'x';
    const bool log = spec[0] == 'L';
    const bool other = spec.back() == '\'';
    // Cuts off a leading x or L and a trailing quote, where other counts as 0 or 1: "2'" gives
    // substr(0, 2 - 0 - 1), which is "2".
    const std::string digits = spec.substr(damaged || log ? 1 : 0, spec.size() - (damaged || log ? 1 : 0) - other);
    st_VqaData r = Sample(static_cast<u32>(std::stoul(digits)));
    if (log) {
        r.byKind = Vqa::kLogRecord;
        r.nStepTime = 0x10000010;
    }
    // The CRC is worked out on writing, so this record is sound and differs by its value only.
    if (other) r.nVoltage = r.nVoltage + 1;
    return r;
}

class VqaKeptCopyTest : public FilePairFixture {
protected:
    void Make(const std::string& path, const std::vector<std::string>& specs)
    {
        MakeFile(path, 8, 0);
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
        ASSERT_GT(file.ReadHead(), 0);
        for (size_t k = 0; k < specs.size(); ++k) {
            bool damaged = false;
            st_VqaData r = RecordOf(specs[k], damaged);
            ASSERT_GT(file.WriteVqaData(&r, 1), 0);
            // Damage is done in the file after the write, since the writer would give a changed
            // record a fitting CRC. The record is found by its position k, not by its index.
            if (damaged) SpoilRecord(path, 8, static_cast<u32>(k));
        }
    }
    // Uses EXPECT because ASSERT needs a function returning void. The handles belong to the two
    // local files, which stay open during the call.
    bool Covers(const std::string& newerPath, const std::string& olderPath)
    {
        CFileVqa8 newer;
        CFileVqa8 older;
        EXPECT_TRUE(newer.Open(newerPath.c_str(), OPEN_EXISTING) && newer.ReadHead() > 0);
        EXPECT_TRUE(older.Open(olderPath.c_str(), OPEN_EXISTING) && older.ReadHead() > 0);
        return CVqaKeptCopy::Covers({newer.Handle(), newer.GetDataOffset(), Vqa::kLayoutV5},
                                    {older.Handle(), older.GetDataOffset(), Vqa::kLayoutV5});
    }
    std::vector<std::string> KeptNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().starts_with("Chl_4_1_2.bak.kept-"))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorted, the plain stamp comes before the same stamp with
        // "_2".
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(VqaKeptCopyTest, AFileIsCoveredWhenTheOtherHoldsEachOfItsSoundRecordsByIndex)
{
    struct Case {
        const char* name;
        std::vector<std::string> newer;
        std::vector<std::string> older;
        bool covered;
    };
    // Covered means that each sound record of the older file is in the newer one with the same
    // kind, index and values. Broken index order in either file gives false even when nothing is
    // missing: 1, 3, 2 against 1, 2, 3.
    const Case cases[] = {
        {"the same records", {"L1", "1", "2", "3"}, {"L1", "1", "2", "3"}, true},
        {"the older missed a write", {"1", "2", "3", "4"}, {"1", "2", "4"}, true},
        {"the newer missed a write", {"1", "2", "4"}, {"1", "2", "3", "4"}, false},
        {"each missed another write", {"1", "3", "4"}, {"1", "2", "4"}, false},
        {"the older's damaged record needs no copy", {"1", "2", "4"}, {"1", "2", "x3", "4"}, true},
        {"a damaged copy in the newer holds nothing", {"1", "x2", "3"}, {"1", "2", "3"}, false},
        {"a log record shares its index with the data record", {"1", "L2", "2", "3"}, {"1", "L2", "2"}, true},
        {"a log record the newer lacks", {"1", "2", "3"}, {"1", "L2", "2", "3"}, false},
        {"the same index with other values", {"1", "2", "3"}, {"1", "2'", "3"}, false},
        {"the older's records out of index order", {"1", "2", "3"}, {"1", "3", "2"}, false},
        {"the newer's records out of index order", {"1", "3", "2", "4"}, {"1", "4"}, false},
        {"an older file without records", {"1"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(main, c.newer);
        Make(backup, c.older);
        EXPECT_EQ(c.covered, Covers(main, backup));
    }
}

TEST_F(VqaKeptCopyTest, AKeptCopyHasANameOfItsOwnAndKeepsTheOldBytesWhenTheFileIsReplaced)
{
    Make(backup, {"1", "2", "3"});
    const std::string old = ReadWholeFile(backup);
    // Read before the copies are made, so the names match only if Keep sees the same second.
    const std::tm t = Clock::LocalNow();
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "Chl_4_1_2.bak.kept-%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);

    std::string first;
    std::string second;
    ASSERT_TRUE(CVqaKeptCopy::Keep(backup, "test", &first));
    // The name for this second is taken already, so this copy gets "_2".
    ASSERT_TRUE(CVqaKeptCopy::Keep(backup, "test", &second));
    EXPECT_EQ((std::vector<std::string>{stamp, std::string(stamp) + "_2"}), KeptNames());
    EXPECT_NE(std::string::npos, Log().find(first));

    // Not replaced after all: the second name goes, the test writes on.
    CVqaKeptCopy::Forget(backup, second);
    EXPECT_EQ(std::vector<std::string>{stamp}, KeptNames());
    // Replaced by a rename: the kept copy still holds the old bytes, and is
    // no longer the file's to forget.
    Make(main, {"1", "2"});
    ASSERT_EQ(0, std::rename(main.c_str(), backup.c_str()));
    // The backup's path now leads to another file, so the same call that removed the second copy
    // must leave this one.
    CVqaKeptCopy::Forget(backup, first);
    EXPECT_TRUE(old == ReadWholeFile(first));
    EXPECT_FALSE(old == ReadWholeFile(backup));
}

TEST_F(VqaKeptCopyTest, OnlyAFileHoldingWhatItsReplacementLacksIsKept)
{
    Make(main, {"1", "2", "3", "4"});
    Make(backup, {"1", "2", "x3"});
    // The old text shows that the result is cleared when no copy is made. True comes back with or
    // without a copy; only this string tells which.
    std::string kept = "stale";
    EXPECT_TRUE(CVqaKeptCopy::KeepUnlessCovered(backup, main, "test", &kept));
    EXPECT_EQ("", kept);
    EXPECT_EQ(std::vector<std::string>{}, KeptNames());

    // Without a sound header its records are looked for where the data
    // file has them.
    Make(backup, {"1", "2", "5"});
    Patch(backup, 0, "X");
    // Record 5 is not in main, so a copy is made although the header is damaged.
    EXPECT_TRUE(CVqaKeptCopy::KeepUnlessCovered(backup, main, "test", &kept));
    EXPECT_EQ(1u, KeptNames().size());
    EXPECT_EQ(dir / KeptNames()[0], kept);

    const std::string missing = dir / "none.bak";
    // A file that does not exist has nothing to keep: this counts as success, and the path from
    // the call before is cleared.
    EXPECT_TRUE(CVqaKeptCopy::KeepUnlessCovered(missing, main, "test", &kept));
    EXPECT_EQ("", kept);
}

} // namespace
