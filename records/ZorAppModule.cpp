#include "ZorAppModule.h"

#include <charconv>

#include "AppPaths.h"
#include "LogFile.h"
#include "ProfileFile.h"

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
    HALVIK::CLockGuard guard(m_lock);
    if (!CProfileFile(GetIniPath()).WriteString(section, key, value))
        CLogFile::Instance().WriteLog(LOG_WARN, "CZorAppModule::Write [%s] %s not written", section, key.c_str());
}

bool CZorAppModule::IsOne(const char* key, const char* def) const
{
    return Read(kSystem, key, def, kPathBuffer) == "1";
}

std::string CZorAppModule::GetLanguageSetting() const
{
    const std::string name = Read(kSystem, "LANGUAGE", "", kShortBuffer);
    return name.empty() ? "Chinese Simplified" : name;
}

void CZorAppModule::SetLanguageSetting(const std::string& name) { Write(kSystem, "LANGUAGE", name); }

std::string CZorAppModule::GetSearchPath() const
{
    const std::string folder = Read(kSystem, "SEARCH_PATH", "", kPathBuffer);
    return folder.empty() ? GetAppFolder() : folder;
}

void CZorAppModule::SetSearchPath(const std::string& folder) { Write(kSystem, "SEARCH_PATH", folder); }

bool CZorAppModule::GetCycleSetting() const { return IsOne("CYCLE_SETTING", "1"); }

bool CZorAppModule::GetAccessDbModeSetting() const { return IsOne("ACCESSDBMODE_SETTING", "0"); }

bool CZorAppModule::GetEnableBakFileSetting() const { return IsOne("ENABLEBAKFILE_SETTING", "0"); }

bool CZorAppModule::GetCheckData() const
{
    return CProfileFile::ToNumber(Read(kSystem, "CHECKDATA", "0", kShortBuffer)) > 0;
}

int CZorAppModule::GetDeviceMaxCount(const std::string& portName) const
{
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
