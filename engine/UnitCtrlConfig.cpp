// The unit's XML configuration: the database file and table of the test on
// each channel, so that a test resumed after a restart keeps writing into the
// same table.
#include <sys/stat.h>

#include "Channel.h"
#include "UnitConfigXml.h"
#include "UnitCtrl.h"
#include "records/KeptFile.h"

namespace {

// Far above the XML configuration of eight channels.
constexpr std::size_t kMaxConfigSize = 1 << 20;

} // namespace

void CUnitCtrl::FillConfig(CUnitConfigXml& config) const
{
    for (int k = 0; k < kChannels; ++k) {
        const CChannel& channel = *m_Channels[k];
        config.SetChannel(k, channel.GetDbPath(), channel.GetDbTable());
    }
}

bool CUnitCtrl::ConfigSaveToXML()
{
    CUnitConfigXml config(GetComNo(), GetAddress(), GetUnitPath());
    FillConfig(config);
    HALVIK::CLockGuard guard(m_configLock);
    ++m_nConfigSaves;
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

CKeptFile CUnitCtrl::KeepConfig()
{
    HALVIK::CLockGuard guard(m_configLock);
    return CKeptFile(ConfigFilePath(), kMaxConfigSize, m_nConfigSaves);
}

bool CUnitCtrl::PutBackConfig(const CKeptFile& kept, u8 channels, u64 ownSaves)
{
    CUnitConfigXml now(GetComNo(), GetAddress(), GetUnitPath());
    FillConfig(now);
    HALVIK::CLockGuard guard(m_configLock);
    // The file no longer holds what this run saved last.
    m_strSavedConfig.clear();
    if (!kept.IsKept()) return false;
    const bool alone = m_nConfigSaves == kept.GetWrites() + ownSaves;
    ++m_nConfigSaves;
    if (alone) return kept.PutBack();

    // Saved by another thread since: its entries stay as saved; a channel
    // the file does not name keeps its name as the unit holds it.
    now.Load();
    CUnitConfigXml before(GetComNo(), GetAddress(), GetUnitPath());
    if (!kept.GetBytes().empty()) before.LoadText(kept.GetBytes());
    for (int k = 0; k < kChannels; ++k) {
        if (!(channels & (1u << k))) continue;
        const CUnitConfigXml::ChannelDb& entry = before.GetChannel(k);
        now.SetChannel(k, entry.dbPath, entry.table);
    }
    return now.Save();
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
