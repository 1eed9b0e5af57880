/*
 * Keeps the data file name and start time of each channel of a unit, in memory and in the unit's
 * name file. MakeDataFileName changes memory only; SaveUnitDataFileName must follow for the name
 * to reach the disk. Loading accepts only paths directly inside the unit's data folder.
 * KeepNameFile and PutBackNameFile undo saves, using a save counter to notice writes by others.
 * m_namesLock guards the entries, the counter and the last stamps.
 */
#include "UnitFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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
    // The size test comes first, as the subtraction would wrap for a shorter text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A data file's name: the start stamp "YYYYMMDD_hhmmss", then this.
std::string DataFileNameTail(u8 address, int channel)
{
    // Address and channel count from 0, the name from 1: address 0 and channel 0 give "_01_1.vqa".
    // The sum is an int, so address 255 gives 256.
    char tail[32];
    std::snprintf(tail, sizeof(tail), "_%02d_%d.vqa", address + 1, channel + 1);
    return tail;
}

// Whether `name` is a start stamp a reading of the clock gives.
bool IsStamp(const std::string& name)
{
    constexpr std::size_t kStampSize = 15;
    // The exact length is checked first, so the fixed positions below stay inside the text.
    if (name.size() != kStampSize || name[8] != '_') return false;
    auto field = [&name](std::size_t at, std::size_t size, int low, int high) {
        int value = 0;
        for (std::size_t i = at; i < at + size; ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            value = value * 10 + (name[i] - '0');
        }
        return value >= low && value <= high;
    };
    // Second 60 is accepted because tm_sec can hold a leap second.
    return field(0, 4, 0, 9999) && field(4, 2, 1, 12) && field(6, 2, 1, 31) && field(9, 2, 0, 23) &&
           field(11, 2, 0, 59) && field(13, 2, 0, 60);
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
    // Length is counted in GBK bytes, as stored. Converting back finds characters that GBK cannot
    // hold, which the length alone would not show.
    const std::string gbk = GbkText::Utf8ToGbk(path);
    return gbk.size() <= kMaxPath && GbkText::GbkToUtf8(gbk) == path;
}

bool CUnitFile::CanHoldTests(const std::string& folder)
{
    // A scratch unit builds the folder the same way as a real one. The longest name has 25
    // characters, which leaves 234 of the 259 bytes for the data folder.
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
    // The folder ends in a slash, so a sibling folder whose name merely begins with "data" does
    // not match.
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const std::string name = path.substr(folder.size());
    // Refusing a further slash keeps out subfolders and paths that climb out with "..". The size
    // test refuses a bare ".vqa".
    return name.find('/') == std::string::npos && name.size() > 4 && EndsWith(name, ".vqa");
}

bool CUnitFile::IsMadeDataFileName(int channel, const std::string& path) const
{
    if (channel < 0 || channel >= kChannels || !IsOwnDataFile(path)) return false;
    const std::string name = path.substr(GetDataFolder().size());
    const std::string tail = DataFileNameTail(m_byUnitAddress, channel);
    // What precedes the tail must be exactly a stamp, so a file that was renamed or given a prefix
    // is not taken for a made one.
    return EndsWith(name, tail) && IsStamp(name.substr(0, name.size() - tail.size()));
}

bool CUnitFile::IsNamedElsewhere(int channel, const std::string& path) const
{
    {
        // The lock covers this block only, so it is not held while the other units' files are
        // read.
        HALVIK::CLockGuard guard(m_namesLock);
        for (int k = 0; k < kChannels; ++k)
            if (k != channel && m_DataFileNames[k].GetFileName() == path) return true;
    }
    // The other units of the line, whether a search found them or not.
    for (int address = 0; address <= 0xFF; ++address) {
        if (address == m_byUnitAddress) continue;
        CUnitFile other;
        other.SetUnitPath(m_strUnitPath);
        other.SetUnitAddress(static_cast<u8>(address));
        struct stat info {};
        // Separates a unit that has no name file from one whose file cannot be examined. Only the
        // first is skipped; doubt counts as named elsewhere.
        if (::lstat(other.GetNameFilePath().c_str(), &info) != 0) {
            if (errno == ENOENT) continue;
            return true; // unknown: it may name the file
        }
        // The other units use the same unit path and so the same data folder, so loading does not
        // drop a path in that folder.
        if (!other.LoadUnitDataFileName()) return true;
        for (int k = 0; k < kChannels; ++k)
            if (other.GetDataFileName(k).GetFileName() == path) return true;
    }
    return false;
}

