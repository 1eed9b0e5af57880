#pragma once
#include <QTableWidget>
#include <string>

// The channels of a batch start, one row each: "unit-channel", then the
// battery batch number and the remark, both typed in place.
class CBatchListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum { kColumnChannel = 0, kColumnBatchNo = 1, kColumnRemark = 2 };

    explicit CBatchListCtrl(QWidget* parent = nullptr);

    void InsertRow(unsigned unitNo, unsigned chlNo);
    // Commits an open editor, then gives the row's two texts (UTF-8); a row
    // beyond the list leaves them as they are.
    void GetRowTexts(int row, std::string& batchNo, std::string& remark);
    void CommitOpenEditor();
};
