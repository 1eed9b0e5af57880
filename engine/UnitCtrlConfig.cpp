// The unit's XML configuration: the database file and table of the test on
// each channel, so that a test resumed after a restart keeps writing into the
// same table.
#include <sys/stat.h>

#include "Channel.h"
#include "UnitConfigXml.h"
#include "UnitCtrl.h"
#include "records/KeptFile.h"

bool CUnitCtrl::ConfigSaveToXML()
{
    CUnitConfigXml config(GetComNo(), GetAddress(), GetUnitPath());
    for (int k = 0; k < kChannels; ++k) {
        const CChannel& channel = *m_Channels[k];
        config.SetChannel(k, channel.GetDbPath(), channel.GetDbTable());
    }
    // A start that changed no channel's database leaves the file as it is.
    const std::string text = config.Text();
    struct stat info {};
    if (text == m_strSavedConfig && ::stat(config.GetFilePath().c_str(), &info) == 0) return true;
    if (!config.Save()) return false;
    m_strSavedConfig = text;
    return true;
}

std::string CUnitCtrl::ConfigFilePath() const
{
    return CUnitConfigXml::FilePath(GetUnitPath(), GetAddress());
}

bool CUnitCtrl::PutBackConfig(const CKeptFile& kept)
{
    // The file no longer holds what this run saved last.
    m_strSavedConfig.clear();
    return kept.PutBack();
}

bool CUnitCtrl::ConfigLoadFromXML()
{
    CUnitConfigXml config(GetComNo(), GetAddress(), GetUnitPath());
    if (!config.Load()) return false;
    for (int k = 0; k < kChannels; ++k) {
        const CUnitConfigXml::ChannelDb& entry = config.GetChannel(k);
        if (!entry.loaded) continue;
        m_Channels[k]->SetDbPath(entry.dbPath);
        m_Channels[k]->SetDbTable(entry.table);
    }
    return true;
}
