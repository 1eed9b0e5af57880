#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A settings (INI) file read and written with the profile-file semantics,
// so that settings files move between stations unchanged:
// - "[section]" lines open a section; "key=value" lines belong to the section
//   above them; lines starting with ';' or '#' are comments; CRLF is accepted;
// - section and key names compare case-insensitively, the first match counts;
// - key names are trimmed of blanks, values are taken as they stand (only the
//   line ending is dropped): "1 " is not "1";
// - a missing file, section or key gives the caller's default; so does a
//   file that is there but cannot be read (a folder of that name, an I/O
//   error), with a debug-log line, and such a file is never rewritten.
// The object holds no cache: every call reads or rewrites the file. Writers
// that share a file serialise their calls themselves.
class CProfileFile {
public:
    explicit CProfileFile(std::string path) : m_strPath(std::move(path)) {}

    const std::string& Path() const { return m_strPath; }

    // The value of `key` in `section`, or `def` when there is none; either is
    // cut to `bufferSize` - 1 bytes on a character boundary, as a value read
    // into a buffer of that size would be.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t bufferSize) const;

    // Sets `key` in `section`: an existing key gets the new value on its own
    // line; a new key goes after the last key of its section; a new section
    // goes at the end. Comments and everything else stay byte for byte. The
    // file is replaced through a temporary file, so a crash leaves the old or
    // the new file. False when the file cannot be written or when a name or
    // the value would break the line structure (line breaks, '=' or ']' in a
    // name).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    // Every key of `section` with its value, in file order (the first section
    // of that name, the first line of a key); empty when there is none.
    std::vector<std::pair<std::string, std::string>> GetSection(std::string_view section) const;

    // A number as the profile calls read one: leading blanks, a sign and the
    // digits that follow ("15x" is 15); no digits give 0; values beyond the
    // range of int saturate.
    static int ToNumber(std::string_view text);

private:
    std::string m_strPath;
};
