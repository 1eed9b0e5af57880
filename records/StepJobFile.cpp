/*
 * Turns a step program into the bytes of a ".job" file and back. Save encodes and replaces the
 * file in one step; Load reads at most one tag and one full body and leaves the judgement to
 * Decode. Decode picks the layout by tag and body size, and hands the program over only when all
 * of it was accepted.
 */
#include "StepJobFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "AtomicFile.h"
#include "GbkText.h"
#include "LogFile.h"

namespace {

// The length is given because the closing zero byte belongs to the tag; without it the view would
// end before that byte.
constexpr std::string_view kTag("Quorvantine\0", 12);
constexpr std::string_view kOldTag("Pelmorask\0", 10);

// Ends every text within its field, so that no reader runs past it.
void BoundTexts(st_StepJob& job)
{
    job.szCreator[sizeof(job.szCreator) - 1] = '\0';
    job.szBatchNo[sizeof(job.szBatchNo) - 1] = '\0';
    job.szRemark[sizeof(job.szRemark) - 1] = '\0';
    job.wszBakDir[std::size(job.wszBakDir) - 1] = u'\0';
    job.wszBakFileName[std::size(job.wszBakFileName) - 1] = u'\0';
    job.wszJobFile[std::size(job.wszJobFile) - 1] = u'\0';
    // Keeps the count within Steps: a stored 200 becomes 64.
    job.nStepCount = std::min<u8>(job.nStepCount, st_StepJob::kMaxSteps);
}

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string CStepJobFile::Encode(const st_StepJob& job)
{
    std::string bytes(kTag);
    bytes.append(reinterpret_cast<const char*>(&job), sizeof(job));
    return bytes;
}

bool CStepJobFile::Decode(std::string_view bytes, std::string_view fileName, st_StepJob& job)
{
    // Work is done on a copy, so a refusal leaves `job` untouched, and fields that a shorter body
    // lacks keep the caller's values.
    st_StepJob loaded = job;
    if (bytes.substr(0, kTagSize) == kTag) {
        const std::string_view body = bytes.substr(kTagSize);
        size_t taken = 0;
        // A body of 7000 bytes is taken for its first 6944 and one of 6424 or 5368 whole, while
        // 6000 is refused.
        if (body.size() >= kCurrentBody) taken = kCurrentBody;
        else if (body.size() == kBodyWithoutJobFile || body.size() == kBodyWithoutBackup) taken = body.size();
        else return false;
        std::memcpy(&loaded, body.data(), taken);
        // Must follow the copy: a 6424-byte body reaches six bytes into wszJobFile, which starts
        // at 6418.
        if (taken >= kBodyWithoutJobFile)
            GbkText::ToWideField(loaded.wszJobFile, std::size(loaded.wszJobFile), BaseName(fileName));
        loaded.bBakTimer = 0;
        loaded.bBakAtFinish = 0;
    } else if (bytes.substr(0, kOldTagSize) == kOldTag) {
        const std::string_view body = bytes.substr(kOldTagSize);
        if (body.size() < kCurrentBody) return false;
        std::memcpy(&loaded, body.data(), kCurrentBody);
        std::memcpy(loaded.wszJobFile, job.wszJobFile, sizeof(job.wszJobFile));
    } else {
        return false;
    }
    // Texts from a file may lack their closing zero, so they are bounded before the caller gets
    // them.
    BoundTexts(loaded);
    job = loaded;
    return true;
}

bool CStepJobFile::Save(const std::string& path, const st_StepJob& job, int* error)
{
    const std::string bytes = Encode(job);
    if (WriteFileAtomically(path, bytes.data(), bytes.size(), error)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CStepJobFile::Save %s failed", path.c_str());
    return false;
}

bool CStepJobFile::Load(const std::string& path, st_StepJob& job)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepJobFile::Load %s cannot be opened", path.c_str());
        return false;
    }
    // Nothing past the longest body is needed.
    std::string bytes(kTagSize + kCurrentBody, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early, which is no error here; Decode needs the
    // true length to tell the body sizes apart.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (!Decode(bytes, path, job)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CStepJobFile::Load %s is not a step-program file", path.c_str());
        return false;
    }
    return true;
}
