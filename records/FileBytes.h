#pragma once
#include <cstddef>
#include <string>

// Reads a whole small file (a step, name or settings file) into memory.
// False when it cannot be opened or read, or when it is longer than
// `maxSize` (then it is no file of the kind the caller expects); the system's
// error goes to `*error` when given (EFBIG for a file too long).
bool ReadFileBytes(const std::string& path, std::size_t maxSize, std::string& bytes, int* error = nullptr);
