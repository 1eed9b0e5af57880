#include "GbkText.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <map>
#include <string>
#include <utility>

namespace {

// iconv loads a conversion's module on the first open and unloads it at the
// last close. Keeping one descriptor of each conversion open for the whole
// run keeps its module loaded, so the conversions of the lines' threads never
// load and unload modules under one another (and never pay for it again).
void KeepModuleLoaded(const char* to, const char* from)
{
    static std::mutex lock;
    // Never closed nor freed, on purpose: it lives as long as the process.
    static auto* kept = new std::map<std::pair<std::string, std::string>, iconv_t>;
    std::lock_guard<std::mutex> guard(lock);
    auto [at, added] = kept->emplace(std::make_pair(std::string(to), std::string(from)), iconv_t{});
    if (added) at->second = iconv_open(to, from);
}

// Converts with iconv; `replacement` stands in for each input byte that
// cannot be converted.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement)
{
    KeepModuleLoaded(to, from);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof(buffer);
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or incomplete sequence: replace one byte, go on.
            out.append(replacement);
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// Length of the GBK character that starts with `lead`.
size_t GbkCharLength(unsigned char lead) { return lead >= 0x81 && lead <= 0xFE ? 2 : 1; }

} // namespace

namespace GbkText {

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?"); }

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD"); }

void ToField(char* field, std::size_t size, std::string_view utf8)
{
    if (size == 0) return;
    std::memset(field, 0, size);
    const std::string gbk = Utf8ToGbk(utf8);
    size_t used = 0;
    while (used < gbk.size()) {
        const size_t n = GbkCharLength(static_cast<unsigned char>(gbk[used]));
        if (used + n > size - 1 || gbk[used] == '\0') break;
        used += n;
    }
    std::memcpy(field, gbk.data(), used);
}

std::string FromField(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
    return GbkToUtf8(std::string_view(field, length));
}

void ToWideField(char16_t* field, std::size_t count, std::string_view utf8)
{
    if (count == 0) return;
    std::memset(field, 0, count * sizeof(char16_t));
    const std::string utf16 = Convert("UTF-16LE", "UTF-8", utf8, std::string("\xFD\xFF", 2));
    size_t units = 0;
    const size_t total = utf16.size() / 2;
    while (units < total) {
        const unsigned lo = static_cast<unsigned char>(utf16[units * 2]);
        const unsigned hi = static_cast<unsigned char>(utf16[units * 2 + 1]);
        const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
        const size_t n = (unit >= 0xD800 && unit <= 0xDBFF) ? 2 : 1;
        if (unit == 0 || units + n > count - 1) break;
        units += n;
    }
    for (size_t i = 0; i < units; ++i) {
        field[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[i * 2]) |
                                         (static_cast<unsigned char>(utf16[i * 2 + 1]) << 8));
    }
}

std::string FromWideField(const char16_t* field, std::size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count && field[i] != 0; ++i) {
        bytes.push_back(static_cast<char>(field[i] & 0xFF));
        bytes.push_back(static_cast<char>(field[i] >> 8));
    }
    return Convert("UTF-8", "UTF-16LE", bytes, "\xEF\xBF\xBD");
}

std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes)
{
    std::string_view cut = utf8.substr(0, maxBytes);
    // Drop a trailing character whose bytes do not all fit.
    size_t lead = cut.size();
    while (lead > 0 && lead + 4 > cut.size() && (static_cast<unsigned char>(cut[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return cut;
    const auto first = static_cast<unsigned char>(cut[lead - 1]);
    if (first < 0x80) return cut;
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return lead - 1 + length > cut.size() ? cut.substr(0, lead - 1) : cut;
}

std::string_view CutToGbkWidth(std::string_view utf8, std::size_t width)
{
    size_t used = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const size_t cost = lead < 0x80 ? 1 : 2;
        if (used + cost > width || at + length > utf8.size()) break;
        used += cost;
        at += length;
    }
    return utf8.substr(0, at);
}

std::string WideToUtf8(std::wstring_view wide)
{
    std::string out;
    for (wchar_t w : wide) {
        char32_t c = char32_t(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace GbkText
