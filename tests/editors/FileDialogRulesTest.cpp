#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editors/FileDialogRules.h"
#include "editors/FolderCheck.h"
#include "records/GbkText.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

using namespace FileDialogRules;

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The longest batch number a start record can hand back: 19 bytes of its
// GBK field, none of them valid, each read back as U+FFFD.
std::string WidestBatchNo()
{
    const std::string field(19, '\x80');
    return GbkText::FromField(field.data(), field.size());
}

} // namespace

class FileDialogRulesTest : public testing::Test {
protected:
    TempDir dir;
    std::string Usable() const { return dir.Path(); }
    std::string Unusable() const { return dir / "missing/deeper"; }
};

TEST_F(FileDialogRulesTest, EachDialogChecksInItsOwnOrder)
{
    const std::string longName(251, 'n');
    const std::string name250(250, 'n');
    const struct {
        Dialog dialog;
        std::string folder;
        std::string name;
        bool defaultName;
        const char* text; // nullptr: accepted
        int focus;
    } cases[] = {
        // Empty folder.
        {Dialog::SetBak, "", "", true, "Dir is not exist", 0},
        {Dialog::BakFile, "", "", true, "Dir is not exist", kFolderBox},
        {Dialog::SetVqb, "", "", true, "Dir is Empty!", 0},
        {Dialog::ExportExcel, "", "", true, "Dir is not exist", 0},
        // An unusable folder together with an over-long name.
        {Dialog::SetBak, Unusable(), longName, false, "Filename is too long!", 0},
        {Dialog::BakFile, Unusable(), longName, true, "Dir is not exist", kFolderBox},
        {Dialog::SetVqb, "", longName, true, "Dir is Empty!", 0},
        {Dialog::ExportExcel, "", longName, false, "Filename is too long!", 0},
        // Names: 250 characters no longer fit once the station's suffix is
        // added; an empty custom name is refused too.
        {Dialog::SetBak, Usable(), name250, false, "Filename is too long!", 0},
        {Dialog::SetBak, Usable(), "", true, nullptr, 0},
        {Dialog::SetBak, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::BakFile, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::SetVqb, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::ExportExcel, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::SetVqb, Usable(), "电池", false, nullptr, 0},
        // A typed name is one file-name component.
        {Dialog::SetBak, Usable(), "../escape", false, "文件名无效!", kNameBox},
        {Dialog::ExportExcel, Usable(), "..", false, "文件名无效!", kNameBox},
        {Dialog::SetVqb, Usable(), ".", false, "文件名无效!", kNameBox},
        {Dialog::BakFile, Usable(), "a/b", false, "文件名无效!", kNameBox},
        // A folder too long for the wide buffers is refused, never cut.
        {Dialog::SetBak, "/" + std::string(255, 'd'), "", true, "目录太长!", kFolderBox},
    };
    for (const auto& c : cases) {
        const Verdict verdict = CheckOk(c.dialog, {c.folder, c.name, c.defaultName});
        SCOPED_TRACE(testing::Message() << int(c.dialog) << " folder=" << c.folder.size() << " name=" << c.name);
        if (!c.text) {
            EXPECT_TRUE(verdict.ok) << verdict.text;
            continue;
        }
        EXPECT_FALSE(verdict.ok);
        EXPECT_EQ(verdict.text, c.text);
        EXPECT_EQ(verdict.focusControl, c.focus);
    }
}

TEST_F(FileDialogRulesTest, MessagesCarryTheirCaptions)
{
    EXPECT_EQ(CheckOk(Dialog::SetBak, {"", "", true}).caption, "Dir");
    EXPECT_EQ(CheckOk(Dialog::SetVqb, {"", "", true}).caption, "File Error");
    EXPECT_EQ(CheckOk(Dialog::SetBak, {Usable(), "", false}).caption, "File Error");
}

