/*
 * Builds, writes, reads and restores a step file: a 56-byte head, then four sections whose offset,
 * size and CRC-32 the head holds. A write makes one image and stores it first as the step file,
 * then as the temporary copy. ReadImage parses the bytes of either file and turns the older
 * layouts into today's records. A failed read may set m_bRetryTempFile, and only while it is set
 * does GetRetryTempFile write the copy back over the step file, after which the caller has to read
 * again.
 */
#include "StepFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "AppPaths.h"
#include "AtomicFile.h"
#include "Crc32Dll.h"
#include "FileBytes.h"
#include "LogFile.h"

namespace {

// The protection record of versions 1 to 3: the first four pairs of st_Protect.
constexpr u32 kOldProtectSize = 32;
// The start record of version 1 (start step and channel mask) and of
// versions 2 to 4 (up to and including the remark).
constexpr u32 kStartSizeV1 = 8;
constexpr u32 kStartSizeV2 = offsetof(st_Start, byReserved1);
// Versions 6 and 7 take the start record up to bBakAtFinish and bBakAddTime.
constexpr u32 kStartTakenV6 = offsetof(st_Start, bBakAddTime);
constexpr u32 kStartTakenV7 = offsetof(st_Start, wszJobFile);

// Offsets count from the start of the file, head included, so the first section BuildImage puts
// lies at 56.
struct Section {
    u32 offset, size, crc;
};

// With size 0 the library gets the address of a static byte, so the pointer handed over is valid
// whatever `data` is.
u32 Crc(const char* data, std::size_t size)
{
    static const char empty = 0;
    return CCrc32Dll::Instance().CalcCrc32(size ? data : &empty, static_cast<u32>(size));
}

// The offset is the image's length before the append, so the order of the calls sets the order in
// the file. The CRC is taken from the image through that offset, because the append may have moved
// the buffer.
void Put(std::string& image, const void* data, std::size_t size, Section& section)
{
    section.offset = static_cast<u32>(image.size());
    section.size = static_cast<u32>(size);
    image.append(static_cast<const char*>(data), size);
    section.crc = Crc(image.data() + section.offset, size);
}

// Copies the first `size` bytes of `from` over `to` (at most the record).
template <typename T> void CopyInto(T& to, const char* from, u32 size)
{
    // A shorter section leaves the tail of `to` as it was, and a longer one is cut at the record's
    // end.
    std::memcpy(static_cast<void*>(&to), from, std::min<std::size_t>(size, sizeof(T)));
}

} // namespace

CStepFile::CStepFile(std::string path, const char* name, std::string lineName)
    : m_strPath(std::move(path)), m_strName(name ? name : ""), m_strLineName(std::move(lineName))
{
}

// Address 3 and channel index 0 give "03_1_v001.stp". The "v001" is fixed text, not the layout
// version. Two numbers of ten digits each would need 31 bytes with the closing zero, so 40 are
// enough.
std::string CStepFile::StepFileName(u32 address, u32 channelIndex)
{
    char name[40];
    std::snprintf(name, sizeof(name), "%02u_%u_v001.stp", address, channelIndex + 1);
    return name;
}

std::string CStepFile::StepFilePath(const std::string& unitFolder, u32 address, u32 channelIndex)
{
    return unitFolder + "/sys/steps/" + StepFileName(address, channelIndex);
}

std::string CStepFile::TempFolder() const
{
    return AppPaths::StateFolder() + "/halvik/DEV_" + m_strLineName;
}

std::string CStepFile::GetTempCopyPath() const
{
    return TempFolder() + "/" + m_strName;
}

