#include "UnitFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AtomicFile.h"
#include "Clock.h"
#include "FileBytes.h"
#include "GbkText.h"
#include "LogFile.h"

namespace {

// Paths are kept in the files' 260-byte fields, zero-terminated.
constexpr std::size_t kMaxPath = st_ChlDataFileName::kPathSize - 1;
// The longest data file name: the latest stamp, the highest unit number.
constexpr const char* kLongestDataFileName = "99991231_235959_256_8.vqa";
// A name file longer than this is no name file.
constexpr std::size_t kMaxNameFile = 1 << 20;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string st_ChlDataFileName::GetFileName() const
{
    return GbkText::FromField(szFileName, sizeof(szFileName));
}

std::string st_ChlDataFileName::GetStartTime() const
{
    return GbkText::FromField(szStartTime, sizeof(szStartTime));
}

bool CUnitFile::FitsPathField(const std::string& path)
{
    const std::string gbk = GbkText::Utf8ToGbk(path);
    return gbk.size() <= kMaxPath && GbkText::GbkToUtf8(gbk) == path;
}

bool CUnitFile::CanHoldTests(const std::string& folder)
{
    CUnitFile unit;
    unit.SetUnitPath(folder);
    return FitsPathField(unit.GetDataFolder() + kLongestDataFileName);
}

std::string CUnitFile::GetNameFilePath() const
{
    char name[24];
    std::snprintf(name, sizeof(name), "%02d.nam", m_byUnitAddress + 1);
    return m_strUnitPath + "/sys/name/" + name;
}

std::string CUnitFile::GetDataFolder() const
{
    return m_strUnitPath + "/data/";
}

bool CUnitFile::IsOwnDataFile(const std::string& path) const
{
    const std::string folder = GetDataFolder();
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const std::string name = path.substr(folder.size());
    return name.find('/') == std::string::npos && name.size() > 4 && EndsWith(name, ".vqa");
}

bool CUnitFile::MakeDataFileName(int channel)
{
    if (channel < 0 || channel >= kChannels) return false;
    HALVIK::CLockGuard guard(m_namesLock);
    st_ChlDataFileName& entry = m_DataFileNames[channel];
    entry.bNameMade = 1;
    entry.bNameMade2 = 1;

    const std::time_t now = Clock::NowSeconds();
    const std::tm start = Clock::LocalTime(now);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d.%02d.%02d %02d:%02d:%02d", start.tm_year + 1900, start.tm_mon + 1,
                  start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec);
    GbkText::ToField(entry.szStartTime, sizeof(entry.szStartTime), text);

    // A second start within the same second must not reuse (and so truncate)
    // the data file of the first.
    const std::time_t stamp = std::max(now, m_tLastStamp[channel] + 1);
    m_tLastStamp[channel] = stamp;
    const std::tm t = Clock::LocalTime(stamp);
    char name[80];
    std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d_%02d_%d.vqa", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, m_byUnitAddress + 1, channel + 1);
    const std::string path = GetDataFolder() + name;
    if (!FitsPathField(path)) {
        // A cut path, or one with a character the field cannot hold, would
        // name another file: the entry names none instead.
        std::memset(entry.szFileName, 0, sizeof(entry.szFileName));
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CUnitFile::MakeDataFileName Unit=%d,Chl=%d path does not fit the name file: %s",
                                      m_byUnitAddress + 1, channel + 1, path.c_str());
        return false;
    }
    GbkText::ToField(entry.szFileName, sizeof(entry.szFileName), path);
    return true;
}

bool CUnitFile::SaveUnitDataFileName()
{
    CLogFile::Instance().WriteLog(LOG_HIT, "CUnitFile::SaveUnitDataFileName Save unit data file name.!");
    const std::string path = GetNameFilePath();
    int error = 0;
    // Held through the write, so two savers never rename an older list over
    // a newer one.
    HALVIK::CLockGuard guard(m_namesLock);
    if (GbkText::Utf8ToGbk(path).size() > kMaxPath) {
        error = ENAMETOOLONG;
    } else if (WriteFileAtomically(path, m_DataFileNames.data(), kNameFileSize, &error)) {
        return true;
    }
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitFile::SaveUnitDataFileName %s ErrorCode=%d ", path.c_str(), error);
    return false;
}

bool CUnitFile::LoadUnitDataFileName()
{
    CLogFile::Instance().WriteLog(LOG_HIT, "CUnitFile::LoadUnitDataFileName Load unit data file name.!");
    std::string bytes;
    if (!ReadFileBytes(GetNameFilePath(), kMaxNameFile, bytes, nullptr, true)) return false;
    const std::size_t whole = std::min(bytes.size(), kNameFileSize) / sizeof(st_ChlDataFileName);
    HALVIK::CLockGuard guard(m_namesLock);
    for (std::size_t channel = 0; channel < whole; ++channel) {
        st_ChlDataFileName& entry = m_DataFileNames[channel];
        std::memcpy(static_cast<void*>(&entry), bytes.data() + channel * sizeof(entry), sizeof(entry));
        const std::string path = entry.GetFileName();
        if (path.empty() || IsOwnDataFile(path)) continue;
        CLogFile::Instance().WriteLog(LOG_WARN, "CUnitFile::LoadUnitDataFileName Unit=%d,Chl=%d foreign data file %s dropped!",
                                      m_byUnitAddress + 1, int(channel) + 1, path.c_str());
        std::memset(entry.szFileName, 0, sizeof(entry.szFileName));
    }
    return true;
}