TEST_F(FileDialogRulesTest, UsableFolderCreatesOnlyTheLastLevel)
{
    EXPECT_TRUE(FolderCheck::IsUsableFolder(dir / "new"));
    EXPECT_TRUE(IsFolder(dir / "new"));
    EXPECT_FALSE(FolderCheck::IsUsableFolder(dir / "a/b"));
    EXPECT_FALSE(IsFolder(dir / "a"));

    WriteWholeFile(dir / "plain", "x");
    EXPECT_FALSE(FolderCheck::IsUsableFolder(dir / "plain")) << "a regular file is not a folder";
    EXPECT_FALSE(FolderCheck::IsUsableFolder(""));
    EXPECT_TRUE(FolderCheck::IsUsableFolder("/"));
}

// The check creates a typed relative folder where the copies, database
// files and workbooks will go: under the application folder, not under the
// folder the station was started from.
TEST_F(FileDialogRulesTest, RelativeFolderIsMadeUnderTheApplicationFolder)
{
    TempDir elsewhere;
    ScopedAppFolder app(dir.Path());
    ScopedWorkingFolder cwd(elsewhere.Path());
    for (Dialog dialog : {Dialog::SetBak, Dialog::BakFile, Dialog::SetVqb, Dialog::ExportExcel}) {
        EXPECT_TRUE(CheckOk(dialog, {"copies", "", true}).ok);
        EXPECT_EQ(CheckOk(dialog, {"missing/deeper", "", true}).text, "Dir is not exist");
    }
    EXPECT_TRUE(IsFolder(dir / "copies"));
    EXPECT_FALSE(FileExists(elsewhere / "copies"));
    EXPECT_FALSE(FileExists(elsewhere / "missing"));
}

TEST_F(FileDialogRulesTest, ACustomNameFitsOneFileNameWithEverythingTheStationAppends)
{
    // What the station appends to a custom name, at its longest: the batch
    // number, unit and channel, the backup time of a name clash, the suffix.
    const std::string batch = WidestBatchNo();
    const std::string copy = "_" + batch + "_255_8_20261217_093500.vqa";
    const std::string workbook = "_" + batch + "_255_8_20261217_093500.xlsx";
    const std::string database = ".vqb-journal";
    const struct {
        Dialog dialog;
        std::string appended;
    } dialogs[] = {
        {Dialog::SetBak, copy}, {Dialog::BakFile, copy}, {Dialog::ExportExcel, workbook}, {Dialog::SetVqb, database}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(int(d.dialog));
        const std::size_t room = 255 - d.appended.size();
        const std::string longest(room, 'n');
        EXPECT_TRUE(CheckOk(d.dialog, {Usable(), longest, false}).ok);
        // Created with the longest suffix, the longest name the dialog takes
        // is still a file name this system accepts.
        WriteWholeFile(dir / (longest + d.appended), "x");
        EXPECT_TRUE(FileExists(dir / (longest + d.appended)));

        const Verdict over = CheckOk(d.dialog, {Usable(), longest + "n", false});
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.text, "Filename is too long!");

        // Chinese characters take three bytes each on disk, one UTF-16 unit.
        std::string wide;
        for (std::size_t i = 0; i <= room / 3; ++i) wide += "电";
        EXPECT_LT(FolderCheck::WideLength(wide), FolderCheck::kMaxNameLength);
        EXPECT_EQ(CheckOk(d.dialog, {Usable(), wide, false}).text, "Filename is too long!");
    }
}

TEST_F(FileDialogRulesTest, ALeftoverNameIsNotCheckedWhileDefaultNamingIsChosen)
{
    const std::string leftovers[] = {std::string(300, 'n'), "../escape", "a/b", ".."};
    for (Dialog dialog : {Dialog::SetBak, Dialog::BakFile, Dialog::SetVqb, Dialog::ExportExcel}) {
        for (const std::string& name : leftovers) {
            SCOPED_TRACE(testing::Message() << int(dialog) << " " << name.substr(0, 12));
            EXPECT_TRUE(CheckOk(dialog, {Usable(), name, true}).ok);
            EXPECT_FALSE(CheckOk(dialog, {Usable(), name, false}).ok);
        }
    }
}
