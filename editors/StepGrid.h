#pragma once
#include <optional>
#include <string>
#include <vector>

#include "IPromptSink.h"
#include "records/StepItem.h"
#include "records/StepTypes.h"
#include "records/Types.h"

// The rows of a step list as texts, and every rule of the list that does not
// need a window: the columns of each mode, which editor a cell opens, what
// committing an edit does (a new type clears the old values, a step on the
// last row gets an End row after it), insert, delete, renumbering, and the
// conversion of whole programs to rows and back. In the edit mode the list
// never holds more than 64 rows, its End row included.
class CStepGrid {
public:
    enum class Mode : u8 { Edit = 0, Pick = 1, Show = 2, Info = 3 };
    static constexpr int kMaxRows = 64;
    static constexpr u8 kPicker = 0;
    static constexpr u8 kNumericEditor = 1;
    static constexpr u8 kNoEditor = 0xFF;

    // Builds the columns of `mode`; the information mode gets its nine
    // label rows.
    void Init(Mode mode);
    // The dynamic list: rows written by CDynStepRow, no cell editor, inserts
    // after the selected row even when it is the last.
    void SetDynamic(bool dynamic) { m_dynamic = dynamic; }
    bool IsDynamic() const { return m_dynamic; }
    Mode GetMode() const { return m_mode; }

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return m_columnCount; }
    // Empty outside the rows and columns.
    const std::string& Cell(int row, int column) const;
    void SetCell(int row, int column, const std::string& text);
    // Header text id (0: empty) and width in pixels of a column.
    u32 HeaderId(int column) const;
    int ColumnWidth(int column) const;
    // The widest texts the step types can put in a column of the step modes,
    // by which the window sizes it in its font; empty in the information mode.
    std::vector<std::string> WidestTexts(int column) const;

    // The cell the last click or key chose; -1 and -1 until then.
    int CurrentRow() const { return m_currentRow; }
    int CurrentColumn() const { return m_currentColumn; }
    void SetCurrent(int row, int column);
    // Left from the first column goes to the last, right from the last to the first.
    void MoveCurrentColumn(bool left);
    // The row shown with the current-step mark (pick and show modes).
    int MarkedRow() const { return m_markedRow; }
    void SetMarkedRow(int row) { m_markedRow = row; }

    // The editor a cell opens: the picker for the name column, the numeric
    // editor for a value the row's type carries, else none.
    u8 EditorAt(int row, int column) const;
    // The cell holds a value of the row's type that is a whole number (time
    // in minutes, cycle start, cycle count): its editor takes digits only.
    bool IsWholeNumberCell(int row, int column) const;

    enum class Commit { Stored, TypeChanged, Refused };
    // Writes an editor's text into its cell. A new type empties the row's
    // value cells, however it was chosen. Turning the End row of a full list
    // into a step is refused: there would be no room for its End row.
    Commit CommitText(int row, int column, const std::string& text);
    // The last row holds a step other than End and an End row fits after it.
    bool NeedsEndRow() const;
    void AppendEndRow();

    // Where Insert puts its empty row for the first selected row (-1: none):
    // after it, but never after the last row. -1 when the list is full.
    int InsertIndex(int selectedRow) const;
    void InsertRow(int index);
    // Delete removes the selected row unless it is the last or none is selected.
    bool CanDelete(int selectedRow) const;
    void DeleteRow(int index);
    // Column 0 of row i reads i + 1.
    void Renumber();

    // Replaces all rows by a program's steps, at most 64, stopping after its
    // first End step; a count below 1 shows a single End row.
    void SetSteps(const st_StepItem* items, int count);
    // Reads the rows into `items` (64 entries, cleared by the caller) up to
    // and including the first End row; returns the number read (1 for an
    // empty list). Each invalid row with a message shows it once; a value out
    // of range is shown with the beep. A time or cycle cell holding more
    // than digits ("0.5" pasted) is a missing value, told with that value's
    // message. A row that still shows the item it was made from, unedited,
    // gives that item back whole: its cells show the values rounded, and
    // reading them would lose decimals.
    int GetSteps(st_StepItem* items, IPromptSink& prompts);
    bool InvalidSteps() const { return m_invalidSteps; }
    // The last GetSteps met a time or cycle value out of range: it told the
    // operator and made the first such cell the current cell.
    bool HasBadCell() const { return m_badCell; }

    // Inserts a row at `row` showing `item` (which the row keeps until edited).
    void FormatStepRow(int row, const st_StepItem& item);
    bool ReadStepRow(int row, st_StepItem& item, IPromptSink& prompts) const;
    // The type named in the row's name cell; ZorStep::kNoType when the row
    // does not exist or the name matches no type.
    u8 GetRowStepType(int row) const;

private:
    // Reads one row and tells the operator what is wrong with it.
    StepRowResult ReadAndReport(int row, st_StepItem& item, IPromptSink& prompts) const;

    Mode m_mode = Mode::Edit;
    bool m_dynamic = false;
    int m_columnCount = 0;
    std::vector<std::vector<std::string>> m_rows;
    // By row: the item the row shows while no value or type cell of it was
    // changed; none for rows made or edited by the operator.
    std::vector<std::optional<st_StepItem>> m_kept;
    int m_currentRow = -1;
    int m_currentColumn = -1;
    int m_markedRow = -1;
    bool m_invalidSteps = false;
    bool m_badCell = false;
};
