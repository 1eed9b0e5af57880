/*
 * Keeps, for each channel of a unit, the database file and table its test writes to, and stores
 * them as a small XML file. Save builds the whole text in memory and replaces the file atomically.
 * Load reads the bytes and hands them to LoadText, which parses them, converts the values to UTF-8
 * when the declaration names a GBK encoding, and checks each entry on its own. An entry counts as
 * loaded only when its table name and its path both pass, so one bad channel does not cost the
 * others theirs.
 */
#include "UnitConfigXml.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include <tinyxml2.h>

#include "records/AtomicFile.h"
#include "records/FileBytes.h"
#include "records/GbkText.h"
#include "records/LogFile.h"

namespace {

// Utf8ToWide stores each code point in one wchar_t; with 16 bits, those above U+FFFF would be cut.
static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");

// The file holds eight short entries; anything far larger is no file of ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

// The file's layout, as stations have always written it: a declaration of
// UTF-8 (the station keeps every text outside its binary files in UTF-8),
// one element a line, four blanks of indent a level.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

constexpr char32_t kReplacement = 0xFFFD;

// Each byte that does not begin a well-formed sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        // Lead bytes 0x80 to 0xC1 and those above 0xF4 match no branch and leave length at 0,
        // which marks them as bad. `least` is the smallest code point that needs the given length.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        bool good = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; good && k < length; ++k) {
            const unsigned next = static_cast<unsigned char>(utf8[i + k]);
            good = (next & 0xC0) == 0x80;
            // Each following byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
            c = (c << 6) | (next & 0x3F);
        }
        // Refuses a sequence longer than its character needs, such as E0 80 AF for U+002F, as well
        // as surrogates and values beyond Unicode's end.
        if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
        if (!good) {
            out += wchar_t(kReplacement);
            // Only the one byte is skipped, so good text right after it survives: C3 41 becomes
            // U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out += wchar_t(c);
        i += length;
    }
    return out;
}

// Folds only A to Z, so the result does not depend on the locale.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The value of the pseudo-attribute `name` in a declaration's text
// ("xml version=\"1.0\" encoding=\"GB2312\"").
std::string_view DeclaredValue(std::string_view text, std::string_view name)
{
    // A hit that is not followed by an equals sign and a quote is passed over and the search goes
    // on behind it. The result is a view into `text` and lives no longer than that does.
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t p = at + name.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n')) ++p;
        if (p >= text.size() || text[p] != '=') continue;
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n')) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const std::size_t end = text.find(text[p], p + 1);
        if (end == std::string_view::npos) return {};
        return text.substr(p + 1, end - p - 1);
    }
    return {};
}

// Older files hold GBK values and declare that code page (GB2312 or GBK).
bool DeclaresGbk(const tinyxml2::XMLDocument& doc)
{
    for (const tinyxml2::XMLNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        const tinyxml2::XMLDeclaration* declaration = node->ToDeclaration();
        if (!declaration) continue;
        const std::string_view encoding = DeclaredValue(declaration->Value() ? declaration->Value() : "", "encoding");
        // The first declaration decides. One without an encoding, like a file without a
        // declaration, is read as UTF-8.
        return EqualsAsciiNoCase(encoding, "GB2312") || EqualsAsciiNoCase(encoding, "GBK") ||
               EqualsAsciiNoCase(encoding, "GB18030") || EqualsAsciiNoCase(encoding, "CP936");
    }
    return false;
}

// An attribute as stations have always written it: XML's five special
// characters and every control character as references, the value in double
// quotes, or in single quotes when it holds a double quote.
std::string Attribute(std::string_view name, std::string_view value)
{
    const char quote = value.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out = " ";
    out += name;
    out += '=';
    out += quote;
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The cast matters where char is signed: bytes of multibyte characters would be
            // negative there and be written as control characters. A line feed becomes "&#x0A;".
            if (static_cast<unsigned char>(c) < 0x20) {
                char reference[8];
                std::snprintf(reference, sizeof(reference), "&#x%02X;", static_cast<unsigned char>(c));
                out += reference;
            } else {
                out += c;
            }
        }
    }
    out += quote;
    return out;
}

