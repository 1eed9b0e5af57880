// The station program. The operator window is not built yet: for now the
// program starts its services (debug log, CRC-32 library), says what this
// build can do and where to find it, and ends.
#include <cstdio>
#include <cstdlib>

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"

int main()
{
    const std::string app = AppPaths::AppFolder();
    CLogFile::CreateLogDir(app + "/Log");
    CLogFile::Instance().Init(app + "/Log/RQ_VOK_");

    // Without its CRC-32 library the station could write no verifiable
    // record: end at once, silently.
    if (!CCrc32Dll::Instance().Load()) std::_Exit(255);

    CLogFile::Instance().WriteLog(LOG_HIT, "ZorControl start");
    std::printf("ZorControl: this build has no operator window yet.\n"
                "The engine (serial lines, units, channels, data files, crash recovery) and the\n"
                "step editors are built and tested; the engine runs without a window in the test\n"
                "tool zor_headless beside this program (see README.md). Debug log: %s/Log\n",
                app.c_str());
    CLogFile::Instance().WriteLog(LOG_HIT, "ZorControl exit");
    CLogFile::Instance().Close();
    return 0;
}
