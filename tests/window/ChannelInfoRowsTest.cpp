/*
 * Builds the rows of the channel information view from a set of facts and compares their texts.
 * One fixture channel supplies the facts, and one helper checks every row of it plus the marked
 * row, so the same expectations serve both the default locale and one with a decimal comma. The
 * remaining test changes single facts of the fixture to reach the empty and missing cases.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "records/GbkText.h"
#include "records/ResString.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"
#include "window/ChannelInfoRows.h"

using namespace ZorStep;

namespace {

CChannelInfoRows::SFacts Facts()
{
    CChannelInfoRows::SFacts f;
    f.job.Steps[0].nType = stChargeCurrent;
    f.job.Steps[1].nType = CC_CV_CHG;
    f.job.Steps[2].nType = stPause;
    f.job.Steps[3].nType = stEnd;
    f.job.nStepCount = 4;
    // The text goes into fixed-size fields through GbkText::ToField, yet the rows are expected in
    // UTF-8, so Build has to convert it back.
    GbkText::ToField(f.job.szCreator, sizeof(f.job.szCreator), "王工");
    GbkText::ToField(f.job.szBatchNo, sizeof(f.job.szBatchNo), "B-17");
    GbkText::ToField(f.job.szRemark, sizeof(f.job.szRemark), "cells of lot 4");
    f.job.nRecTime = 30;
    f.job.fRecVol = 5.5f;
    f.job.fRecCur = 12.25f;
    f.job.fVolLow = 2.75f;
    f.job.fVolHigh = 4.2f;
    f.job.fCurRange = 500;
    f.nUnitNo = 3;
    f.nChlNo = 8;
    // The working step is an index from 0, so 1 selects the CC_CV_CHG step. It decides both the
    // step name in the third row and the marked row.
    f.nWorkingStep = 1;
    f.cycle = 12;
    f.strStartTime = "2026.03.07 09:05:02";
    f.strJobFile = "/home/op/LiIon.job";
    f.strBackupPath = "/srv/bak/x.vqa";
    f.strVersion = "6.8.1";
    return f;
}

void ExpectFixtureRows(const CChannelInfoRows::SFacts& f)
{
    const auto rows = CChannelInfoRows::Build(f);
    const std::pair<std::string, std::string> expected[CChannelInfoRows::kRows] = {
        {"03-8", "2026.03.07 09:05:02"},
        {"王工", "B-17"},
        {LoadResString(606), "12"},
        {"", ""},
        {"30 S", "2.7500 V"},
        {"5.50 mV", "4.2000 V"},
        {"12.25 mA", "+500.00/-500.00 mA"},
        {"/home/op/LiIon.job", "/srv/bak/x.vqa"},
        {"cells of lot 4", "6.8.1"},
    };
    for (int r = 0; r < CChannelInfoRows::kRows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[size_t(r)].value1, expected[r].first);
        EXPECT_EQ(rows[size_t(r)].value3, expected[r].second);
    }
    EXPECT_EQ(CChannelInfoRows::MarkedRow(f), 1);
}

} // namespace

TEST(ChannelInfoRows, RowsOfAFixtureChannel) { ExpectFixtureRows(Facts()); }

TEST(ChannelInfoRows, StepNameAndCycleCell)
{
    CChannelInfoRows::SFacts f = Facts();
    f.nWorkingStep = 2;
    EXPECT_EQ(CChannelInfoRows::Build(f)[2].value1, LoadResString(609)); // pause
    // An index of 70 lies beyond the four steps, which gives no name and no marked row. A missing
    // cycle shows as dashes, not as 0.
    f.nWorkingStep = 70;
    f.cycle.reset();
    const auto rows = CChannelInfoRows::Build(f);
    EXPECT_EQ(rows[2].value1, "");
    EXPECT_EQ(rows[2].value3, "---");
    EXPECT_EQ(CChannelInfoRows::MarkedRow(f), -1);
    f.nWorkingStep = 5; // a step without a type
    EXPECT_EQ(CChannelInfoRows::Build(f)[2].value1, "");
}

TEST(ChannelInfoRows, SameRowsUnderACommaDecimalLocale)
{
    // A German locale built for the test: its numbers use a decimal comma.
    TempDir dir;
    const std::string locale = dir.Path() + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + locale + "' >/dev/null 2>&1";
    // localedef can return a failure status and still write the locale, so the test is skipped
    // only if the folder is missing too.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(locale)) GTEST_SKIP() << "no localedef";
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // The C library looks for locales under LOCPATH, so it must be set before the setlocale call
    // that names the new one.
    setenv("LOCPATH", dir.Path().c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "comma locale not available";
    }
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force
    ExpectFixtureRows(Facts());
    // The locale and LOCPATH are process-wide; left in place, they would change number formatting
    // in later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
}
