#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text fields inside the station's binary files hold code page 936 (GBK)
// bytes, so every field keeps its byte layout; in memory the station works
// in UTF-8. These convert at the boundary.
namespace GbkText {

// Characters that have no GBK form become '?'.
std::string Utf8ToGbk(std::string_view utf8);
// Bytes that are not valid GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Writes `utf8` as GBK into a fixed field of `size` bytes, cut on a character
// boundary so that a NUL always fits; the rest of the field is zeroed.
void ToField(char* field, std::size_t size, std::string_view utf8);
// Reads a GBK field up to its first NUL or its end, never beyond `size`.
std::string FromField(const char* field, std::size_t size);

// The same for wide (UTF-16, little-endian) fields.
void ToWideField(char16_t* field, std::size_t count, std::string_view utf8);
std::string FromWideField(const char16_t* field, std::size_t count);

// Wide text (UTF-32 on this platform, as file paths are held) as UTF-8;
// values that are no character become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes);

// The longest prefix of `utf8` whose GBK form fits in `width` bytes, counting
// two bytes for every character outside ASCII (as the GBK fields measure
// texts), cut on a character boundary.
std::string_view CutToGbkWidth(std::string_view utf8, std::size_t width);

} // namespace GbkText
