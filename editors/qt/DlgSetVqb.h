#pragma once
#include "FileChoiceDialog.h"

// Folder and name of the database file a started test is also recorded into.
class CDlgSetVqb : public CFileChoiceDialog {
    Q_OBJECT
public:
    explicit CDlgSetVqb(QWidget* parent = nullptr);
};
