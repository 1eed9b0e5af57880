#pragma once
#include "FileChoiceDialog.h"

// Folder and name choice for exporting the selected channels' data files to
// Excel workbooks.
class CDlgExportExcel : public CFileChoiceDialog {
    Q_OBJECT
public:
    explicit CDlgExportExcel(QWidget* parent = nullptr);
};
