// A language library: the language's name and id come from the build
// (ZOR_LANGUAGE_NAME, ZOR_LANGUAGE_ID), its string table is embedded.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "records/LanguageLibrary.h"

extern const unsigned char kLanguageTable[];
extern const std::size_t kLanguageTableSize;

#define ZOR_EXPORT extern "C" __attribute__((visibility("default")))

ZOR_EXPORT unsigned char GetLanguageName(char* name)
{
    std::strncpy(name, ZOR_LANGUAGE_NAME, CLanguageLibrary::kNameBuffer - 1);
    return ZOR_LANGUAGE_ID;
}

ZOR_EXPORT const char* GetStringTable(std::size_t* size)
{
    if (size) *size = kLanguageTableSize;
    return reinterpret_cast<const char*>(kLanguageTable);
}

static_assert(std::is_same_v<decltype(&GetLanguageName), GetLanguageNameFn>);
static_assert(std::is_same_v<decltype(&GetStringTable), GetStringTableFn>);
