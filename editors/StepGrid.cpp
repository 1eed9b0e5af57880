/*
 * Holds the step list as text cells and converts between them and step items. SetSteps formats
 * items into rows, CommitText and SetCell change cells, and GetSteps parses the rows back and
 * reports bad ones. m_rows and m_kept run in parallel, one entry per row, and must grow and shrink
 * together; m_kept holds the item a row was formatted from until a cell other than its number
 * changes. Init sets the mode and column count and empties the grid, so it comes before filling.
 */
#include "StepGrid.h"

#include <algorithm>
#include <string_view>

#include "DynStepRow.h"
#include "PageExchange.h"
#include "records/NumberText.h"
#include "records/ResString.h"
#include "records/ZorStep.h"

using namespace ZorStep;

namespace {

struct ColumnInfo {
    u32 headerId;
    int width;
};

// Indexed by column: the string id of the header, then the width.
constexpr ColumnInfo kStepColumns[kStepColumnCount] = {
    {416, 60}, {417, 80}, {418, 70}, {419, 70}, {420, 70}, {421, 70},
    {422, 60}, {453, 65}, {454, 60}, {423, 50}, {424, 50}, {607, 80},
};
constexpr int kInfoWidths[4] = {90, 310, 90, 310};
// Labels of the information mode, in columns 0 and 2.
constexpr u32 kInfoLabels[9][2] = {
    {435, 595}, {165, 436}, {437, 438}, {0, 0}, {439, 167}, {443, 166}, {441, 168}, {604, 605}, {603, 608},
};

// Cell returns a reference, so a position outside the grid needs an empty string that outlives the
// call.
const std::string kEmpty;

// The value of `type` shown in `column`; null when the type has none there.
const StepValueSlot* SlotAt(u8 type, int column)
{
    // The pointer leads into the storage Slots refers to, and ReadAndReport later compares slots
    // by address, so Slots must yield the same objects on every call.
    for (const StepValueSlot& slot : CStepTypes::Slots(type))
        if (slot.column == column) return &slot;
    return nullptr;
}

// Digits, with the blanks and tabs the reader skips around them.
bool IsWholeDigits(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // Blanks alone are no number. " 12 " passes, while "0.5" and "-3" fail.
    if (first == std::string_view::npos) return false;
    for (size_t at = first; at <= last; ++at)
        if (text[at] < '0' || text[at] > '9') return false;
    return true;
}

// The whole-number value of the row that the reader took although its cell
// holds more than digits: it read the leading integer, so "0.5" became 0.
// Null when every whole-number cell it read holds digits, or when it stopped
// at an earlier value.
const StepValueSlot* FirstNotWhole(const StepRow& texts, u8 type, const StepRowResult& read)
{
    for (const StepValueSlot& slot : CStepTypes::Slots(type)) {
        if (slot.column == read.badColumn) return nullptr;
        const std::string_view text = std::string_view(texts[size_t(slot.column)]).substr(0, CStepTypes::kMaxCellText);
        if (text.empty()) {
            // The reader stopped at this missing value, so nothing after it was taken; an empty
            // optional cell is passed over.
            if (slot.IsRequired()) return nullptr;
            continue;
        }
        if (slot.IsInteger() && !IsWholeDigits(text)) return &slot;
    }
    return nullptr;
}

// What the operator is told when the value of `slot` is missing: its own
// message, or for a time a step may leave empty the one a rest gets.
u32 MissingMessageId(const StepValueSlot& slot)
{
    if (slot.IsRequired()) return slot.requiredMessageId;
    // Types are tried in code order, and the first that requires this column lends its message. If
    // none does, the 0 below makes ReadAndReport show no message.
    for (u8 code = kFirstType; code <= kLastType; ++code) {
        const StepValueSlot* same = SlotAt(code, slot.column);
        if (same && same->IsRequired()) return same->requiredMessageId;
    }
    return 0;
}

} // namespace

