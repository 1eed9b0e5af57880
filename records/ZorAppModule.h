#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CriticalSection.h"
#include "LanguageLibrary.h"
#include "Types.h"

// The application module: one object, _Module, for the whole run. It knows
// the application folder and the settings file "ZorControl.ini" in it, and
// every subsystem reads and writes its settings through the accessors here.
// The accessors keep no cache: each call reads or writes the file, so a value
// written on the user-interface thread is what the next reader sees.
//
// Line threads read settings while the user-interface thread writes them: one
// lock serialises the calls, and a write replaces the file through a temporary
// file, so no reader ever sees a half-written file.
class CZorAppModule {
public:
    // The serial settings of the auxiliary channel ([AUX]).
    struct AuxSettings {
        std::string strPort;
        int nBaudRate = 0;
        int nLinkUnit = 0;
    };

    // A language library that was accepted (records/LanguageLibrary.h).
    struct LanguageEntry {
        std::string strName;
        std::string strPath;
    };

    CZorAppModule() = default;
    CZorAppModule(const CZorAppModule&) = delete;
    CZorAppModule& operator=(const CZorAppModule&) = delete;

    // The application folder without a trailing slash.
    std::string GetAppFolder() const;
    // The settings file: the application folder followed by "/ZorControl.ini".
    std::string GetIniPath() const;

    // [SYSTEM] LANGUAGE: the name of the language of the user interface;
    // "Chinese Simplified" when missing or empty.
    std::string GetLanguageSetting() const;
    void SetLanguageSetting(const std::string& name);

    // [SYSTEM] SEARCH_PATH: where the history search starts; the application
    // folder when missing or empty.
    std::string GetSearchPath() const;
    void SetSearchPath(const std::string& folder);

    // On exactly when the value is "1" (no blanks, no other number).
    bool GetCycleSetting() const;        // CYCLE_SETTING, default on
    bool GetAccessDbModeSetting() const; // ACCESSDBMODE_SETTING, default off
    bool GetEnableBakFileSetting() const; // ENABLEBAKFILE_SETTING, default off

    // [SYSTEM] CHECKDATA: on when the value read as a number is above 0.
    bool GetCheckData() const;

    // [DEVICE] <port name>: the limit of the unit-address search on a line;
    // 20 when missing or empty, else the value read as a number.
    int GetDeviceMaxCount(const std::string& portName) const;
    void SetDeviceMaxCount(const std::string& portName, int count);

    // [PORTS] COMn=<device path>: serial devices the operator names as COM
    // ports (a pseudo-terminal, a /dev/serial/by-path/... link), as written.
    std::vector<std::pair<std::string, std::string>> GetPortMap() const;

    // [SYSTEM] EXCEL_DIR: the last folder chosen for Excel export.
    std::string GetExcelDir() const;
    void SetExcelDir(const std::string& folder);

    // [SYSTEM] BAKVQB_DIR: the last folder chosen for database files; empty
    // when none (the caller then uses the line's data folder).
    std::string GetBakVqbDir() const;
    void SetBakVqbDir(const std::string& folder);

    // [SYSTEM] BAKFILE_DIR, BAKFILE_FILENAME, BAKFILE_DEFAULT: the last
    // immediate backup copy. useDefault is on exactly when BAKFILE_DEFAULT is
    // "0" (stored "0" when on, "1" when off).
    void GetBakFileSettings(std::string& folder, std::string& fileName, bool& useDefault) const;
    void SetBakFileSettings(const std::string& folder, const std::string& fileName, bool useDefault);

    // [AUX] COM ("COM1" when missing), BAUDRATE (115200 when missing or
    // empty) and LINK_UNIT (1 when missing or empty).
    AuxSettings GetAuxSettings() const;
    void SetAuxSettings(const AuxSettings& settings);

    // Languages. Start-up calls FindLanguage and, when it returns true,
    // SelectLanguage; both before any line thread runs. The map never
    // changes afterwards.

    // Queries every "ZorControlRes*.so" of the application folder, in name
    // order; true when at least one language was accepted.
    bool FindLanguage();
    // Queries one library and keeps its language in the map; a later
    // library with the same id replaces the earlier one.
    void AddLanguageDll(const std::string& path);
    // Makes the library named by [SYSTEM] LANGUAGE (exact match) the source
    // of every text; false when none matches or it cannot be loaded, and the
    // built-in texts stay.
    bool SelectLanguage();
    // Stores the name of language `id` (its low byte) as [SYSTEM] LANGUAGE
    // for the next start; the texts of this run stay. False for an id that
    // is not in the map.
    bool SetLanguage(int id);

    // Back to the built-in texts with no language library known: the state
    // before FindLanguage.
    void ForgetLanguages();

    const std::map<u8, LanguageEntry>& GetLanguages() const { return m_mapLanguages; }
    // The id of the language in use; CLanguageLibrary::kNoLanguage for the
    // built-in texts.
    u8 GetCurLanguage() const { return m_nCurLanguage; }

private:
    std::string Read(const char* section, const std::string& key, const char* def, size_t bufferSize) const;
    void Write(const char* section, const std::string& key, const std::string& value);
    bool IsOne(const char* key, const char* def) const;

    mutable HALVIK::CCriticalSection m_lock;

    std::map<u8, LanguageEntry> m_mapLanguages;
    u8 m_nCurLanguage = CLanguageLibrary::kNoLanguage;
    // The library in use, loaded for the rest of the run.
    std::unique_ptr<CLanguageLibrary> m_pResModule;
};

// The one application module of the station.
extern CZorAppModule _Module;