std::string CStepFile::BuildImage(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                                  const st_Start& start)
{
    std::string stepBytes;
    stepBytes.reserve(steps.Count() * sizeof(st_Step));
    for (std::size_t i = 0; i < steps.Count(); ++i)
        stepBytes.append(reinterpret_cast<const char*>(&steps[i]), sizeof(st_Step));

    // The head's place is held by zero bytes and filled last, since offsets and CRCs are known
    // only after the sections are in. Without it every offset would be 56 too small.
    std::string image(kHeadSize, '\0');
    Section s{}, p{}, r{}, t{};
    Put(image, stepBytes.data(), stepBytes.size(), s);
    Put(image, &protect, sizeof(protect), p);
    Put(image, &record, sizeof(record), r);
    Put(image, &start, sizeof(start), t);

    // The values go by position, so their order must follow the members of st_StepFileHead.
    const st_StepFileHead head{kVersion, kHeadSize, s.offset, s.size, s.crc, p.offset, p.size, p.crc,
                               r.offset, r.size,    r.crc,    t.offset, t.size, t.crc};
    std::memcpy(image.data(), &head, sizeof(head));
    return image;
}

// The result speaks for the step file alone: when only the copy fails, StoreTempCopy logs it and
// this still returns true.
bool CStepFile::WriteStepFile(const CStepList* steps, const st_Protect* protect, const st_Record* record,
                              const st_Start* start, bool flush)
{
    if (!steps || !protect || !record || !start) return false;
    const std::string image = BuildImage(*steps, *protect, *record, *start);
    int error = 0;
    if (!WriteFileAtomically(m_strPath, image.data(), image.size(), &error, flush)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::WriteStepFile() %s ErrorCode=%d ", m_strPath.c_str(),
                                      error);
        return false;
    }
    // The copy always holds the newest program, so a restore never brings
    // back an older one.
    StoreTempCopy(image, flush);
    return true;
}

bool CStepFile::StoreTempCopy(const std::string& image, bool flush)
{
    int error = 0;
    // ENOENT is the error a missing folder gives, so only then are the folders made and the write
    // tried once more. If making them fails, the log shows the ENOENT of the first try.
    bool written = WriteFileAtomically(GetTempCopyPath(), image.data(), image.size(), &error, flush);
    // The folders are made by the first copy of the line, not at every copy.
    if (!written && error == ENOENT && AppPaths::MakeFolders(TempFolder(), 0700))
        written = WriteFileAtomically(GetTempCopyPath(), image.data(), image.size(), &error, flush);
    if (!written) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::BakStepFileToSysTemp() ErrorCode=%d ", error);
        return false;
    }
    return true;
}

// Takes the file's bytes as they stand, whatever their layout version; ReadSoundCopy judges them
// before a restore.
bool CStepFile::BakStepFileToSysTemp()
{
    std::string image;
    int error = 0;
    if (!ReadFileBytes(m_strPath, kMaxFileSize, image, &error, true)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::BakStepFileToSysTemp() ErrorCode=%d ", error);
        return false;
    }
    return StoreTempCopy(image);
}

// Needs a ReadStepFile on this same object before it, as the request lives in m_bRetryTempFile. A
// failed restore leaves the request standing, so the call can be repeated.
bool CStepFile::GetRetryTempFile()
{
    if (!m_bRetryTempFile) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::GetRetryTempFile()  m_bRetryTempFile=%d ",
                                      m_bRetryTempFile);
        return false;
    }
    std::string image;
    // The request may come from ReadImage, which did not look at the copy, so the copy is checked
    // here before it replaces the step file.
    if (!ReadSoundCopy(image)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::GetRetryTempFile() no sound copy %s ",
                                      GetTempCopyPath().c_str());
        return false;
    }
    int error = 0;
    if (!WriteFileAtomically(m_strPath, image.data(), image.size(), &error)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::GetRetryTempFile() ErrorCode=%d ", error);
        return false;
    }
    m_bRetryTempFile = 0; // one restore per damaged read
    return true;
}

