// zor_headless: the station's engine without its window, a test tool. It
// takes its settings from the application folder given on the command line
// (ZorControl.ini, with a [PORTS] map naming the lines), opens and searches
// every line, restores what the previous run left, starts the step program
// on the channels named with --start, and closes in order on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "HeadlessStation.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/EventLog.h"
#include "records/FileSizeSignal.h"
#include "records/LogFile.h"
#include "records/OpenFileBudget.h"
#include "window/CrashReport.h"

int main(int argc, char** argv)
{
    CCrashReport::Install();
    COpenFileBudget::RaiseSoftLimit();
    IgnoreFileSizeSignal();
    SHeadlessOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error)) {
        std::fprintf(stderr, "zor_headless: %s\n%s", error.c_str(), SHeadlessOptions::Usage());
        return 2;
    }
    // The stop signals are taken by the driver's own loop: blocked before
    // any line thread exists, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!AppPaths::MakeFolders(options.strAppFolder)) {
        std::fprintf(stderr, "zor_headless: cannot make %s\n", options.strAppFolder.c_str());
        return 2;
    }
    AppPaths::SetAppFolder(options.strAppFolder);
    if (!options.strStateFolder.empty()) AppPaths::SetStateFolder(options.strStateFolder);
    const std::string app = AppPaths::AppFolder();
    CLogFile::CreateLogDir(app + "/Log");
    CLogFile::Instance().Init(app + "/Log/RQ_VOK_");
    if (!CCrc32Dll::Instance().Load()) std::_Exit(255);
    CEventLog::Instance().LoadMessageTable();
    CLogFile::Instance().WriteLog(LOG_HIT, "zor_headless start");

    int code = 0;
    {
        CHeadlessStation station(options);
        if (!station.LoadJob()) {
            std::fprintf(stderr, "zor_headless: cannot read the step program %s\n", options.strJobFile.c_str());
            code = 2;
        } else {
            code = station.Run();
        }
    }
    CLogFile::Instance().WriteLog(LOG_HIT, "zor_headless exit");
    CLogFile::Instance().Close();
    return code;
}
