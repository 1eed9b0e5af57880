#pragma once
#include <gtest/gtest.h>
#include <memory>

#include "records/AppPaths.h"
#include "records/LanguageLibrary.h"
#include "records/ResString.h"

// The English library beside the program as the source of texts while the
// object lives, as a station started with LANGUAGE=English has it.
class ScopedEnglishTexts {
public:
    ScopedEnglishTexts()
    {
        CLanguageLibrary library;
        if (!library.Load(AppPaths::ProgramFolder() + "/ZorControlResEnglish.so")) {
            ADD_FAILURE() << library.Error();
            return;
        }
        auto table = library.StringTable();
        if (!table) {
            ADD_FAILURE() << "no string table in the English library";
            return;
        }
        auto texts = std::make_shared<const std::map<u32, std::string>>(std::move(*table));
        SetResStringSource([texts](u32 id) -> std::optional<std::string> {
            const auto it = texts->find(id);
            if (it == texts->end()) return std::nullopt;
            return it->second;
        });
    }
    ~ScopedEnglishTexts() { SetResStringSource(nullptr); }
    ScopedEnglishTexts(const ScopedEnglishTexts&) = delete;
    ScopedEnglishTexts& operator=(const ScopedEnglishTexts&) = delete;
};