// Sound means that ReadImage accepts the copy in full, by the same checks as the step file.
// `image` may hold bytes even on false, so go by the result.
bool CStepFile::ReadSoundCopy(std::string& image)
{
    if (!ReadFileBytes(GetTempCopyPath(), kMaxFileSize, image)) return false;
    // Read into records of its own, so the check asks for nothing itself.
    const u8 retry = m_bRetryTempFile;
    CStepList steps;
    st_Protect protect;
    st_Record record;
    st_Start start;
    const bool sound = ReadImage(image, &steps, &protect, &record, &start);
    // ReadImage sets the flag for a damaged copy of version 7 or 8 as well; without this line a
    // bad copy would ask for a restore from itself.
    m_bRetryTempFile = retry;
    return sound;
}

// On false the list and the records may be partly filled, because the sections are taken one after
// the other: a wrong CRC in the record section shows up when the steps are already added. Empty
// the list before reading again.
bool CStepFile::ReadStepFile(CStepList* steps, st_Protect* protect, st_Record* record, st_Start* start)
{
    if (!steps || !protect || !record || !start) return false;
    std::string image;
    if (ReadFileBytes(m_strPath, kMaxFileSize, image, nullptr, true) &&
        ReadImage(image, steps, protect, record, start))
        return true;
    // A file missing, unreadable or of no known layout is restored as well
    // when the copy holds a sound program.
    std::string copy;
    // A damaged version 7 or 8 file has set the flag in ReadImage already, so the copy is read
    // only for the other failures.
    if (!m_bRetryTempFile && ReadSoundCopy(copy)) m_bRetryTempFile = 1;
    return false;
}