bool CUnitFile::MakeDataFileName(int channel)
{
    if (channel < 0 || channel >= kChannels) return false;
    HALVIK::CLockGuard guard(m_namesLock);
    st_ChlDataFileName& entry = m_DataFileNames[channel];
    entry.bNameMade = 1;
    entry.bNameMade2 = 1;

    // The start time shown is the real clock reading; the stamp in the file name may run ahead of
    // it.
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
    std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    const std::string path = GetDataFolder() + name + DataFileNameTail(m_byUnitAddress, channel);
    // Tested before ToField, which would cut the path to fit.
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
    // Counted before the write, so failed saves count too. PutBackNameFile relies on this: a
    // caller's ownSaves must include its failed attempts.
    ++m_nNameSaves;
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
    // Only whole entries are taken. With a short file the remaining channels keep what they had in
    // memory, and bytes past the last entry are ignored.
    const std::size_t whole = std::min(bytes.size(), kNameFileSize) / sizeof(st_ChlDataFileName);
    HALVIK::CLockGuard guard(m_namesLock);
    for (std::size_t channel = 0; channel < whole; ++channel) {
        st_ChlDataFileName& entry = m_DataFileNames[channel];
        std::memcpy(static_cast<void*>(&entry), bytes.data() + channel * sizeof(entry), sizeof(entry));
        const std::string path = entry.GetFileName();
        // An empty path is normal: the channel names no file. For a foreign path only the name is
        // cleared, in memory; the start time and flags stay as loaded.
        if (path.empty() || IsOwnDataFile(path)) continue;
        CLogFile::Instance().WriteLog(LOG_WARN, "CUnitFile::LoadUnitDataFileName Unit=%d,Chl=%d foreign data file %s dropped!",
                                      m_byUnitAddress + 1, int(channel) + 1, path.c_str());
        std::memset(entry.szFileName, 0, sizeof(entry.szFileName));
    }
    return true;
}

st_ChlDataFileName CUnitFile::GetDataFileName(int channel) const
{
    HALVIK::CLockGuard guard(m_namesLock);
    // Returns a copy, which stays consistent after the lock is released. A channel out of range
    // throws std::out_of_range.
    return m_DataFileNames.at(channel);
}

void CUnitFile::SetDataFileName(int channel, const st_ChlDataFileName& entry)
{
    HALVIK::CLockGuard guard(m_namesLock);
    m_DataFileNames.at(channel) = entry;
}

CKeptFile CUnitFile::KeepNameFile() const
{
    HALVIK::CLockGuard guard(m_namesLock);
    // Bytes and save count are taken under one lock, so the count belongs to exactly this content.
    return CKeptFile(GetNameFilePath(), kNameFileSize, m_nNameSaves);
}

// Restores the file only; the entries in memory stay as they are. `channels` has bit k for channel
// k and matters only when others have saved since.
bool CUnitFile::PutBackNameFile(const CKeptFile& kept, u8 channels, u64 ownSaves)
{
    HALVIK::CLockGuard guard(m_namesLock);
    if (!kept.IsKept()) return false;
    // With 5 saves when kept and 2 of the caller's own, a count of 7 means nobody else wrote and
    // the whole file can go back. A count of 8 means another save came between.
    const bool alone = m_nNameSaves == kept.GetWrites() + ownSaves;
    // Putting back is a write too, so anyone else holding a kept copy must see it in the count.
    ++m_nNameSaves;
    if (alone) return kept.PutBack();

    // Another thread saved the file since (a program change of another
    // channel names its new data file there): its entries stay as saved.
    const std::string path = GetNameFilePath();
    std::string bytes;
    // If the file cannot be read, the names in memory serve as the base.
    if (!ReadFileBytes(path, kMaxNameFile, bytes, nullptr, true))
        bytes.assign(reinterpret_cast<const char*>(m_DataFileNames.data()), kNameFileSize);
    // Padded so that each entry replaced below lies inside the buffer; a longer file keeps its
    // tail.
    if (bytes.size() < kNameFileSize) bytes.resize(kNameFileSize, '\0');
    constexpr std::size_t kEntry = sizeof(st_ChlDataFileName);
    const std::string& before = kept.GetBytes();
    for (int k = 0; k < kChannels; ++k) {
        if (!(channels & (1u << k))) continue;
        // An entry the kept file did not hold whole was empty.
        const std::size_t at = k * kEntry;
        // Old and new pieces have the same length, so the offsets of later entries do not shift.
        if (before.size() >= at + kEntry)
            bytes.replace(at, kEntry, before, at, kEntry);
        else
            bytes.replace(at, kEntry, kEntry, '\0');
    }
    int error = 0;
    if (WriteFileAtomically(path, bytes.data(), bytes.size(), &error)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitFile::PutBackNameFile %s ErrorCode=%d ", path.c_str(), error);
    return false;
}
