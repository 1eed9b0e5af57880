/*
 * Gives the program its settings and its language texts. Each setting is read from or written to
 * the ini file in the application folder through Read and Write, which hold m_lock for the one
 * access, and the class keeps no copy of the values. Languages come from libraries in the same
 * folder: FindLanguage fills m_mapLanguages, SetLanguage stores the name of a chosen one in the
 * settings, and SelectLanguage loads the library of the stored name and makes its table the source
 * of the resource strings. FindLanguage therefore has to run before the other two, and
 * ForgetLanguages undoes it all.
 */
#include "ZorAppModule.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "AppPaths.h"
#include "LogFile.h"
#include "ProfileFile.h"
#include "ResString.h"

CZorAppModule _Module;

namespace {

constexpr const char* kSystem = "SYSTEM";
constexpr const char* kDevice = "DEVICE";
constexpr const char* kAux = "AUX";
constexpr const char* kPorts = "PORTS";

// Buffer sizes of the values as the settings file has always been read.
constexpr size_t kPathBuffer = 260;
constexpr size_t kShortBuffer = 20;
constexpr size_t kDeviceBuffer = 10;
constexpr size_t kAuxPortBuffer = 50;

constexpr int kDefaultDeviceMaxCount = 20;
constexpr int kDefaultAuxBaudRate = 115200;
constexpr int kDefaultAuxLinkUnit = 1;

std::string Decimal(int value)
{
    // The longest int, -2147483648, takes 11 characters, so the conversion always fits and its
    // error code needs no check.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// Missing or empty gives `fallback`, anything else the number it starts with.
int NumberOr(const std::string& text, int fallback) { return text.empty() ? fallback : CProfileFile::ToNumber(text); }

} // namespace

std::string CZorAppModule::GetAppFolder() const { return AppPaths::AppFolder(); }

std::string CZorAppModule::GetIniPath() const { return GetAppFolder() + "/ZorControl.ini"; }

std::string CZorAppModule::Read(const char* section, const std::string& key, const char* def,
                                size_t bufferSize) const
{
    HALVIK::CLockGuard guard(m_lock);
    return CProfileFile(GetIniPath()).GetString(section, key, def, bufferSize);
}

void CZorAppModule::Write(const char* section, const std::string& key, const std::string& value)
{
    // Read and Write take the lock themselves, so a method that calls them does not hold it.
    HALVIK::CLockGuard guard(m_lock);
    // A failed write is only logged; the setters return nothing, so their callers do not learn of
    // it.
    if (!CProfileFile(GetIniPath()).WriteString(section, key, value))
        CLogFile::Instance().WriteLog(LOG_WARN, "CZorAppModule::Write [%s] %s not written", section, key.c_str());
}

bool CZorAppModule::IsOne(const char* key, const char* def) const
{
    // Only the exact text "1" is on; "2" or "true" counts as off.
    return Read(kSystem, key, def, kPathBuffer) == "1";
}

std::string CZorAppModule::GetLanguageSetting() const
{
    const std::string name = Read(kSystem, "LANGUAGE", "", kShortBuffer);
    // The result is never empty, and SelectLanguage compares it with the names the libraries
    // report about themselves.
    return name.empty() ? "Chinese Simplified" : name;
}

void CZorAppModule::SetLanguageSetting(const std::string& name) { Write(kSystem, "LANGUAGE", name); }

std::string CZorAppModule::GetSearchPath() const
{
    const std::string folder = Read(kSystem, "SEARCH_PATH", "", kPathBuffer);
    // An empty value stands for the application folder, so the result can be used as a folder
    // without a further test.
    return folder.empty() ? GetAppFolder() : folder;
}

void CZorAppModule::SetSearchPath(const std::string& folder) { Write(kSystem, "SEARCH_PATH", folder); }

bool CZorAppModule::GetCycleSetting() const { return IsOne("CYCLE_SETTING", "1"); }

bool CZorAppModule::GetAccessDbModeSetting() const { return IsOne("ACCESSDBMODE_SETTING", "0"); }

bool CZorAppModule::GetEnableBakFileSetting() const { return IsOne("ENABLEBAKFILE_SETTING", "0"); }

bool CZorAppModule::GetCheckData() const
{
    // Unlike the IsOne settings, this one goes by the number: "2" is on here too.
    return CProfileFile::ToNumber(Read(kSystem, "CHECKDATA", "0", kShortBuffer)) > 0;
}

int CZorAppModule::GetDeviceMaxCount(const std::string& portName) const
{
    // The default text "20" serves a missing key, and NumberOr gives the same 20 when the key is
    // there but empty.
    return NumberOr(Read(kDevice, portName, "20", kDeviceBuffer), kDefaultDeviceMaxCount);
}

void CZorAppModule::SetDeviceMaxCount(const std::string& portName, int count)
{
    Write(kDevice, portName, Decimal(count));
}

std::vector<std::pair<std::string, std::string>> CZorAppModule::GetPortMap() const
{
    HALVIK::CLockGuard guard(m_lock);
    return CProfileFile(GetIniPath()).GetSection(kPorts);
}

std::string CZorAppModule::GetExcelDir() const { return Read(kSystem, "EXCEL_DIR", "", kPathBuffer); }

void CZorAppModule::SetExcelDir(const std::string& folder) { Write(kSystem, "EXCEL_DIR", folder); }

std::string CZorAppModule::GetBakVqbDir() const { return Read(kSystem, "BAKVQB_DIR", "", kPathBuffer); }

void CZorAppModule::SetBakVqbDir(const std::string& folder) { Write(kSystem, "BAKVQB_DIR", folder); }

void CZorAppModule::GetBakFileSettings(std::string& folder, std::string& fileName, bool& useDefault) const
{
    folder = Read(kSystem, "BAKFILE_DIR", "", kPathBuffer);
    fileName = Read(kSystem, "BAKFILE_FILENAME", "", kPathBuffer);
    // The stored flag is inverted: "0" means the default is used and "1" that it is not. A text
    // other than "0" also gives false. SetBakFileSettings writes the same inversion, so the two
    // must change together.
    useDefault = Read(kSystem, "BAKFILE_DEFAULT", "0", kPathBuffer) == "0";
}

void CZorAppModule::SetBakFileSettings(const std::string& folder, const std::string& fileName, bool useDefault)
{
    Write(kSystem, "BAKFILE_DIR", folder);
    Write(kSystem, "BAKFILE_FILENAME", fileName);
    Write(kSystem, "BAKFILE_DEFAULT", useDefault ? "0" : "1");
}

CZorAppModule::AuxSettings CZorAppModule::GetAuxSettings() const
{
    AuxSettings settings;
    settings.strPort = Read(kAux, "COM", "COM1", kAuxPortBuffer);
    // The empty default sends a missing key and an empty value alike to the fallback in NumberOr.
    // The port above has its default in the Read call itself.
    settings.nBaudRate = NumberOr(Read(kAux, "BAUDRATE", "", kShortBuffer), kDefaultAuxBaudRate);
    settings.nLinkUnit = NumberOr(Read(kAux, "LINK_UNIT", "", kShortBuffer), kDefaultAuxLinkUnit);
    return settings;
}

void CZorAppModule::SetAuxSettings(const AuxSettings& settings)
{
    Write(kAux, "COM", settings.strPort);
    Write(kAux, "BAUDRATE", Decimal(settings.nBaudRate));
    Write(kAux, "LINK_UNIT", Decimal(settings.nLinkUnit));
}

// ---------------------------------------------------------------- languages

namespace {

constexpr const char* kLanguagePattern = "ZorControlRes*.so";

// The language libraries' file names in the folder, sorted so that the
// library that wins an id does not depend on the file system's order.
std::vector<std::string> LanguageFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened looks the same to FindLanguage as one without libraries.
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        if (fnmatch(kLanguagePattern, entry->d_name, 0) != 0) continue;
        struct stat info {};
        const std::string path = folder + "/" + entry->d_name;
        // stat follows links, so a link to a library counts, while a directory whose name fits the
        // pattern is left out.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Adds to the map without clearing it first. True means that at least one language is registered;
// files that match but yield no language do not count.
bool CZorAppModule::FindLanguage()
{
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "FindLanguage Begin...\r\n");
    const std::string folder = GetAppFolder();
    const std::vector<std::string> names = LanguageFileNames(folder);
    if (names.empty()) return false;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        AddLanguageDll(path);
        log.WriteLog(LOG_HIT, "%s\r\n", path.c_str());
    }
    log.WriteLog(LOG_HIT, "LangCout=%d\r\n", int(m_mapLanguages.size()));
    return !m_mapLanguages.empty();
}

