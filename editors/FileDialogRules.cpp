#include "FileDialogRules.h"

#include <string_view>
#include <utility>
#include <vector>

#include "FolderCheck.h"
#include "records/ResString.h"

namespace {

using FileDialogRules::Dialog;
using FileDialogRules::Input;
using FileDialogRules::Verdict;

enum class Check { FolderNotEmpty, NameLength, NameEmpty, Folder };

// A batch number is at most 19 bytes of its GBK field; a byte that is not
// valid GBK reads back as U+FFFD, three bytes in a file name.
constexpr std::size_t kBatchNoBytes = 19 * 3;
// "_" and the batch number, "_" and the unit (up to 256) and "_" and the
// channel, then the backup time "_YYYYMMDD_hhmmss" a name clash adds.
constexpr std::size_t kCopyInfixBytes = 1 + kBatchNoBytes + std::string_view("_256_8_20261217_093500").size();

Verdict Refuse(std::string text, const char* caption, int focus = 0) { return {false, std::move(text), caption, focus}; }

// One check; an accepted input gives ok.
Verdict Run(Check check, Dialog dialog, const Input& input)
{
    using namespace FileDialogRules;
    switch (check) {
    case Check::FolderNotEmpty:
        if (input.folder.empty()) return Refuse("Dir is Empty!", "File Error");
        break;
    case Check::NameLength:
        if (input.defaultName) break;
        if (FolderCheck::WideLength(input.name) > FolderCheck::kMaxNameLength ||
            input.name.size() + AppendedBytes(dialog) > FolderCheck::kMaxFileNameBytes)
            return Refuse("Filename is too long!", "File Error");
        if (!FolderCheck::IsSingleComponent(input.name))
            return Refuse(LoadResString(kNameInvalidTextId), "File Error", kNameBox);
        break;
    case Check::NameEmpty:
        if (!input.defaultName && input.name.empty()) return Refuse("Filename is Empty!", "File Error", kNameBox);
        break;
    case Check::Folder:
        if (FolderCheck::WideLength(input.folder) > FolderCheck::kMaxFolderLength)
            return Refuse(LoadResString(kFolderTooLongTextId), "Dir", kFolderBox);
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

std::size_t AppendedBytes(Dialog dialog)
{
    switch (dialog) {
    case Dialog::SetBak:
    case Dialog::BakFile: return kCopyInfixBytes + std::string_view(".vqa").size();
    case Dialog::ExportExcel: return kCopyInfixBytes + std::string_view(".xlsx").size();
    // The database keeps "-journal", "-wal" and "-shm" files beside its own.
    case Dialog::SetVqb: return std::string_view(".vqb-journal").size();
    }
    return 0;
}

Verdict CheckOk(Dialog dialog, const Input& input)
{
    for (Check check : Order(dialog)) {
        Verdict verdict = Run(check, dialog, input);
        if (!verdict.ok) return verdict;
    }
    return {};
}

} // namespace FileDialogRules
