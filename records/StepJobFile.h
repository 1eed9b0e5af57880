#pragma once
#include <string>
#include <string_view>

#include "StepJob.h"

// The step-program files (".job"): an author tag, then the program byte for
// byte. Files with the older tag or with the older 6424- and 5368-byte
// bodies are read too.
class CStepJobFile {
public:
    static constexpr std::size_t kCurrentBody = sizeof(st_StepJob);
    static constexpr std::size_t kBodyWithoutJobFile = 6424;
    static constexpr std::size_t kBodyWithoutBackup = 5368;
    static constexpr std::size_t kTagSize = 12;
    static constexpr std::size_t kOldTagSize = 10;

    // The bytes of a file holding `job`.
    static std::string Encode(const st_StepJob& job);

    // Takes a file's bytes into `job`. On success the program comes from the
    // body, its name from `fileName` (never from the file's bytes), and its
    // texts end within their fields. On failure `job` is untouched. A body
    // of none of the known sizes is refused, never mixed with the program
    // held before.
    static bool Decode(std::string_view bytes, std::string_view fileName, st_StepJob& job);

    // Writes the file through a temporary file renamed over the old one, so a
    // failed save leaves the old file as it was.
    static bool Save(const std::string& path, const st_StepJob& job, int* error = nullptr);
    // Reads the file at `path` into `job` (Decode with the path's file name).
    static bool Load(const std::string& path, st_StepJob& job);
};
