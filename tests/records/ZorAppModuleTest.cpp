/*
 * Checks how the global _Module reads and writes its settings in ZorControl.ini. The fixture
 * points the application folder at a temporary one, so a test and _Module work on the same file;
 * this has to happen before a setting is read. Tests write the file as text, gather the settings
 * into one Readings value and compare it whole, or change settings through _Module and compare the
 * text of the file. The getters must follow the file as it stands, since tests replace it between
 * calls without any reload.
 */
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "records/AppPaths.h"
#include "records/ZorAppModule.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

namespace {

// Every setting as the station reads it.
struct Readings {
    // The tests fill this by position, so the order of the fields is part of their tables:
    // swapping two of the neighbouring flags would still compile and silently test the wrong
    // setting.
    std::string language;
    std::string searchPath;
    bool cycle;
    bool accessDb;
    bool enableBak;
    bool checkData;
    int deviceMax;
    std::string excelDir;
    std::string bakVqbDir;
    std::string bakDir;
    std::string bakName;
    bool bakUseDefault;
    std::string auxPort;
    int auxBaudRate;
    int auxLinkUnit;
    // The defaulted comparison takes in a new field by itself; PrintTo and ReadEverySetting have
    // to be extended by hand.
    bool operator==(const Readings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Readings. The four flags are printed without separators, as in 1000.
void PrintTo(const Readings& r, std::ostream* out)
{
    *out << "{" << r.language << "|" << r.searchPath << "|" << r.cycle << r.accessDb << r.enableBak << r.checkData
         << "|" << r.deviceMax << "|" << r.excelDir << "|" << r.bakVqbDir << "|" << r.bakDir << "|" << r.bakName << "|"
         << r.bakUseDefault << "|" << r.auxPort << "|" << r.auxBaudRate << "|" << r.auxLinkUnit << "}";
}

Readings ReadEverySetting()
{
    Readings r;
    r.language = _Module.GetLanguageSetting();
    r.searchPath = _Module.GetSearchPath();
    r.cycle = _Module.GetCycleSetting();
    r.accessDb = _Module.GetAccessDbModeSetting();
    r.enableBak = _Module.GetEnableBakFileSetting();
    r.checkData = _Module.GetCheckData();
    // Only the COM1 line is asked for, so the [DEVICE] entries in the test files must use that key
    // to have an effect.
    r.deviceMax = _Module.GetDeviceMaxCount("COM1");
    r.excelDir = _Module.GetExcelDir();
    r.bakVqbDir = _Module.GetBakVqbDir();
    _Module.GetBakFileSettings(r.bakDir, r.bakName, r.bakUseDefault);
    const auto aux = _Module.GetAuxSettings();
    r.auxPort = aux.strPort;
    r.auxBaudRate = aux.nBaudRate;
    r.auxLinkUnit = aux.nLinkUnit;
    return r;
}

// A settings file with every key set to `value`.
std::string EveryKeySetTo(const std::string& value)
{
    std::string file = "[SYSTEM]\n";
    for (const char* key : {"LANGUAGE", "SEARCH_PATH", "CYCLE_SETTING", "ACCESSDBMODE_SETTING", "ENABLEBAKFILE_SETTING",
                            "CHECKDATA", "EXCEL_DIR", "BAKVQB_DIR", "BAKFILE_DIR", "BAKFILE_FILENAME", "BAKFILE_DEFAULT"})
        file += std::string(key) + "=" + value + "\n";
    file += "[DEVICE]\nCOM1=" + value + "\n";
    file += "[AUX]\nCOM=" + value + "\nBAUDRATE=" + value + "\nLINK_UNIT=" + value + "\n";
    return file;
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppFolder(dir.Path()); }
    void TearDown() override { AppPaths::SetAppFolder(""); }
    std::string Ini() const { return dir / "ZorControl.ini"; }

    TempDir dir;
};

} // namespace

TEST_F(SettingsTest, TheSettingsFileIsInTheApplicationFolder)
{
    // The other tests write to Ini() and trust that _Module reads the same path; this is where
    // that is proved.
    EXPECT_EQ(_Module.GetAppFolder(), dir.Path());
    EXPECT_EQ(_Module.GetIniPath(), Ini());
}

TEST_F(SettingsTest, EveryKeyReadsItsDefaultOrItsValue)
{
    const std::string app = dir.Path();
    // The search path falls back to the application folder, so this can't be a constant shared by
    // the tests.
    const Readings defaults{"Chinese Simplified", app, true, false, false, false, 20, "", "", "", "", true, "COM1", 115200, 1};
    struct Case {
        const char* name;
        std::optional<std::string> file;
        Readings expected;
    };
    // The same text is read in different ways. The first three flags are on only for exactly "1",
    // so "1 " and "2" turn them off, while CHECKDATA is read as a number and is on when above 0.
    // BAKFILE_DEFAULT works the other way round: "0" means true. Numbers take the leading digits,
    // 15 from "15x" and 0 from "abc". An empty number gives its default, but an empty
    // CYCLE_SETTING reads as off although its default is on.
    const Case cases[] = {
        {"missing file", std::nullopt, defaults},
        {"missing keys", "; nothing set yet\n[SYSTEM]\n[DEVICE]\nCOM2=5\n[AUX]\n", defaults},
        {"trailing blank", EveryKeySetTo("1 "),
         {"1 ", "1 ", false, false, false, true, 1, "1 ", "1 ", "1 ", "1 ", false, "1 ", 1, 1}},
        {"one", EveryKeySetTo("1"), {"1", "1", true, true, true, true, 1, "1", "1", "1", "1", false, "1", 1, 1}},
        {"zero", EveryKeySetTo("0"), {"0", "0", false, false, false, false, 0, "0", "0", "0", "0", true, "0", 0, 0}},
        {"two", EveryKeySetTo("2"), {"2", "2", false, false, false, true, 2, "2", "2", "2", "2", false, "2", 2, 2}},
        {"no number", EveryKeySetTo("abc"),
         {"abc", "abc", false, false, false, false, 0, "abc", "abc", "abc", "abc", false, "abc", 0, 0}},
        {"number and more", EveryKeySetTo("15x"),
         {"15x", "15x", false, false, false, true, 15, "15x", "15x", "15x", "15x", false, "15x", 15, 15}},
        {"empty", EveryKeySetTo(""),
         {"Chinese Simplified", app, false, false, false, false, 20, "", "", "", "", false, "", 115200, 1}},
        {"negative", EveryKeySetTo("-5"),
         {"-5", "-5", false, false, false, false, -5, "-5", "-5", "-5", "-5", false, "-5", -5, -5}},
    };
    for (const Case& c : cases) {
        // Removed first, so that a case without a file finds none, whatever ran before it.
        std::remove(Ini().c_str());
        if (c.file) WriteWholeFile(Ini(), *c.file);
        EXPECT_EQ(ReadEverySetting(), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, AnUnreadableSettingsFileReadsAsTheDefaults)
{
    // The log is looked up by its day, so the clock must stand still on 2024-03-05.
    CManualClock clock{UtcTime(2024, 3, 5, 14, 7, 9)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
    // A folder of that name opens but cannot be read.
    ASSERT_TRUE(AppPaths::MakeFolders(Ini()));
    const Readings defaults{"Chinese Simplified", dir.Path(), true, false, false, false, 20, "", "", "", "", true,
                            "COM1", 115200, 1};
    // Declared outside the macro, whose statement runs in a block of its own.
    Readings read;
    ASSERT_NO_THROW(read = ReadEverySetting());
    EXPECT_EQ(read, defaults);
    ASSERT_NO_THROW(EXPECT_TRUE(_Module.GetPortMap().empty()));
    const std::string log = debugLog.Text("20240305");
    // 21 is EISDIR on Linux, the error for reading a folder as a file.
    EXPECT_NE(log.find("ZorControl.ini cannot be read (ErrorCode=21), defaults used!"), std::string::npos) << log;
}

TEST_F(SettingsTest, ValuesAreCutToTheirBuffers)
{
    WriteWholeFile(Ini(), "[SYSTEM]\nLANGUAGE=Chinese Simplified Extra\nCHECKDATA=00000000000000000000001\n"
                          "[DEVICE]\nCOM1=1234567890\n");
    // 19 characters are kept, including the blank after "Simplified".
    EXPECT_EQ(_Module.GetLanguageSetting(), "Chinese Simplified ");
    EXPECT_FALSE(_Module.GetCheckData()); // the 1 lies beyond the 19 characters read
    // Nine digits are kept of ten, and the key is found whatever its case.
    EXPECT_EQ(_Module.GetDeviceMaxCount("com1"), 123456789);
}

TEST_F(SettingsTest, WritesReadBackAndKeepTheRestOfTheFile)
{
    const std::string before = "; ZorControl settings\n"
                               "[SYSTEM]\n"
                               "CYCLE_SETTING=0\n"
                               "EXCEL_DIR=/old\n"
                               "\n"
                               "; lines and their search limits\n"
                               "[DEVICE]\n"
                               "COM1=8\n"
                               "[OTHER]\n"
                               "KEEP=me\n";
    WriteWholeFile(Ini(), before);

    _Module.SetExcelDir("/new");
    std::string expected = before;
    // A write may change nothing but the value: comments, blank lines and foreign sections are
    // compared byte for byte.
    expected.replace(expected.find("/old"), 4, "/new");
    EXPECT_EQ(ReadWholeFile(Ini()), expected);

    _Module.SetDeviceMaxCount("COM1", 12);
    _Module.SetDeviceMaxCount("2684354561", 3); // an FTDI line by its location id
    // An existing key is replaced where it stands; a new one goes to the end of its section,
    // before [OTHER].
    expected.replace(expected.find("COM1=8"), 6, "COM1=12\n2684354561=3");
    EXPECT_EQ(ReadWholeFile(Ini()), expected);
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM1"), 12);
    EXPECT_EQ(_Module.GetDeviceMaxCount("2684354561"), 3);
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM9"), 20);

    _Module.SetLanguageSetting("English");
    _Module.SetSearchPath("/data/search");
    _Module.SetBakVqbDir("/data/db");
    _Module.SetBakFileSettings("/backup", "copy.vqa", false);
    _Module.SetAuxSettings({"COM7", 9600, 4});
    const Readings expectedReadings{"English", "/data/search", false, false, false, false, 12, "/new", "/data/db",
                                    "/backup", "copy.vqa", false, "COM7", 9600, 4};
    EXPECT_EQ(ReadEverySetting(), expectedReadings);
    // The flag is stored inverted: false is written as 1 and true as 0, matching how it is read.
    EXPECT_NE(ReadWholeFile(Ini()).find("BAKFILE_DEFAULT=1\n"), std::string::npos);
    _Module.SetBakFileSettings("/backup", "copy.vqa", true);
    EXPECT_NE(ReadWholeFile(Ini()).find("BAKFILE_DEFAULT=0\n"), std::string::npos);

    const std::string text = ReadWholeFile(Ini());
    EXPECT_EQ(text.substr(0, 22), "; ZorControl settings\n");
    EXPECT_NE(text.find("; lines and their search limits\n[DEVICE]\n"), std::string::npos);
    EXPECT_NE(text.find("[OTHER]\nKEEP=me\n"), std::string::npos);
}

TEST_F(SettingsTest, AFolderNameWithALineBreakIsNotWritten)
{
    WriteWholeFile(Ini(), "[SYSTEM]\nCYCLE_SETTING=1\n");
    // Written as it is, the part after the break would become a line of its own and switch the
    // cycle setting off. The whole value is dropped, not just that part.
    _Module.SetSearchPath("/data\nCYCLE_SETTING=0");
    EXPECT_EQ(ReadWholeFile(Ini()), "[SYSTEM]\nCYCLE_SETTING=1\n");
    EXPECT_TRUE(_Module.GetCycleSetting());
}

TEST_F(SettingsTest, WritersOnSeveralThreadsLoseNoKeyAndReadersSeeWholeFiles)
{
    WriteWholeFile(Ini(), "[SYSTEM]\nCYCLE_SETTING=0\n");
    constexpr int kWriters = 3;
    constexpr int kWrites = 10;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<bool> sawDefault{false};
    std::vector<std::thread> threads;
    // Each writer has its own key, so a writer that saved an outdated copy of the file would undo
    // another's value. w is captured by value because the loop changes it.
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 1; i <= kWrites; ++i) _Module.SetDeviceMaxCount("COM" + std::to_string(w + 1), i);
            // Counted down after the last write, so the reader keeps going as long as anyone
            // writes.
            --writersLeft;
        });
    threads.emplace_back([&] {
        // A half-written or missing file would read as the default: on.
        while (writersLeft > 0)
            if (_Module.GetCycleSetting()) sawDefault = true;
    });
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(sawDefault);
    // A lost last write would show as a smaller number, or as the default 20 if the key were gone.
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(_Module.GetDeviceMaxCount("COM" + std::to_string(w + 1)), kWrites);
}
