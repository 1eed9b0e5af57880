#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "Types.h"

// A language library: a shared object "ZorControlRes<anything>.so" in the
// application folder that carries the user interface's texts in one
// language. It exports two C functions:
//
//   unsigned char GetLanguageName(char* name);
//     `name` is a 100-byte buffer the caller has zeroed; the library writes
//     its language's name there (zero-terminated, shown in the language
//     menu and stored as [SYSTEM] LANGUAGE) and returns its language id.
//     Id 255 or an empty name means the library offers no language.
//
//   const char* GetStringTable(std::size_t* size);
//     The library's string table: the bytes of a text in the format of
//     resources/strings.tsv (lines "id<TAB>text", UTF-8, '#' comments),
//     `*size` of them. The bytes stay valid while the library is loaded.
//
// A library without GetStringTable still names its language but cannot
// become the source of texts.
extern "C" {
using GetLanguageNameFn = unsigned char (*)(char* name);
using GetStringTableFn = const char* (*)(std::size_t* size);
}

// One loaded language library.
class CLanguageLibrary {
public:
    static constexpr std::size_t kNameBuffer = 100;
    static constexpr u8 kNoLanguage = 0xFF;

    CLanguageLibrary() = default;
    ~CLanguageLibrary() { Free(); }
    CLanguageLibrary(const CLanguageLibrary&) = delete;
    CLanguageLibrary& operator=(const CLanguageLibrary&) = delete;

    // Loads the library at `path`; false with Error() set when it cannot.
    bool Load(const std::string& path);
    void Free();
    bool IsLoaded() const { return m_handle != nullptr; }
    // What the system said about the last failed load.
    const std::string& Error() const { return m_strError; }

    // Null when the library does not export the function.
    GetLanguageNameFn LanguageNameFunction() const;
    GetStringTableFn StringTableFunction() const;

    // Asks the library for its language: the id it returns and the name it
    // wrote (read up to the buffer's end even without a terminator).
    u8 QueryLanguage(std::string& name) const;

    // The library's string table; nullopt without GetStringTable.
    std::optional<std::map<u32, std::string>> StringTable() const;

private:
    void* m_handle = nullptr;
    std::string m_strError;
};
