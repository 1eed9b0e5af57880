/*
 * Splits a path once, in the constructor, into folder, title and extension, which the getters put
 * together again. For "/data/run.tar.gz" these are "/data/", "run.tar" and "gz".
 */
#include "Path.h"

CPath::CPath(const std::string& path) : m_strPath(path)
{
    std::string rest = path;
    // The length test keeps a lone quote from counting as a pair. m_strPath keeps the quotes.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    if (rest.empty()) return;
    const size_t slash = rest.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    m_strDir = rest.substr(0, nameStart);
    const std::string name = rest.substr(nameStart);
    // A leading dot starts a hidden name, not an extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        m_strTitle = name;
    } else {
        m_strTitle = name.substr(0, dot);
        m_strExt = name.substr(dot + 1);
    }
    m_bRelative = m_strDir.empty() || m_strDir.front() != '/';
}

std::string CPath::GetFileName() const { return m_strExt.empty() ? m_strTitle : m_strTitle + "." + m_strExt; }

std::string CPath::GetExtension() const { return m_strExt.empty() ? std::string() : "." + m_strExt; }

std::string CPath::GetLocation() const { return m_strDir; }

std::string AddSlash(const std::string& text)
{
    // Empty text stays empty, since adding a slash would turn it into the root folder.
    if (text.empty() || text.back() == '/') return text;
    return text + "/";
}