// The channel index as the station writes it: plain decimal digits.
bool ParseChannelIndex(std::string_view text, int& chl)
{
    // Three digits at most keep the value below 1000, so the sum cannot overflow. The caller
    // checks it against kChannels.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    chl = value;
    return true;
}

// XML parsers see one line break.
std::string NormaliseLineBreaks(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            out += bytes[i];
            continue;
        }
        out += '\n';
        // Skips the second half of a CR LF pair, so it gives one line feed, while a CR alone gives
        // one as well.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return out;
}

// A text read from the file, fit for one log line.
std::string Printable(std::string text)
{
    // Bytes from 0x80 up are kept, so UTF-8 text stays readable in the log.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

} // namespace

CUnitConfigXml::CUnitConfigXml(u32 lineNumber, u8 address, std::string unitPath)
    : m_nLineNumber(lineNumber), m_byAddress(address), m_strUnitPath(std::move(unitPath))
{
}

std::string CUnitConfigXml::FilePath(const std::string& unitPath, u8 address)
{
    char name[16];
    // Addresses count from 0 and file names from 1: address 0 has "01.xml".
    std::snprintf(name, sizeof(name), "%02d.xml", address + 1);
    return unitPath + "/sys/name/" + name;
}

std::string CUnitConfigXml::TableName(u32 lineNumber, u8 address, int chl)
{
    char name[40];
    std::snprintf(name, sizeof(name), "%u_%d_%d", lineNumber, address + 1, chl + 1);
    return name;
}

// Accepts an empty path, a bare file name, or an absolute path without "." and ".." parts. The
// last part must have at least one character before its .vqb or .mdb, in either case of letters.
bool CUnitConfigXml::IsDatabasePath(const std::wstring& path)
{
    if (path.empty()) return true;
    for (wchar_t c : path)
        if (c < 0x20 || c == 0x7F) return false;
    const bool absolute = path.front() == L'/';
    if (!absolute && path.find(L'/') != std::wstring::npos) return false;

    std::size_t begin = absolute ? 1 : 0;
    std::wstring last;
    // The <= lets a path that ends in a slash run once more with an empty last part, which the
    // length check below then refuses.
    while (begin <= path.size()) {
        std::size_t end = path.find(L'/', begin);
        if (end == std::wstring::npos) end = path.size();
        last = path.substr(begin, end - begin);
        if (last == L"." || last == L"..") return false;
        begin = end + 1;
    }
    if (last.size() <= 4) return false;
    std::string extension;
    for (std::size_t i = last.size() - 4; i < last.size(); ++i) {
        const wchar_t c = last[i];
        // Tested before the cut to char, which would turn U+0176 into 'v' and let a foreign
        // extension pass.
        if (c > 0x7F) return false;
        extension += char(c);
    }
    return EqualsAsciiNoCase(extension, ".vqb") || EqualsAsciiNoCase(extension, ".mdb");
}

void CUnitConfigXml::SetChannel(int chl, const std::wstring& dbPath, const std::string& table)
{
    // Leaves `loaded` as it is; that flag tells only what the last load accepted.
    ChannelDb& entry = m_Channels.at(chl);
    entry.dbPath = dbPath;
    entry.table = table;
}

bool CUnitConfigXml::Save() const
{
    const std::string text = Text();
    const std::string path = GetFilePath();
    int error = 0;
    if (WriteFileAtomically(path, text.data(), text.size(), &error)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::ConfigSaveToXML %s ErrorCode=%d ", path.c_str(), error);
    return false;
}

std::string CUnitConfigXml::Text() const
{
    std::string text = kDeclaration;
    text += "<root>\n    <config version=\"1\">\n";
    // Every channel is written, also one with nothing set, so the file has the same shape each
    // time.
    for (int k = 0; k < kChannels; ++k) {
        ((text += "        <channel") += Attribute("name", std::to_string(k))) += ">\n";
        ((text += "            <dbname") += Attribute("name", GbkText::WideToUtf8(m_Channels[k].dbPath))) += ">\n";
        ((text += "                <table") += Attribute("name", m_Channels[k].table)) += " />\n";
        text += "            </dbname>\n        </channel>\n";
    }
    text += "    </config>\n</root>\n";
    return text;
}

bool CUnitConfigXml::Load()
{
    for (ChannelDb& entry : m_Channels) entry.loaded = false;
    std::string bytes;
    int error = 0;
    // EFBIG is let through so that the next check can log it as a load error and not as a missing
    // file.
    if (!ReadFileBytes(GetFilePath(), kMaxFileSize, bytes, &error, true) && error != EFBIG) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML XML File not exist error!");
        return false;
    }
    // A file too large to be ours is no configuration file.
    if (error != 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML XML File LoadFile error!");
        return false;
    }
    return LoadText(bytes);
}

