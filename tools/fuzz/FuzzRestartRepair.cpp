// Damages a test's data file and its backup independently, as kills, power
// cuts and a disk that filled between the two writes leave them, and sends
// them through what a restart runs on them: the start-up check with its
// repair from the backup (CHECKDATA on or off), the channel's own check
// before it resumes, and the reopen that makes the backup the data file's
// mirror again. No record is lost: every record sound in either file before
// is sound, byte for byte, in the data file, the backup or a copy kept beside
// them afterwards.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/UnitRecovery.h"
#include "records/FileVqa8.h"
#include "records/VqaResumeCheck.h"

using FuzzSupport::Require;

namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = sizeof(st_VqaData);
constexpr size_t kMostRecords = 48;
constexpr size_t kMostDamages = 16;

// The test the files hold: its header part and its records, a log record
// before every fifth data record (sharing its index).
struct STest {
    std::string head;
    std::vector<std::string> records;
};

const STest& Test()
{
    static const STest test = [] {
        const std::string path = FuzzSupport::Folder() + "/test.vqa";
        FuzzSupport::WriteDataFile(path, 0);
        CFileVqa8 file;
        Require(file.Open(path.c_str(), OPEN_EXISTING) && file.ReadHead() > 0, "the test's header");
        for (u32 n = 1; file.GetRecordCount() < kMostRecords; ++n) {
            if (n % 5 == 0) {
                st_VqaData log{};
                log.byKind = Vqa::kLogRecord;
                log.nRecordIndex = n;
                log.nStepTime = 0x10000010;
                log.nCapacity = log.nTime = 1709640000 + n * 5;
                Require(file.WriteVqaData(log) > 0, "a log record");
            }
            Require(file.WriteVqaData(FuzzSupport::DataRecord(n)) > 0, "a data record");
        }
        const u64 offset = file.GetDataOffset();
        file.Close();
        const std::string bytes = FuzzSupport::ReadFile(path);
        fs::remove(path);
        STest made;
        made.head = bytes.substr(0, offset);
        for (size_t at = offset; at + kRecord <= bytes.size() && made.records.size() < kMostRecords; at += kRecord)
            made.records.push_back(bytes.substr(at, kRecord));
        return made;
    }();
    return test;
}

// One file of the pair as the damages leave it.
struct SFile {
    std::string head;
    std::vector<std::string> records;
    std::string tail; // a torn last record

    std::string Bytes() const
    {
        std::string out = head;
        for (const auto& r : records) out += r;
        return out + tail;
    }
};

// A damage: byte 0 bit 7 picks the backup, its low bits the kind; bytes 1
// and 2 say where and how.
void Damage(SFile& f, u8 kind, u8 where, u8 how)
{
    const size_t n = f.records.size();
    switch (kind % 7) {
    case 0: // a missed write: the later records one place earlier
        if (n) f.records.erase(f.records.begin() + where % n);
        break;
    case 1: // a flipped byte
        if (n) f.records[where % n][how % kRecord] ^= static_cast<char>(how | 1);
        break;
    case 2: // a record zeroed (a power cut before the flush)
        if (n) f.records[where % n].assign(kRecord, '\0');
        break;
    case 3: // the last record torn by a kill
        if (n) {
            f.tail = f.records.back().substr(0, how % kRecord);
            f.records.pop_back();
        }
        break;
    case 4: // the last records lost
        f.records.resize(n - std::min<size_t>(n, where % 4));
        f.tail.clear();
        break;
    case 5: // a damaged header byte
        f.head[(size_t(where) << 8 | how) % f.head.size()] ^= 0x5a;
        break;
    case 6: // a record written twice
        if (n) f.records.insert(f.records.begin() + where % n, f.records[where % n]);
        break;
    }
}

bool IsSound(const std::string& record)
{
    return record.size() == kRecord && Vqa::IsRecordSound(record.data(), Vqa::kLayoutV5);
}

