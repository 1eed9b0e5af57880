#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

// Reads a workbook back as other programs see it: openpyxl (values,
// formats, fills, widths) and LibreOffice headless (each sheet converted to
// CSV). Both are test dependencies of the station.
namespace WorkbookReadBack {

struct SCell {
    std::string kind;  // "n" number, "s" text, "d" date-time
    std::string value; // a number as Python prints it, a date-time as "YYYY-MM-DD hh:mm:ss"
    std::string numberFormat;
    std::string fill;  // "RRGGBB" of a solid fill, else empty
    bool bold = false;
    std::string fontSize;
    std::string border; // "RRGGBB" of the left border, else empty
};

struct SWorkbook {
    std::vector<std::string> sheets; // in order
    std::map<std::string, int> rows; // the rows each sheet holds
    std::map<std::pair<std::string, std::string>, SCell> cells;    // (sheet, "B2")
    std::map<std::pair<std::string, std::string>, double> widths;  // (sheet, "B"), columns A to AZ
    std::map<std::pair<std::string, int>, double> heights;         // (sheet, row from 1)

    // The value of a cell, "" when it holds none.
    std::string Value(const std::string& sheet, const std::string& cell) const;
    const SCell* Cell(const std::string& sheet, const std::string& cell) const;
};

// Through openpyxl. rows < 0: everything with its layout; else read-only,
// values of the first `rows` rows and of the last row of each sheet.
bool ReadWithOpenpyxl(const std::string& path, SWorkbook* out, int rows = -1);

// Through LibreOffice headless, with a profile of its own in `workDir`:
// every sheet as CSV text (cells as shown), by sheet name.
bool ConvertWithLibreOffice(const std::string& path, const std::string& workDir,
                            std::map<std::string, std::string>* csvBySheet);

// Runs a program (no shell) and collects its standard output; its exit status.
int RunProgram(const std::vector<std::string>& argv, std::string* output);

} // namespace WorkbookReadBack
