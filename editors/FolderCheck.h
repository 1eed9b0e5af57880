#pragma once
#include <string>

// The folder and file-name rules of the backup, database-file and Excel
// export dialogs.
namespace FolderCheck {

// Folders are handed on in 256-character wide buffers: a longer one would be
// cut to another folder, so it is refused instead.
constexpr std::size_t kMaxFolderLength = 255;
// Longest custom file name the dialogs take, in UTF-16 units.
constexpr std::size_t kMaxNameLength = 250;
// Longest file name this system creates, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// Length in UTF-16 units, as the wide buffers count it.
std::size_t WideLength(const std::string& utf8);

// A folder the station can write into: not empty, not too long, and either an
// existing folder or one whose last level can be created now (its parent must
// exist; creating it is a side effect of the check). A regular file is not a
// folder. A relative folder lies under the application folder, where the
// copies, database files and workbooks go.
bool IsUsableFolder(const std::string& folder);

// A custom name becomes one file-name component: it holds no "/" and is not
// "." or "..".
bool IsSingleComponent(const std::string& name);

} // namespace FolderCheck
