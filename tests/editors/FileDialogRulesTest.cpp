#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FileDialogRules.h"
#include "FolderCheck.h"
#include "TempDir.h"

using namespace FileDialogRules;

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
        {Dialog::SetBak, Unusable(), longName, true, "Filename is too long!", 0},
        {Dialog::BakFile, Unusable(), longName, true, "Dir is not exist", kFolderBox},
        {Dialog::SetVqb, "", longName, true, "Dir is Empty!", 0},
        {Dialog::ExportExcel, "", longName, true, "Filename is too long!", 0},
        // Names: 250 characters pass, an empty custom name does not.
        {Dialog::SetBak, Usable(), name250, false, nullptr, 0},
        {Dialog::SetBak, Usable(), "", true, nullptr, 0},
        {Dialog::SetBak, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::BakFile, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::SetVqb, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::ExportExcel, Usable(), "", false, "Filename is Empty!", kNameBox},
        {Dialog::SetVqb, Usable(), "电池", false, nullptr, 0},
        // A typed name is one file-name component.
        {Dialog::SetBak, Usable(), "../escape", false, "Filename is invalid!", kNameBox},
        {Dialog::ExportExcel, Usable(), "..", false, "Filename is invalid!", kNameBox},
        {Dialog::SetVqb, Usable(), ".", false, "Filename is invalid!", kNameBox},
        {Dialog::BakFile, Usable(), "a/b", true, "Filename is invalid!", kNameBox},
        // A folder too long for the wide buffers is refused, never cut.
        {Dialog::SetBak, "/" + std::string(255, 'd'), "", true, "Dir is too long!", kFolderBox},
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
