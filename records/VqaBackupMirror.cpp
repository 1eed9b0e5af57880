/*
 * Decides whether a backup can go on mirroring its data file, and copies over the records it
 * lacks. Compare reads both headers first, since the offset and version it then uses come from
 * them. Complete checks lengths only, so it relies on a preceding Compare that gave Prefix.
 */
#include "VqaBackupMirror.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "FileVqa.h"

namespace {

// Bytes from the version field on: what a data file and its backup share.
constexpr u64 kHeadCompareFrom = offsetof(st_VqaHead, nVersion);

bool ReadAt(CFileVqa& file, u64 offset, std::vector<u8>& buffer)
{
    u32 done = 0;
    return file.Seek64(static_cast<i64>(offset), FILE_BEGIN) &&
           file.Read(buffer.data(), static_cast<u32>(buffer.size()), &done) && done == buffer.size();
}

// A failed or short read counts as a difference, so Compare then answers Other.
bool SameBytes(CFileVqa& data, CFileVqa& backup, u64 offset, u64 size)
{
    std::vector<u8> a(size);
    std::vector<u8> b(size);
    return ReadAt(data, offset, a) && ReadAt(backup, offset, b) && a == b;
}

} // namespace

CVqaBackupMirror::EState CVqaBackupMirror::Compare(CFileVqa& data, CFileVqa& backup)
{
    u64 dataLength = 0;
    u64 backupLength = 0;
    if (!data.ReadLength(&dataLength) || data.ReadHead() <= 0) return EState::Other;
    if (!backup.ReadLength(&backupLength) || backupLength == 0 || backup.ReadHead() <= 0) return EState::Other;
    const u64 offset = data.GetDataOffset();
    const u64 size = Vqa::LayoutOfVersion(data.GetVersion()).nRecordSize;
    if (backup.GetDataOffset() != offset || backup.GetVersion() != data.GetVersion()) return EState::Other;
    // The first test keeps the unsigned subtraction from wrapping. With offset 1000 and 100-byte
    // records, a backup of 1250 bytes leaves 50 over and is Other.
    if (backupLength < offset || (backupLength - offset) % size != 0 || backupLength > dataLength)
        return EState::Other;
    if (!SameBytes(data, backup, kHeadCompareFrom, offset - kHeadCompareFrom)) return EState::Other;
    // A backup that ends at the offset has no last record to compare; it is Equal if the data file
    // ends there too, else Prefix.
    if (backupLength > offset && !SameBytes(data, backup, backupLength - size, size)) return EState::Other;
    return backupLength == dataLength ? EState::Equal : EState::Prefix;
}

bool CVqaBackupMirror::Complete(CFileVqa& data, CFileVqa& backup)
{
    u64 dataLength = 0;
    u64 backupLength = 0;
    if (!data.ReadLength(&dataLength) || !backup.ReadLength(&backupLength) || backupLength > dataLength)
        return false;
    constexpr u64 kChunk = 1 << 20;
    std::vector<u8> buffer;
    // One seek is enough: ReadAt moves only the data file's position, so each write continues the
    // last.
    if (!backup.Seek64(static_cast<i64>(backupLength), FILE_BEGIN)) return false;
    for (u64 at = backupLength; at < dataLength;) {
        buffer.resize(static_cast<std::size_t>(std::min(kChunk, dataLength - at)));
        if (!ReadAt(data, at, buffer) || !backup.Write(buffer.data(), static_cast<u32>(buffer.size()))) return false;
        at += buffer.size();
    }
    // The data file goes on from its end.
    return backup.Flush() && data.Seek64(0, FILE_END) && backup.Seek64(0, FILE_END);
}
