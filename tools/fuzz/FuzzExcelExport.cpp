// Feeds arbitrary bytes as a test data file to the workbook export, which
// reads the records without their CRCs: whatever values a damaged record
// holds, the export stays defined (the sanitizers watch every sum and time
// it makes of them). A workbook is left under its name exactly when the
// export reports it stored, and the data file is only read.
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "records/FileVqa8.h"
#include "records/VqaToExcel.h"

using FuzzSupport::Require;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(true); }

// Input: one byte whose low two bits choose the current multiplier (10, 100,
// 1000 or 10000), then the data file.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 1) return 0;
    static constexpr u32 kMultipliers[] = {10, 100, 1000, 10000};
    const u32 multiplier = kMultipliers[data[0] & 3];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string vqa = FuzzSupport::Folder() + "/data/export.vqa";
    const std::string xlsx = FuzzSupport::Folder() + "/export.xlsx";
    FuzzSupport::WriteFile(vqa, bytes);
    std::error_code ec;
    std::filesystem::remove(xlsx, ec);

    bool stored = false;
    {
        CFileVqa8 file;
        Require(file.Open(vqa.c_str(), OPEN_EXISTING), "the data file opens");
        stored = CVqaToExcel().Run(1, 2, "B7", file, xlsx, multiplier);
    }
    Require(std::filesystem::exists(xlsx, ec) == stored, "a workbook under its name exactly when it was stored");
    Require(FuzzSupport::ReadFile(vqa) == bytes, "the export only reads the data file");
    return 0;
}
