// The station program. The operator window is not built yet: for now the
// program starts its services (debug log, CRC-32 library), says what this
// build can do, and ends.
#include <cstdio>
#include <cstdlib>

#include "AppPaths.h"
#include "Crc32Dll.h"
#include "LogFile.h"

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
                "It builds the station's services: the debug log (%s/Log), the CRC-32 library,\n"
                "and the frames of the unit wire protocol. Run the tests to exercise them.\n",
                app.c_str());
    CLogFile::Instance().WriteLog(LOG_HIT, "ZorControl exit");
    CLogFile::Instance().Close();
    return 0;
}
