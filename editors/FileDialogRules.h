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

Verdict CheckOk(Dialog dialog, const Input& input);

} // namespace FileDialogRules
