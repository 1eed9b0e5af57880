/*
 * Tests how CStepJobFile turns a step program into a tagged file and back. FileProgram builds the
 * record a file would hold and HeldProgram the one already in memory; their backup and name areas
 * differ, so a check after Decode shows which of the two a value came from. Body turns a record
 * into raw bytes of a chosen length, and a tag in front makes a file image. The last two tests go
 * through real files in a temporary folder.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "records/GbkText.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"

namespace {

// Cuts or zero-pads the record's raw bytes to the given size. Body(file, 5368) keeps the first
// 5368 of 6944 bytes, which is how the cases below build the shorter forms.
std::string Body(const st_StepJob& job, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(&job), sizeof(job));
    bytes.resize(size, '\0');
    return bytes;
}

// The explicit length keeps the final NUL in the string; built from the literal alone it would
// stop at 11 characters. That NUL is part of the tag, so a '!' in its place makes the file
// unknown.
const std::string kTag("Quorvantine\0", 12);
const std::string kOldTag("Pelmorask\0", 10);

// A program as a file would hold it: every area marked so that a test can
// tell where each byte came from.
st_StepJob FileProgram()
{
    st_StepJob job;
    job.nStartStep = 2;
    job.nStepCount = 2;
    job.Steps[0].nType = ZorStep::stRest;
    job.Steps[0].SetValueU32(30);
    job.Steps[1].nType = ZorStep::stEnd;
    job.fVolHigh = 4.25f;
    GbkText::ToField(job.szCreator, sizeof(job.szCreator), "张工");
    GbkText::ToWideField(job.wszBakDir, 260, "/srv/file-backup");
    job.bBakDefaultName = 0;
    job.bBakTimer = 1;
    job.nBakInterval = 45;
    job.bBakAtFinish = 1;
    job.bBakAddTime = 1;
    GbkText::ToWideField(job.wszJobFile, 260, "from-file-bytes.job");
    return job;
}

// What the page held before the load.
st_StepJob HeldProgram()
{
    st_StepJob job;
    job.nStartStep = 7;
    GbkText::ToWideField(job.wszBakDir, 260, "/srv/held-backup");
    // Both timer flags are 1 here and in FileProgram, so a 0 after a load can only mean that the
    // load itself cleared them.
    job.bBakTimer = 1;
    job.bBakAtFinish = 1;
    job.nBakInterval = 99;
    GbkText::ToWideField(job.wszJobFile, 260, "held.job");
    return job;
}

std::string Wide(const char16_t* field) { return GbkText::FromWideField(field, 260); }

} // namespace

// Under kTag the body length picks the form: 6944, 6424 and 5368 bytes load, while lengths between
// them, such as 6500, are refused rather than read as the shorter form. The 5368-byte form ends
// before the backup settings, so folder and interval stay as held (99, not 45), yet the timer
// flags are still cleared. Under kOldTag one byte less than 6944 is refused, and the held job name
// stays.
TEST(StepJobFile, LoadsEachKnownFormAndRefusesTheRest)
{
    const st_StepJob file = FileProgram();
    const std::string full = Body(file, sizeof(st_StepJob));
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
        const char* bakDir;  // expected after the load
        const char* jobFile;
        u8 timer;
        u32 interval;
    } cases[] = {
        {"empty", "", false, "", "", 0, 0},
        {"11 bytes", kTag.substr(0, 11), false, "", "", 0, 0},
        {"tag without NUL", std::string("Quorvantine!") + full, false, "", "", 0, 0},
        {"unknown tag", std::string("Other\0\0\0\0\0\0\0", 12) + full, false, "", "", 0, 0},
        {"current", kTag + full, true, "/srv/file-backup", "prog.job", 0, 45},
        {"current with trailing bytes", kTag + full + "extra", true, "/srv/file-backup", "prog.job", 0, 45},
        {"6424-byte body", kTag + Body(file, 6424), true, "/srv/file-backup", "prog.job", 0, 45},
        {"5368-byte body", kTag + Body(file, 5368), true, "/srv/held-backup", "held.job", 0, 99},
        {"5000-byte body", kTag + Body(file, 5000), false, "", "", 0, 0},
        {"partial current body", kTag + Body(file, 6500), false, "", "", 0, 0},
        {"partial 6424 body", kTag + Body(file, 6000), false, "", "", 0, 0},
        {"older tag", kOldTag + full, true, "/srv/file-backup", "held.job", 1, 45},
        {"older tag, short body", kOldTag + Body(file, 6943), false, "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st_StepJob job = HeldProgram();
        const st_StepJob before = job;
        const bool loaded = CStepJobFile::Decode(c.bytes, "/some/folder/prog.job", job);
        EXPECT_EQ(loaded, c.loads);
        if (!loaded) {
            EXPECT_EQ(std::memcmp(&job, &before, sizeof(job)), 0) << "a refused file changes nothing";
            continue;
        }
        // These fields lie inside even the shortest form, so every case that loads takes them from
        // the file: start step 2, not the held 7.
        EXPECT_EQ(job.nStartStep, 2u);
        EXPECT_EQ(job.Steps[0].GetValueU32(), 30u);
        EXPECT_EQ(GbkText::FromField(job.szCreator, sizeof(job.szCreator)), "张工");
        EXPECT_EQ(Wide(job.wszBakDir), c.bakDir);
        EXPECT_EQ(Wide(job.wszJobFile), c.jobFile) << "the name never comes from the file's bytes";
        EXPECT_EQ(job.bBakTimer, c.timer);
        EXPECT_EQ(job.bBakAtFinish, c.timer);
        EXPECT_EQ(job.nBakInterval, c.interval);
    }
}

TEST(StepJobFile, DamagedBodyIsBoundedByItsFields)
{
    // With no zero byte anywhere, no text has a terminator and the step count is far above 64.
    // Decode still accepts the body but ends each text in its last place, so the 20-byte batch
    // number yields 19 letters.
    std::string body(sizeof(st_StepJob), 'A');
    st_StepJob job;
    ASSERT_TRUE(CStepJobFile::Decode(kTag + body, "x.job", job));
    EXPECT_EQ(GbkText::FromField(job.szCreator, sizeof(job.szCreator)), std::string(14, 'A'));
    EXPECT_EQ(GbkText::FromField(job.szBatchNo, sizeof(job.szBatchNo)), std::string(19, 'A'));
    EXPECT_EQ(GbkText::FromField(job.szRemark, sizeof(job.szRemark)), std::string(99, 'A'));
    EXPECT_EQ(job.wszBakDir[259], u'\0');
    EXPECT_EQ(job.wszBakFileName[259], u'\0');
    EXPECT_EQ(job.nStepCount, 64) << "no more steps than the array holds";
    EXPECT_EQ(Wide(job.wszJobFile), "x.job");
}

TEST(StepJobFile, SaveWritesTagAndRecordAndLoadsBack)
{
    TempDir dir;
    const st_StepJob job = FileProgram();
    ASSERT_TRUE(CStepJobFile::Save(dir / "a.job", job));
    const std::string bytes = ReadWholeFile(dir / "a.job");
    // 12 tag bytes plus the 6944-byte record. Changing the size of st_StepJob changes the file
    // format.
    ASSERT_EQ(bytes.size(), 6956u);
    EXPECT_EQ(bytes.substr(0, 12), kTag);
    EXPECT_EQ(bytes.substr(12), Body(job, sizeof(job)));

    st_StepJob loaded;
    ASSERT_TRUE(CStepJobFile::Load(dir / "a.job", loaded));
    // The saved bytes still contain from-file-bytes.job; the name comes from the last part of the
    // path.
    EXPECT_EQ(Wide(loaded.wszJobFile), "a.job");
    EXPECT_FALSE(CStepJobFile::Load(dir / "missing.job", loaded));
}

TEST(StepJobFile, FailedSaveLeavesTheOldFileAsItWas)
{
    TempDir dir;
    // A name so long that no temporary file can be made beside it.
    const std::string path = dir / (std::string(250, 'p') + ".job");
    // The name has 254 characters, which fits the usual limit of 255 bytes, so the target itself
    // can be created.
    WriteWholeFile(path, "old contents");
    // Writing straight into path would succeed here and destroy the old contents, so false also
    // shows that Save needs its temporary file first.
    EXPECT_FALSE(CStepJobFile::Save(path, FileProgram()));
    EXPECT_EQ(ReadWholeFile(path), "old contents");
    EXPECT_FALSE(CStepJobFile::Save(dir / "no/such/folder/a.job", FileProgram()));
}
