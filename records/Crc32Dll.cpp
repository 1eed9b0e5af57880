#include "Crc32Dll.h"

#include <cstring>
#include <dlfcn.h>
#include <vector>

#include "AppPaths.h"

CCrc32Dll& CCrc32Dll::Instance()
{
    static CCrc32Dll instance;
    return instance;
}

CCrc32Dll::~CCrc32Dll() { Unload(); }

void CCrc32Dll::Unload()
{
    m_pCalc = nullptr;
    if (m_hModule) {
        dlclose(m_hModule);
        m_hModule = nullptr;
    }
}

bool CCrc32Dll::Load() { return Load(AppPaths::ProgramFolder() + "/" + kLibraryName); }

bool CCrc32Dll::Load(const std::string& path)
{
    Unload();
    m_hModule = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hModule) return false;
    // A library without the export would stamp every record with 0, which a
    // later run with a sound library rejects: refuse it like a missing one.
    m_pCalc = reinterpret_cast<CalcFn>(dlsym(m_hModule, "CalcCrc32"));
    if (!m_pCalc) {
        Unload();
        return false;
    }
    return true;
}

u32 CCrc32Dll::CalcCrc32(const void* data, u32 length) const
{
    unsigned int crc = 0;
    if (m_pCalc) m_pCalc(data, length, &crc);
    return crc;
}

u32 RecordCrc(const void* record, std::size_t size, std::size_t crcOffset)
{
    // Small records are copied on the stack; the CRC field counts as zero.
    unsigned char stackCopy[4096];
    std::vector<unsigned char> heapCopy;
    unsigned char* copy = stackCopy;
    if (size > sizeof(stackCopy)) {
        heapCopy.resize(size);
        copy = heapCopy.data();
    }
    std::memcpy(copy, record, size);
    std::memset(copy + crcOffset, 0, sizeof(u32));
    return CCrc32Dll::Instance().CalcCrc32(copy, static_cast<u32>(size));
}

void StampRecordCrc(void* record, std::size_t size, std::size_t crcOffset)
{
    const u32 crc = RecordCrc(record, size, crcOffset);
    std::memcpy(static_cast<unsigned char*>(record) + crcOffset, &crc, sizeof(crc));
}

bool CheckRecordCrc(const void* record, std::size_t size, std::size_t crcOffset)
{
    u32 stored = 0;
    std::memcpy(&stored, static_cast<const unsigned char*>(record) + crcOffset, sizeof(stored));
    return stored == RecordCrc(record, size, crcOffset);
}
