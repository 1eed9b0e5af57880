/*
 * Builds the path of a line's folder, makes the folder tree below it and checks at start-up
 * whether that location can hold tests. Creation and check both get their path from LineFolder,
 * where an empty result means a refused port name. No state is kept between calls; failures go to
 * the log, an unfit folder to the operator too.
 */
#include "LineDataDirs.h"

#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "records/UnitFile.h"

namespace {

// A port name becomes one folder name, never a path of its own.
bool IsOneComponent(const std::string& name)
{
    // An embedded null would cut the path short in a C file call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string CLineDataDirs::LineFolder(const std::string& portName)
{
    if (!IsOneComponent(portName)) return std::string();
    return AppPaths::AppFolder() + "/_" + portName;
}

bool CLineDataDirs::CreateDataDirs(const std::string& portName)
{
    CLogFile& log = CLogFile::Instance();
    const std::string line = LineFolder(portName);
    // An empty line folder would turn "data" into "/data", at the file system's root.
    if (line.empty()) {
        log.WriteLog(LOG_ERROR, "CProtocolPolicy::CreateDataDirs invalid port name(%s)!", portName.c_str());
        return false;
    }
    bool made = true;
    // Each creation goes on after a failure: a folder that cannot be made
    // must not keep the others from being made.
    for (const char* subfolder : kSubfolders) {
        const std::string folder = line + "/" + subfolder;
        if (AppPaths::MakeFolders(folder)) continue;
        log.WriteLog(LOG_ERROR, "CProtocolPolicy::CreateDataDirs %s Error!", folder.c_str());
        made = false;
    }
    return made;
}

bool CLineDataDirs::CheckAppFolder()
{
    // Ten zeros give the longest line folder, "/_0000000000", so shorter port names fit as well.
    if (CUnitFile::CanHoldTests(LineFolder(std::string(kLongestPortName, '0')))) return true;
    ReportUnfitFolder("CLineDataDirs::CheckAppFolder", AppPaths::AppFolder());
    return false;
}

void CLineDataDirs::ReportUnfitFolder(const char* who, const std::string& folder)
{
    CLogFile::Instance().WriteLog(LOG_ERROR,
                                  "%s folder %s cannot hold tests: a data file path must be GBK text of at most 259 "
                                  "bytes, no test is started there!",
                                  who, folder.c_str());
    COperatorAlert::Instance().Show(FormatResString(613, {folder}), "Error");
}