bool CUnitConfigXml::LoadText(const std::string& bytes)
{
    // Cleared before anything can fail, so after a failed load no entry counts as loaded, though
    // the old paths and tables are still there.
    for (ChannelDb& entry : m_Channels) entry.loaded = false;
    CLogFile& log = CLogFile::Instance();
    // The parser is given the text's length and reads nothing beyond it; a
    // multibyte character cut short is taken byte by byte.
    tinyxml2::XMLDocument doc;
    // A zero byte is refused up front, because the parser works on zero-terminated text and would
    // end there. The document keeps its own copy, so `text` may go once Parse returns.
    const bool parsed = bytes.find('\0') == std::string::npos && [&] {
        const std::string text = NormaliseLineBreaks(bytes);
        return doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
    }();
    if (!parsed) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML XML File LoadFile error!");
        return false;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement("root");
    if (!root) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML FirstChild(root) error!");
        return false;
    }
    const tinyxml2::XMLElement* config = root->FirstChildElement("config");
    if (!config) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML FirstChild(config) error!");
        return false;
    }
    // The version reads as a decimal number, as it always has.
    const char* versionText = config->Attribute("version");
    int version = 0;
    // Only the leading number counts, so "1.0" passes as 1. A missing or different version is no
    // error: the result is true with no channel loaded.
    if (!versionText || std::sscanf(versionText, "%d", &version) != 1 || version != 1) return true;

    const bool gbk = DeclaresGbk(doc);
    auto text = [gbk](const char* value) { return gbk ? GbkText::GbkToUtf8(value) : std::string(value); };
    for (const tinyxml2::XMLElement* channel = config->FirstChildElement("channel"); channel;
         channel = channel->NextSiblingElement()) {
        const char* name = channel->Attribute("name");
        if (!name) continue;
        const tinyxml2::XMLElement* dbname = channel->FirstChildElement("dbname");
        const tinyxml2::XMLElement* table = dbname ? dbname->FirstChildElement("table") : nullptr;
        const char* dbPath = dbname ? dbname->Attribute("name") : nullptr;
        const char* tableName = table ? table->Attribute("name") : nullptr;
        int chl = 0;
        // An incomplete element, or one with an index out of range, is skipped without a log line.
        if (!dbPath || !tableName || !ParseChannelIndex(name, chl) || chl >= kChannels) continue;

        // The table is always this channel's own: another name would send the
        // resumed test's rows into some other channel's table.
        const std::string tableText = text(tableName);
        if (!tableText.empty() && tableText != TableName(m_nLineNumber, m_byAddress, chl)) {
            log.WriteLog(LOG_WARN, "CUnitCtrl::ConfigLoadFromXML Unit=%d,Chl=%d foreign table %s ignored!",
                         m_byAddress + 1, chl + 1, Printable(tableText).c_str());
            continue;
        }
        // The value has to be UTF-8 by now, so the GBK conversion comes first.
        const std::wstring path = Utf8ToWide(text(dbPath));
        if (!IsDatabasePath(path)) {
            log.WriteLog(LOG_WARN, "CUnitCtrl::ConfigLoadFromXML Unit=%d,Chl=%d foreign database file %s ignored!",
                         m_byAddress + 1, chl + 1, Printable(GbkText::WideToUtf8(path)).c_str());
            continue;
        }
        // Written only after both checks, so a refused element changes nothing. When two elements
        // name the same channel, the later accepted one wins.
        ChannelDb& entry = m_Channels[chl];
        entry.dbPath = path;
        entry.table = tableText;
        entry.loaded = true;
    }
    return true;
}
