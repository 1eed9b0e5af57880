// Feeds arbitrary bytes as a unit's XML configuration file to its loader.
// Every channel it loads names this channel's own table and a database file
// of the station, and what it loaded is saved and loaded back unchanged.
#include <string>

#include "FuzzSupport.h"
#include "engine/UnitConfigXml.h"

using FuzzSupport::Require;

namespace {

constexpr u32 kLine = 3;
constexpr u8 kAddress = 1;

std::string LineFolder() { return FuzzSupport::Folder() + "/_COM3/"; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(false); }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CUnitConfigXml config(kLine, kAddress, LineFolder());
    FuzzSupport::WriteFile(config.GetFilePath(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config.Load()) return 0;
    for (int chl = 0; chl < CUnitConfigXml::kChannels; ++chl) {
        const CUnitConfigXml::ChannelDb& entry = config.GetChannel(chl);
        if (!entry.loaded) continue;
        Require(entry.table.empty() || entry.table == CUnitConfigXml::TableName(kLine, kAddress, chl),
                "a loaded table is the channel's own");
        Require(CUnitConfigXml::IsDatabasePath(entry.dbPath), "a loaded database path is the station's");
    }
    Require(config.Save(), "a loaded configuration is saved");
    CUnitConfigXml again(kLine, kAddress, LineFolder());
    Require(again.Load(), "a saved configuration loads");
    for (int chl = 0; chl < CUnitConfigXml::kChannels; ++chl) {
        const CUnitConfigXml::ChannelDb& before = config.GetChannel(chl);
        const CUnitConfigXml::ChannelDb& after = again.GetChannel(chl);
        if (!before.loaded) continue;
        Require(after.loaded && after.dbPath == before.dbPath && after.table == before.table,
                "a configuration round-trips");
    }
    return 0;
}
