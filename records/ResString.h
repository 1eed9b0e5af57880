#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Types.h"

// The text of string-table entry `id` in the current language (UTF-8), cut to
// 255 bytes on a character boundary; empty when there is no entry. Safe from
// any thread: each call returns its own string.
std::string LoadResString(u32 id);

// The text of the built-in (default language) table, whatever the language.
std::string LoadBuiltinString(u32 id);

// Entry `id` with each "%s" replaced by the next of `args` ("%%" gives "%").
// A language's text with another count of "%s" than the arguments is not
// used: the built-in text stands in for it.
std::string FormatResString(u32 id, std::initializer_list<std::string_view> args);

// Installs the lookup of a loaded language library (it answers nullopt for an
// id it lacks, which then gives an empty text); null restores the built-in
// table. Set once at start, before any line thread runs.
using ResStringSource = std::function<std::optional<std::string>(u32 id)>;
void SetResStringSource(ResStringSource source);

// Reads a string table in the format of resources/strings.tsv: lines
// "id<TAB>text", '#' comments and blank lines skipped, \n \t \r \\ escapes.
std::map<u32, std::string> ParseStringTable(std::string_view tsv);
