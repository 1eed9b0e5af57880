/*
 * Checks the binary step file that holds a channel's program: a 56-byte header followed by
 * sections for steps, protection, record conditions and start data. Files are written through
 * CStepFile or assembled by hand in the older layouts, then read back, damaged, cut short or
 * replaced. Every successful write also refreshes a copy in the state folder, from which an
 * unreadable file can be restored. A restore needs the order read, GetRetryTempFile, read again on
 * one CStepFile object, because the failed read leaves the request in that object.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "records/StepFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

using namespace ZorStep;
using namespace std::chrono;

namespace {

// The sections of the file are the records' memory as it stands, so this serves both to build
// files and to compare records with flags and reserved bytes included.
template <typename T> std::string BytesOf(const T& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

u32 Crc(const std::string& bytes)
{
    return CCrc32Dll::Instance().CalcCrc32(bytes.data(), static_cast<u32>(bytes.size()));
}

// Copied with memcpy because an offset into the string need not be aligned for a u32.
u32 U32At(const std::string& bytes, size_t offset)
{
    u32 value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Overwrites four bytes in place and does not grow the string, which must already reach past
// offset + 3.
void PutU32(std::string& bytes, size_t offset, u32 value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// A flag is on exactly when its value is nonzero, the same rule by which the reader rebuilds flags
// for layouts that do not store them.
st_Step Step(u32 number, u32 type, u32 current, u32 time, u32 voltage)
{
    st_Step step;
    step.nStepNo = number;
    step.nType = type;
    step.nCurrent = current;
    step.nTime = time;
    step.nVoltage = voltage;
    step.bCurrentOn = current != 0;
    step.bTimeOn = time != 0;
    step.bVoltageOn = voltage != 0;
    return step;
}

CStepList ThreeSteps()
{
    CStepList steps;
    steps.Add(Step(1, stChargeCurrent, 5000, 120, 42000));
    steps.Add(Step(2, stRest, 0, 10, 0));
    steps.Add(Step(3, stEnd, 0, 0, 0));
    return steps;
}

st_Protect SomeProtect()
{
    st_Protect protect;
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.25f;
    protect.bCurLowerOn = 1;
    protect.fCurLower = 0.5f;
    protect.bDelayOn = 1;
    protect.nDelay = 5;
    return protect;
}

st_Record SomeRecord()
{
    st_Record record;
    record.bTimeOn = 1;
    record.nTime = 60;
    record.bVolOn = 1;
    record.nVol = 50;
    return record;
}

// bBakAddTime is 0 here so that a reader that turns it on by itself can be told from one that took
// the stored value.
st_Start SomeStart()
{
    st_Start start;
    start.nStartStep = 2;
    start.nChlMask = 0x0F;
    start.SetCreator("张三");
    start.SetBatchNo("B-17");
    start.SetRemark("remark");
    start.SetBakDir("/srv/bak");
    start.bBakTimer = 1;
    start.nBakInterval = 45;
    start.bBakAtFinish = 1;
    start.bBakAddTime = 0;
    start.SetJobFile("cycle.job");
    return start;
}

// Writes a step file in the layout of `version`, as stations of that version
// wrote it. `reversed` stores the sections from the last to the first, which
// a reader must follow by the header's offsets.
std::string MakeStepFile(u32 version, const std::vector<st_Step>& steps, const st_Protect& protect,
                         const st_Record& record, const st_Start& start, bool reversed = false)
{
    // Up to version 5 a step takes 36 bytes and has no flags; the 8 bytes added later hold them.
    std::string stepBytes;
    for (const st_Step& step : steps) stepBytes += BytesOf(step).substr(0, version <= 5 ? 36 : 44);
    // The delay and its flag lie in the last 8 of the 40 bytes, so versions up to 3 do not have
    // them.
    const std::string protectBytes = BytesOf(protect).substr(0, version <= 3 ? 32 : 40);
    // Indexed by version, with an unused entry for 0. The sizes do not simply grow: version 5
    // stores the full record, while versions 6 and 7 end at bBakAtFinish and bBakAddTime.
    const size_t startSizes[] = {0, 8, 143, 143, 143, 1716, 1193, 1194, 1716};
    const std::string startBytes = BytesOf(start).substr(0, startSizes[version]);
    const std::string sections[] = {stepBytes, protectBytes, BytesOf(record), startBytes};

    // Two words, version and header size, then an offset, a size and a CRC for each of the four
    // sections: 8 + 4 x 12 = 56.
    std::string file(56, '\0');
    PutU32(file, 0, version);
    PutU32(file, 4, 56);
    for (int k = 0; k < 4; ++k) {
        // k counts the place in the file and i the header entry. Reversed, the start section (i =
        // 3) is stored first, at offset 56, and its entry is still found at 8 + 36 = 44.
        const int i = reversed ? 3 - k : k;
        // The size of the file before the section is appended is the section's offset.
        PutU32(file, 8 + 12 * i, static_cast<u32>(file.size()));
        PutU32(file, 12 + 12 * i, static_cast<u32>(sections[i].size()));
        // Versions 1 and 2 have no checksums; their CRC words stay zero.
        if (version >= 3) PutU32(file, 16 + 12 * i, Crc(sections[i]));
        file += sections[i];
    }
    return file;
}

class StepFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Sends the copies that CStepFile keeps into the test's own folder. The steps folder has
        // to be made here because a write into a missing folder fails.
        AppPaths::SetStateFolder(dir / "state");
        ASSERT_TRUE(AppPaths::MakeFolders(dir / "unit/sys/steps"));
    }
    void TearDown() override
    {
        // The state folder is a global setting and would otherwise still point into this test's
        // folder.
        AppPaths::SetStateFolder("");
    }
    // The date is that of the manual clock below, which names the day's log.
    std::string Log() { return debugLog.Text("20260301"); }
    // Gives a new object on every call, with no restore request from an earlier read. Tests that
    // restore must keep one object instead. The index counts from 0, the file name from 1.
    CStepFile File(u32 channelIndex = 0)
    {
        return CStepFile(CStepFile::StepFilePath(dir / "unit", 4, channelIndex),
                         CStepFile::StepFileName(4, channelIndex).c_str(), "COM3");
    }
    // Spelled out instead of built with StepFilePath, so a wrong name from there does not go
    // unnoticed.
    std::string StepPath() { return dir / "unit/sys/steps/04_1_v001.stp"; }

    TempDir dir;
    // Declared before useClock, which refers to it, and so destroyed after it.
    CManualClock clock{UtcTime(2026, 3, 1)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
};

} // namespace

TEST(StepFileNames, UnitFieldIsTheBusAddressItself)
{
    // The unit is padded to two digits but may take three, and the channel is its index plus one.
    EXPECT_EQ(CStepFile::StepFileName(0, 0), "00_1_v001.stp");
    EXPECT_EQ(CStepFile::StepFileName(4, 7), "04_8_v001.stp");
    EXPECT_EQ(CStepFile::StepFileName(123, 2), "123_3_v001.stp");
    EXPECT_EQ(CStepFile::StepFilePath("/a/_COM1", 4, 7), "/a/_COM1/sys/steps/04_8_v001.stp");
}

TEST_F(StepFileTest, ThreeStepFileHasItsExactLayout)
{
    const CStepList steps = ThreeSteps();
    const st_Protect protect = SomeProtect();
    const st_Record record = SomeRecord();
    const st_Start start;
    ASSERT_TRUE(File().WriteStepFile(&steps, &protect, &record, &start));

    const std::string file = ReadWholeFile(StepPath());
    // 56 for the header, 3 x 44 = 132 for the steps, 40 for protection, 40 for record conditions
    // and 1716 for the start data.
    ASSERT_EQ(file.size(), 1984u);
    const std::string stepBytes = BytesOf(steps[0]) + BytesOf(steps[1]) + BytesOf(steps[2]);
    // Version and header size, then offset, size and CRC per section. Every offset is the end of
    // the section before it: 56 + 132 = 188, 188 + 40 = 228, 228 + 40 = 268.
    const u32 expectedHead[14] = {8,   56, 56, 132, Crc(stepBytes), 188, 40, Crc(BytesOf(protect)),
                                  228, 40, Crc(BytesOf(record)), 268, 1716, 0x9F03BBADu};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(U32At(file, 4 * i), expectedHead[i]) << "header word " << i;
    EXPECT_EQ(Crc(BytesOf(start)), 0x9F03BBADu); // the CRC-32 of a default start record
    EXPECT_EQ(file.substr(56), stepBytes + BytesOf(protect) + BytesOf(record) + BytesOf(start));
}

TEST_F(StepFileTest, WrittenProgramReadsBack)
{
    const CStepList steps = ThreeSteps();
    const st_Protect protect = SomeProtect();
    const st_Record record = SomeRecord();
    const st_Start start = SomeStart();
    ASSERT_TRUE(File().WriteStepFile(&steps, &protect, &record, &start));

    CStepList readSteps;
    st_Protect readProtect;
    st_Record readRecord;
    st_Start readStart;
    // Read through a new object, so the result can come from nowhere but the disk.
    ASSERT_TRUE(File().ReadStepFile(&readSteps, &readProtect, &readRecord, &readStart));
    ASSERT_EQ(readSteps.Count(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(BytesOf(readSteps[i]), BytesOf(steps[i]));
    EXPECT_EQ(BytesOf(readProtect), BytesOf(protect));
    EXPECT_EQ(BytesOf(readRecord), BytesOf(record));
    EXPECT_EQ(BytesOf(readStart), BytesOf(start));
    // The temporary copy was refreshed with the same bytes, in a private folder.
    EXPECT_EQ(ReadWholeFile(File().GetTempCopyPath()), ReadWholeFile(StepPath()));
    EXPECT_EQ(File().GetTempCopyPath(), dir / "state/halvik/DEV_COM3/04_1_v001.stp");
    struct stat info{};
    ASSERT_EQ(::stat((dir / "state/halvik/DEV_COM3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(StepFileTest, EmptyProgramHasAnEmptyStepSection)
{
    const CStepList steps;
    const st_Protect protect;
    const st_Record record;
    const st_Start start;
    ASSERT_TRUE(File().WriteStepFile(&steps, &protect, &record, &start));
    const std::string file = ReadWholeFile(StepPath());
    EXPECT_EQ(file.size(), 56u + 40 + 40 + 1716);
    EXPECT_EQ(U32At(file, 8), 56u);
    EXPECT_EQ(U32At(file, 12), 0u);

    CStepList readSteps;
    readSteps.Add(st_Step()); // steps are appended to what the list holds
    st_Protect p;
    st_Record r;
    st_Start s;
    ASSERT_TRUE(File().ReadStepFile(&readSteps, &p, &r, &s));
    // The step added by the caller is still the only one: an empty section is valid, and reading
    // does not clear the list.
    EXPECT_EQ(readSteps.Count(), 1u);
}

TEST_F(StepFileTest, EveryLayoutVersionReadsBack)
{
    // One step has no time and the other no current, so flags rebuilt from the values must come
    // out both on and off.
    const std::vector<st_Step> steps = {Step(1, stChargeCurrent, 5000, 0, 42000), Step(2, stRest, 0, 10, 0)};
    st_Step written = steps[0];
    written.bCapacityOn = 1; // a flag of a zero value, kept only by the layouts that store flags
    const st_Protect protect = SomeProtect();
    const st_Record record = SomeRecord();
    const st_Start start = SomeStart();

    // What the caller's records held before the read.
    st_Protect callerProtect;
    // 77 and the other values here differ from those in the file, which tells a field that was
    // read from one that was left alone.
    callerProtect.bDelayOn = 1;
    callerProtect.nDelay = 77;
    st_Start callerStart;
    callerStart.SetCreator("caller");
    callerStart.nBakInterval = 99;
    callerStart.bBakAddTime = 0;
    callerStart.SetJobFile("old.job");

    struct Case {
        u32 version;
        bool flagsKept;      // steps copied whole, not rebuilt from their values
        bool delayRead;      // protection with its delay
        int startFields;     // 1 step and mask, 2 up to the remark, 3 up to bBakAtFinish, 4 up to bBakAddTime, 5 all
        bool reversed;
    };
    // Versions 3 and 7 are stored in reverse, so a reader that expects the sections one behind the
    // other fails there.
    const Case cases[] = {
        {1, false, false, 1, false}, {2, false, false, 2, false}, {3, false, false, 2, true},
        {4, false, true, 2, false},  {5, false, true, 5, false},  {6, true, true, 3, false},
        {7, true, true, 4, true},    {8, true, true, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        WriteWholeFile(StepPath(), MakeStepFile(c.version, {written, steps[1]}, protect, record, start, c.reversed));
        CStepList readSteps;
        st_Protect p = callerProtect;
        st_Record r;
        st_Start s = callerStart;
        CStepFile file = File();
        ASSERT_TRUE(file.ReadStepFile(&readSteps, &p, &r, &s));
        EXPECT_FALSE(file.IsRetryTempFile());

        ASSERT_EQ(readSteps.Count(), 2u);
        EXPECT_EQ(readSteps[0].nCurrent, 5000u);
        EXPECT_EQ(readSteps[0].bCurrentOn, 1);
        EXPECT_EQ(readSteps[0].bVoltageOn, 1);
        EXPECT_EQ(readSteps[0].bTimeOn, 0);
        // Versions up to 5 derive the flag from the zero capacity and lose it; later ones return
        // the stored 1.
        EXPECT_EQ(readSteps[0].bCapacityOn, c.flagsKept ? 1 : 0);
        EXPECT_EQ(readSteps[1].nTime, 10u);
        EXPECT_EQ(readSteps[1].bTimeOn, 1);
        EXPECT_EQ(readSteps[1].bCurrentOn, 0);

        EXPECT_EQ(p.bVolUpperOn, 1);
        EXPECT_EQ(p.fVolUpper, 4.25f);
        EXPECT_EQ(p.fCurLower, 0.5f);
        // Without a stored delay the flag is turned off, although the caller's number 77 stays in
        // nDelay.
        EXPECT_EQ(p.bDelayOn, c.delayRead ? 1 : 0);
        EXPECT_EQ(p.nDelay, c.delayRead ? 5u : 77u);
        EXPECT_EQ(BytesOf(r), BytesOf(record));

        EXPECT_EQ(s.nStartStep, 2u);
        EXPECT_EQ(s.nChlMask, 0x0Fu);
        // Version 1 stores just the start step and the channel mask, so the caller's creator
        // survives that read.
        EXPECT_EQ(s.GetCreator(), c.startFields >= 2 ? "张三" : "caller");
        EXPECT_EQ(s.GetRemark(), c.startFields >= 2 ? "remark" : "");
        EXPECT_EQ(s.GetBakDir(), c.startFields >= 3 ? "/srv/bak" : "");
        EXPECT_EQ(s.nBakInterval, c.startFields >= 3 ? 45u : 99u);
        EXPECT_EQ(s.bBakAtFinish, c.startFields >= 3 ? 1 : 0);
        // Version 6 predates bBakAddTime and turns it on.
        EXPECT_EQ(s.bBakAddTime, c.startFields == 3 ? 1 : 0);
        // Only the layouts that store the name can fill it; it is never the caller's.
        EXPECT_EQ(s.GetJobFile(), c.startFields == 5 ? "cycle.job" : "");
    }
}

TEST_F(StepFileTest, SectionsLargerThanTheirRecordAreReadOnlyUpToTheRecord)
{
    // A version-7 start section that also carries a job-file name: the name is
    // not taken. A version-1 protection section of 40 bytes: no delay is taken.
    std::string file = MakeStepFile(7, {Step(1, stRest, 0, 5, 0)}, SomeProtect(), SomeRecord(), SomeStart());
    const std::string fullStart = BytesOf(SomeStart());
    // The last header entry, at 8 + 3 x 12 = 44, is pointed at a full start record appended to the
    // file. The size has to be taken before the append. The shorter section stays behind as bytes
    // that no entry refers to.
    PutU32(file, 44, static_cast<u32>(file.size()));
    PutU32(file, 48, 1716);
    PutU32(file, 52, Crc(fullStart));
    file += fullStart;
    WriteWholeFile(StepPath(), file);
    CStepList steps;
    st_Protect p;
    st_Record r;
    st_Start s;
    ASSERT_TRUE(File().ReadStepFile(&steps, &p, &r, &s));
    EXPECT_EQ(s.GetJobFile(), "");
    EXPECT_EQ(s.bBakAddTime, 0);

    file = MakeStepFile(1, {}, SomeProtect(), SomeRecord(), SomeStart());
    // Offset and size of the protection section are words 20 and 24. Version 1 checks no CRC, so
    // there is none to renew.
    PutU32(file, 20, static_cast<u32>(file.size()));
    PutU32(file, 24, 40);
    file += BytesOf(SomeProtect());
    WriteWholeFile(StepPath(), file);
    // The version 7 read above filled in a delay, which would stay in nDelay and spoil the check
    // below.
    p = st_Protect();
    ASSERT_TRUE(File().ReadStepFile(&steps, &p, &r, &s));
    EXPECT_EQ(p.bDelayOn, 0);
    EXPECT_EQ(p.nDelay, 0u);
}

TEST_F(StepFileTest, DamagedVersion8FileIsRestoredOnceFromTheNewestCopy)
{
    CStepList steps = ThreeSteps();
    const st_Protect protect = SomeProtect();
    const st_Record record = SomeRecord();
    const st_Start start = SomeStart();
    CStepList older;
    older.Add(Step(1, stRest, 0, 1, 0));
    // Two different programs are written in turn, so that a restore from an outdated copy would
    // show as one step instead of three.
    ASSERT_TRUE(File().WriteStepFile(&older, &protect, &record, &start));
    ASSERT_TRUE(File().WriteStepFile(&steps, &protect, &record, &start)); // the copy follows every write

    std::string damaged = ReadWholeFile(StepPath());
    // The record section starts at 56 + 132 + 40 = 228. One flipped bit is enough to break its
    // CRC.
    damaged[228 + 3] ^= 0x01; // a byte of the record conditions
    WriteWholeFile(StepPath(), damaged);

    // The channel's read: empty the list, read, restore, empty, read again.
    CStepFile file = File();
    CStepList readSteps;
    st_Protect p;
    st_Record r;
    st_Start s;
    EXPECT_FALSE(file.ReadStepFile(&readSteps, &p, &r, &s));
    EXPECT_TRUE(file.IsRetryTempFile());
    EXPECT_NE(Log().find("LEVEL=ERROR] CStepFile::ReadStepFile() Record CRC32 Error!\r\n"), std::string::npos);
    ASSERT_TRUE(file.GetRetryTempFile());
    // Reading appends, so the list has to be emptied before the second attempt.
    readSteps.Clear();
    ASSERT_TRUE(file.ReadStepFile(&readSteps, &p, &r, &s));
    ASSERT_EQ(readSteps.Count(), 3u);
    EXPECT_EQ(readSteps[2].nType, u32(stEnd));
    EXPECT_EQ(BytesOf(r), BytesOf(record));
    // One restore per damaged read.
    EXPECT_FALSE(file.GetRetryTempFile());
}

TEST_F(StepFileTest, OlderDamagedFileAndMissingFileAreNotRestored)
{
    std::string file = MakeStepFile(5, {Step(1, stRest, 0, 5, 0)}, SomeProtect(), SomeRecord(), SomeStart());
    // Offset 56 is the first byte of the steps. The file was put there without WriteStepFile, so
    // no copy exists to restore it from; with a sound copy such a file is restored, as the next
    // test shows.
    file[56] ^= 0x01;
    WriteWholeFile(StepPath(), file);
    CStepFile damaged = File();
    CStepList steps;
    st_Protect p;
    st_Record r;
    st_Start s;
    EXPECT_FALSE(damaged.ReadStepFile(&steps, &p, &r, &s));
    EXPECT_TRUE(steps.IsEmpty());
    EXPECT_NE(Log().find("CStepFile::ReadStepFile() Step CRC32 Error!"), std::string::npos);
    EXPECT_FALSE(damaged.GetRetryTempFile());
    EXPECT_NE(Log().find("LEVEL=ERROR] CStepFile::GetRetryTempFile()  m_bRetryTempFile=0 \r\n"), std::string::npos);

    CStepFile missing = File(5);
    EXPECT_FALSE(missing.ReadStepFile(&steps, &p, &r, &s));
    EXPECT_FALSE(missing.IsRetryTempFile());
}

// Whatever keeps the step file from being read, the channel's read (read,
// restore, read again) takes the program of a sound copy; a copy that does
// not read soundly never replaces the file.
TEST_F(StepFileTest, AnUnreadableStepFileIsRestoredFromASoundCopy)
{
    CStepList steps = ThreeSteps();
    const st_Protect protect = SomeProtect();
    const st_Record record = SomeRecord();
    const st_Start start = SomeStart();
    std::string noise(700, '\0');
    // A fixed pattern that is the same on every run. Its first bytes 7, 158, 53 and 204 do not
    // form a version from 1 to 8.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 151 + 7);
    std::string oldDamaged = MakeStepFile(5, {Step(1, stRest, 0, 5, 0)}, protect, record, start);
    oldDamaged[56] ^= 0x01;
    std::string damaged = CStepFile::BuildImage(steps, protect, record, start);
    damaged[228 + 3] ^= 0x01; // a byte of the record conditions
    const struct {
        const char* what;
        // Serves just as a yes or no; the content to write is in bytes.
        const char* file; // null: no step file
        std::string bytes;
        // A version 8 file with a valid header asks even when the copy turns out to be useless,
        // whereas the others ask just when the copy reads soundly.
        bool asks; // asks for the restore whatever the copy
    } files[] = {
        {"random bytes", "", noise, false},
        {"a few bytes", "", noise.substr(0, 10), false},
        {"empty", "", "", false},
        {"older layout with a CRC error", "", oldDamaged, false},
        {"missing", nullptr, "", false},
        {"version 8 with a CRC error", "", damaged, true},
    };
    enum class Copy { Sound, Random, Missing };
    for (const auto& f : files) {
        for (const Copy copy : {Copy::Sound, Copy::Random, Copy::Missing}) {
            SCOPED_TRACE(std::string(f.what) + (copy == Copy::Sound    ? ", sound copy"
                                                : copy == Copy::Random ? ", random copy"
                                                                       : ", no copy"));
            // Puts a sound file and a sound copy in place for each combination, before either is
            // damaged, so no combination depends on the one before.
            ASSERT_TRUE(File().WriteStepFile(&steps, &protect, &record, &start));
            const std::string copyPath = File().GetTempCopyPath();
            if (copy == Copy::Random) WriteWholeFile(copyPath, noise);
            if (copy == Copy::Missing) ::unlink(copyPath.c_str());
            // Taken after the damage to the copy is done; a missing file counts as empty text in
            // this comparison.
            const std::string copyBefore = FileExists(copyPath) ? ReadWholeFile(copyPath) : "";
            if (f.file)
                WriteWholeFile(StepPath(), f.bytes);
            else
                ::unlink(StepPath().c_str());
            const std::string fileBefore = FileExists(StepPath()) ? ReadWholeFile(StepPath()) : "";

            // One object goes through read, restore and second read, as the request is kept in it.
            CStepFile file = File();
            CStepList read;
            st_Protect p;
            st_Record r;
            st_Start s;
            EXPECT_FALSE(file.ReadStepFile(&read, &p, &r, &s));
            EXPECT_EQ(copy == Copy::Sound || f.asks, file.IsRetryTempFile());
            // Being asked is not enough: with a random or missing copy the restore is refused even
            // for the version 8 file.
            EXPECT_EQ(copy == Copy::Sound, file.GetRetryTempFile());
            read.Clear();
            EXPECT_EQ(copy == Copy::Sound, file.ReadStepFile(&read, &p, &r, &s));
            if (copy == Copy::Sound) {
                ASSERT_EQ(read.Count(), 3u);
                EXPECT_EQ(BytesOf(r), BytesOf(record));
            } else {
                // A refused restore leaves the damaged file as it was, or still missing.
                EXPECT_EQ(fileBefore, FileExists(StepPath()) ? ReadWholeFile(StepPath()) : "");
            }
            // Neither the failed reads nor the restore may change the copy.
            EXPECT_EQ(copyBefore, FileExists(copyPath) ? ReadWholeFile(copyPath) : "");
        }
    }
}

TEST_F(StepFileTest, MalformedFilesAreRefused)
{
    const std::string good = MakeStepFile(8, {Step(1, stRest, 0, 5, 0)}, SomeProtect(), SomeRecord(), SomeStart());
    struct Case {
        const char* what;
        std::string bytes;
        // Whether the read asks for a restore. No copy exists in this test, so just the version 8
        // files whose header is intact do; a bad header or the version 4 layout does not.
        bool restorable;
    };
    std::string wrongHead = good;
    PutU32(wrongHead, 4, 52);
    std::string version9 = good;
    PutU32(version9, 0, 9);
    std::string version0 = good;
    PutU32(version0, 0, 0);
    std::string bigProtect = good; // 41 bytes claimed: past the record, and its CRC matches the bytes
    PutU32(bigProtect, 24, 41);
    std::string oddSteps = good;
    // A step takes 44 bytes here, so 43 is not a whole number of steps.
    PutU32(oddSteps, 12, 43);
    std::string farOffset = good;
    // The start section has 1716 bytes. Added in 32 bits, the end would wrap round to 1700, which
    // lies inside this 1896-byte file, so a plain comparison of the sum would let it through.
    PutU32(farOffset, 44, 0xFFFFFFF0u);
    std::string hugeSize = good;
    // This size is a multiple of 44 and so passes for whole steps, and 56 plus it wraps to 52 in
    // 32 bits. Just a range check that cannot overflow refuses it.
    PutU32(hugeSize, 12, 0xFFFFFFFCu);
    std::string oldPastEnd = MakeStepFile(4, {Step(1, stRest, 0, 5, 0)}, SomeProtect(), SomeRecord(), SomeStart());
    // The start section comes last, so dropping one byte leaves its claimed end one past the file.
    oldPastEnd.resize(oldPastEnd.size() - 1);
    const Case cases[] = {
        {"shorter than a header", good.substr(0, 55), false},
        {"cut after its header", good.substr(0, 56), true},
        {"cut inside the start section", good.substr(0, good.size() - 1), true},
        {"header size not 56", wrongHead, false},
        {"version 9", version9, false},
        {"version 0", version0, false},
        {"protection section of 41 bytes", bigProtect, true},
        {"step section not whole steps", oddSteps, true},
        {"section far past the end", farOffset, true},
        {"section size that wraps", hugeSize, true},
        {"version 4 section past the end", oldPastEnd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(StepPath(), c.bytes);
        CStepFile file = File();
        CStepList steps;
        st_Protect p;
        st_Record r;
        st_Start s = SomeStart();
        EXPECT_FALSE(file.ReadStepFile(&steps, &p, &r, &s));
        EXPECT_TRUE(steps.IsEmpty());
        // A refused file hands nothing over, not even the protection section when the fault lies
        // in a later one.
        EXPECT_EQ(BytesOf(p), BytesOf(st_Protect()));
        EXPECT_EQ(file.IsRetryTempFile(), c.restorable);
    }
}

TEST_F(StepFileTest, FailedWriteReturnsFalseAndLeavesTheOldFile)
{
    const CStepList steps = ThreeSteps();
    const st_Protect protect;
    const st_Record record;
    const st_Start start;
    // The folder sys/missing was not made, so the write ends with error 2, no such file or
    // directory.
    CStepFile noFolder(dir / "unit/sys/missing/00_1_v001.stp", "00_1_v001.stp", "COM1");
    EXPECT_FALSE(noFolder.WriteStepFile(&steps, &protect, &record, &start));
    EXPECT_NE(Log().find("LEVEL=ERROR] CStepFile::WriteStepFile() " + dir.Path() +
                         "/unit/sys/missing/00_1_v001.stp ErrorCode=2 \r\n"),
              std::string::npos);
    // The copy follows a successful write, so a failed one must not leave a copy of a program that
    // was not stored.
    EXPECT_FALSE(FileExists(noFolder.GetTempCopyPath()));

    // A folder in the file's place cannot be replaced: it stays as it was.
    ASSERT_TRUE(AppPaths::MakeFolders(StepPath()));
    EXPECT_FALSE(File().WriteStepFile(&steps, &protect, &record, &start));
    struct stat info{};
    ASSERT_EQ(::stat(StepPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(StepFileTest, AStepFileReplacedByALinkIsNotReadThroughIt)
{
    const CStepList steps = ThreeSteps();
    const st_Protect protect;
    const st_Record record;
    const st_Start start;
    ASSERT_TRUE(File(1).WriteStepFile(&steps, &protect, &record, &start)); // another channel's program
    // The link leads to a valid program of channel 2, so nothing but the link itself can be the
    // reason for the refusal.
    ASSERT_EQ(0, ::symlink((dir / "unit/sys/steps/04_2_v001.stp").c_str(), StepPath().c_str()));
    CStepList read;
    st_Protect p;
    st_Record r;
    st_Start s;
    CStepFile file = File();
    EXPECT_FALSE(file.ReadStepFile(&read, &p, &r, &s));
    EXPECT_EQ(0u, read.Count());
    // Copying has to refuse the link too, or the other channel's program would become this
    // channel's copy.
    EXPECT_FALSE(file.BakStepFileToSysTemp());
    EXPECT_NE(Log().find(StepPath() + " is a symbolic link, not opened!"), std::string::npos) << Log();
}

TEST_F(StepFileTest, CopyToTheTemporaryFolderOnRequest)
{
    WriteWholeFile(StepPath(), "not even a step file");
    CStepFile file = File();
    // The bytes are copied without a look at their layout; whether a copy is sound is decided when
    // a restore is wanted.
    EXPECT_TRUE(file.BakStepFileToSysTemp());
    EXPECT_EQ(ReadWholeFile(file.GetTempCopyPath()), "not even a step file");

    CStepFile missing = File(6);
    // Nothing to copy is a failure, logged with error 2 for a missing file.
    EXPECT_FALSE(missing.BakStepFileToSysTemp());
    EXPECT_NE(Log().find("CStepFile::BakStepFileToSysTemp() ErrorCode=2 "), std::string::npos);
}