bool CStepFile::ReadImage(const std::string& image, CStepList* steps, st_Protect* protect, st_Record* record,
                          st_Start* start)
{
    st_StepFileHead head;
    if (image.size() < sizeof(head)) return false;
    std::memcpy(&head, image.data(), sizeof(head));
    // The head carries no tag, so its size and the version range are what tell a step file from
    // other bytes.
    if (head.nHeadSize != kHeadSize) return false;
    // Versions whose start record ends before the job file name leave it empty this way, instead
    // of keeping the name of the caller's earlier program.
    std::memset(start->wszJobFile, 0, sizeof(start->wszJobFile));
    const u32 version = head.nVersion;
    if (version < 1 || version > 8) return false;
    // The CRCs of versions 1 and 2 are not compared. Damage in versions 3 to 6 is refused, but the
    // request for a restore is left to ReadStepFile.
    const bool withCrc = version >= 3;
    const bool restorable = version >= 7;

    // Every section must lie inside the file; a version-8 file, which this
    // station writes, must also hold sections of exactly its records' sizes.
    const Section sections[] = {{head.nStepOffset, head.nStepSize, head.nStepCrc},
                                {head.nProtectOffset, head.nProtectSize, head.nProtectCrc},
                                {head.nRecordOffset, head.nRecordSize, head.nRecordCrc},
                                {head.nStartOffset, head.nStartSize, head.nStartCrc}};
    bool sound = true;
    // Added in 64 bits: offset 0xFFFFFFF0 and size 0x20 would wrap to 0x10 in 32 bits and pass as
    // inside the file.
    for (const Section& section : sections)
        if (u64(section.offset) + section.size > image.size()) sound = false;
    if (version == 8 && (head.nStepSize % sizeof(st_Step) != 0 || head.nProtectSize != sizeof(st_Protect) ||
                         head.nRecordSize != sizeof(st_Record) || head.nStartSize != sizeof(st_Start)))
        sound = false;
    if (!sound) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::ReadStepFile() %s Section Size Error! Version=%u",
                                      m_strPath.c_str(), version);
        if (restorable) m_bRetryTempFile = 1;
        return false;
    }
    // Valid only after the bounds check above, which keeps every section within `image`.
    auto bytesOf = [&](const Section& section) { return image.data() + section.offset; };
    auto crcFails = [&](const Section& section, const char* what) {
        if (!withCrc || Crc(bytesOf(section), section.size) == section.crc) return false;
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepFile::ReadStepFile() %s CRC32 Error!", what);
        if (restorable) m_bRetryTempFile = 1;
        return true;
    };

    // Steps.
    const Section& stepSection = sections[0];
    if (crcFails(stepSection, "Step")) return false;
    const char* stepBytes = bytesOf(stepSection);
    // Up to version 5 the steps have the older record, which LoadOld converts. The division drops
    // an incomplete step at the end, so two and a half records give two steps.
    if (version <= 5) {
        for (u32 i = 0; i < stepSection.size / sizeof(st_StepOld); ++i) {
            st_StepOld old;
            // Copied out rather than read in place, because the file's offsets need not suit the
            // record's alignment.
            std::memcpy(&old, stepBytes + i * sizeof(old), sizeof(old));
            st_Step step;
            step.LoadOld(old);
            steps->Add(step);
        }
    } else {
        for (u32 i = 0; i < stepSection.size / sizeof(st_Step); ++i) {
            st_Step step;
            std::memcpy(&step, stepBytes + i * sizeof(step), sizeof(step));
            steps->Add(step);
        }
    }

    // Protection limits; versions 1 to 3 have no delay.
    const Section& protectSection = sections[1];
    if (version <= 3) {
        if (crcFails(protectSection, "Protect")) return false;
        st_Protect old;
        // The smaller size keeps the copy inside a section shorter than 32 bytes and ignores what
        // a longer one holds behind them.
        std::memcpy(&old, bytesOf(protectSection), std::min(protectSection.size, kOldProtectSize));
        protect->bVolUpperOn = old.bVolUpperOn;
        protect->fVolUpper = old.fVolUpper;
        protect->bVolLowerOn = old.bVolLowerOn;
        protect->fVolLower = old.fVolLower;
        protect->bCurRangeOn = old.bCurRangeOn;
        protect->fCurRange = old.fCurRange;
        protect->bCurLowerOn = old.bCurLowerOn;
        protect->fCurLower = old.fCurLower;
        // Switched off here, or a delay left on in the caller's record would apply to a program
        // that stored none.
        protect->bDelayOn = 0;
    } else {
        CopyInto(*protect, bytesOf(protectSection), protectSection.size);
        if (crcFails(protectSection, "Protect")) return false;
    }

    // Record conditions.
    const Section& recordSection = sections[2];
    CopyInto(*record, bytesOf(recordSection), recordSection.size);
    if (crcFails(recordSection, "Record")) return false;

    // Start record: each version stores less of it; what it does not store
    // keeps what the caller's record held.
    const Section& startSection = sections[3];
    const char* startBytes = bytesOf(startSection);
    if (version == 1) {
        st_Start old; // start step 1, no channels
        CopyInto(old, startBytes, std::min(startSection.size, kStartSizeV1));
        start->nStartStep = old.nStartStep;
        start->nChlMask = old.nChlMask;
    } else if (version <= 4) {
        st_Start old; // start step 1, the fields up to the remark empty
        CopyInto(old, startBytes, std::min(startSection.size, kStartSizeV2));
        // The full length is copied even from a short section; the fields it lacks then come from
        // the defaults in `old`, not from the caller's record.
        std::memcpy(static_cast<void*>(start), &old, kStartSizeV2);
    } else if (version == 5 || version == 8) {
        // A version 8 section has exactly the record's size by now. A shorter version 5 section
        // leaves the caller's remaining fields as they were.
        CopyInto(*start, startBytes, startSection.size);
    } else {
        st_Start old;
        if (version == 6) old.bBakAddTime = 0;
        CopyInto(old, startBytes, startSection.size);
        // Cut at a field border whatever the section's size, so bytes stored behind it never reach
        // the caller's record.
        std::memcpy(static_cast<void*>(start), &old, version == 6 ? kStartTakenV6 : kStartTakenV7);
        // The version 6 cut ends just before this field, so it gets a fixed value rather than the
        // caller's.
        if (version == 6) start->bBakAddTime = 1;
    }
    if (crcFails(startSection, "Start")) return false;
    return true;
}