void CStepGrid::Init(Mode mode)
{
    m_mode = mode;
    m_rows.clear();
    m_kept.clear();
    m_currentRow = m_currentColumn = -1;
    m_columnCount = mode == Mode::Info ? 4 : kStepColumnCount;
    if (mode != Mode::Info) return;
    for (const auto& labels : kInfoLabels) {
        std::vector<std::string> row(4);
        // An id of 0 leaves its cell blank, so the {0, 0} pair makes an empty row.
        if (labels[0]) row[0] = LoadResString(labels[0]);
        if (labels[1]) row[2] = LoadResString(labels[1]);
        m_rows.push_back(std::move(row));
        m_kept.emplace_back();
    }
}

const std::string& CStepGrid::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columnCount) return kEmpty;
    return m_rows[size_t(row)][size_t(column)];
}

void CStepGrid::SetCell(int row, int column, const std::string& text)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columnCount) return;
    std::string& cell = m_rows[size_t(row)][size_t(column)];
    // A changed cell makes the kept item stale, so it is dropped and GetSteps relies on the text.
    // The comparison must come before the assignment. The number column is exempt, so Renumber
    // does not lose the items.
    if (column != kColNumber && cell != text) m_kept[size_t(row)].reset();
    cell = text;
}

u32 CStepGrid::HeaderId(int column) const
{
    if (m_mode == Mode::Info || column < 0 || column >= m_columnCount) return 0;
    return kStepColumns[column].headerId;
}

int CStepGrid::ColumnWidth(int column) const
{
    if (column < 0 || column >= m_columnCount) return 0;
    if (m_mode == Mode::Info) return kInfoWidths[column];
    return m_dynamic && column == kColName ? 90 : kStepColumns[column].width;
}

std::vector<std::string> CStepGrid::WidestTexts(int column) const
{
    // Reals are sized for a sign, five integer digits and their widest
    // decimals; a cell holding a longer value widens its column when the list
    // shows it.
    constexpr int kRealDigits = 5;
    std::vector<std::string> texts;
    if (m_mode == Mode::Info || column < 0 || column >= m_columnCount) return texts;
    if (column == kColNumber) return {NumberText::FormatInt(kMaxRows)};
    for (u8 code = kFirstType; code <= kLastType; ++code) {
        if (code == stInnerRes) continue; // shown with its number only
        if (column == kColName) texts.push_back(CStepTypes::Name(code));
        for (const StepValueSlot& slot : CStepTypes::Slots(code)) {
            if (slot.column != column) continue;
            // A real with 4 decimals gives "-99999.9999", one with 2 gives "-99999.99".
            if (slot.IsInteger()) texts.push_back(NumberText::FormatInt(CStepTypes::kMaxCellInteger));
            else texts.push_back("-" + std::string(kRealDigits, '9') + "." + std::string(size_t(slot.decimals), '9'));
        }
    }
    return texts;
}

void CStepGrid::SetCurrent(int row, int column)
{
    m_currentRow = row;
    m_currentColumn = column;
}

void CStepGrid::MoveCurrentColumn(bool left)
{
    if (m_columnCount == 0) return;
    // Wraps at both ends: with the 4 information columns, left from 0 goes to 3 and right from 3
    // goes to 0. From -1, no current column, left goes to the last and right to the first.
    if (left) m_currentColumn = m_currentColumn <= 0 ? m_columnCount - 1 : m_currentColumn - 1;
    else m_currentColumn = m_currentColumn >= m_columnCount - 1 ? 0 : m_currentColumn + 1;
}

u8 CStepGrid::EditorAt(int row, int column) const
{
    if (m_dynamic || row < 0 || row >= RowCount() || column <= kColNumber || column >= m_columnCount) return kNoEditor;
    if (column == kColName) return kPicker;
    // A cell takes a number only if the row's present type has a value in that column, so the
    // answer changes with the name cell.
    return SlotAt(GetRowStepType(row), column) ? kNumericEditor : kNoEditor;
}

bool CStepGrid::IsWholeNumberCell(int row, int column) const
{
    const StepValueSlot* slot = SlotAt(GetRowStepType(row), column);
    return slot && slot->IsInteger();
}

