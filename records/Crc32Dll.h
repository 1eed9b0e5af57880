#pragma once
#include <string>

#include "Types.h"

// Holds the CRC-32 library ("CRC32.so" in the program's folder) and computes
// every CRC-32 of the station through its export CalcCrc32, so that files of
// earlier runs and the units' frames verify with one and the same function.
class CCrc32Dll {
public:
    static constexpr const char* kLibraryName = "CRC32.so";

    static CCrc32Dll& Instance();

    // Loads the library from the program's folder. False when it is missing
    // or lacks the export: start-up then ends the program (exit status 255).
    bool Load();
    bool Load(const std::string& path);
    bool IsLoaded() const { return m_pCalc != nullptr; }

    // The CRC-32 of `length` bytes; 0 when no library is loaded.
    u32 CalcCrc32(const void* data, u32 length) const;

    ~CCrc32Dll();
    CCrc32Dll(const CCrc32Dll&) = delete;
    CCrc32Dll& operator=(const CCrc32Dll&) = delete;

private:
    CCrc32Dll() = default;
    void Unload();

    using CalcFn = void (*)(const void*, unsigned int, unsigned int*);
    void* m_hModule = nullptr;
    CalcFn m_pCalc = nullptr;
};

// The CRC-32 of a record whose own CRC field (4 bytes at `crcOffset`) counts
// as zero: the rule of every record and section that must survive a crash.
u32 RecordCrc(const void* record, std::size_t size, std::size_t crcOffset);
// Stores RecordCrc into the record's CRC field.
void StampRecordCrc(void* record, std::size_t size, std::size_t crcOffset);
// True when the stored CRC field matches RecordCrc.
bool CheckRecordCrc(const void* record, std::size_t size, std::size_t crcOffset);
