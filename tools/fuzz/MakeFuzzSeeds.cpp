// Writes the seed corpora of the file fuzzers: small sound files of every
// kind, made by the station's own writers at a fixed time, and a few
// damaged variants. Usage: make_fuzz_seeds SEEDS_FOLDER (tools/fuzz/seeds).
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ChannelRun.h"
#include "FuzzSupport.h"
#include "engine/UnitConfigXml.h"
#include "records/Clock.h"
#include "records/FileVqa8.h"
#include "records/StepConversion.h"
#include "records/StepFile.h"
#include "records/StepJobFile.h"
#include "records/UnitFile.h"
#include "records/UnitStatusFile.h"

namespace fs = std::filesystem;
using FuzzSupport::ReadFile;
using FuzzSupport::WriteFile;

namespace {

// Generates the seed inputs that the file fuzzers start from and writes them below g_seeds, one
// subfolder per fuzzer. Each generator makes a sound file with the station's own writers, then
// cuts or alters copies of it, so that a damaged seed differs from a sound one in a known place.
// The bytes go out through Seed, after RunSeed has put a channel run's block in front or Pair has
// joined two files, as the fuzzer at hand expects. main fixes the time zone and clock first, and
// runs the generators in an order that some of them depend on.
std::string g_seeds;

// Creates the fuzzer's subfolder where needed and replaces a seed of the same name, so a second
// run renews the corpus in place. The view carries its length, so zero bytes inside a seed are
// kept.
void Seed(const std::string& fuzzer, const std::string& name, std::string_view bytes)
{
    WriteFile(g_seeds + "/" + fuzzer + "/" + name, bytes);
}

// A seed of a fuzzer that runs what it read on a channel: the run's block first.
void RunSeed(const std::string& fuzzer, const std::string& name, std::string_view bytes)
{
    Seed(fuzzer, name, CChannelRun::SeedBlock() + std::string(bytes));
}

// Two parts as FuzzSupport::Split takes them apart.
std::string Pair(std::string_view first, std::string_view second)
{
    // Two bytes hold the length: a part of 300 bytes (0x012C) is written as 0x2C, 0x01, and Split
    // reads 0x2C + (0x01 << 8) = 300. A part of 65536 bytes would be written as length 0, and
    // Split would hand everything to the second part.
    FuzzSupport::Require(first.size() <= 0xFFFF, "a first part of at most 65535 bytes");
    std::string bytes;
    bytes += char(first.size() & 0xFF);
    bytes += char(first.size() >> 8);
    bytes.append(first);
    bytes.append(second);
    return bytes;
}

// The time and voltage flags follow from the values: 0 leaves the field marked as not set, so an
// explicit zero can't be expressed here. The current flag is set for every type, even for steps
// such as rest.
st_StepItem Item(u8 type, double value, u32 minutes = 0, double voltage = 0)
{
    st_StepItem item;
    item.nType = type;
    item.dValue = value;
    item.nTime = minutes;
    item.bTimeSet = minutes != 0;
    item.dVoltage = voltage;
    item.bVolSet = voltage != 0;
    item.bCurSet = 1;
    return item;
}

// One job shared by the step job and step file seeds. nStepCount must equal the number of Steps
// filled in, since StepFileSeeds converts exactly that many.
st_StepJob Program()
{
    st_StepJob job;
    job.nStartStep = 1;
    job.Steps[0] = Item(ZorStep::stChargeCurrent, 1000, 120, 4.2);
    job.Steps[1] = Item(ZorStep::stRest, 0);
    // Set after Item, which has stored its own value of 0 in the step.
    job.Steps[1].SetValueU32(10);
    job.Steps[2] = Item(ZorStep::CC_CV_CHG, 500, 60, 4.2);
    job.Steps[2].dDeltaV = 50;
    job.Steps[2].bDeltaVSet = 1;
    job.Steps[3] = Item(ZorStep::stDischargeCurrent, 1000, 0, 3.0);
    // The 3 goes to nTime and thereby also sets bTimeSet; the value itself is set on the next
    // line.
    job.Steps[4] = Item(ZorStep::stCycle, 0, 3);
    job.Steps[4].SetValueU32(1);
    job.Steps[5] = Item(ZorStep::stEnd, 0);
    job.nStepCount = 6;
    job.bVolHighOn = 1;
    job.fVolHigh = 4.25f;
    job.bVolLowOn = 1;
    job.fVolLow = 2.5f;
    job.bCurRangeOn = 1;
    job.fCurRange = 1500;
    job.bRecTimeOn = 1;
    job.nRecTime = 5;
    job.bRecVolOn = 1;
    job.fRecVol = 10;
    std::snprintf(job.szCreator, sizeof job.szCreator, "lab");
    std::snprintf(job.szBatchNo, sizeof job.szBatchNo, "B7");
    std::snprintf(job.szRemark, sizeof job.szRemark, "cell 7\r\nsecond line");
    return job;
}

// Takes one encoded job apart as a tag of kTagSize bytes and the body after it. The shorter seeds
// keep the tag and cut the body at the two shorter lengths CStepJobFile names.
void StepJobSeeds()
{
    const std::string file = CStepJobFile::Encode(Program());
    RunSeed("FuzzStepJob", "program.job", file);
    const std::string body = file.substr(CStepJobFile::kTagSize);
    RunSeed("FuzzStepJob", "body6424.job", file.substr(0, CStepJobFile::kTagSize + CStepJobFile::kBodyWithoutJobFile));
    RunSeed("FuzzStepJob", "body5368.job", file.substr(0, CStepJobFile::kTagSize + CStepJobFile::kBodyWithoutBackup));
    // The explicit length of 10 keeps the zero byte after the nine letters, which a plain C string
    // would drop.
    RunSeed("FuzzStepJob", "old-tag.job", std::string("Pelmorask\0", 10) + body);
}

void StepFileSeeds()
{
    const st_StepJob job = Program();
    CStepList steps;
    // Steps are numbered from 1, so Steps[0] becomes step 1 and the last one step 6.
    for (int i = 0; i < job.nStepCount; ++i) steps.Add(CStepConversion::ItemToStep(job.Steps[i], u32(i + 1), 10));
    st_Protect protect;
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.25f;
    protect.bDelayOn = 1;
    protect.nDelay = 30;
    st_Record record;
    record.bTimeOn = 1;
    record.nTime = 5;
    st_Start start;
    start.nChlMask = 0x03;
    start.SetCreator("lab");
    start.SetJobFile("program.job");
    const std::string image = CStepFile::BuildImage(steps, protect, record, start);
    RunSeed("FuzzStepFile", "version8.stp", image);
    std::string spoiled = image;
    // The flipped byte lies behind the head, which stays as built. XOR with a nonzero mask is sure
    // to change the byte, whatever it held.
    spoiled[CStepFile::kHeadSize + 3] ^= 0x5a;
    RunSeed("FuzzStepFile", "bad-step-crc.stp", spoiled);
}

// Options, a record count and damages as FuzzRestartRepair reads them.
void RestartRepairSeeds()
{
    // Options 0 and a count of 0x14 = 20 records. The lengths given to these strings are needed
    // because the bytes contain zeros, at which a C string would end.
    const std::string twenty("\x00\x14", 2);
    // Each file missed a write the other made, then lost a record after it.
    const std::string eachMissedOne("\x00\x0c\x00\x01\x0d\x14\x80\x04\x00\x81\x06\x14", 12);
    Seed("FuzzRestartRepair", "sound", twenty);
    Seed("FuzzRestartRepair", "each-missed-one", twenty + eachMissedOne);
    Seed("FuzzRestartRepair", "each-missed-one-checkdata", std::string("\x01\x14", 2) + eachMissedOne);
    // The backup one behind, the data file's last record torn.
    Seed("FuzzRestartRepair", "backup-behind-torn-data", std::string("\x01\x14\x84\x01\x00\x03\x00\x1e", 8));
    // The data file's header damaged; the restart knows the test's start.
    Seed("FuzzRestartRepair", "damaged-header", std::string("\x02\x14\x05\x00\x28", 5));
}

// Changes the working folder for the rest of the process. The later generators are unaffected
// because both the seeds folder and the work folder are absolute paths.
void NameFileSeeds(const std::string& work)
{
    // Relative, as the fuzzer reads it from its own folder.
    fs::current_path(work);
    fs::create_directories("_COM1/sys/name");
    CUnitFile unit;
    unit.SetUnitPath("_COM1");
    unit.SetUnitAddress(0);
    FuzzSupport::Require(unit.MakeDataFileName(0) && unit.MakeDataFileName(3), "data file names made");
    FuzzSupport::Require(unit.SaveUnitDataFileName(), "the name file saved");
    const std::string file = ReadFile(unit.GetNameFilePath());
    Seed("FuzzNameFile", "two-channels.nam", file);
    // One whole entry and the first 10 bytes of the next, so the file ends inside an entry.
    Seed("FuzzNameFile", "one-entry.nam", file.substr(0, sizeof(st_ChlDataFileName) + 10));
}

void StatusSeeds(const std::string& work)
{
    st_ChlStatus records[CUnitStatusFile::kRecords];
    for (int i = 0; i < CUnitStatusFile::kRecords; ++i) {
        records[i].nUnit = 4;
        records[i].nChl = u32(i);
        records[i].bRunning = i < 2;
        records[i].nWorkingStepID = i;
        records[i].nRecordIndex = 100 + u32(i);
    }
    fs::create_directories(work + "/sys/status");
    CUnitStatusFile file;
    FuzzSupport::Require(file.Save(4, work, "sys", records, 8), "copy A saved");
    // Changed between the two saves so that the copies differ in content: channel 0 has index 100
    // in copy A and 200 in copy B.
    records[0].nRecordIndex = 200;
    FuzzSupport::Require(file.Save(4, work, "sys", records, 8), "copy B saved");
    const std::string a = ReadFile(CUnitStatusFile::FileName(work, "sys", 4, true));
    const std::string b = ReadFile(CUnitStatusFile::FileName(work, "sys", 4, false));
    RunSeed("FuzzStatusFiles", "both-copies", std::string(1, '\x07') + Pair(a, b));
    RunSeed("FuzzStatusFiles", "b-cut-short", std::string(1, '\x07') + Pair(a, b.substr(0, 1000)));
    RunSeed("FuzzStatusFiles", "two-records", std::string(1, '\x01') + Pair(a.substr(0, 528), b.substr(0, 528)));
    // One damaged top byte of a stamp: the copy fails its check, and its
    // stamp must not outrank the saves that follow.
    std::string damagedStamp = b;
    // The offset counts from the start of the copy, so this is the stamp of the first record; on a
    // little-endian machine byte 7 of an eight-byte stamp is its highest.
    damagedStamp[offsetof(st_ChlStatus, nStamp) + 7] = '\xff';
    RunSeed("FuzzStatusFiles", "b-stamp-top-byte-damaged", std::string(1, '\x07') + Pair(a, damagedStamp));
    RunSeed("FuzzStatusFiles", "old-layout", std::string(1, '\x87') + Pair(a.substr(0, 1472), b.substr(0, 1472)));
}

// Leaves seed.vqa in the work folder, where ExcelExportSeeds reads it again.
void DataFileSeeds(const std::string& work)
{
    const std::string path = work + "/seed.vqa";
    FuzzSupport::WriteDataFile(path, 6);
    const std::string sound = ReadFile(path);
    std::string badRecord = sound;
    // Counted from the end, so the header's size doesn't matter: with records of 59 bytes this is
    // byte 20 of the fifth of six, and a sound record still follows the damaged one.
    badRecord[badRecord.size() - 59 * 2 + 20] ^= 0x5a;
    std::string badHead = sound;
    badHead[100] ^= 0x5a;
    // Less than one record is cut off, so the last one stays as a fragment.
    const std::string torn = sound.substr(0, sound.size() - 30);
    Seed("FuzzDataFile", "sound", std::string(1, '\x01') + Pair(sound, sound));
    Seed("FuzzDataFile", "torn-last-record", std::string(1, '\x01') + Pair(torn, sound));
    Seed("FuzzDataFile", "bad-record-crc", std::string(1, '\x01') + Pair(badRecord, sound));
    Seed("FuzzDataFile", "bad-record-copydata", std::string(1, '\x03') + Pair(badRecord, sound));
    Seed("FuzzDataFile", "bad-header", std::string(1, '\x00') + Pair(badHead, torn));
}

// The export reads records without their CRCs: the data file of the data
// file seeds, and the same file turned into a charge and a discharge step
// with an event time and capacities at the ends of their range.
void ExcelExportSeeds(const std::string& work)
{
    // Needs DataFileSeeds to have run: ReadFile returns an empty string for a missing file, and
    // the subtraction below would then wrap around.
    const std::string sound = ReadFile(work + "/seed.vqa");
    Seed("FuzzExcelExport", "sound", std::string(1, '\x00') + sound);
    std::string extreme = sound;
    // The six records end the file, so the first one starts six record sizes before the end.
    const size_t records = sound.size() - 6 * sizeof(st_VqaData);
    // Overwrites a field in place. As many bytes go in as come out, so the file keeps its size and
    // the offsets of later calls stay right. Records count from 0 here.
    auto put = [&](u32 record, size_t offset, const void* value, size_t size) {
        extreme.replace(records + record * sizeof(st_VqaData) + offset, size, static_cast<const char*>(value), size);
    };
    const u8 log = Vqa::kLogRecord, discharge = 2, stepTwo = 2;
    const i64 earliest = std::numeric_limits<i64>::min(), largest = std::numeric_limits<i64>::max(), none = 0;
    put(2, offsetof(st_VqaData, byKind), &log, 1);
    put(2, offsetof(st_VqaData, nCapacity), &earliest, 8);
    for (u32 r = 3; r < 6; ++r) {
        put(r, offsetof(st_VqaData, nCapacity), &largest, 8);
        put(r, offsetof(st_VqaData, nTime), &none, 8);
    }
    // Records 4 and 5 become step 2, while record 3 stays in step 1 with the same extreme
    // capacity, so the step changes between two such records.
    for (u32 r = 4; r < 6; ++r) {
        put(r, offsetof(st_VqaData, byStep), &stepTwo, 1);
        put(r, offsetof(st_VqaData, byStepType), &discharge, 1);
    }
    Seed("FuzzExcelExport", "extreme-values", std::string(1, '\x00') + extreme);
}

void XmlSeeds(const std::string& work)
{
    fs::create_directories(work + "/_COM3/sys/name");
    CUnitConfigXml config(3, 1, work + "/_COM3/");
    config.SetChannel(0, L"/var/lib/tests/cells.vqb", CUnitConfigXml::TableName(3, 1, 0));
    config.SetChannel(5, L"cells.mdb", CUnitConfigXml::TableName(3, 1, 5));
    FuzzSupport::Require(config.Save(), "the configuration saved");
    const std::string file = ReadFile(config.GetFilePath());
    Seed("FuzzUnitConfigXml", "utf8.xml", file);
    std::string gbk = file;
    const size_t at = gbk.find("UTF-8");
    // Only the declared encoding changes, the bytes of the text stay. Without the name in the
    // file, this seed would equal the first.
    if (at != std::string::npos) gbk.replace(at, 5, "GB2312");
    Seed("FuzzUnitConfigXml", "gb2312.xml", gbk);
}

// The first part is the settings file, the second one byte followed by a text. The two files also
// differ in their line ends, CRLF and LF alone.
void SettingsSeeds()
{
    const std::string ini = "[DEVICE]\r\ncomnum=4\r\nCheckData=1\r\n; a comment\r\n[PORTS]\r\nCOM5=/dev/pts/3\r\n"
                            "COM7=/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\r\n[SYSTEM]\r\nLanguage=0\r\n";
    Seed("FuzzSettingsFile", "station.ini", Pair(ini, std::string(1, '\x05') + "1"));
    Seed("FuzzSettingsFile", "new-section.ini", Pair("[SYSTEM]\nLanguage=1\n", std::string(1, '\x41') + "/dev/ttyUSB0"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEEDS_FOLDER\n", argv[0]);
        return 2;
    }
    // Made absolute before NameFileSeeds changes the working folder; a relative path would from
    // then on lead into the temporary folder, which is removed at exit.
    g_seeds = fs::absolute(argv[1]).string();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // This is 12:00:00 UTC on the day WriteDataFile gives as the test's start. With the zone set
    // to UTC above, local times written into seeds don't depend on the machine.
    const CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1709640000))};
    Clock::Install(&clock);
    FuzzSupport::LoadCrcLibrary();
    const std::string work = FuzzSupport::Folder();

    StepJobSeeds();
    StepFileSeeds();
    NameFileSeeds(work);
    StatusSeeds(work);
    // Must come before ExcelExportSeeds, which builds on the data file made here.
    DataFileSeeds(work);
    RestartRepairSeeds();
    ExcelExportSeeds(work);
    XmlSeeds(work);
    SettingsSeeds();
    // The installed pointer refers to a local of main, so it is withdrawn before that object goes
    // out of scope.
    Clock::Install(nullptr);
    return 0;
}
