/*
 * Runs the choice of a language from end to end with real shared libraries copied into a temporary
 * application folder. FindLanguage fills the map of languages from the libraries there,
 * SelectLanguage takes the one whose name equals the stored setting, and from then on
 * LoadResString answers from it. SetLanguage changes just the setting, which takes effect in a
 * later module. What the module skipped or refused is read from the debug log. The table tests at
 * the end compare the English texts with the built-in ones and with the built library.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

#include "records/AppPaths.h"
#include "records/LanguageLibrary.h"
#include "records/ResString.h"
#include "records/ZorAppModule.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so callers that need content have to check
// for it.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The printf conversions of a text, in order.
std::vector<std::string> Conversions(const std::string& text)
{
    // The percent sign among the final letters makes "%%" one match; without it the second sign
    // could be taken as the start of a conversion. "COM%d %03d" gives "%d" and "%03d", with flags
    // and width kept for the comparison.
    static const std::regex conversion(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn%])");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// An application folder with the language libraries a test puts there, the
// debug log in it, and a module of its own; the built-in texts come back
// at the end.
class LanguageTest : public testing::Test {
protected:
    // The body runs after the members are constructed, so dir exists here, and the folder is set
    // before a test calls FindLanguage.
    LanguageTest() { AppPaths::SetAppFolder(dir.Path()); }
    // Runs before the members are destroyed, so texts and folder are reset while module and dir
    // still exist.
    ~LanguageTest() override
    {
        SetResStringSource(nullptr);
        AppPaths::SetAppFolder("");
    }

    // Copies a built library into the application folder under `name`.
    void Put(const std::string& built, const std::string& name)
    {
        fs::copy_file(fs::path(ZOR_TEST_LANGUAGE_DIR) / built, dir / name);
    }
    void PutEnglish() { fs::copy_file(AppPaths::ProgramFolder() + "/ZorControlResEnglish.so", dir / "ZorControlResEnglish.so"); }
    std::string Log() const { return ReadText(LogPath()); }
    std::string LogPath() const
    {
        // Takes the first entry, so it counts on a single log file in the folder.
        for (const auto& entry : fs::directory_iterator(dir / "Log")) return entry.path();
        return {};
    }

    TempDir dir;
    // Built from the path of dir, so it has to be declared after it.
    ScopedDebugLog debugLog{dir.Path()};
    CZorAppModule module;
};

} // namespace

TEST_F(LanguageTest, NoLibraryLeavesTheBuiltinTexts)
{
    // Files that only look alike are not libraries of the pattern.
    WriteWholeFile(dir / "ZorControlRes.txt", "");
    WriteWholeFile(dir / "OtherRes.so", "");
    EXPECT_FALSE(module.FindLanguage());
    EXPECT_TRUE(module.GetLanguages().empty());
    // With no library found, the line with the count is not logged at all.
    EXPECT_EQ(Log().find("LangCout"), std::string::npos);
    EXPECT_FALSE(module.SelectLanguage());
    EXPECT_EQ(module.GetCurLanguage(), CLanguageLibrary::kNoLanguage);
    EXPECT_EQ(LoadResString(133), "提示信息");
}

TEST_F(LanguageTest, TheMapKeepsGoodLibrariesAndSkipsTheOthers)
{
    Put("ZorControlResAlpha.so", "ZorControlResA.so");
    Put("ZorControlResBeta.so", "ZorControlResB.so"); // same id 3, enumerated later
    Put("ZorControlResTwelve.so", "ZorControlResTwelve.so");
    Put("ZorControlResRefused.so", "ZorControlResRefused.so");
    Put("ZorControlResNoExport.so", "ZorControlResNoExport.so");
    WriteWholeFile(dir / "ZorControlResBroken.so", "not a library");
    ASSERT_TRUE(module.FindLanguage());

    const auto& map = module.GetLanguages();
    // Six files leave two entries: Alpha and Beta share id 3, so one replaces the other, and the
    // refused one, the one without the export and the broken one are left out.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(3).strName, "Beta");
    EXPECT_EQ(map.at(3).strPath, dir / "ZorControlResB.so");
    EXPECT_EQ(map.at(12).strName, "Twelve");

    const std::string log = Log();
    EXPECT_NE(log.find("FindLanguage Begin..."), std::string::npos);
    EXPECT_NE(log.find("LangCout=2"), std::string::npos);
    // A library that gives id 255 is refused, and the log names both the id and the language.
    EXPECT_NE(log.find("AddLanguageDll cId=255,Refused"), std::string::npos);
    EXPECT_NE(log.find("AddLanguageDll GetProcAddress(GetLanguageName)"), std::string::npos);
    EXPECT_NE(log.find("AddLanguageDll LoadLibrary(" + (dir / "ZorControlResBroken.so") + ") ErrorCode="),
              std::string::npos);
}

TEST_F(LanguageTest, TheSettingChoosesByExactName)
{
    Put("ZorControlResAlpha.so", "ZorControlResAlpha.so");
    ASSERT_TRUE(module.FindLanguage());
    struct Case {
        const char* setting;
        bool selected;
    };
    // Names must agree in letter case and spaces. The matching one comes last, because once a
    // language is in use SelectLanguage returns false for it.
    for (const Case& c : {Case{"alpha", false}, Case{"Alpha ", false}, Case{"", false}, Case{"Alpha", true}}) {
        module.SetLanguageSetting(c.setting);
        EXPECT_EQ(module.SelectLanguage(), c.selected) << c.setting;
    }
    EXPECT_EQ(module.GetCurLanguage(), 3);
    EXPECT_EQ(LoadResString(133), "Alpha information");
    // A text the library lacks is empty, as the library would load it.
    EXPECT_EQ(LoadResString(402), "");
    // The language in use is not chosen again.
    EXPECT_FALSE(module.SelectLanguage());
}

TEST_F(LanguageTest, ChoosingWritesTheSettingAndKeepsTheTextsOfThisRun)
{
    Put("ZorControlResAlpha.so", "ZorControlResAlpha.so");
    Put("ZorControlResTwelve.so", "ZorControlResTwelve.so");
    ASSERT_TRUE(module.FindLanguage());
    // No library has id 7, so the call fails and the setting keeps the value it had.
    EXPECT_FALSE(module.SetLanguage(7));
    EXPECT_EQ(module.GetLanguageSetting(), "Chinese Simplified");
    // 0x100 + 3 is 259, whose low byte is 3, the id of Alpha.
    EXPECT_TRUE(module.SetLanguage(0x100 + 3)); // only the low byte counts
    EXPECT_EQ(module.GetLanguageSetting(), "Alpha");
    // The setting has changed, but no language is in use yet: texts change with SelectLanguage,
    // not with SetLanguage.
    EXPECT_EQ(LoadResString(133), "提示信息");
    EXPECT_EQ(module.GetCurLanguage(), CLanguageLibrary::kNoLanguage);
    EXPECT_TRUE(module.SetLanguage(12));
    EXPECT_EQ(module.GetLanguageSetting(), "Twelve");
    const std::string log = Log();
    EXPECT_NE(log.find("SetLanguage Error"), std::string::npos);
    EXPECT_NE(log.find("SetLanguage OK(3)"), std::string::npos);

    // The next start takes the choice.
    CZorAppModule nextRun;
    // A second module stands for the next start; it finds the libraries anew and reads the setting
    // the first one wrote.
    ASSERT_TRUE(nextRun.FindLanguage());
    EXPECT_TRUE(nextRun.SelectLanguage());
    EXPECT_EQ(nextRun.GetCurLanguage(), 12);
    // The Twelve library's text 401 begins with the word Alpha; the id checked above shows that
    // language 12 is in use.
    EXPECT_EQ(LoadResString(401), "Alpha charge");
}

TEST_F(LanguageTest, TheEnglishLibraryChangesTheTexts)
{
    PutEnglish();
    ASSERT_TRUE(module.FindLanguage());
    ASSERT_EQ(module.GetLanguages().size(), 1u);
    EXPECT_EQ(module.GetLanguages().begin()->second.strName, "English");
    module.SetLanguageSetting("English");
    ASSERT_TRUE(module.SelectLanguage());
    EXPECT_EQ(LoadResString(606), "CC-CV charge");
    EXPECT_EQ(LoadResString(145), "Unit-Ch");
    EXPECT_EQ(LoadResString(428), "Insert\tIns");
    // Goes past the chosen library, so the built-in text stays within reach while English is in
    // use.
    EXPECT_EQ(LoadBuiltinString(606), "恒流恒压充电");

    // Forgotten: the built-in texts, and the same library can be chosen again.
    module.ForgetLanguages();
    EXPECT_TRUE(module.GetLanguages().empty());
    EXPECT_EQ(module.GetCurLanguage(), CLanguageLibrary::kNoLanguage);
    EXPECT_EQ(LoadResString(606), "恒流恒压充电");
    ASSERT_TRUE(module.FindLanguage());
    // The setting still says English, since forgetting the languages does not clear it.
    ASSERT_TRUE(module.SelectLanguage());
    EXPECT_EQ(LoadResString(606), "CC-CV charge");
}

// Other texts are added to the built-in table as the station grows: each
// needs its English text, with the same conversions in the same order.
TEST(EnglishTable, EveryBuiltinTextIsTranslated)
{
    const auto builtin = ParseStringTable(ReadText(ZOR_RESOURCES_DIR "/strings.tsv"));
    const auto english = ParseStringTable(ReadText(ZOR_RESOURCES_DIR "/strings-en.tsv"));
    // An empty table, as from a file that could not be read, would let the loop below pass without
    // checking anything.
    ASSERT_FALSE(builtin.empty());
    for (const auto& [id, text] : builtin) {
        const auto it = english.find(id);
        if (it == english.end()) {
            ADD_FAILURE() << "no English text for " << id << " " << text;
            // Goes on with the next text, so one run lists all the texts that lack a translation.
            continue;
        }
        // Arguments are passed by position, so a swapped or changed conversion would print the
        // wrong value or read it as another type.
        EXPECT_EQ(Conversions(it->second), Conversions(text)) << id << " " << it->second;
    }
    // The opposite direction finds English texts left over after their built-in text was removed.
    for (const auto& [id, text] : english)
        EXPECT_TRUE(builtin.count(id)) << "English text " << id << " has no built-in text";
}

TEST(EnglishTable, TheBuiltLibraryCarriesTheTable)
{
    CLanguageLibrary library;
    // Loads the library directly, without a module, so a failure here concerns the built file and
    // not the search or the setting.
    ASSERT_TRUE(library.Load(AppPaths::ProgramFolder() + "/ZorControlResEnglish.so")) << library.Error();
    std::string name;
    EXPECT_EQ(library.QueryLanguage(name), 1);
    EXPECT_EQ(name, "English");
    const auto table = library.StringTable();
    ASSERT_TRUE(table);
    // Compares all ids and texts, so a library built from another state of the table fails.
    EXPECT_EQ(*table, ParseStringTable(ReadText(ZOR_RESOURCES_DIR "/strings-en.tsv")));
}
