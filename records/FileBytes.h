#pragma once
#include <cstddef>
#include <string>

// Reads a whole small file (a step, name or settings file) into memory.
// False when it cannot be opened or read, or when it is longer than
// `maxSize` (then it is no file of the kind the caller expects); the system's
// error goes to `*error` when given (EFBIG for a file too long). With
// `refuseLinks` (every file of a line's folders) a symbolic link is not
// followed but refused with a log line (OpenNoFollow).
bool ReadFileBytes(const std::string& path, std::size_t maxSize, std::string& bytes, int* error = nullptr,
                   bool refuseLinks = false);
