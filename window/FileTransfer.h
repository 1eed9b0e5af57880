#pragma once
#include <string>

// Moves and copies of single files for the history result list. A target
// that exists is replaced only when `replace` says so (the operator was
// asked); otherwise the operation fails and the target stays as it was. A
// copy is written beside its target under a temporary name and renamed into
// place, so a failure never leaves a half-written target, and keeps the
// source's modification time.
class CFileTransfer {
public:
    // Rename, or copy and remove across file systems. False with a reason.
    static bool Move(const std::string& source, const std::string& target, bool replace, std::string& error);
    static bool Copy(const std::string& source, const std::string& target, bool replace, std::string& error);
    // Whether two paths name one existing file.
    static bool SameFile(const std::string& a, const std::string& b);
    static bool Exists(const std::string& path);
};