CStepGrid::Commit CStepGrid::CommitText(int row, int column, const std::string& text)
{
    if (m_mode == Mode::Info || row < 0 || row >= RowCount() || column < 0 || column >= m_columnCount)
        return Commit::Refused;
    if (column != kColName) {
        SetCell(row, column, text);
        return Commit::Stored;
    }
    const u8 before = GetRowStepType(row);
    const u8 after = CStepTypes::TypeOfName(text);
    if (before == after) {
        SetCell(row, column, text);
        return Commit::Stored;
    }
    // In a full list NeedsEndRow no longer asks for a new end row, so the closing stEnd may not
    // become another type.
    if (row == RowCount() - 1 && RowCount() >= kMaxRows && before == stEnd) return Commit::Refused;
    SetCell(row, column, text);
    // The old values belong to the former type and could be read as values of the new one.
    for (int c = kColTime; c < m_columnCount; ++c) SetCell(row, c, std::string());
    return Commit::TypeChanged;
}

bool CStepGrid::NeedsEndRow() const
{
    if (m_rows.empty() || RowCount() >= kMaxRows) return false;
    const u8 type = GetRowStepType(RowCount() - 1);
    // A last row without a type asks for no end row yet.
    return type != kNoType && type != stEnd;
}

void CStepGrid::AppendEndRow()
{
    // The row limit is checked in NeedsEndRow, not here. The number is taken before the row is
    // added, so an empty grid gets 1.
    std::vector<std::string> row(static_cast<size_t>(m_columnCount));
    row[kColNumber] = NumberText::FormatInt(RowCount() + 1);
    row[kColName] = CStepTypes::Name(stEnd);
    m_rows.push_back(std::move(row));
    m_kept.emplace_back();
}

int CStepGrid::InsertIndex(int selectedRow) const
{
    if (RowCount() >= kMaxRows) return -1;
    if (m_dynamic) return selectedRow < 0 ? 0 : std::min(selectedRow + 1, RowCount());
    // The new row goes after the selection, but never after the last row: of 5 rows, selecting 2
    // gives 3, and selecting 4 gives 4, which pushes the last row down. The dynamic list above
    // would give 5 there.
    return selectedRow + 1 < RowCount() ? selectedRow + 1 : std::max(selectedRow, 0);
}

void CStepGrid::InsertRow(int index)
{
    // Clamping turns the -1 of a full list from InsertIndex into 0, so the caller must test for it
    // first. Number cells stay as they were until Renumber.
    index = std::clamp(index, 0, RowCount());
    m_rows.insert(m_rows.begin() + index, std::vector<std::string>(size_t(m_columnCount)));
    m_kept.insert(m_kept.begin() + index, std::nullopt);
}

// Keeps the last row from deletion; DeleteRow itself checks only that the index exists.
bool CStepGrid::CanDelete(int selectedRow) const { return selectedRow >= 0 && selectedRow < RowCount() - 1; }

void CStepGrid::DeleteRow(int index)
{
    if (index < 0 || index >= RowCount()) return;
    m_rows.erase(m_rows.begin() + index);
    m_kept.erase(m_kept.begin() + index);
}

void CStepGrid::Renumber()
{
    for (int i = 0; i < RowCount(); ++i) SetCell(i, kColNumber, NumberText::FormatInt(i + 1));
}

void CStepGrid::SetSteps(const st_StepItem* items, int count)
{
    m_rows.clear();
    m_kept.clear();
    // The count only tells an empty program apart. The loop below ends at stEnd or after kMaxRows,
    // so items must be readable that far.
    if (count < 1) {
        AppendEndRow();
        if (m_dynamic) SetCell(0, kColNumber, "01");
        return;
    }
    for (int i = 0; i < kMaxRows; ++i) {
        FormatStepRow(i, items[i]);
        if (items[i].nType == stEnd) break;
    }
}

