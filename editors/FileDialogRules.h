#pragma once
#include <string>

// The OK decision of the four small file dialogs (backup settings, back up
// now, database file, Excel export): which check fails first, what the
// operator is told and where the focus goes. Each runs its checks in its own
// order; a folder that passes may have been created by the check.
namespace FileDialogRules {

enum class Dialog { SetBak, BakFile, SetVqb, ExportExcel };

// Control ids shared by the four dialogs.
constexpr int kFolderBox = 1072;
constexpr int kBrowseButton = 1068;
constexpr int kDefaultNameRadio = 1073;
constexpr int kCustomNameRadio = 1074;
constexpr int kNameBox = 1069;

// String-table entries of the refusals of a name that is not one file-name
// component and of a folder too long for the path fields.
constexpr unsigned kNameInvalidTextId = 3021;
constexpr unsigned kFolderTooLongTextId = 3022;

struct Input {
    std::string folder;
    std::string name;
    bool defaultName = true;
};

struct Verdict {
    bool ok = true;
    std::string text;
    std::string caption;
    int focusControl = 0; // 0: the focus stays
};

// The most bytes the station appends to a custom name of `dialog` when it
// makes its file names: for copies and workbooks the batch number, unit and
// channel, the backup time of a name clash and the suffix; for database
// files the suffix and the database's own companion files.
std::size_t AppendedBytes(Dialog dialog);

// The custom name is checked only while custom naming is chosen: a name left
// in the disabled box is never used.
Verdict CheckOk(Dialog dialog, const Input& input);

} // namespace FileDialogRules
