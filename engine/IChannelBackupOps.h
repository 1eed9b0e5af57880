#pragma once
#include <string>

class CChannel;
struct st_Start;

// The backup copies and Excel export of a channel's data file that the
// operator asks for on a selection of channels. The unit reaches them
// through this interface, installed once for the station
// (CUnitCtrl::SetBackupOps).
class IChannelBackupOps {
public:
    virtual ~IChannelBackupOps() = default;
    // The backup settings of `settings` replace those of the channel's test.
    virtual void SetBakSetting(CChannel& chl, const st_Start& settings) = 0;
    // Exports the data file to a workbook in the block's folder, named by its
    // default-name flag and name.
    virtual void ExportExcel(CChannel& chl, const st_Start& block) = 0;
    // Copies the data file into `folder` now, under its own name or `name`.
    virtual void BakFile(CChannel& chl, const std::string& folder, bool defaultName, const std::string& name) = 0;
};
