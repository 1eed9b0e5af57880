#pragma once
#include <string>

#include "BackupCopier.h"
#include "IChannelBackupOps.h"

class CChannelDataRecorder;

// The operator's copies and workbook exports of channels' data files, on
// the window's thread. A copy asked for now goes to a copy thread of its
// own; the export reads a private copy of the data file, taken without
// holding up the channel, which goes on recording meanwhile.
class CChannelBackupOps : public IChannelBackupOps {
public:
    explicit CChannelBackupOps(CChannelDataRecorder& recorder) : m_Recorder(recorder) {}

    void SetBakSetting(CChannel& chl, const st_Start& settings) override;
    void ExportExcel(CChannel& chl, const st_Start& block) override { Export(chl, block); }
    void BakFile(CChannel& chl, const std::string& folder, bool defaultName, const std::string& name) override;

    // The export; true when the workbook was stored.
    bool Export(CChannel& chl, const st_Start& block);
    // Returns once the copies asked for so far have ended.
    void WaitForCopies() { m_Copier.WaitIdle(); }

private:
    CChannelDataRecorder& m_Recorder;
    CBackupCopier m_Copier;
};
