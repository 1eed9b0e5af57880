/*
 * Points XDG_DATA_HOME and HOME into the given folder on construction and puts both back on
 * destruction.
 */
#pragma once
// The desktop's trash inside a test's folder, for as long as the object
// lives: the data and home folders point there.
#include <cstdlib>
#include <optional>
#include <string>

class PrivateTrash {
public:
    explicit PrivateTrash(const std::string& folder)
    {
        // Both old values are read before either setenv, as the destructor has no other source to
        // restore them from.
        Save("XDG_DATA_HOME", m_oldData);
        Save("HOME", m_oldHome);
        setenv("XDG_DATA_HOME", (folder + "/share").c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        m_files = folder + "/share/Trash/files/";
    }
    ~PrivateTrash()
    {
        Restore("XDG_DATA_HOME", m_oldData);
        Restore("HOME", m_oldHome);
    }
    PrivateTrash(const PrivateTrash&) = delete;
    PrivateTrash& operator=(const PrivateTrash&) = delete;

    const std::string& Files() const { return m_files; }

private:
    static void Save(const char* name, std::optional<std::string>& value)
    {
        if (const char* v = std::getenv(name)) value = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        // An empty optional means the variable was not set at all, so it is removed again instead
        // of being left as an empty string.
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> m_oldData, m_oldHome;
    std::string m_files;
};
