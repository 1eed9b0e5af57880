#pragma once
// What the file fuzzers share: a private folder for the files they write,
// whole-file reads and writes, and the check of a promise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"
#include "records/Types.h"

namespace FuzzSupport {

// The folder Folder() made, removed when the process ends (also on a broken
// promise, which ends it without the exit handlers).
inline std::string& MadeFolder()
{
    static std::string made;
    return made;
}

inline void RemoveMadeFolder()
{
    std::error_code ec;
    if (!MadeFolder().empty()) std::filesystem::remove_all(MadeFolder(), ec);
}

inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        RemoveMadeFolder();
        std::abort();
    }
}

// A folder of this process, made once and removed at exit. The state folder
// (temporary copies of step files) moves into it too. The debug and event
// logs are never opened, so their lines are dropped.
inline const std::string& Folder()
{
    static const std::string folder = [] {
        // In memory where the system offers it: the repairs flush their files.
        char memory[] = "/dev/shm/zor-fuzz-XXXXXX";
        char disk[] = "/tmp/zor-fuzz-XXXXXX";
        char* pattern = ::mkdtemp(memory) ? memory : ::mkdtemp(disk);
        Require(pattern != nullptr, "a private folder");
        MadeFolder() = pattern;
        AppPaths::SetAppFolder(MadeFolder());
        AppPaths::SetStateFolder(MadeFolder() + "/state");
        std::atexit(RemoveMadeFolder);
        return MadeFolder();
    }();
    return folder;
}

inline void LoadCrcLibrary()
{
    Require(CCrc32Dll::Instance().Load(), "the CRC-32 library beside the fuzzer");
}

inline void WriteFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "a fuzz input written");
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Data record `n` of the first step of a data file WriteDataFile makes.
inline st_VqaData DataRecord(u32 n)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = n;
    r.nCycle = 1;
    r.byStep = 1;
    r.byStepType = 1;
    r.nStepTime = n * 5;
    r.nVoltage = 36000 + i32(n);
    r.nCurrent = 10000;
    r.nTime = 1709640000 + n * 5;
    return r;
}

// A sound data file of a 1000 mA / 5 V channel with a two-step table and
// `records` data records of its first step, 5 s apart.
inline void WriteDataFile(const std::string& path, u32 records)
{
    st_ChlInfo chl{};
    chl.nChannel = 1;
    chl.nComUnit = 101;
    chl.nMarker = 0x6501;
    chl.nCurMultiplier = 10;
    chl.nCurRange = chl.nCurRange2 = 1000;
    chl.nVolRange = chl.nVolRange2 = 5;
    st_TestInfo test{};
    test.byComNo = 1;
    test.byUnit = 1;
    test.byChannel = 1;
    test.nOne = 1;
    std::snprintf(test.szStartTime, sizeof test.szStartTime, "2024.03.05 12:00:00");
    std::vector<st_StepInfoVer1> table(2);
    table[0].byEntry = 1;
    table[0].byType = 1;
    table[1].byEntry = 2;
    table[1].byType = 4;
    CFileVqa8 file;
    Require(file.Open(path.c_str(), CREATE_ALWAYS), "a data file made");
    Require(file.CreateVqa(chl, test, table.data(), 2, 2.5f, "", "ZR8-V6.8") > 0, "its header");
    for (u32 n = 1; n <= records; ++n) Require(file.WriteVqaData(DataRecord(n)) > 0, "a record");
}

// The start of a file fuzzer: its folder made, and the CRC-32 library loaded
// when its files carry CRCs.
inline int Prepare(bool crcLibrary)
{
    if (crcLibrary) LoadCrcLibrary();
    Folder();
    return 0;
}

// Splits an input into two parts: its first two bytes (little-endian) give
// the length of the first part, cut to what is there.
inline void Split(const u8* data, size_t size, std::string_view& first, std::string_view& second)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size < 2) {
        first = second = {};
        return;
    }
    size_t length = data[0] | size_t(data[1]) << 8;
    if (length > size - 2) length = size - 2;
    first = std::string_view(bytes + 2, length);
    second = std::string_view(bytes + 2 + length, size - 2 - length);
}

} // namespace FuzzSupport