// Loads the library just long enough to ask for its id and name. The map keeps the name and the
// path, and SelectLanguage loads the file again from that path when the language is wanted.
void CZorAppModule::AddLanguageDll(const std::string& path)
{
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "AddLanguageDll Begin...\r\n");
    CLanguageLibrary library;
    if (!library.Load(path)) {
        log.WriteLog(LOG_WARN, "AddLanguageDll LoadLibrary(%s) ErrorCode=%s\r\n", path.c_str(), library.Error().c_str());
        return;
    }
    if (!library.LanguageNameFunction()) {
        log.WriteLog(LOG_WARN, "AddLanguageDll GetProcAddress(%s)\r\n", "GetLanguageName");
        return;
    }
    std::string name;
    const u8 id = library.QueryLanguage(name);
    // An empty name is refused because GetLanguageSetting never returns one, so such an entry
    // could not be selected. A later library with the same id replaces the earlier: if the files
    // ending in A and B both report id 2, B stays, as the names are sorted.
    if (id != CLanguageLibrary::kNoLanguage && !name.empty())
        m_mapLanguages[id] = LanguageEntry{name, path};
    else
        log.WriteLog(LOG_WARN, "AddLanguageDll cId=%d,%s\r\n", id, name.c_str());
    library.Free();
    log.WriteLog(LOG_HIT, "AddLanguageDll End\r\n");
}

