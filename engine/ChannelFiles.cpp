#include "ChannelFiles.h"

#include "Clock.h"
#include "FileVqa8.h"

namespace {

void CloseFile(std::unique_ptr<CFileVqa8>& file)
{
    if (!file) return;
    file->Flush();
    file.reset();
}

} // namespace

CChannelFiles::CChannelFiles() : tLastBak(Clock::NowSeconds()) {}

CChannelFiles::~CChannelFiles()
{
    CloseAll();
}

void CChannelFiles::CloseAll()
{
    CloseFile(pFileVqa);
    CloseFile(pFileBak);
}
