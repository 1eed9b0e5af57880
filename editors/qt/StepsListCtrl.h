#pragma once
#include <QTableView>

#include "HostPrompts.h"
#include "editors/StepGrid.h"

class CStepListModel;
class CStepItemDelegate;

// The step list of the step program pages, the jump dialog and the channel
// information dialog, in one of four modes: edit (pick types and type values
// in place, insert and delete rows), pick a step, show the steps with the
// current one marked, and information rows.
class CStepsListCtrl : public QTableView {
    Q_OBJECT
public:
    enum : int { kInsertCommand = 40721, kDeleteCommand = 40722 };

    explicit CStepsListCtrl(QWidget* parent = nullptr);
    ~CStepsListCtrl() override;

    void Init(CStepGrid::Mode mode);
    void SetSteps(const st_StepItem* items, int count);
    // Commits an open editor, then reads the rows; see CStepGrid::GetSteps.
    int GetSteps(st_StepItem* items);
    bool InvalidSteps() const { return m_grid.InvalidSteps(); }
    // After the rows were read: the keyboard focus goes to a cell whose value
    // was out of range, if there was one.
    void FocusBadCell();
    void SetMarkedRow(int row);
    // Information mode: writes a value into column 1 or 3.
    void SetInfoText(int row, int column, const QString& text);

    CStepGrid& Grid() { return m_grid; }
    CStepListModel* Model() const { return m_model; }
    // The open in-place editor, if any.
    QWidget* OpenEditor() const;
    // Closes an open editor and writes its text into its cell.
    void CommitOpenEditor();

    // As wide as all its columns.
    QSize sizeHint() const override;

public Q_SLOTS:
    void InsertRow();
    void DeleteRow();

Q_SIGNALS:
    // Pick mode: a row was clicked.
    void rowPicked(int row);

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Sizes every column of the step modes so that its header, the widest
    // value its step types can hold and every text it holds show whole in
    // the list's font; never narrower than the column's designed width.
    void FitColumns();
    int PickerWidth() const;
    int SelectedRow() const;
    void OpenEditorOnCurrentCell();

    CStepGrid m_grid;
    CStepListModel* m_model;
    CStepItemDelegate* m_delegate;
    CHostPrompts m_prompts;
    u8 m_editorKind = CStepGrid::kNoEditor;
    int m_pickerWidth = -1; // in the present font; -1 until measured
};
