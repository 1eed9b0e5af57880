/*
 * Wraps one dlopen handle. Load replaces whatever was loaded before, and the two queries look up
 * their exported function anew on each call, giving kNoLanguage or nullopt when there is no handle
 * or no such export. Function pointers obtained here must not be used after Free or another Load.
 */
#include "LanguageLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <string_view>

#include "ResString.h"

bool CLanguageLibrary::Load(const std::string& path)
{
    // The old library goes first, so a failed load leaves none loaded.
    Free();
    m_strError.clear();
    // Local binding: every language library exports the same names.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror returns null when no error is pending, and a std::string must not be assigned
        // from null.
        const char* error = dlerror();
        m_strError = error ? error : "unknown error";
        return false;
    }
    return true;
}

void CLanguageLibrary::Free()
{
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
}

GetLanguageNameFn CLanguageLibrary::LanguageNameFunction() const
{
    return m_handle ? reinterpret_cast<GetLanguageNameFn>(dlsym(m_handle, "GetLanguageName")) : nullptr;
}

GetStringTableFn CLanguageLibrary::StringTableFunction() const
{
    return m_handle ? reinterpret_cast<GetStringTableFn>(dlsym(m_handle, "GetStringTable")) : nullptr;
}

u8 CLanguageLibrary::QueryLanguage(std::string& name) const
{
    name.clear();
    const GetLanguageNameFn query = LanguageNameFunction();
    if (!query) return kNoLanguage;
    char buffer[kNameBuffer] = {};
    const u8 id = query(buffer);
    name.assign(buffer, strnlen(buffer, sizeof(buffer)));
    return id;
}

std::optional<std::map<u32, std::string>> CLanguageLibrary::StringTable() const
{
    const GetStringTableFn table = StringTableFunction();
    if (!table) return std::nullopt;
    std::size_t size = 0;
    const char* bytes = table(&size);
    if (!bytes) return std::nullopt;
    return ParseStringTable(std::string_view(bytes, size));
}
