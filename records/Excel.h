#pragma once
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "Types.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// One Excel workbook (".xlsx"), written with libxlsxwriter: sheets added one
// after the other, their columns laid out, then their rows written from top to
// bottom. Rows go to disk as they are written (libxlsxwriter's constant-memory
// mode), so a workbook of millions of rows needs no more memory than one.
//
// The workbook is written under a temporary name in its folder and renamed to
// its name by SaveAs only when every call succeeded: a failed export never
// leaves a half-written workbook under the name the operator chose. It never
// replaces a file either: when its name is taken at the save, it goes to the
// second name its caller gave, or the save fails. The first failure is logged
// and shown to the operator once.
//
// Ranges are Excel's: "D1", "A5:I5", "E:H". Layout operations apply to the
// current sheet; a cell takes the layout of its column when it is written
// (fill, borders, font size, number format) and bold when it lies in a bold
// range, so columns are laid out before their rows are written.
class CExcel {
public:
    // A cell of a row: a text, or a number shown in its column's format
    // (a date-time is a number of days, see DateTimeValue).
    using Cell = std::variant<std::monostate, std::string, double>;

    // Colours of the default palette by index (1 to 56); 0 for an index
    // outside it.
    static u32 PaletteColor(int index);
    // Local calendar time as an Excel date-time number (days since
    // 1899-12-30, the fraction the time of day).
    static double DateTimeValue(i64 unixSeconds);

    CExcel();
    virtual ~CExcel();
    CExcel(const CExcel&) = delete;
    CExcel& operator=(const CExcel&) = delete;

    // The workbook writer is part of the station: always true.
    bool IsInstalled() const { return true; }
    // Starts an empty workbook that SaveAs stores as `path`, or as
    // `clashPath` (in the same folder) when a file of `path` exists then;
    // its folder must exist. False (logged and shown) when the temporary
    // file cannot be made.
    bool Create(const std::string& path, const std::string& clashPath = {});
    // Writes the workbook and renames it to its path without replacing
    // anything. False, nothing left under the temporary name and every
    // existing file as it was, when anything failed since Create or both
    // names are taken (the alert then names both).
    bool SaveAs();
    // Where the last SaveAs stored the workbook.
    const std::string& SavedPath() const { return m_strSavedPath; }
    // Drops a workbook that was not saved, its temporary file removed.
    void Quit();

    int GetSheetCount() const { return static_cast<int>(m_Sheets.size()); }
    // Sheet `index` (from 1) becomes the current one.
    bool SelectSheet(int index);
    // A new sheet after the last one becomes the current one. Its name is
    // `name` then `suffix`, made valid for Excel (at most 31 characters, none
    // of []:*?/\) and unique by shortening `name` and keeping `suffix` whole.
    bool AddSheet(const std::string& name, const std::string& suffix = "");
    std::string GetSheetName() const;

    // --- layout of the current sheet ---
    // Height in points of the first row.
    bool SetRowHeight(double height);
    bool SetColumnWidth(const std::string& range, double width);
    bool SetNumberFormat(const std::string& range, const std::string& format);
    bool SetColumnsNumberFormat(const std::string& range, const std::string& format) { return SetNumberFormat(range, format); }
    // Fill colour of the columns of `range` from the palette.
    bool SetInteriorColorIndex(const std::string& range, int index);
    bool SetBold(const std::string& range, bool bold);
    // Thin borders in a palette colour for every cell of the columns laid
    // out on the sheet.
    bool SetBordersColorIndex(int index);
    // Font size of every cell of the columns laid out on the sheet.
    bool SetFontSize(double size);

    // --- cells; rows are written from top to bottom ---
    bool SetCellText(const std::string& cell, const std::string& text);
    // The texts into the cells of `range` (part of one row), left to right.
    bool SetRowTexts(const std::string& range, const std::vector<std::string>& texts);
    // The cells into row `row` (from 1), from column A on.
    bool SetRowCells(u32 row, const std::vector<Cell>& cells);
    bool SetRowCells(u32 row, const Cell* cells, size_t count);

    // --- the sheet layouts of the test data export ---
    bool FormatInfoSheet();
    bool WriteInfoTitle();
    bool WriteInfoHeader();
    bool AddDetailSheet(const std::string& name, const std::string& suffix = "");
    bool WriteDetailHeader();
    bool AddCycleSheet(const std::string& name);
    bool WriteCycleHeader();

    // False once a call failed since Create.
    bool IsSound() const { return !m_bFailed; }

private:
    struct SColumn {
        double width = -1; // < 0: default
        std::string numFormat;
        int fill = 0;      // palette index, 0: none
    };
    struct SBold {
        u32 firstRow, lastRow, firstCol, lastCol;
    };
    struct SSheet {
        lxw_worksheet* pSheet = nullptr;
        std::string name;
        std::map<u32, SColumn> columns;
        std::vector<SBold> bold;
        int borderColor = 0; // palette index, 0: no borders
        double fontSize = 0; // 0: the workbook's default
        // Once the first cell is written the layout is fixed: the columns'
        // formats are made and written, and cells take them from here.
        bool bColumnsWritten = false;
        std::vector<lxw_format*> columnFormats;
        lxw_format* pOtherColumns = nullptr;
        // Rows go to disk as they are written: a row above the last one
        // written can no longer be filled.
        u32 nextRow = 0;
    };
    using FormatKey = std::tuple<std::string, int, bool, int, double>;

    // "B3" or "B3:D5" or "B:D" into 0-based rows and columns; whole columns
    // span every row.
    static bool ParseRange(const std::string& range, u32* firstRow, u32* lastRow, u32* firstCol, u32* lastCol);
    // A valid name not used by another sheet.
    std::string SheetName(const std::string& name, const std::string& suffix) const;
    SSheet* Current();
    // The column layouts go to the sheet before it is left or saved.
    bool WriteColumns(SSheet& sheet);
    // The format of a cell: its column's layout, bold in a bold range.
    lxw_format* FormatFor(const SSheet& sheet, u32 row, u32 col);
    lxw_format* MakeFormat(const SSheet& sheet, u32 row, u32 col);
    lxw_format* Format(const FormatKey& key);
    bool WriteCell(SSheet& sheet, u32 row, u32 col, const Cell& cell);
    // Logs the failure and shows it the first time; false.
    bool Fail(const char* operation, const std::string& what, int error);
    // Shows the text if no failure was shown since Create; false.
    bool Alert(const std::string& text);
    // Layout call on a range of the current sheet: false without a sheet or
    // with a range that is not one.
    template <class Apply>
    bool OnColumns(const char* operation, const std::string& range, Apply apply);

    lxw_workbook* m_pBook = nullptr;
    std::string m_strPath;
    std::string m_strClashPath;
    std::string m_strSavedPath;
    std::string m_strTempPath;
    std::vector<SSheet> m_Sheets;
    int m_nCurrent = -1;
    std::map<FormatKey, lxw_format*> m_Formats;
    bool m_bFailed = false;
    std::string m_strTmpDir;
};
