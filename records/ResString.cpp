/*
 * Finds texts by number, in an installed source when there is one and otherwise in a table
 * embedded in the program, and puts string arguments into them. The embedded bytes are parsed on
 * first use into a map that is only read afterwards. The installed source is the one piece of
 * changing shared state: lookups hold its lock shared, and replacing it takes the lock
 * exclusively. Both lookups cut their result to the same width, and formatting starts from such a
 * cut text.
 */
#include "ResString.h"

#include <charconv>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "GbkText.h"


extern const unsigned char kEmbeddedStrings[];
extern const std::size_t kEmbeddedStringsSize;

namespace {

// A text is cut to 255 bytes of code page 936, where an ASCII character takes
// one byte and any other two, so that every language gets the same texts
// whatever its encoding in memory.
constexpr size_t kMaxText = 255;

std::string CutText(std::string_view utf8) { return std::string(GbkText::CutToGbkWidth(utf8, kMaxText)); }

std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (text[++i]) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default:
            // An unknown escape keeps its backslash, so "\x" stays two characters.
            out.push_back('\\');
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::map<u32, std::string> ParseStringTable(std::string_view all)
{
    std::map<u32, std::string> table;
    while (!all.empty()) {
        const size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        u32 id = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, id);
        // The number must fill the whole field before the tab: "12a" stops at the 'a' and the line
        // is skipped, as is a number too large for u32. When an id occurs twice, the later line
        // wins.
        if (ec != std::errc() || ptr != line.data() + tab) continue;
        table[id] = Unescape(line.substr(tab + 1));
    }
    return table;
}

namespace {

const std::map<u32, std::string>& BuiltinTable()
{
    static const std::map<u32, std::string> table =
        ParseStringTable(std::string_view(reinterpret_cast<const char*>(kEmbeddedStrings), kEmbeddedStringsSize));
    return table;
}

std::shared_mutex g_sourceMutex;
ResStringSource g_source;

} // namespace

std::string LoadBuiltinString(u32 id)
{
    const auto& table = BuiltinTable();
    const auto it = table.find(id);
    if (it == table.end()) return {};
    return CutText(it->second);
}

std::string LoadResString(u32 id)
{
    {
        // The lock stays held while the source runs, so a source must not call SetResStringSource
        // from its own lookup: the exclusive lock would wait for this shared one.
        std::shared_lock lock(g_sourceMutex);
        if (g_source) {
            const auto text = g_source(id);
            return text ? CutText(*text) : std::string();
        }
    }
    return LoadBuiltinString(id);
}

namespace {

// How many "%s" a format holds; -1 when it holds another conversion.
int StringConversions(std::string_view format)
{
    int count = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i == format.size()) return -1;
        if (format[i] == 's') ++count;
        else if (format[i] != '%') return -1;
    }
    return count;
}

} // namespace

std::string FormatResString(u32 id, std::initializer_list<std::string_view> args)
{
    std::string format = LoadResString(id);
    // The count is -1 for a format with "%d" or a lone '%' at its end, which no argument count
    // equals, so such a text also gives way to the built-in one.
    if (StringConversions(format) != int(args.size())) format = LoadBuiltinString(id);
    std::string text;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            ++i;
            if (format[i] == 's' && next != args.end()) text += *next++;
            else if (format[i] == '%') text += '%';
            continue;
        }
        text += format[i];
    }
    return text;
}

void SetResStringSource(ResStringSource source)
{
    std::unique_lock lock(g_sourceMutex);
    g_source = std::move(source);
}
