#pragma once
#include <QAbstractTableModel>

#include "editors/StepGrid.h"

// The rows of a step list for the item view; every change goes through the
// grid's rules and is announced to the view.
class CStepListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CStepListModel(CStepGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An editor's text: a refused change beeps.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Commands of the context menu, for the first selected row (-1: none).
    bool InsertRow(int selectedRow);
    bool DeleteRow(int selectedRow);
    void SetSteps(const st_StepItem* items, int count);
    // Whole-grid changes made outside the model (mode changes, info values).
    void Reload();
    void RepaintAll();

Q_SIGNALS:
    // A new type was chosen for a row (its values were emptied).
    void typeChanged(int row);

private:
    void RenumberAll();

    CStepGrid& m_grid;
};
