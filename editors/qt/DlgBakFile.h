#pragma once
#include "FileChoiceDialog.h"

// Folder and name for an immediate copy of the selected channels' data files.
class CDlgBakFile : public CFileChoiceDialog {
    Q_OBJECT
public:
    explicit CDlgBakFile(QWidget* parent = nullptr);
};