int CStepGrid::GetSteps(st_StepItem* items, IPromptSink& prompts)
{
    m_invalidSteps = false;
    m_badCell = false;
    // An empty grid counts as 1 step and leaves items untouched.
    if (m_rows.empty()) return 1;
    int read = 0;
    for (int i = 0; i < RowCount() && i < kMaxRows; ++i) {
        const StepRowResult result = ReadAndReport(i, items[i], prompts);
        // An invalid row does not end the loop, so later rows are still read and reported. For a
        // valid, unedited row of the same type the kept item replaces the parsed one, which saves
        // digits and values the cells do not show.
        if (!result.valid) m_invalidSteps = true;
        else if (m_kept[size_t(i)] && m_kept[size_t(i)]->nType == items[i].nType) items[i] = *m_kept[size_t(i)];
        // Only the first bad cell becomes the current one; later ones do not move it.
        if (result.badColumn >= 0 && !m_badCell) {
            m_badCell = true;
            SetCurrent(i, result.badColumn);
        }
        ++read;
        // Rows after the first stEnd are not read, but the end itself counts: two steps and an end
        // give 3.
        if (items[i].nType == stEnd) break;
    }
    return read;
}

void CStepGrid::FormatStepRow(int row, const st_StepItem& item)
{
    // The text uses the row as given; the clamp below only decides where it is inserted. Existing
    // rows move down and are not replaced.
    const StepRow texts = m_dynamic ? CDynStepRow::Write(item, row) : CStepTypes::WriteRow(item, row);
    std::vector<std::string> cells(static_cast<size_t>(m_columnCount));
    for (int c = 0; c < m_columnCount && c < kStepColumnCount; ++c) cells[size_t(c)] = texts[size_t(c)];
    row = std::clamp(row, 0, RowCount());
    m_rows.insert(m_rows.begin() + row, std::move(cells));
    m_kept.insert(m_kept.begin() + row, item);
}

bool CStepGrid::ReadStepRow(int row, st_StepItem& item, IPromptSink& prompts) const
{
    return ReadAndReport(row, item, prompts).valid;
}

StepRowResult CStepGrid::ReadAndReport(int row, st_StepItem& item, IPromptSink& prompts) const
{
    StepRow texts;
    for (int c = 0; c < kStepColumnCount; ++c) texts[size_t(c)] = Cell(row, c);
    StepRowResult result = CStepTypes::ReadRow(texts, item);
    if (const StepValueSlot* cut = FirstNotWhole(texts, item.nType, result)) {
        // Read as less, a time would end its step early and a count repeat
        // less: the row stops at that cell, which counts as empty.
        bool past = false;
        // Slots before the cut keep what was read; the cut one and those after it lose their set
        // byte and mask bit. With "0.5" in a time cell, nTime becomes 0 and the time no longer
        // counts as set.
        for (const StepValueSlot& slot : CStepTypes::Slots(item.nType)) {
            past = past || &slot == cut;
            if (!past) continue;
            item.*slot.setByte = 0;
            item.nSetMask = u8(item.nSetMask & ~slot.maskBit);
        }
        if (cut->field == StepField::Time) item.nTime = 0;
        else item.SetValueU32(0);
        // Drops what the reader reported, so the operator hears about the cut cell and not about a
        // later one.
        result = StepRowResult{};
        result.messageId = MissingMessageId(*cut);
    }
    if (result.messageId)
        prompts.ShowMessage(LoadResString(result.messageId), LoadResString(CStepTypes::kMessageCaptionId),
                            MessageIcon::Information);
    // Conversion failures get their own box and a beep. The focus is not moved here; GetSteps
    // marks the cell instead.
    if (result.badColumn >= 0) {
        prompts.ShowMessage(LoadResString(CPageExchange::kBadInputTextId),
                            LoadResString(CStepTypes::kMessageCaptionId), MessageIcon::None);
        prompts.Beep();
    }
    return result;
}

u8 CStepGrid::GetRowStepType(int row) const
{
    if (row < 0 || row >= RowCount()) return kNoType;
    // The type is not stored anywhere in the row: it follows from the name cell each time, so a
    // changed name takes effect at once.
    return CStepTypes::TypeOfName(Cell(row, kColName));
}