// The sound records a file holds where its own header puts them, or where
// the test's does.
void CollectSound(const std::string& path, std::set<std::string>& into)
{
    const std::string bytes = FuzzSupport::ReadFile(path);
    std::set<u64> offsets{Test().head.size()};
    CFileVqa8 file;
    if (file.Open(path.c_str(), OPEN_EXISTING) && file.ReadHead() > 0) offsets.insert(file.GetDataOffset());
    for (const u64 offset : offsets)
        for (u64 at = offset; at + kRecord <= bytes.size(); at += kRecord) {
            std::string record = bytes.substr(at, kRecord);
            if (IsSound(record)) into.insert(std::move(record));
        }
}

std::string Line() { return FuzzSupport::Folder() + "/line"; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Prepare(true);
    Test();
    return 0;
}

// Input: a byte of options (bit 0: CHECKDATA; bit 1: the restart knows the
// test's start time, so the test's own backup may stand in for a data file
// destroyed beyond its header), a byte giving the number of records, then
// up to kMostDamages damages of three bytes each.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 2) return 0;
    const bool checkData = (data[0] & 1) != 0;
    const bool knowsStart = (data[0] & 2) != 0;
    const STest& test = Test();
    SFile files[2];
    for (SFile& f : files) {
        f.head = test.head;
        f.records.assign(test.records.begin(), test.records.begin() + 1 + data[1] % kMostRecords);
    }
    for (size_t at = 2; at + 3 <= size && at < 2 + 3 * kMostDamages; at += 3)
        Damage(files[data[at] >> 7], data[at] & 0x7F, data[at + 1], data[at + 2]);

    std::error_code ec;
    fs::remove_all(Line(), ec);
    const std::string dataPath = Line() + "/data/test.vqa";
    const std::string bakPath = CUnitRecovery::BakFilePath(Line(), 1, 0, 0);
    FuzzSupport::WriteFile(dataPath, files[0].Bytes());
    FuzzSupport::WriteFile(bakPath, files[1].Bytes());
    FuzzSupport::WriteFile(FuzzSupport::Folder() + "/ZorControl.ini",
                           std::string("[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\nCHECKDATA=") + (checkData ? "1" : "0") +
                               "\r\n");
    std::set<std::string> before;
    CollectSound(dataPath, before);
    CollectSound(bakPath, before);

    {
        // The start-up check of the channel's data file.
        CFileVqa8 file;
        Require(file.Open(dataPath.c_str(), OPEN_EXISTING), "the data file opens");
        file.SetCheckData(checkData);
        if (file.CheckVqa()) CVqaResumeCheck::Lengthen(file, bakPath, "fuzz");
        else CUnitRecovery::CopyBakToMainVqa(file, Line(), 1, 0, 0);
    }
    // The channel's restart: its own check, then the reopen.
    CVqaResumeCheck::SOwner owner;
    owner.byComNo = 1;
    owner.byUnit = 1;
    owner.byChannel = 1;
    owner.startTime = "2024.03.05 12:00:00";
    if (CVqaResumeCheck::Prepare(dataPath, bakPath, "fuzz", knowsStart ? &owner : nullptr)) {
        const u64 now = 0;
        CChannelDataRecorder recorder;
        CChannel channel(1, 0, 0, 1000, 5, 0, &now, Line(), nullptr);
        channel.SetRecorder(&recorder);
        channel.SetVqaFileName(dataPath);
        recorder.ReopenDataFiles(channel);
    }

    std::set<std::string> after;
    for (const char* folder : {"/data", "/sys/bak"})
        for (const auto& entry : fs::directory_iterator(Line() + folder, ec))
            if (entry.path() == dataPath || entry.path() == bakPath ||
                entry.path().filename().string().find(".kept-") != std::string::npos)
                CollectSound(entry.path().string(), after);
    for (const std::string& record : before)
        Require(after.count(record) != 0, "a record sound before is sound in the data file, the backup or a kept copy");
    return 0;
}
