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

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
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
