#pragma once
// An application folder for a device list whose lines come only from the
// [PORTS] map of its settings (pseudo-terminals of the unit simulator).
#include <filesystem>

#include "engine/QueryDevice.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"

// Makes `dir` the application folder with its debug log; the sources of a
// device list that sees neither kernel ports nor FTDI adapters.
inline CQueryDevice::Sources UseMappedLinesFolder(const TempDir& dir)
{
    AppPaths::SetAppFolder(dir.Path());
    CLogFile::CreateLogDir(dir / "Log");
    CLogFile::Instance().Init(dir / "Log/RQ_VOK_");
    std::filesystem::create_directories(dir / "no-tty");
    CQueryDevice::Sources sources;
    sources.strTtyClass = dir / "no-tty";
    sources.strFtdiLibrary.clear();
    return sources;
}
