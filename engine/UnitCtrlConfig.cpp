// The unit's XML configuration: the database file and table of the test on
// each channel, so that a test resumed after a restart keeps writing into the
// same table.
#include "Channel.h"
#include "UnitConfigXml.h"
#include "UnitCtrl.h"

bool CUnitCtrl::ConfigSaveToXML()
{
    CUnitConfigXml config(GetComNo(), GetAddress(), GetUnitPath());
    for (int k = 0; k < kChannels; ++k) {
        const CChannel& channel = *m_Channels[k];
        config.SetChannel(k, channel.GetDbPath(), channel.GetDbTable());
    }
    return config.Save();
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
