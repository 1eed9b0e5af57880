#include "FileDialogRules.h"

#include <vector>

#include "FolderCheck.h"

namespace {

using FileDialogRules::Dialog;
using FileDialogRules::Input;
using FileDialogRules::Verdict;

enum class Check { FolderNotEmpty, NameLength, NameEmpty, Folder };

Verdict Refuse(const char* text, const char* caption, int focus = 0) { return {false, text, caption, focus}; }

// One check; an accepted input gives ok.
Verdict Run(Check check, Dialog dialog, const Input& input)
{
    using namespace FileDialogRules;
    switch (check) {
    case Check::FolderNotEmpty:
        if (input.folder.empty()) return Refuse("Dir is Empty!", "File Error");
        break;
    case Check::NameLength:
        if (FolderCheck::WideLength(input.name) > FolderCheck::kMaxNameLength)
            return Refuse("Filename is too long!", "File Error");
        if (!FolderCheck::IsSingleComponent(input.name))
            return Refuse("Filename is invalid!", "File Error", kNameBox);
        break;
    case Check::NameEmpty:
        if (!input.defaultName && input.name.empty()) return Refuse("Filename is Empty!", "File Error", kNameBox);
        break;
    case Check::Folder:
        if (FolderCheck::WideLength(input.folder) > FolderCheck::kMaxFolderLength)
            return Refuse("Dir is too long!", "Dir", kFolderBox);
        if (!FolderCheck::IsUsableFolder(input.folder))
            return Refuse("Dir is not exist", "Dir", dialog == Dialog::BakFile ? kFolderBox : 0);
        break;
    }
    return {};
}

std::vector<Check> Order(Dialog dialog)
{
    switch (dialog) {
    case Dialog::SetBak:
    case Dialog::ExportExcel:
        return {Check::NameLength, Check::NameEmpty, Check::Folder};
    case Dialog::BakFile:
        return {Check::Folder, Check::NameLength, Check::NameEmpty};
    case Dialog::SetVqb:
        return {Check::FolderNotEmpty, Check::NameLength, Check::NameEmpty, Check::Folder};
    }
    return {};
}

} // namespace

namespace FileDialogRules {

Verdict CheckOk(Dialog dialog, const Input& input)
{
    for (Check check : Order(dialog)) {
        Verdict verdict = Run(check, dialog, input);
        if (!verdict.ok) return verdict;
    }
    return {};
}

} // namespace FileDialogRules
