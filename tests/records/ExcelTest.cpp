// The workbook writer: sheet names Excel accepts, layout and cells read back
// by openpyxl, and a failed workbook never stored under its name.
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/AppPaths.h"
#include "records/Excel.h"
#include "records/IAlertSink.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkbookReadBack.h"

namespace {

// Joins caption and text into one string, so a test can check both, and how often the operator was
// told, from one vector.
class CRecordingAlerts : public IAlertSink {
public:
    void ShowAlert(const std::string& text, const std::string& caption) override
    {
        shown.push_back(caption + ": " + text);
    }
    std::vector<std::string> shown;
};

// Takes in hidden names too, so a temporary file left behind shows up whatever it is called. A
// folder that cannot be opened gives an empty set, the same as an empty folder.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
        ::closedir(dir);
    }
    return out;
}

class ExcelTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetStateFolder(m_state.Path());
        COperatorAlert::Instance().SetSink(&alerts);
    }
    void TearDown() override
    {
        // A test may end early on a failed assertion with its own source or sink still set;
        // clearing both here keeps them from the next test.
        SetResStringSource(nullptr);
        COperatorAlert::Instance().SetSink(nullptr);
        AppPaths::SetStateFolder(m_savedState);
    }

    TempDir folder;
    CRecordingAlerts alerts;

private:
    TempDir m_state;
    // Initialised when the fixture is constructed, before SetUp changes the state folder, so it
    // holds the value to restore.
    std::string m_savedState = AppPaths::StateFolder();
};

