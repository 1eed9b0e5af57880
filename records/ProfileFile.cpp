#include "ProfileFile.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <vector>

#include "AtomicFile.h"
#include "FileBytes.h"
#include "GbkText.h"
#include "LogFile.h"

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// One line of the file as it stands, its ending kept apart so that a rewrite
// can put every untouched line back byte for byte.
struct Line {
    std::string_view text;
    std::string_view ending;
};

std::vector<Line> SplitLines(std::string_view all)
{
    std::vector<Line> lines;
    while (!all.empty()) {
        const size_t lf = all.find('\n');
        std::string_view text = all.substr(0, lf);
        std::string_view ending;
        if (lf != std::string_view::npos) {
            const bool crlf = !text.empty() && text.back() == '\r';
            if (crlf) text.remove_suffix(1);
            ending = all.substr(text.size(), crlf ? 2 : 1);
        } else if (!text.empty() && text.back() == '\r') {
            // A last line cut after its CR ends there, as it will when a
            // write completes its CR LF.
            text.remove_suffix(1);
            ending = all.substr(text.size(), 1);
        }
        lines.push_back({text, ending});
        all.remove_prefix(text.size() + ending.size());
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

bool IsComment(std::string_view line)
{
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Where the '=' of a key line is, when the line is one and its key is `key`.
std::optional<size_t> KeyAt(std::string_view line, std::string_view key)
{
    if (IsComment(line)) return std::nullopt;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameName(Trim(line.substr(0, equals)), key)) return std::nullopt;
    return equals;
}

// Far beyond any settings file; a larger one is no settings file.
constexpr std::size_t kMaxFileSize = 16u << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Logs a file that cannot be read once, not at every one of the many reads
// while it stays so; a good read arms the line again.
void ReportUnreadable(const std::string& path, int error)
{
    static std::mutex lock;
    static std::string reported;
    const std::string key = path + '\n' + std::to_string(error);
    std::lock_guard guard(lock);
    if (error == 0) {
        if (reported.compare(0, path.size() + 1, path + '\n') == 0) reported.clear();
        return;
    }
    if (reported == key) return;
    reported = key;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CProfileFile::ReadAll %s cannot be read (ErrorCode=%d), defaults used!",
                                  path.c_str(), error);
}

// The whole file; false (logged) when it is there but cannot be read. A
// missing file reads as empty.
bool ReadAll(const std::string& path, std::string& all, bool* byteOrderMark = nullptr)
{
    if (byteOrderMark) *byteOrderMark = false;
    int error = 0;
    if (!ReadFileBytes(path, kMaxFileSize, all, &error)) {
        all.clear();
        if (error == ENOENT) return true;
        ReportUnreadable(path, error);
        return false;
    }
    ReportUnreadable(path, 0);
    // A file saved by a text editor may begin with a byte-order mark.
    if (all.compare(0, 3, kByteOrderMark) == 0) {
        all.erase(0, 3);
        if (byteOrderMark) *byteOrderMark = true;
    }
    return true;
}

bool FitsOnOneLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool IsWritableName(std::string_view name, std::string_view forbidden)
{
    return !name.empty() && Trim(name) == name && FitsOnOneLine(name) &&
           name.find_first_of(forbidden) == std::string_view::npos;
}

} // namespace

std::string CProfileFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                                    std::size_t bufferSize) const
{
    if (bufferSize == 0) return {};
    std::string all;
    ReadAll(m_strPath, all); // an unreadable file gives the defaults
    std::string_view found = def;
    bool inSection = false;
    for (const Line& line : SplitLines(all)) {
        if (const auto name = SectionOf(line.text)) {
            if (inSection) break; // the first section of that name counts
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (const auto equals = KeyAt(line.text, key)) {
            found = line.text.substr(*equals + 1);
            break;
        }
    }
    return std::string(GbkText::CutUtf8(found, bufferSize - 1));
}

bool CProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const
{
    // A line break in a value would smuggle in keys or sections of its own.
    if (!IsWritableName(section, "]") || !IsWritableName(key, "=") || !FitsOnOneLine(value)) return false;
    if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;

    // A file that cannot be read is not rewritten: its other keys would be lost.
    std::string all;
    bool byteOrderMark = false;
    if (!ReadAll(m_strPath, all, &byteOrderMark)) return false;
    const std::vector<Line> lines = SplitLines(all);
    const std::string_view eol = all.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    // The section, the key in it, and the line a new key would follow (the
    // last key of the section, else its header).
    std::optional<size_t> header;
    std::optional<size_t> keyLine;
    size_t equals = 0;
    size_t insertAfter = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionOf(lines[i].text)) {
            if (header) break;
            if (SameName(*name, section)) {
                header = i;
                insertAfter = i;
            }
            continue;
        }
        if (!header || IsComment(lines[i].text)) continue;
        if (const auto at = KeyAt(lines[i].text, key)) {
            keyLine = i;
            equals = *at;
            break;
        }
        if (lines[i].text.find('=') != std::string_view::npos) insertAfter = i;
    }

    // The mark the read passed over stays: without it a second mark, or the
    // first line, would read differently next time.
    std::string out(byteOrderMark ? kByteOrderMark : std::string_view());
    out.reserve(all.size() + section.size() + key.size() + value.size() + 11);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (keyLine && i == *keyLine) {
            // The key keeps its own spelling and spacing; only the value changes.
            ((out += line.text.substr(0, equals + 1)) += value) += line.ending;
            continue;
        }
        out += line.text;
        if (!header || keyLine || i != insertAfter) {
            out += line.ending;
            continue;
        }
        // A line that ends the file (or ends in a lone CR) gets a whole line break.
        out += line.ending.empty() ? eol : line.ending == "\r" ? std::string_view("\r\n") : line.ending;
        (((out += key) += "=") += value) += eol;
    }
    if (!header) {
        if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? std::string_view("\n") : eol;
        (((out += "[") += section) += "]") += eol;
        (((out += key) += "=") += value) += eol;
    }
    return WriteFileAtomically(m_strPath, out.data(), out.size());
}

std::vector<std::pair<std::string, std::string>> CProfileFile::GetSection(std::string_view section) const
{
    std::string all;
    ReadAll(m_strPath, all);
    std::vector<std::pair<std::string, std::string>> entries;
    bool inSection = false;
    for (const Line& line : SplitLines(all)) {
        if (const auto name = SectionOf(line.text)) {
            if (inSection) break;
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection || IsComment(line.text)) continue;
        const size_t equals = line.text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.text.substr(0, equals));
        if (key.empty()) continue;
        bool seen = false;
        for (const auto& entry : entries) seen = seen || SameName(entry.first, key);
        if (!seen) entries.emplace_back(std::string(key), std::string(line.text.substr(equals + 1)));
    }
    return entries;
}

int CProfileFile::ToNumber(std::string_view text)
{
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string_view::npos) return 0;
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