// True only when the language changed. False covers a stored name that no library has, a language
// that is already current, and a library that gave no table, so it is not by itself a sign of
// failure.
bool CZorAppModule::SelectLanguage()
{
    const std::string wanted = GetLanguageSetting();
    for (const auto& [id, entry] : m_mapLanguages) {
        if (entry.strName != wanted || id == m_nCurLanguage) continue;
        auto library = std::make_unique<CLanguageLibrary>();
        std::optional<std::map<u32, std::string>> table;
        if (library->Load(entry.strPath)) table = library->StringTable();
        if (!table) {
            // The built-in texts stay: a language without its texts would
            // leave the operator with empty labels.
            CLogFile::Instance().WriteLog(LOG_WARN, "SelectLanguage %s: no string table (%s)\r\n",
                                          entry.strPath.c_str(), library->Error().c_str());
            return false;
        }
        // The source below holds a share of this map, so the texts live as long as the source or a
        // copy of it does, and copying the source does not copy the texts.
        auto texts = std::make_shared<const std::map<u32, std::string>>(std::move(*table));
        SetResStringSource([texts](u32 textId) -> std::optional<std::string> {
            const auto it = texts->find(textId);
            // No value tells a missing id apart from a text that is present but empty.
            if (it == texts->end()) return std::nullopt;
            return it->second;
        });
        // The members change only after the new source is in place. An earlier failure thus leaves
        // the current language whole, and the previous library is released when nothing is looked
        // up in its table any more.
        m_nCurLanguage = id;
        m_pResModule = std::move(library);
        return true;
    }
    return false;
}

void CZorAppModule::ForgetLanguages()
{
    // The source goes first, so that no text is served from a language whose library is already
    // released. Resetting the current id lets SelectLanguage take the same language again once
    // FindLanguage has refilled the map.
    SetResStringSource(nullptr);
    m_nCurLanguage = CLanguageLibrary::kNoLanguage;
    m_pResModule.reset();
    m_mapLanguages.clear();
}

bool CZorAppModule::SetLanguage(int id)
{
    // Only the low byte of the id counts: 258 (0x102) finds language 2.
    const auto it = m_mapLanguages.find(static_cast<u8>(id & 0xFF));
    if (it == m_mapLanguages.end()) {
        CLogFile::Instance().WriteLog(LOG_WARN, "SetLanguage Error\r\n");
        return false;
    }
    // Stores the choice but leaves the texts in use as they are; they change with the next
    // SelectLanguage. The true returned below says that the id was known, not that the setting
    // reached the file.
    SetLanguageSetting(it->second.strName);
    CLogFile::Instance().WriteLog(LOG_HIT, "SetLanguage OK(%d)\r\n", int(it->first));
    return true;
}
