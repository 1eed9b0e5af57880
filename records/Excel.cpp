/*
 * Builds an .xlsx workbook with libxlsxwriter and gives it its final name once it is complete.
 * Create opens a hidden temporary file beside the target. The column setters collect layout in the
 * current sheet's record, and WriteColumns passes it to the library at the first cell, when
 * another sheet is added, or on saving; after that the sheet's columns are fixed. Rows must come
 * in ascending order, because the library runs in constant-memory mode. The first failure alerts
 * the operator and marks the whole workbook, which SaveAs then discards instead of renaming into
 * place.
 */
#include "Excel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "AppPaths.h"
#include "Clock.h"
#include "FileData.h"
#include "LogFile.h"
#include "OperatorAlert.h"
#include "ResString.h"

namespace {

// Marks a reference without a row number. It lies far above the last real row index, 1048575, so
// it cannot be mistaken for a cell.
constexpr u32 kAllRows = std::numeric_limits<u32>::max();
// Excel's limit for a sheet name, in characters and not in bytes.
constexpr size_t kMaxSheetName = 31;

// Excel's default palette, indexes 1 to 56.
constexpr u32 kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// libxlsxwriter takes 0 as "no colour" and has a value of its own for black.
lxw_color_t LxwColor(int index)
{
    // An index outside the palette gives 0 as well and would come out black; SetInteriorColorIndex
    // and SetBordersColorIndex refuse such an index before it is stored.
    const u32 rgb = CExcel::PaletteColor(index);
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

// Letters "A" to "XFD" into a 0-based column; the count of letters read.
size_t ParseColumn(const std::string& text, size_t at, u32* col)
{
    // Base 26 with digits 1 to 26: "AB" gives 1 * 26 + 2 = 28, so column 27, and "XFD" gives
    // 16384, the last one allowed. A fourth letter stays unread, and ParseRef then refuses it as a
    // digit.
    u32 value = 0;
    size_t n = 0;
    while (at + n < text.size() && n < 3) {
        char c = text[at + n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        value = value * 26 + static_cast<u32>(c - 'A' + 1);
        ++n;
    }
    if (n == 0 || value > LXW_COL_MAX) return 0;
    *col = value - 1;
    return n;
}

// "B3" or "B" (row kAllRows); false when it is neither.
bool ParseRef(const std::string& text, u32* row, u32* col)
{
    const size_t letters = ParseColumn(text, 0, col);
    if (letters == 0) return false;
    if (letters == text.size()) {
        *row = kAllRows;
        return true;
    }
    u64 value = 0;
    for (size_t i = letters; i < text.size(); ++i) {
        // The limit is tested before the next digit is multiplied in, so a long run of digits ends
        // here before the value can overflow.
        if (text[i] < '0' || text[i] > '9' || value > LXW_ROW_MAX) return false;
        value = value * 10 + static_cast<u64>(text[i] - '0');
    }
    // Rows count from 1 in the text and from 0 in the result: "B3" becomes row 2, column 1, and
    // "B0" is refused.
    if (value == 0 || value > LXW_ROW_MAX) return false;
    *row = static_cast<u32>(value - 1);
    return true;
}

// A bare file name lies in ".", and a file directly under the root in "/", where a plain cut at
// the slash would leave an empty string.
std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Asks the system to put a file or folder on the disk. This is best effort: a path that cannot be
// opened or synced is not reported, and the save goes on.
void SyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Counts characters of UTF-8 text.
size_t Utf8Length(const std::string& text)
{
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters: "化成" is
    // six bytes and gives 2.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// At most `chars` characters of UTF-8 text, cut on a character boundary.
std::string Utf8Prefix(const std::string& text, size_t chars)
{
    size_t n = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            // The cut falls on the first byte of the character after the last one wanted: one
            // character of "化成" ends at byte 3.
            if (n == chars) return text.substr(0, at);
            ++n;
        }
    }
    return text;
}

std::string Lower(std::string text)
{
    // Changes ASCII letters only; the bytes of other UTF-8 characters are all above 0x7F and pass
    // through.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The characters Excel refuses in a sheet name become "_"; a name may not
// begin or end with an apostrophe.
std::string CleanSheetText(std::string text)
{
    // strchr also finds the terminating NUL of its set, hence the separate test for '\0'.
    // Apostrophes are left to SheetName, which knows where the finished name begins and ends.
    for (char& c : text)
        if (std::strchr("[]:*?/\\", c) && c != '\0') c = '_';
    return text;
}

} // namespace

// Gives 0 both for index 1, which is black, and for an index out of range; a caller that must tell
// them apart has to look at the index too.
u32 CExcel::PaletteColor(int index)
{
    return index >= 1 && index <= 56 ? kPalette[index - 1] : 0;
}

double CExcel::DateTimeValue(i64 unixSeconds)
{
    const std::tm t = Clock::LocalTime(static_cast<std::time_t>(unixSeconds));
    // Days from 1970-01-01 of the local calendar date (Howard Hinnant's
    // days-from-civil), then Excel's day 25569 for 1970-01-01.
    const i64 y = static_cast<i64>(t.tm_year) + 1900 - (t.tm_mon < 2 ? 1 : 0);
    // The year is counted from March, so a leap day is its last day and January and February
    // belong to the year before. An era is 400 years, or 146097 days.
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    const i64 m = t.tm_mon + 1;
    const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Noon on 1 March 2024: era 5, year 24 of the era, doy 0, doe 8766, so 19783 days since 1970.
    // With 25569 added and half a day of seconds the result is 45352.5.
    const i64 days = era * 146097 + doe - 719468;
    const i64 seconds = static_cast<i64>(t.tm_hour) * 3600 + t.tm_min * 60 + t.tm_sec;
    return static_cast<double>(days + 25569) + static_cast<double>(seconds) / 86400.0;
}

CExcel::CExcel() = default;

CExcel::~CExcel() { Quit(); }

// The sign of `error` tells its source: above 0 a libxlsxwriter code, below 0 a negated errno, 0 a
// plain refusal. The result is false, so a caller can return the call itself. Every failure is
// logged, even when Alert stays silent.
bool CExcel::Fail(const char* operation, const std::string& what, int error)
{
    const char* reason = error > 0 ? lxw_strerror(static_cast<lxw_error>(error))
                                   : (error < 0 ? std::strerror(-error) : "refused");
    CLogFile::Instance().WriteLog(LOG_ERROR, "CExcel::%s(%s) Error: %s", operation, what.c_str(), reason);
    return Alert(FormatResString(616, {operation, what, reason}));
}

bool CExcel::Alert(const std::string& text)
{
    // One workbook raises one alert, however many cells fail after it. The flag stays set until
    // the next Create and makes SaveAs drop the file.
    if (!m_bFailed) {
        m_bFailed = true;
        COperatorAlert::Instance().Show(text, LoadResString(617));
    }
    return false;
}

bool CExcel::Create(const std::string& path, const std::string& clashPath)
{
    // A workbook still open from an earlier Create is closed and its temporary file removed before
    // the new one takes over the members.
    Quit();
    m_bFailed = false;
    m_strSavedPath.clear();
    const std::string folder = ParentFolder(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. A path ending in a
    // slash leaves no name and is refused.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty()) return Fail("Create", path, -ENOENT);
    // The temporary file lies in the target's folder because a rename cannot cross file systems.
    // "/out/a.xlsx" is built as "/out/.a.xlsx." plus six characters chosen by mkstemp.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail("Create", path, -errno);
    ::close(fd);

    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory and cannot go back to an
    // earlier one; WriteCell enforces that order.
    options.constant_memory = LXW_TRUE;
    // Rows wait for the zip in unnamed files of the station's private folder.
    m_strTmpDir = AppPaths::StateFolder();
    options.tmpdir = m_strTmpDir.data();
    m_pBook = workbook_new_opt(temp.c_str(), &options);
    if (!m_pBook) {
        ::unlink(temp.c_str());
        return Fail("Create", path, LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    // The members are set only after the library has opened the book, so m_strTempPath names a
    // file that Quit or SaveAs has to deal with.
    m_strPath = path;
    m_strClashPath = clashPath;
    m_strTempPath = temp;
    return true;
}

void CExcel::Quit()
{
    // Does nothing after SaveAs, which has already cleared m_pBook; the destructor therefore
    // leaves a saved workbook alone.
    if (!m_pBook) return;
    // Closing is the library's way to free a workbook, and it writes the file as well. The
    // temporary file can therefore be removed only afterwards.
    workbook_close(m_pBook);
    m_pBook = nullptr;
    ::unlink(m_strTempPath.c_str());
    // The sheet and format pointers belonged to the workbook and died with it.
    m_Sheets.clear();
    m_Formats.clear();
    m_nCurrent = -1;
}

bool CExcel::SaveAs()
{
    if (!m_pBook) return Fail("SaveAs", m_strPath, LXW_ERROR_NULL_PARAMETER_IGNORED);
    // Sheets that never got a cell still have their layout pending. A failure here sets m_bFailed,
    // which is tested after the close.
    for (SSheet& sheet : m_Sheets) WriteColumns(sheet);
    // The workbook is freed whether or not the close succeeds, so the members are cleared before
    // the result is looked at.
    const lxw_error closed = workbook_close(m_pBook);
    m_pBook = nullptr;
    m_Sheets.clear();
    m_Formats.clear();
    m_nCurrent = -1;
    const std::string temp = m_strTempPath;
    // The argument is evaluated before the unlink runs, so -errno still names the call that
    // failed. With 0 nothing more is reported.
    auto discard = [&](int error) {
        ::unlink(temp.c_str());
        if (error != 0) Fail("SaveAs", m_strPath, error);
        return false;
    };
    if (closed != LXW_NO_ERROR) return discard(closed);
    // An earlier call has failed and the operator has been told; a workbook with gaps must not
    // appear under the final name.
    if (m_bFailed) return discard(0);
    // The name reserved by mkstemp is private to the user; the workbook is not.
    if (::chmod(temp.c_str(), 0644) != 0) return discard(-errno);
    // The contents go to the disk before the rename, so that a power failure does not leave the
    // final name on a file that was only partly written.
    SyncPath(temp, O_RDONLY);
    // An earlier workbook of the same name stays: this one takes the second
    // name, and neither name is ever renamed over.
    std::string saved = m_strPath;
    bool placed = RenameNoReplace(temp.c_str(), saved.c_str());
    // Only a taken name leads to the second one; any other error, such as a missing permission, is
    // reported below.
    if (!placed && errno == EEXIST && !m_strClashPath.empty()) {
        saved = m_strClashPath;
        placed = RenameNoReplace(temp.c_str(), saved.c_str());
        if (!placed && errno == EEXIST) {
            // The operator is told both names, in the window's language.
            ::unlink(temp.c_str());
            CLogFile::Instance().WriteLog(LOG_ERROR, "CExcel::SaveAs(%s) Error: %s exists too", m_strPath.c_str(),
                                          m_strClashPath.c_str());
            return Alert(FormatResString(620, {m_strPath, m_strClashPath}));
        }
    }
    if (!placed) return discard(-errno);
    m_strSavedPath = saved;
    // The new name is an entry of the folder, which needs a sync of its own to last through a
    // power failure.
    SyncPath(ParentFolder(saved), O_RDONLY | O_DIRECTORY);
    return true;
}

// ---------------------------------------------------------------- sheets

std::string CExcel::SheetName(const std::string& name, const std::string& suffix) const
{
    const std::string tail = CleanSheetText(suffix);
    std::string base = CleanSheetText(name);
    // Excel treats "Data" and "data" as the same sheet name, so the comparison ignores case.
    auto taken = [this](const std::string& candidate) {
        const std::string key = Lower(candidate);
        return std::any_of(m_Sheets.begin(), m_Sheets.end(),
                           [&](const SSheet& s) { return Lower(s.name) == key; });
    };
    auto fit = [&](const std::string& middle) {
        // Only the base is shortened, so the counter and the suffix survive: a 40-character name
        // with suffix "_1" keeps 29 characters, and 26 once "(2)" is put in. The min keeps the
        // unsigned subtraction from wrapping when the tail alone is over the limit.
        const size_t room = kMaxSheetName - std::min(kMaxSheetName, Utf8Length(middle + tail));
        std::string head = Utf8Prefix(base, room);
        std::string candidate = head + middle + tail;
        // Excel refuses an apostrophe at either end of a name.
        if (!candidate.empty() && candidate.front() == '\'') candidate.front() = '_';
        // Tested on the finished name, since shortening the base can bring an apostrophe to the
        // end.
        if (!candidate.empty() && candidate.back() == '\'') candidate.back() = '_';
        return candidate;
    };
    std::string candidate = fit("");
    if (candidate.empty()) candidate = fit("Sheet");
    // Each round fits the base again, because a longer counter such as "(10)" leaves it less room.
    for (int n = 2; taken(candidate); ++n) candidate = fit("(" + std::to_string(n) + ")");
    return candidate;
}

bool CExcel::AddSheet(const std::string& name, const std::string& suffix)
{
    if (!m_pBook) return Fail("AddSheet", name + suffix, LXW_ERROR_NULL_PARAMETER_IGNORED);
    // The sheet being left gets its column layout now; later column settings for it are refused,
    // though SelectSheet can still return to it for more rows.
    if (SSheet* sheet = Current()) WriteColumns(*sheet);
    SSheet sheet;
    sheet.name = SheetName(name, suffix);
    sheet.pSheet = workbook_add_worksheet(m_pBook, sheet.name.c_str());
    if (!sheet.pSheet) return Fail("AddSheet", sheet.name, LXW_ERROR_SHEETNAME_ALREADY_USED);
    m_Sheets.push_back(std::move(sheet));
    m_nCurrent = static_cast<int>(m_Sheets.size()) - 1;
    return true;
}

bool CExcel::SelectSheet(int index)
{
    // Sheets count from 1 for the caller and from 0 in m_nCurrent.
    if (index < 1 || index > GetSheetCount()) return Fail("SelectSheet", std::to_string(index), -EINVAL);
    m_nCurrent = index - 1;
    return true;
}

// The name really in use, after cleaning, shortening and numbering, which may differ from the one
// passed to AddSheet; empty without a sheet.
std::string CExcel::GetSheetName() const
{
    return m_nCurrent >= 0 ? m_Sheets[size_t(m_nCurrent)].name : std::string();
}

// The pointer leads into m_Sheets, where the next AddSheet may move the elements, so it must not
// be kept across that call.
CExcel::SSheet* CExcel::Current()
{
    return m_pBook && m_nCurrent >= 0 ? &m_Sheets[size_t(m_nCurrent)] : nullptr;
}

// ---------------------------------------------------------------- layout

bool CExcel::ParseRange(const std::string& range, u32* firstRow, u32* lastRow, u32* firstCol, u32* lastCol)
{
    // Without a colon both ends are the same reference, so "D1" is a range of one cell.
    const size_t colon = range.find(':');
    const std::string from = range.substr(0, colon);
    const std::string to = colon == std::string::npos ? from : range.substr(colon + 1);
    if (!ParseRef(from, firstRow, firstCol) || !ParseRef(to, lastRow, lastCol)) return false;
    // Whole columns on both ends, or cells on both ends.
    if ((*firstRow == kAllRows) != (*lastRow == kAllRows)) return false;
    // "C:D" becomes rows 0 to kAllRows, columns 2 to 3. The containment tests for bold then hold
    // for real rows and for kAllRows itself, which stands for the column as a whole.
    if (*firstRow == kAllRows) *firstRow = 0;
    return *firstRow <= *lastRow && *firstCol <= *lastCol;
}

template <class Apply>
bool CExcel::OnColumns(const char* operation, const std::string& range, Apply apply)
{
    SSheet* sheet = Current();
    if (!sheet) return Fail(operation, range, LXW_ERROR_NULL_PARAMETER_IGNORED);
    // Cells take their formats from the layout fixed by WriteColumns, so a later change would not
    // reach them; it is refused instead.
    if (sheet->bColumnsWritten) return Fail(operation, range, -EALREADY);
    u32 firstRow, lastRow, firstCol, lastCol;
    if (!ParseRange(range, &firstRow, &lastRow, &firstCol, &lastCol)) return Fail(operation, range, -EINVAL);
    // Row numbers in the range have no effect: "A1:B1" lays out columns A and B. The lookup
    // creates a missing entry, which makes the column count as laid out.
    for (u32 c = firstCol; c <= lastCol; ++c) apply(sheet->columns[c]);
    return true;
}

bool CExcel::SetRowHeight(double height)
{
    SSheet* sheet = Current();
    if (!sheet) return Fail("SetRowHeight", "1", LXW_ERROR_NULL_PARAMETER_IGNORED);
    // Sets the first row only. The null format leaves the cells' own formats in charge.
    const lxw_error error = worksheet_set_row(sheet->pSheet, 0, height, nullptr);
    return error == LXW_NO_ERROR || Fail("SetRowHeight", "1", error);
}

bool CExcel::SetColumnWidth(const std::string& range, double width)
{
    return OnColumns("SetColumnWidth", range, [width](SColumn& c) { c.width = width; });
}

bool CExcel::SetNumberFormat(const std::string& range, const std::string& format)
{
    return OnColumns("SetNumberFormat", range, [&format](SColumn& c) { c.numFormat = format; });
}

bool CExcel::SetInteriorColorIndex(const std::string& range, int index)
{
    // Index 1 is let through by hand, because real black and a bad index both give 0.
    if (PaletteColor(index) == 0 && index != 1) return Fail("SetInteriorColorIndex", range, -EINVAL);
    return OnColumns("SetInteriorColorIndex", range, [index](SColumn& c) { c.fill = index; });
}

bool CExcel::SetBold(const std::string& range, bool bold)
{
    SSheet* sheet = Current();
    if (!sheet) return Fail("SetBold", range, LXW_ERROR_NULL_PARAMETER_IGNORED);
    SBold b{};
    if (!ParseRange(range, &b.firstRow, &b.lastRow, &b.firstCol, &b.lastCol)) return Fail("SetBold", range, -EINVAL);
    auto same = [&b](const SBold& o) {
        return o.firstRow == b.firstRow && o.lastRow == b.lastRow && o.firstCol == b.firstCol && o.lastCol == b.lastCol;
    };
    // A range is matched by its exact corners: clearing "A1:B1" does not touch an entry "A1:J1".
    // Removing the old entry first also keeps a repeated call from storing it twice.
    sheet->bold.erase(std::remove_if(sheet->bold.begin(), sheet->bold.end(), same), sheet->bold.end());
    if (bold) sheet->bold.push_back(b);
    return true;
}

bool CExcel::SetBordersColorIndex(int index)
{
    SSheet* sheet = Current();
    if (!sheet || sheet->bColumnsWritten) return Fail("SetBordersColorIndex", std::to_string(index), -EALREADY);
    if (PaletteColor(index) == 0 && index != 1) return Fail("SetBordersColorIndex", std::to_string(index), -EINVAL);
    // Applies to the whole sheet: MakeFormat puts it into each format it makes for this sheet.
    sheet->borderColor = index;
    return true;
}

bool CExcel::SetFontSize(double size)
{
    SSheet* sheet = Current();
    if (!sheet || sheet->bColumnsWritten) return Fail("SetFontSize", std::to_string(size), -EALREADY);
    sheet->fontSize = size;
    return true;
}

// Gives one format for each distinct combination, shared by all sheets of the workbook. Without
// the cache every bold cell would add another format to the file.
lxw_format* CExcel::Format(const FormatKey& key)
{
    const auto& [numFormat, fill, bold, border, fontSize] = key;
    // Null is the library's default format, so a plain cell adds nothing to the file.
    if (numFormat.empty() && fill == 0 && !bold && border == 0 && fontSize == 0) return nullptr;
    auto found = m_Formats.find(key);
    if (found != m_Formats.end()) return found->second;
    lxw_format* format = workbook_add_format(m_pBook);
    // Null here means that the library gave no format; nothing is cached and the cell is written
    // unformatted.
    if (!format) return nullptr;
    if (!numFormat.empty()) format_set_num_format(format, numFormat.c_str());
    if (fill != 0) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, LxwColor(fill));
    }
    if (bold) format_set_bold(format);
    if (border != 0) {
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, LxwColor(border));
    }
    if (fontSize > 0) format_set_font_size(format, fontSize);
    m_Formats.emplace(key, format);
    return format;
}

lxw_format* CExcel::FormatFor(const SSheet& sheet, u32 row, u32 col)
{
    const bool inBold = std::any_of(sheet.bold.begin(), sheet.bold.end(), [&](const SBold& b) {
        return row >= b.firstRow && row <= b.lastRow && col >= b.firstCol && col <= b.lastCol;
    });
    // Once the columns are written, a cell outside the bold ranges takes its column's stored
    // format without a map lookup. Bold cells differ from their column, so theirs is put together
    // from the settings.
    if (inBold || !sheet.bColumnsWritten) return MakeFormat(sheet, row, col);
    return col < sheet.columnFormats.size() ? sheet.columnFormats[col] : sheet.pOtherColumns;
}

lxw_format* CExcel::MakeFormat(const SSheet& sheet, u32 row, u32 col)
{
    // With row kAllRows only whole-column ranges match: "A1:J1" ends at row 0 and does not make
    // the column format bold, while "A:A" does.
    const bool bold = std::any_of(sheet.bold.begin(), sheet.bold.end(), [&](const SBold& b) {
        return row >= b.firstRow && row <= b.lastRow && col >= b.firstCol && col <= b.lastCol;
    });
    const auto found = sheet.columns.find(col);
    const SColumn column = found != sheet.columns.end() ? found->second : SColumn();
    return Format(FormatKey(column.numFormat, column.fill, bold, sheet.borderColor, sheet.fontSize));
}

bool CExcel::WriteColumns(SSheet& sheet)
{
    if (sheet.bColumnsWritten) return true;
    // The map is ordered by column, so its last key gives the size: with A to J laid out,
    // `defined` is 10 and columnFormats holds indexes 0 to 9.
    const u32 defined = sheet.columns.empty() ? 0 : sheet.columns.rbegin()->first + 1;
    for (u32 c = 0; c < defined; ++c) sheet.columnFormats.push_back(MakeFormat(sheet, kAllRows, c));
    // Column `defined` has no entry of its own, so this format carries just the sheet-wide
    // settings, for cells right of the layout.
    sheet.pOtherColumns = MakeFormat(sheet, kAllRows, defined);
    // Set before the ranges go out, because FormatFor below reads the stored formats once this is
    // true. After a failure the layout is not tried again.
    sheet.bColumnsWritten = true;
    // The sheet's borders and font size go to the columns laid out (and any
    // between them), not to all 16384: libxlsxwriter walks every formatted
    // column of every row it writes, which would slow the export of a large
    // file tenfold.
    if (sheet.columns.empty()) return true;
    const bool wholeSheet = sheet.borderColor != 0 || sheet.fontSize != 0;
    const u32 last = sheet.columns.rbegin()->first;
    // Runs of columns with the same width and format become one range.
    u32 first = 0;
    for (u32 c = 0; c <= last; ++c) {
        const auto layout = [&](u32 col) {
            const auto found = sheet.columns.find(col);
            const bool defined = found != sheet.columns.end();
            const double width = defined && found->second.width >= 0 ? found->second.width : LXW_DEF_COL_WIDTH;
            // The first member says whether the column needs writing at all: a gap between
            // laid-out columns is skipped unless the sheet has borders or a font size.
            return std::make_tuple(defined || wholeSheet, width, FormatFor(sheet, kAllRows, col));
        };
        const auto here = layout(c);
        // A run goes on while the next column looks the same. The widths of FormatInfoSheet (7, 7,
        // 13, 25, 17, 17) end in four ranges: A:B, C, D and E:F.
        if (c < last && layout(c + 1) == here) continue;
        if (std::get<0>(here)) {
            const lxw_error error =
                worksheet_set_column(sheet.pSheet, static_cast<lxw_col_t>(first), static_cast<lxw_col_t>(c),
                                     std::get<1>(here), std::get<2>(here));
            if (error != LXW_NO_ERROR) return Fail("SetColumn", sheet.name, error);
        }
        first = c + 1;
    }
    return true;
}

// ---------------------------------------------------------------- cells

bool CExcel::WriteCell(SSheet& sheet, u32 row, u32 col, const Cell& cell)
{
    // The first cell fixes the layout. A failure in there is not lost, since Fail has marked the
    // workbook and SaveAs will discard it.
    if (!sheet.bColumnsWritten) WriteColumns(sheet);
    auto where = [&] { return sheet.name + "!R" + std::to_string(row + 1) + "C" + std::to_string(col + 1); };
    // nextRow holds the 1-based number of the last row used. After row index 4 it is 5, so index 4
    // may take more cells while index 3 is refused.
    if (row + 1 < sheet.nextRow) return Fail("WriteCell", where(), LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    sheet.nextRow = row + 1;
    lxw_error error = LXW_NO_ERROR;
    if (const auto* text = std::get_if<std::string>(&cell)) {
        // An empty text writes no cell, but its row has been counted above, so earlier rows are
        // closed all the same.
        if (text->empty()) return true;
        error = worksheet_write_string(sheet.pSheet, row, static_cast<lxw_col_t>(col), text->c_str(),
                                       FormatFor(sheet, row, col));
    } else if (const auto* number = std::get_if<double>(&cell)) {
        error = worksheet_write_number(sheet.pSheet, row, static_cast<lxw_col_t>(col), *number,
                                       FormatFor(sheet, row, col));
    }
    return error == LXW_NO_ERROR || Fail("WriteCell", where(), error);
}

bool CExcel::SetRowCells(u32 row, const Cell* cells, size_t count)
{
    SSheet* sheet = Current();
    if (!sheet) return Fail("SetRowCells", std::to_string(row), LXW_ERROR_NULL_PARAMETER_IGNORED);
    // `row` counts from 1 here, as Excel shows it; 0 would wrap in the subtraction below.
    if (row == 0 || row > LXW_ROW_MAX || count > LXW_COL_MAX)
        return Fail("SetRowCells", std::to_string(row), LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    bool ok = true;
    // WriteCell stands before `&& ok`, so a failed cell does not keep the rest of the row from
    // being written.
    for (size_t c = 0; c < count; ++c) ok = WriteCell(*sheet, row - 1, static_cast<u32>(c), cells[c]) && ok;
    return ok;
}

bool CExcel::SetRowCells(u32 row, const std::vector<Cell>& cells) { return SetRowCells(row, cells.data(), cells.size()); }

bool CExcel::SetRowTexts(const std::string& range, const std::vector<std::string>& texts)
{
    SSheet* sheet = Current();
    if (!sheet) return Fail("SetRowTexts", range, LXW_ERROR_NULL_PARAMETER_IGNORED);
    u32 firstRow, lastRow, firstCol, lastCol;
    // "A5:I5" is row index 4, columns 0 to 8, and needs nine texts. A whole-column range fails
    // here, as its rows run from 0 to kAllRows.
    if (!ParseRange(range, &firstRow, &lastRow, &firstCol, &lastCol) || firstRow != lastRow ||
        lastCol - firstCol + 1 != texts.size())
        return Fail("SetRowTexts", range, -EINVAL);
    bool ok = true;
    for (size_t i = 0; i < texts.size(); ++i) ok = WriteCell(*sheet, firstRow, firstCol + static_cast<u32>(i), texts[i]) && ok;
    return ok;
}

bool CExcel::SetCellText(const std::string& cell, const std::string& text) { return SetRowTexts(cell, {text}); }

// ---------------------------------------------------------------- export layouts

bool CExcel::FormatInfoSheet()
{
    bool ok = SetRowHeight(20);
    ok = SetColumnWidth("A:B", 7) && ok;
    ok = SetColumnWidth("C:C", 13) && ok;
    ok = SetColumnWidth("D:D", 25) && ok;
    return SetColumnWidth("E:F", 17) && ok;
}

bool CExcel::WriteInfoTitle()
{
    // The cells go from row 1 down to row 4, as WriteCell demands; WriteInfoHeader fills row 5 and
    // therefore has to come later.
    bool ok = SetCellText("D1", "化成信息");
    ok = SetCellText("D2", "文件名") && ok;
    ok = SetCellText("D3", "") && ok;
    return SetCellText("A4", "文件名") && ok;
}

bool CExcel::WriteInfoHeader()
{
    return SetRowTexts("A5:I5", {"设备", "通道", "电池编号", "流程文件", "开始时间", "结束时间", "分选文件", "等级", "备注"});
}

// Leaves the new sheet current and still without cells, so the caller can write WriteDetailHeader
// first and the data rows below it.
bool CExcel::AddDetailSheet(const std::string& name, const std::string& suffix)
{
    if (!AddSheet(name, suffix)) return false;
    bool ok = SetColumnWidth("A:A", 8);
    ok = SetColumnWidth("B:D", 4) && ok;
    ok = SetColumnWidth("E:H", 12) && ok;
    ok = SetColumnWidth("I:J", 20) && ok;
    ok = SetRowHeight(26) && ok;
    ok = SetNumberFormat("E:E", "0.00") && ok;
    ok = SetNumberFormat("F:F", "0.0") && ok;
    ok = SetNumberFormat("G:H", "0.00") && ok;
    ok = SetColumnsNumberFormat("J:J", "yyyy-m-d h:mm:ss;@") && ok;
    ok = SetBordersColorIndex(15) && ok;
    ok = SetFontSize(10) && ok;
    // Neighbouring columns get different fills, so no two of them share a format, and WriteColumns
    // sends each of the ten on its own.
    for (const char* column : {"A:A", "C:C", "E:E", "G:G", "I:I"}) ok = SetInteriorColorIndex(column, 34) && ok;
    for (const char* column : {"B:B", "D:D", "F:F", "H:H", "J:J"}) ok = SetInteriorColorIndex(column, 2) && ok;
    // Only the ten header cells are bold; the data rows use the stored column formats.
    return SetBold("A1:J1", true) && ok;
}

bool CExcel::WriteDetailHeader()
{
    return SetRowTexts("A1:J1", {"状态", "跳转", "循环", "步次", "电流(mA)", "电压(mV)", "容量(mAH)", "能量(mWH)",
                                 "相对时间(秒)", "绝对时间"});
}

// Works like AddDetailSheet with five columns; the texts of WriteCycleHeader fill exactly the bold
// range A1:E1.
bool CExcel::AddCycleSheet(const std::string& name)
{
    if (!AddSheet(name)) return false;
    bool ok = SetColumnWidth("A:B", 8);
    ok = SetColumnWidth("C:D", 12) && ok;
    ok = SetColumnWidth("E:E", 8) && ok;
    ok = SetRowHeight(26) && ok;
    ok = SetNumberFormat("C:D", "0.00") && ok;
    ok = SetNumberFormat("E:E", "0.00") && ok;
    ok = SetBordersColorIndex(15) && ok;
    ok = SetFontSize(10) && ok;
    for (const char* column : {"A:A", "C:C", "E:E"}) ok = SetInteriorColorIndex(column, 34) && ok;
    for (const char* column : {"B:B", "D:D"}) ok = SetInteriorColorIndex(column, 2) && ok;
    return SetBold("A1:E1", true) && ok;
}

bool CExcel::WriteCycleHeader()
{
    return SetRowTexts("A1:E1", {"通道", "圈数", "充电容量(mAh)", "放电容量(mAh)", "循环寿命"});
}
