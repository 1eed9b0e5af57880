#include "UnitConfigXml.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include <tinyxml.h>

#include "AtomicFile.h"
#include "FileBytes.h"
#include "GbkText.h"
#include "LogFile.h"

namespace {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");

// The file holds eight short entries; anything far larger is no file of ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

// UTF-8 is declared once here: the station keeps every text outside its
// binary files in UTF-8.
constexpr const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config version=\"1\"></config>\n</root>";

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
            c = (c << 6) | (next & 0x3F);
        }
        if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
        if (!good) {
            out += wchar_t(kReplacement);
            ++i;
            continue;
        }
        out += wchar_t(c);
        i += length;
    }
    return out;
}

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

// Files written by a Windows station declare their multibyte code page.
bool DeclaresGbk(const TiXmlDocument& doc)
{
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        const TiXmlDeclaration* declaration = node->ToDeclaration();
        if (!declaration) continue;
        const std::string_view encoding = declaration->Encoding();
        return EqualsAsciiNoCase(encoding, "GB2312") || EqualsAsciiNoCase(encoding, "GBK") ||
               EqualsAsciiNoCase(encoding, "GB18030") || EqualsAsciiNoCase(encoding, "CP936");
    }
    return false;
}

// The channel index as the station writes it: plain decimal digits.
bool ParseChannelIndex(std::string_view text, int& chl)
{
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    chl = value;
    return true;
}

// XML parsers see one line break; TinyXML's own file reader does the same.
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
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return out;
}

// A text read from the file, fit for one log line.
std::string Printable(std::string text)
{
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
    std::snprintf(name, sizeof(name), "%02d.xml", address + 1);
    return unitPath + "/sys/name/" + name;
}

std::string CUnitConfigXml::TableName(u32 lineNumber, u8 address, int chl)
{
    char name[40];
    std::snprintf(name, sizeof(name), "%u_%d_%d", lineNumber, address + 1, chl + 1);
    return name;
}

bool CUnitConfigXml::IsDatabasePath(const std::wstring& path)
{
    if (path.empty()) return true;
    for (wchar_t c : path)
        if (c < 0x20 || c == 0x7F) return false;
    const bool absolute = path.front() == L'/';
    if (!absolute && path.find(L'/') != std::wstring::npos) return false;

    std::size_t begin = absolute ? 1 : 0;
    std::wstring last;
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
        if (c > 0x7F) return false;
        extension += char(c);
    }
    return EqualsAsciiNoCase(extension, ".vqb") || EqualsAsciiNoCase(extension, ".mdb");
}

void CUnitConfigXml::SetChannel(int chl, const std::wstring& dbPath, const std::string& table)
{
    ChannelDb& entry = m_Channels.at(chl);
    entry.dbPath = dbPath;
    entry.table = table;
}

bool CUnitConfigXml::Save() const
{
    TiXmlDocument doc;
    doc.Parse(kTemplate, nullptr, TIXML_ENCODING_UTF8);
    TiXmlElement* root = doc.FirstChildElement("root");
    TiXmlElement* config = root ? root->FirstChildElement("config") : nullptr;
    if (!config) return false;
    config->SetAttribute("version", 1);
    for (int k = 0; k < kChannels; ++k) {
        TiXmlElement table("table");
        table.SetAttribute(std::string("name"), m_Channels[k].table);
        TiXmlElement dbname("dbname");
        dbname.SetAttribute(std::string("name"), GbkText::WideToUtf8(m_Channels[k].dbPath));
        dbname.InsertEndChild(table);
        TiXmlElement channel("channel");
        channel.SetAttribute("name", k);
        channel.InsertEndChild(dbname);
        config->InsertEndChild(channel);
    }

    TiXmlPrinter printer;
    doc.Accept(&printer);
    const std::string path = GetFilePath();
    int error = 0;
    if (WriteFileAtomically(path, printer.CStr(), printer.Size(), &error)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::ConfigSaveToXML %s ErrorCode=%d ", path.c_str(), error);
    return false;
}

bool CUnitConfigXml::Load()
{
    for (ChannelDb& entry : m_Channels) entry.loaded = false;
    CLogFile& log = CLogFile::Instance();

    std::string bytes;
    int error = 0;
    if (!ReadFileBytes(GetFilePath(), kMaxFileSize, bytes, &error) && error != EFBIG) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML XML File not exist error!");
        return false;
    }
    TiXmlDocument doc;
    if (error == 0 && bytes.find('\0') == std::string::npos)
        doc.Parse(NormaliseLineBreaks(bytes).c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (error != 0 || bytes.find('\0') != std::string::npos || doc.Error()) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML XML File LoadFile error!");
        return false;
    }
    const TiXmlElement* root = doc.FirstChildElement("root");
    if (!root) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML FirstChild(root) error!");
        return false;
    }
    const TiXmlElement* config = root->FirstChildElement("config");
    if (!config) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::ConfigLoadFromXML FirstChild(config) error!");
        return false;
    }
    int version = 0;
    if (config->QueryIntAttribute("version", &version) != TIXML_SUCCESS || version != 1) return true;

    const bool gbk = DeclaresGbk(doc);
    auto text = [gbk](const char* value) { return gbk ? GbkText::GbkToUtf8(value) : std::string(value); };
    for (const TiXmlElement* channel = config->FirstChildElement("channel"); channel;
         channel = channel->NextSiblingElement()) {
        const char* name = channel->Attribute("name");
        if (!name) continue;
        const TiXmlElement* dbname = channel->FirstChildElement("dbname");
        const TiXmlElement* table = dbname ? dbname->FirstChildElement("table") : nullptr;
        const char* dbPath = dbname ? dbname->Attribute("name") : nullptr;
        const char* tableName = table ? table->Attribute("name") : nullptr;
        int chl = 0;
        if (!dbPath || !tableName || !ParseChannelIndex(name, chl) || chl >= kChannels) continue;

        // The table is always this channel's own: another name would send the
        // resumed test's rows into some other channel's table.
        const std::string tableText = text(tableName);
        if (!tableText.empty() && tableText != TableName(m_nLineNumber, m_byAddress, chl)) {
            log.WriteLog(LOG_WARN, "CUnitCtrl::ConfigLoadFromXML Unit=%d,Chl=%d foreign table %s ignored!",
                         m_byAddress + 1, chl + 1, Printable(tableText).c_str());
            continue;
        }
        const std::wstring path = Utf8ToWide(text(dbPath));
        if (!IsDatabasePath(path)) {
            log.WriteLog(LOG_WARN, "CUnitCtrl::ConfigLoadFromXML Unit=%d,Chl=%d foreign database file %s ignored!",
                         m_byAddress + 1, chl + 1, Printable(GbkText::WideToUtf8(path)).c_str());
            continue;
        }
        ChannelDb& entry = m_Channels[chl];
        entry.dbPath = path;
        entry.table = tableText;
        entry.loaded = true;
    }
    return true;
}
