// Feeds arbitrary bytes to the channel step-file reader (every layout
// version). A file that reads back is written again as the current version,
// and that file reads back to the same program, which then starts on a
// channel (ChannelRun.h: the input begins with the run's block, the file
// follows).
#include <string>

#include "ChannelRun.h"
#include "FuzzSupport.h"
#include "records/StepFile.h"

using FuzzSupport::Require;

namespace {

struct Program {
    CStepList steps;
    st_Protect protect;
    st_Record record;
    st_Start start;

    bool Read(const std::string& path)
    {
        CStepFile file(path, "00_1_v001.stp", "COM1");
        return file.ReadStepFile(&steps, &protect, &record, &start);
    }
    std::string Image() const { return CStepFile::BuildImage(steps, protect, record, start); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(true); }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view block;
    if (!CChannelRun::Take(bytes, block)) return 0;
    const std::string path = FuzzSupport::Folder() + "/steps/00_1_v001.stp";
    FuzzSupport::WriteFile(path, bytes);
    Program first;
    if (!first.Read(path)) return 0;

    const std::string image = first.Image();
    FuzzSupport::WriteFile(path, image);
    Program second;
    Require(second.Read(path), "a rewritten step file reads back");
    Require(second.Image() == image, "a step file round-trips");

    CChannelRun run(block);
    run.Start(first.steps, first.protect, first.record, first.start);
    return 0;
}
