// Feeds arbitrary bytes as a test data file and its backup to what the
// start-up recovery runs on them: the header read, the record reads, the
// check (with and without the record CRCs) and the repair from the backup.
// A check never lengthens a file, a repair never changes the backup, and a
// repair that fails leaves the main file as it was.
#include <string>

#include "FuzzSupport.h"
#include "records/FileVqa8.h"

using FuzzSupport::Require;

namespace {

std::string MainPath() { return FuzzSupport::Folder() + "/data/main.vqa"; }
std::string BackupPath() { return FuzzSupport::Folder() + "/bak/main.vqa"; }

void ReadEveryRecord(const std::string& path)
{
    CFileVqa8 file;
    if (!file.Open(path.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return;
    file.GetRecordCount();
    st_VqaData chunk[64];
    for (int pass = 0; pass < 1000 && file.ReadRecords(chunk, 64) > 0; ++pass) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(true); }

// Input: one byte of options (bit 0: verify the record CRCs; bit 1: repair
// as the start-up recovery's CopyData, else as FixError), then the main
// file and the backup as FuzzSupport::Split gives them.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 1) return 0;
    const bool verifyCrc = (data[0] & 1) != 0;
    const bool copyData = (data[0] & 2) != 0;
    std::string_view mainBytes, backupBytes;
    FuzzSupport::Split(data + 1, size - 1, mainBytes, backupBytes);
    FuzzSupport::WriteFile(MainPath(), mainBytes);
    FuzzSupport::WriteFile(BackupPath(), backupBytes);
    ReadEveryRecord(MainPath());

    CFileVqa8 main;
    Require(main.Open(MainPath().c_str(), OPEN_EXISTING), "the main file opens");
    main.SetCheckData(verifyCrc);
    const bool sound = main.CheckVqa();
    const std::string checked = FuzzSupport::ReadFile(MainPath());
    Require(checked.size() <= mainBytes.size(), "a check never lengthens a file");
    Require(checked == mainBytes.substr(0, checked.size()), "a check only cuts a file");
    if (sound) return 0;

    CFileVqa8 backup;
    Require(backup.Open(BackupPath().c_str(), OPEN_EXISTING), "the backup opens");
    backup.SetCheckData(verifyCrc);
    const bool rebuilt = copyData ? main.CopyData(backup) : main.FixError(backup);
    main.Close();
    backup.Close();
    Require(FuzzSupport::ReadFile(BackupPath()) == backupBytes, "a repair never changes the backup");
    if (!rebuilt) Require(FuzzSupport::ReadFile(MainPath()) == checked, "a failed repair leaves the file as it was");
    else ReadEveryRecord(MainPath());
    return 0;
}
