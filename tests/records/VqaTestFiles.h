#pragma once
// Small builders of test data files for the data file tests.
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "records/FileVqa.h"
#include "records/FileVqa3.h"
#include "records/Clock.h"
#include "records/FileVqa8.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace VqaTest {

// The record of the n-th sample of a made-up test; every field depends on n,
// so a record out of place or from elsewhere shows.
inline st_VqaData Sample(u32 n)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = n;
    r.nCycle = 1 + n / 1000;
    r.byStep = static_cast<u8>(1 + n % 3);
    r.byStepType = 1;
    r.nStepTime = n * 10;
    r.nVoltage = 36000 + static_cast<i32>(n % 5000);
    r.nCurrent = -5000 - static_cast<i32>(n % 77);
    r.nCapacity = static_cast<i64>(n) * 50000;
    r.nEnergy = static_cast<i64>(n) * 1800000000LL; // beyond 32 bits soon
    r.nTime = 1709640000LL + n;
    return r;
}

inline st_ChlInfo ChlInfo()
{
    st_ChlInfo chl{};
    chl.nChannel = 3;
    chl.nComUnit = 402;
    chl.nMarker = 0x6501;
    chl.nCurMultiplier = 10;
    chl.nCurRange = chl.nCurRange2 = 5000;
    chl.nVolRange = chl.nVolRange2 = 5;
    return chl;
}

inline st_TestInfo TestInfo()
{
    st_TestInfo test{};
    test.byComNo = 4;
    test.byUnit = 2;
    test.byChannel = 3;
    test.nOne = 1;
    std::strcpy(test.szStartTime, "2024.03.05 12:00:00");
    return test;
}

inline std::vector<st_StepInfoVer1> Steps(u32 n)
{
    std::vector<st_StepInfoVer1> steps(n);
    for (u32 i = 0; i < n; ++i) {
        steps[i].byEntry = static_cast<u8>(i + 1);
        steps[i].byType = 4;
        steps[i].nValue[0] = 60 * (i + 1);
    }
    return steps;
}

// Creates a file of `version` holding the samples first .. first+count-1.
// Versions 3 and 2 are written by the classes that wrote them.
inline void MakeFile(const std::string& path, u16 version, u32 count, u32 first = 1, u32 steps = 4)
{
    const auto table = Steps(steps);
    if (version == 2 || version == 3) {
        std::unique_ptr<CFileVqa> file(version == 2 ? new CFileVqa : new CFileVqa3);
        ASSERT_TRUE(file->Open(path.c_str(), CREATE_ALWAYS));
        ASSERT_GT(file->CreateVqa(ChlInfo(), TestInfo(), table.data(), steps), 0);
        for (u32 n = first; n < first + count; ++n) {
            const st_VqaData r = Sample(n);
            if (version == 2) {
                st_VqaDataV2 old;
                Vqa::NarrowRecord(r, old);
                ASSERT_EQ(file->WriteRecords(&old, 1), 39);
            } else {
                st_VqaDataV3 old;
                Vqa::NarrowRecord(r, old);
                ASSERT_EQ(static_cast<CFileVqa3*>(file.get())->WriteRecords(&old, 1), 43);
            }
        }
        return;
    }
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_ALWAYS));
    file.SetVersion(version);
    ASSERT_GT(file.CreateVqa(ChlInfo(), TestInfo(), table.data(), steps, 2.5f, "", "V6.8"), 0);
    // Written a thousand records at a time: long files are made quickly.
    std::vector<st_VqaData> batch;
    for (u32 n = first; n < first + count; ++n) {
        batch.push_back(Sample(n));
        if (batch.size() == 1000 || n + 1 == first + count) {
            ASSERT_GT(file.WriteVqaData(batch.data(), static_cast<u32>(batch.size())), 0);
            batch.clear();
        }
    }
}

// Every record the newest class reads from a file (widened when older).
inline std::vector<st_VqaData> ReadAll(const std::string& path)
{
    CFileVqa8 file;
    std::vector<st_VqaData> all;
    if (!file.Open(path.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return all;
    st_VqaData chunk[64];
    for (;;) {
        const i32 got = file.ReadRecords(chunk, 64);
        if (got <= 0) break;
        const u32 size = Vqa::LayoutOfVersion(file.GetVersion()).nRecordSize;
        all.insert(all.end(), chunk, chunk + got / size);
    }
    return all;
}

// The record indexes of a file, to compare with the expected ones at a glance.
inline std::vector<u32> Indexes(const std::string& path)
{
    std::vector<u32> out;
    for (const auto& r : ReadAll(path)) out.push_back(u32{r.nRecordIndex}); // packed: copy, not bind
    return out;
}

inline std::vector<u32> Range(u32 first, u32 last)
{
    std::vector<u32> out;
    for (u32 n = first; n <= last; ++n) out.push_back(n);
    return out;
}

// Offset of record k (from 0) in a file of `version` with `steps` entries.
inline u64 RecordAt(u16 version, u32 k, u32 steps = 4)
{
    return Vqa::kStepInfoOffset + 22ull * steps + static_cast<u64>(k) * Vqa::LayoutOfVersion(version).nRecordSize;
}

inline void Patch(const std::string& path, u64 offset, const std::string& bytes)
{
    // In place: long files are patched without being read and written whole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(0, ::fstat(fd, &st));
    EXPECT_LE(offset + bytes.size(), static_cast<u64>(st.st_size));
    if (offset + bytes.size() <= static_cast<u64>(st.st_size)) {
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
                  ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)));
    }
    ::close(fd);
}

// Damages record k so that its CRC no longer matches.
inline void SpoilRecord(const std::string& path, u16 version, u32 k) { Patch(path, RecordAt(version, k) + 16, "\x5a"); }

// A data file and its backup in a folder of their own, the clock standing at
// 2024-03-05 12:00:00 UTC and the debug log in the folder.
class FilePairFixture : public testing::Test {
protected:
    std::string Log() { return debugLog.Text("20240305"); }

    TempDir dir;
    std::string main = dir / "data.vqa";
    std::string backup = dir / "Chl_4_1_2.bak";
    CManualClock clock{std::chrono::system_clock::from_time_t(1709640000)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
};

inline void Cut(const std::string& path, u64 bytes)
{
    std::string all = ReadWholeFile(path);
    all.resize(all.size() - bytes);
    WriteWholeFile(path, all);
}

} // namespace VqaTest