TEST_F(ExcelTest, SheetNamesAreMadeValidAndUniqueKeepingTheirSuffix)
{
    const struct {
        const char* name;
        const char* suffix;
        // A name is cut so that it fits into 31 characters together with suffix and number.
        // "Detail_12_8_" has 12, which leaves 19 letters, up to S; with "_12" or "(2)" at the end
        // 16 stay, up to P. Characters are counted, not bytes: 11 plus 18 Chinese ones plus "_2"
        // is 31.
        const char* expected;
    } cases[] = {
        {"Detail_1_2_B7", "", "Detail_1_2_B7"},
        {"Detail_1_2_B7", "_2", "Detail_1_2_B7_2"},
        {"Detail_1_2_a[b]:c*d?e/f\\g", "", "Detail_1_2_a_b__c_d_e_f_g"},
        // 31 characters at most, the suffix kept whole
        {"Detail_12_8_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "Detail_12_8_ABCDEFGHIJKLMNOPQRS"},
        {"Detail_12_8_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "_12", "Detail_12_8_ABCDEFGHIJKLMNOP_12"},
        // cut on a character boundary
        {"Detail_1_2_批号批号批号批号批号批号批号批号批号批号", "_2", "Detail_1_2_批号批号批号批号批号批号批号批号批号_2"},
        // taken already (letter case does not count): numbered before the suffix
        {"detail_1_2_b7", "", "detail_1_2_b7(2)"},
        {"Detail_1_2_B7", "_2", "Detail_1_2_B7(2)_2"},
        {"Detail_12_8_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "Detail_12_8_ABCDEFGHIJKLMNOP(2)"},
        {"'quoted'", "", "_quoted_"},
        {"", "", "Sheet"},
    };
    // One workbook takes all the rows, so their order matters: "detail_1_2_b7" is numbered because
    // the first row already used that name in other letter case.
    CExcel excel;
    ASSERT_TRUE(excel.Create(folder / "names.xlsx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.suffix);
        ASSERT_TRUE(excel.AddSheet(c.name, c.suffix));
        EXPECT_EQ(c.expected, excel.GetSheetName());
    }
    EXPECT_TRUE(excel.SaveAs());
    WorkbookReadBack::SWorkbook book;
    ASSERT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(folder / "names.xlsx", &book));
    // Reading the names back shows that the stored sheets agree with what GetSheetName reported,
    // in the order they were added.
    ASSERT_EQ(std::size(cases), book.sheets.size());
    for (size_t i = 0; i < book.sheets.size(); ++i) EXPECT_EQ(cases[i].expected, book.sheets[i]);
    EXPECT_TRUE(alerts.shown.empty());
}

// One sheet "S": columns A and B laid out, a bold title row, a row of cells.
void LayOutSheet(CExcel& excel)
{
    // A failed ASSERT in this helper ends the helper, not the test that called it.
    ASSERT_TRUE(excel.AddSheet("S"));
    // Widths, height, formats and colours come before any cell, as the writer refuses layout once
    // cells are written.
    ASSERT_TRUE(excel.SetColumnWidth("A:B", 7));
    ASSERT_TRUE(excel.SetRowHeight(26));
    ASSERT_TRUE(excel.SetNumberFormat("B:B", "0.00"));
    ASSERT_TRUE(excel.SetInteriorColorIndex("A:A", 34));
    ASSERT_TRUE(excel.SetInteriorColorIndex("B:B", 2));
    ASSERT_TRUE(excel.SetBordersColorIndex(15));
    ASSERT_TRUE(excel.SetFontSize(10));
    ASSERT_TRUE(excel.SetBold("A1:B1", true));
    ASSERT_TRUE(excel.SetRowTexts("A1:B1", {"title", "值"}));
    // The string becomes a text cell and the double a number cell, which the test tells apart by
    // the cell's kind.
    ASSERT_TRUE(excel.SetRowCells(2, {std::string("x"), 1.25}));
}

TEST_F(ExcelTest, ColumnsLayoutAndCellsAsOpenpyxlReadsThem)
{
    CExcel excel;
    ASSERT_TRUE(excel.Create(folder / "layout.xlsx"));
    LayOutSheet(excel);
    // The layout is fixed once cells are written.
    EXPECT_FALSE(excel.SetColumnWidth("C:C", 3));
    // Sheets are counted from 1, so with one sheet 2 is out of range.
    ASSERT_TRUE(excel.SelectSheet(1));
    EXPECT_FALSE(excel.SelectSheet(2));
    // Drops the workbook without storing it; the same object can then begin a new one under the
    // same path.
    excel.Quit();
    EXPECT_EQ(std::set<std::string>{}, FolderEntries(folder.Path())) << "an unsaved workbook leaves nothing";

    ASSERT_TRUE(excel.Create(folder / "layout.xlsx"));
    LayOutSheet(excel);
    ASSERT_TRUE(excel.SaveAs());
    EXPECT_EQ(std::set<std::string>{"layout.xlsx"}, FolderEntries(folder.Path()));

    WorkbookReadBack::SWorkbook book;
    ASSERT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(folder / "layout.xlsx", &book));
    const auto* a1 = book.Cell("S", "A1");
    const auto* b1 = book.Cell("S", "B1");
    const auto* b2 = book.Cell("S", "B2");
    // The cells are pointers and null for a cell that was not found, so this has to come before
    // they are read.
    ASSERT_TRUE(a1 && b1 && b2);
    EXPECT_EQ("title", a1->value);
    EXPECT_TRUE(a1->bold);
    // Colour index 34, set for column A, reaches the file as its palette colour; the border below
    // does the same with index 15.
    EXPECT_EQ("CCFFFF", a1->fill);
    EXPECT_EQ("C0C0C0", a1->border);
    EXPECT_EQ("10.0", a1->fontSize);
    EXPECT_EQ("值", b1->value);
    EXPECT_EQ("FFFFFF", b1->fill);
    // "n" is openpyxl's type for a number; a number stored as text would have another kind.
    EXPECT_EQ("n", b2->kind);
    // The format 0.00 affects the display, while the stored value stays as it was given.
    EXPECT_EQ("1.25", b2->value);
    EXPECT_EQ("0.00", b2->numberFormat);
    // Bold was set for A1:B1 and must not run down the column into row 2.
    EXPECT_FALSE(b2->bold);
    EXPECT_EQ(26.0, (book.heights[{"S", 1}]));
    // Excel's column width in characters is stored with its padding.
    EXPECT_NEAR(7.71, (book.widths[{"S", "A"}]), 0.01);
    // With digits 7 pixels wide and 5 pixels of padding, a width of 7 becomes (7 * 7 + 5) / 7,
    // about 7.71.
    EXPECT_NEAR(7.71, (book.widths[{"S", "B"}]), 0.01);
}

TEST_F(ExcelTest, AFailedWriteIsAFailureAndLeavesTheEarlierWorkbook)
{
    WriteWholeFile(folder / "book.xlsx", "the earlier workbook");
    CExcel excel;
    // A file of that name does not stop Create; the clash is settled when the workbook is saved.
    ASSERT_TRUE(excel.Create(folder / "book.xlsx"));
    ASSERT_TRUE(excel.AddSheet("S"));
    // A text longer than a cell can hold.
    EXPECT_FALSE(excel.SetCellText("A1", std::string(40000, 'x')));
    // A later write may succeed, but the workbook remembers the failure: IsSound and SaveAs below
    // still say no.
    EXPECT_TRUE(excel.SetCellText("A2", "fine"));
    // Rows are written from top to bottom: the row above cannot be filled.
    EXPECT_FALSE(excel.SetCellText("A1", "late"));
    EXPECT_FALSE(excel.IsSound());
    EXPECT_FALSE(excel.SaveAs());
    EXPECT_EQ("the earlier workbook", ReadWholeFile(folder / "book.xlsx"));
    EXPECT_EQ(std::set<std::string>{"book.xlsx"}, FolderEntries(folder.Path()));
    // Two refused writes and a refused save lead to one alert, so the operator is not told again
    // for each step.
    ASSERT_EQ(1u, alerts.shown.size()) << "shown once for the workbook";
    EXPECT_EQ(0u, alerts.shown[0].find(LoadResString(617) + ": "));

    // Here Create itself fails because the folder does not exist, and that adds the second alert.
    EXPECT_FALSE(excel.Create(folder / "missing/book.xlsx"));
    EXPECT_EQ(2u, alerts.shown.size());
}

TEST_F(ExcelTest, AWorkbookNeverReplacesAFileOfItsNameAndTakesTheSecondName)
{
    // Files of the names that stand before the workbook is begun, and those
    // that appear while it is written (after any look the writer could take).
    const struct {
        const char* what;
        // Files in "before" exist when Create is called; those in "during" appear between Create
        // and SaveAs.
        std::set<std::string> before, during;
        bool withSecondName;
        bool saved;
        const char* savedAs;
    } cases[] = {
        {"a free name", {}, {}, true, true, "book.xlsx"},
        {"an earlier workbook", {"book.xlsx"}, {}, true, true, "book_2.xlsx"},
        {"a file made while the workbook is written", {}, {"book.xlsx"}, true, true, "book_2.xlsx"},
        {"no second name", {}, {"book.xlsx"}, false, false, ""},
        {"both names taken", {"book.xlsx"}, {"book_2.xlsx"}, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir books;
        alerts.shown.clear();
        for (const std::string& name : c.before) WriteWholeFile(books / name, "earlier " + name);
        CExcel excel;
        // An empty second path means that there is no other name to fall back on.
        ASSERT_TRUE(excel.Create(books / "book.xlsx", c.withSecondName ? books / "book_2.xlsx" : std::string()));
        ASSERT_TRUE(excel.AddSheet("S"));
        ASSERT_TRUE(excel.SetCellText("A1", "new"));
        // These come after Create, so a check made there cannot notice them; SaveAs has to find
        // the name taken at the moment it stores the file.
        for (const std::string& name : c.during) WriteWholeFile(books / name, "earlier " + name);
        EXPECT_EQ(c.saved, excel.SaveAs());

        // Starts from the files of others and gains the saved name on success, so the last check
        // finds both a lost file and a left-over one.
        std::set<std::string> expected = c.before;
        expected.insert(c.during.begin(), c.during.end());
        for (const std::string& name : expected)
            EXPECT_TRUE(ReadWholeFile(books / name) == "earlier " + name) << name << " was replaced";
        if (c.saved) {
            EXPECT_EQ(books / c.savedAs, excel.SavedPath());
            expected.insert(c.savedAs);
            WorkbookReadBack::SWorkbook book;
            ASSERT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(books / c.savedAs, &book));
            ASSERT_NE(nullptr, book.Cell("S", "A1"));
            EXPECT_EQ("new", book.Cell("S", "A1")->value);
            EXPECT_TRUE(alerts.shown.empty());
        } else {
            EXPECT_EQ(1u, alerts.shown.size()) << "the operator is told";
        }
        EXPECT_EQ(expected, FolderEntries(books.Path())) << "no temporary file stays";
    }
}

TEST_F(ExcelTest, WhenBothNamesAreTakenTheAlertNamesBothInTheWindowsLanguage)
{
    // Has to outlive the table of cases, which keeps a pointer into this string.
    const std::string english = ReadWholeFile(ZOR_RESOURCES_DIR "/strings-en.tsv");
    const struct {
        const char* language;
        const char* table; // null: the built-in texts
        const char *caption, *text;
    } cases[] = {
        {"Chinese", nullptr, "导出Excel", "导出Excel：以下两个文件都已存在，工作簿没有保存，原有的文件保持不变。"},
        {"English", english.c_str(), "Export Excel",
         "Excel export: both of these files exist already. The workbook was not saved; the existing files are "
         "unchanged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.table) {
            // The source is called after this block has ended, so the lambda shares ownership of
            // the map to keep it alive.
            auto texts = std::make_shared<const std::map<u32, std::string>>(ParseStringTable(c.table));
            SetResStringSource([texts](u32 id) -> std::optional<std::string> {
                const auto it = texts->find(id);
                if (it == texts->end()) return std::nullopt;
                return it->second;
            });
        }
        TempDir books;
        alerts.shown.clear();
        WriteWholeFile(books / "书.xlsx", "earlier");
        WriteWholeFile(books / "书_2.xlsx", "earlier second");
        CExcel excel;
        ASSERT_TRUE(excel.Create(books / "书.xlsx", books / "书_2.xlsx"));
        ASSERT_TRUE(excel.AddSheet("S"));
        EXPECT_FALSE(excel.SaveAs());
        // Returns to the built-in texts once the alert has been made, so the source lasts for one
        // row.
        SetResStringSource(nullptr);
        ASSERT_EQ(1u, alerts.shown.size());
        // The alert is caption and text, followed by the first and the second path on lines of
        // their own.
        EXPECT_EQ(std::string(c.caption) + ": " + c.text + "\n" + (books / "书.xlsx") + "\n" + (books / "书_2.xlsx"),
                  alerts.shown[0]);
        EXPECT_EQ("earlier", ReadWholeFile(books / "书.xlsx"));
        EXPECT_EQ("earlier second", ReadWholeFile(books / "书_2.xlsx"));
        EXPECT_EQ((std::set<std::string>{"书.xlsx", "书_2.xlsx"}), FolderEntries(books.Path()));
    }
}

TEST_F(ExcelTest, RangesThatAreNoneAreRefused)
{
    CExcel excel;
    EXPECT_FALSE(excel.SetColumnWidth("A:A", 3)) << "no workbook";
    ASSERT_TRUE(excel.Create(folder / "r.xlsx"));
    ASSERT_TRUE(excel.AddSheet("S"));
    // In turn: nothing, a row without a column, row zero, a cell paired with a column, columns in
    // reverse, the column after XFD, and the row after 1048576.
    for (const char* range : {"", "1", "A0", "A1:B", "B:A", "XFE:XFE", "A1048577"}) {
        SCOPED_TRACE(range);
        EXPECT_FALSE(excel.SetColumnWidth(range, 3));
    }
    // Three cells need three texts; two are refused as a whole.
    EXPECT_FALSE(excel.SetRowTexts("A1:C1", {"two", "texts"}));
    // The palette ends at index 56.
    EXPECT_FALSE(excel.SetInteriorColorIndex("A:A", 57));
    // XFD is the last column. That it is accepted also shows that the refused texts above wrote no
    // cell, as layout would be fixed by then.
    EXPECT_TRUE(excel.SetColumnWidth("XFD:XFD", 3));
}

TEST(ExcelPaletteTest, DefaultPaletteAndDateTimes)
{
    EXPECT_EQ(0xCCFFFFu, CExcel::PaletteColor(34));
    EXPECT_EQ(0xFFFFFFu, CExcel::PaletteColor(2));
    EXPECT_EQ(0xC0C0C0u, CExcel::PaletteColor(15));
    // Index 0 lies outside the palette and gives 0, the same value as black.
    EXPECT_EQ(0u, CExcel::PaletteColor(0));
    // The tests run in UTC: local time is UTC.
    EXPECT_DOUBLE_EQ(25569.0, CExcel::DateTimeValue(0));
    // 1709632800 seconds are 19787 days and 10 hours; 19787 added to 25569, the value for
    // 1970-01-01, gives 45356.
    EXPECT_DOUBLE_EQ(45356.0 + 10.0 / 24.0, CExcel::DateTimeValue(1709632800)); // 2024-03-05 10:00:00
}

} // namespace
