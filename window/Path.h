#pragma once
#include <string>

// A path split into its parts: the folder it lies in (with its final "/"),
// the file title and the extension. There are no drives here.
class CPath {
public:
    explicit CPath(const std::string& path);
    virtual ~CPath() = default;

    // The file title, a dot and the extension.
    std::string GetFileName() const;
    // "." and the extension; empty when there is none.
    std::string GetExtension() const;
    // The folder, ending with "/" (empty for a bare name).
    std::string GetLocation() const;
    bool IsRelative() const { return m_bRelative; }
    const std::string& GetPath() const { return m_strPath; }

private:
    std::string m_strPath;
    std::string m_strDir;
    std::string m_strTitle;
    // Without its leading dot.
    std::string m_strExt;
    bool m_bRelative = true;
};

// `text` with "/" appended, unless it is empty or already ends with "/".
std::string AddSlash(const std::string& text);
