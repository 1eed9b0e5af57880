#include "StartupSequence.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

#include "AuxMgr.h"
#include "CrashReport.h"
#include "NormalCloseMarker.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/EventLog.h"
#include "records/FileSizeSignal.h"
#include "records/LogFile.h"
#include "records/OpenFileBudget.h"
#include "records/ResString.h"
#include "records/ZorAppModule.h"

bool CStartupSequence::Start()
{
    CCrashReport::Install();
    // Every running channel holds its files: as many as the system allows.
    COpenFileBudget::RaiseSoftLimit();
    IgnoreFileSizeSignal();
    m_strAppFolder = AppPaths::AppFolder();
    CLogFile::CreateLogDir(m_strAppFolder + "/Log");
    CLogFile& log = CLogFile::Instance();
    log.Init(m_strAppFolder + "/Log/RQ_VOK_");
    log.WriteLog(LOG_HIT, "%s", kStartBanner);
    // No language is chosen yet: the title of the built-in table.
    log.WriteLog(LOG_HIT, "%s", LoadBuiltinString(kTitleId).c_str());

    m_bMarkerFound = NormalCloseMarker::Check(m_strAppFolder);
    SelectLanguage();

    // Without its CRC-32 library the station could write no verifiable record.
    if (!CCrc32Dll::Instance().Load()) return false;

    // Its absence is no error.
    TheAuxMgr().LoadAuxDll(m_strAppFolder);
    CEventLog::Instance().LoadMessageTable();
    RaisePriority();
    return true;
}

void CStartupSequence::SelectLanguage()
{
    // The language libraries beside the program; the one the settings name
    // is the source of every text from here on.
    if (_Module.FindLanguage()) _Module.SelectLanguage();
}

void CStartupSequence::RaisePriority()
{
    if (::setpriority(PRIO_PROCESS, 0, kHighNice) != 0)
        CLogFile::Instance().WriteLog(LOG_WARN, "CStartupSequence::RaisePriority setpriority(%d) refused: %s", kHighNice, std::strerror(errno));
}

void CStartupSequence::Finish()
{
    TheAuxMgr().Unload();
    CEventLog::Instance().FreeMessageTable();
    CLogFile::Instance().WriteLog(LOG_HIT, "%s", kExitBanner);
    CLogFile::Instance().Close();
}
