#pragma once
#include <cstddef>
#include <string>

// Replaces a file whose loss would lose a test: the bytes go to a temporary
// file in the same folder, are flushed to disk, and the temporary file is
// renamed over the old one (then the folder is flushed). A crash at any
// moment leaves either the old file or the new one, never a mix. On failure
// the old file is untouched, the temporary file removed and false returned
// with the system's error in `*error` (when given). Without `flush` nothing
// is flushed: the caller flushes the file system before anything relies on
// the new file (a start does, before the unit's status tells of it).
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, int* error = nullptr,
                         bool flush = true);
