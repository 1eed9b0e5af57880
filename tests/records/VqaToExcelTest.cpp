// Export of test data files to workbooks, read back with openpyxl: the
// sheets, the detail rows with their times, the cycle rows, the detail
// sheets of 60000 rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "VqaTestFiles.h"
#include "records/AppPaths.h"
#include "records/FileVqa8.h"
#include "records/VqaToExcel.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkbookReadBack.h"

namespace {

using WorkbookReadBack::SWorkbook;

constexpr i64 kT0 = 1709632800; // 2024-03-05 10:00:00 UTC

// Builds a data record in the file's own units. Voltage is in 0.1 mV; current and capacity are
// scaled by the multiplier 10 that Export passes. So 36000 is 3600.0 mV, 5000 is 500.0 mA, and a
// capacity of 18000000 / 36000 is 500.0 mAh. The record index and the energy stay 0.
st_VqaData Data(u8 step, u8 type, u32 stepTime, i32 voltage, i32 current, i64 capacity, i64 time, u32 cycle = 1)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nCycle = cycle;
    r.byStep = step;
    r.byStepType = type;
    r.nStepTime = stepTime;
    r.nVoltage = voltage;
    r.nCurrent = current;
    r.nCapacity = capacity;
    r.nTime = time;
    return r;
}

// A log record uses the fields in its own way: the event code goes into nStepTime, and the event
// time into nCapacity as well as nTime. Step, type and cycle stay 0.
st_VqaData Log(u32 code, i64 time)
{
    st_VqaData r{};
    r.byKind = Vqa::kLogRecord;
    r.nStepTime = code;
    r.nCapacity = time;
    r.nTime = time;
    return r;
}

// Keeps the process-wide state folder away from the real one during a test. m_savedState is filled
// when the fixture is constructed, so before SetUp changes the folder, and TearDown puts it back
// before m_state is destroyed.
class VqaToExcelTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetStateFolder(m_state.Path()); }
    void TearDown() override { AppPaths::SetStateFolder(m_savedState); }

    // A data file of version 8 holding `records`.
    std::string MakeFile(const std::vector<st_VqaData>& records, const std::string& name = "test.vqa")
    {
        const std::string path = dir / name;
        CFileVqa8 file;
        // EXPECT instead of ASSERT here: GoogleTest's ASSERT macros return without a value, which
        // a function returning a path can't do.
        EXPECT_TRUE(file.Open(path.c_str(), CREATE_ALWAYS));
        const auto steps = VqaTest::Steps(2);
        EXPECT_GT(file.CreateVqa(VqaTest::ChlInfo(), VqaTest::TestInfo(), steps.data(), 2, 0.0f, "", "V6.8"), 0);
        // Writes in batches of 4096, the last one shorter: 60001 records make 14 full batches and
        // one of 2657. With no records the loop doesn't run and the file holds only what CreateVqa
        // wrote.
        for (size_t at = 0; at < records.size(); at += 4096) {
            const u32 n = static_cast<u32>(std::min<size_t>(4096, records.size() - at));
            EXPECT_GT(file.WriteVqaData(records.data() + at, n), 0);
        }
        return path;
    }

    // Exports the file as unit 1, channel 2 with multiplier 10.
    bool Export(const std::string& vqa, const std::string& xlsx, const std::string& batch = "B7")
    {
        CFileVqa8 file;
        // The unit, channel and batch given to Run name the sheets. The header written by MakeFile
        // says channel 3, yet the tests expect channel 2, so these arguments decide. False means
        // that either the opening or the export failed.
        if (!file.Open(vqa.c_str(), OPEN_EXISTING)) return false;
        return CVqaToExcel().Run(1, 2, batch, file, xlsx, 10);
    }

    // Writes, exports and reads back in one go. A failure is recorded but doesn't stop the
    // function, so the caller may get an incomplete book and fail again on it. The data file has
    // the same name each time and is overwritten by CREATE_ALWAYS.
    SWorkbook ExportAndRead(const std::vector<st_VqaData>& records, int rows = -1)
    {
        SWorkbook book;
        // An export never replaces a workbook: the last case's goes first.
        const std::string xlsx = dir / "test.xlsx";
        std::remove(xlsx.c_str());
        EXPECT_TRUE(Export(MakeFile(records), xlsx));
        EXPECT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(xlsx, &book, rows));
        return book;
    }

    TempDir dir;

private:
    TempDir m_state;
    std::string m_savedState = AppPaths::StateFolder();
};

// A CC charge of 500 mA to a capacity limit of 500 mAh, then a CC discharge
// of 500.3 mA to 3.0 V (multiplier 10: current in mA x 10, capacity in
// mA x 10 x seconds).
std::vector<st_VqaData> ChargeAndDischarge()
{
    // The capacities follow from current and step time: 5000 x 3600 = 18000000, which is 500 mAh,
    // and 5003 x 3240 = 16209720, which is 450.27 mAh. Capacity counts upwards in the discharge
    // too, although its current is negative. The discharge starts one second after the charge
    // ends, so that relative and absolute times drift apart.
    return {
        Log(8, kT0),
        Data(1, 1, 0, 36000, 5000, 0, kT0),
        Data(1, 1, 30, 38000, 5000, 150000, kT0 + 30),
        Data(1, 1, 3600, 41234, 5000, 18000000, kT0 + 3600),
        Data(2, 2, 0, 40000, -5003, 0, kT0 + 3601),
        Data(2, 2, 1800, 37000, -5003, 9005400, kT0 + 5401),
        Data(2, 2, 3240, 30000, -5003, 16209720, kT0 + 6841),
        Log(1, kT0 + 6842),
    };
}

TEST_F(VqaToExcelTest, AChargeAndDischargeFileGivesTheSheetsRowsAndCycle)
{
    const SWorkbook book = ExportAndRead(ChargeAndDischarge());
    // The order matters as well as the names, which join unit, channel and batch.
    EXPECT_EQ((std::vector<std::string>{"Info", "Detail_1_2_B7", "Cycle_1_2_B7"}), book.sheets);

    // Info: the titles only.
    EXPECT_EQ("化成信息", book.Value("Info", "D1"));
    EXPECT_EQ("文件名", book.Value("Info", "D2"));
    EXPECT_EQ("", book.Value("Info", "D3"));
    EXPECT_EQ("文件名", book.Value("Info", "A4"));
    const char* info[] = {"设备", "通道", "电池编号", "流程文件", "开始时间", "结束时间", "分选文件", "等级", "备注"};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(info[c], book.Value("Info", std::string(1, char('A' + c)) + "5"));
    EXPECT_EQ(5, book.rows.at("Info"));
    EXPECT_EQ(20.0, (book.heights.at({"Info", 1})));

    const std::string d = "Detail_1_2_B7";
    const char* titles[] = {"状态", "跳转", "循环", "步次", "电流(mA)", "电压(mV)", "容量(mAH)", "能量(mWH)",
                            "相对时间(秒)", "绝对时间"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(titles[c], book.Value(d, std::string(1, char('A' + c)) + "1"));
    // Eight records, two of them log records, leave six rows below the title row.
    EXPECT_EQ(7, book.rows.at(d)) << "one row per data record, none for log records";
    const struct {
        const char* cell;
        const char* value;
    } rows[] = {
        {"A2", "恒流充电"}, {"B2", "0.0"}, {"C2", "1.0"}, {"D2", "1.0"}, {"E2", "500.0"}, {"F2", "3600.0"},
        {"G2", "0.0"}, {"H2", ""}, {"I2", "0.0"}, {"J2", "2024-03-05 10:00:00"},
        {"G3", "4.17"}, {"I3", "30.0"}, {"J3", "2024-03-05 10:00:30"},
        {"F4", "4123.4"}, {"G4", "500.0"}, {"I4", "3600.0"},
        {"A5", "恒流放电"}, {"D5", "2.0"}, {"E5", "-500.3"}, {"I5", "3600.0"}, {"J5", "2024-03-05 11:00:01"},
        {"E7", "-500.3"}, {"F7", "3000.0"}, {"G7", "450.27"}, {"I7", "6840.0"}, {"J7", "2024-03-05 11:54:01"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.value, book.Value(d, r.cell)) << r.cell;

    const std::string c = "Cycle_1_2_B7";
    const char* cycleTitles[] = {"通道", "圈数", "充电容量(mAh)", "放电容量(mAh)", "循环寿命"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cycleTitles[k], book.Value(c, std::string(1, char('A' + k)) + "1"));
    EXPECT_EQ(2, book.rows.at(c));
    // The channel column shows the channel given to Run, not the one in the file's header.
    EXPECT_EQ("2.0", book.Value(c, "A2"));
    EXPECT_EQ("1.0", book.Value(c, "B2"));
    EXPECT_EQ("500.0", book.Value(c, "C2"));
    EXPECT_EQ("450.27", book.Value(c, "D2"));
    // Cycle life is discharge over charge in percent: 450.27 / 500 gives 90.05.
    EXPECT_EQ("90.05", book.Value(c, "E2"));
}

TEST_F(VqaToExcelTest, DetailAndCycleSheetsCarryTheirFormatsFillsAndWidths)
{
    const SWorkbook book = ExportAndRead(ChargeAndDischarge());
    const std::string d = "Detail_1_2_B7";
    // The fills alternate from column to column. H is missing here because its cell in row 2 is
    // empty; only its width is checked, below the loop. The kind is openpyxl's data type: "s" for
    // text, "n" for a number, "d" for a date. J must be a real date, not a text that looks like
    // one.
    const struct {
        const char* column;
        double width;
        const char* format;
        const char* fill;
        const char* kind;
    } columns[] = {
        {"A", 8, "General", "CCFFFF", "s"}, {"B", 4, "General", "FFFFFF", "n"}, {"C", 4, "General", "CCFFFF", "n"},
        {"D", 4, "General", "FFFFFF", "n"}, {"E", 12, "0.00", "CCFFFF", "n"},   {"F", 12, "0.0", "FFFFFF", "n"},
        {"G", 12, "0.00", "CCFFFF", "n"},   {"I", 20, "General", "CCFFFF", "n"},
        {"J", 20, "yyyy-m-d h:mm:ss;@", "FFFFFF", "d"},
    };
    for (const auto& col : columns) {
        SCOPED_TRACE(col.column);
        // The width stored in the workbook is the one asked for plus a margin of about 0.71, so 12
        // reads back as 12.71.
        EXPECT_NEAR(col.width + 0.71, (book.widths.at({d, col.column})), 0.01);
        const auto* title = book.Cell(d, std::string(col.column) + "1");
        const auto* cell = book.Cell(d, std::string(col.column) + "2");
        // Stops the test here, since both pointers are dereferenced below.
        ASSERT_TRUE(title && cell);
        EXPECT_TRUE(title->bold);
        EXPECT_FALSE(cell->bold);
        EXPECT_EQ(col.format, cell->numberFormat);
        EXPECT_EQ(col.kind, cell->kind);
        // Title and data cells share fill, border and font size; only the bold type sets the title
        // apart.
        for (const auto* x : {title, cell}) {
            EXPECT_EQ(col.fill, x->fill);
            EXPECT_EQ("C0C0C0", x->border);
            EXPECT_EQ("10.0", x->fontSize);
        }
    }
    EXPECT_NEAR(12.71, (book.widths.at({d, "H"})), 0.01);
    EXPECT_EQ(26.0, (book.heights.at({d, 1})));

    const std::string c = "Cycle_1_2_B7";
    // No kind column in this table: the cells below the titles are all expected to be numbers.
    const struct {
        const char* column;
        double width;
        const char* format;
        const char* fill;
    } cycle[] = {{"A", 8, "General", "CCFFFF"}, {"B", 8, "General", "FFFFFF"}, {"C", 12, "0.00", "CCFFFF"},
                 {"D", 12, "0.00", "FFFFFF"},   {"E", 8, "0.00", "CCFFFF"}};
    for (const auto& col : cycle) {
        SCOPED_TRACE(col.column);
        EXPECT_NEAR(col.width + 0.71, (book.widths.at({c, col.column})), 0.01);
        const auto* cell = book.Cell(c, std::string(col.column) + "2");
        ASSERT_TRUE(cell);
        EXPECT_EQ(col.format, cell->numberFormat);
        EXPECT_EQ(col.fill, cell->fill);
        EXPECT_EQ("n", cell->kind);
        EXPECT_TRUE(book.Cell(c, std::string(col.column) + "1")->bold);
    }
    EXPECT_EQ(26.0, (book.heights.at({c, 1})));
}

// One step: its type and the capacity of its records (mAh, multiplier 10);
// its number is the one after the step before unless given, and it runs in
// the pass of a cycle given (1 unless given).
struct SStep {
    // Each capacity becomes one record. To give a pass, the number must be given too, as the
    // fields are filled in order: {type, {0, 20}, 2, 2} is step 2 in pass 2.
    u8 type;
    std::vector<double> capacities;
    u8 number = 0;
    u32 pass = 1;
};

// Turns steps into records 60 s apart. The step time starts again at 0 with each step while the
// absolute time runs on: {0, 40, 100} gives step times 0, 60 and 120, and the next step begins at
// kT0 + 180. A capacity of 40 mAh is stored as 40 x 36000 = 1440000. The current is positive even
// in discharge steps, so the cycle rows can only tell charge from discharge by the step type.
std::vector<st_VqaData> Program(const std::vector<SStep>& steps)
{
    std::vector<st_VqaData> out;
    u8 no = 0;
    i64 t = kT0;
    for (const SStep& s : steps) {
        // A number given also moves the count: the step after a step 2 becomes 3.
        no = s.number != 0 ? s.number : static_cast<u8>(no + 1);
        u32 stepTime = 0;
        for (double cap : s.capacities) {
            out.push_back(Data(no, s.type, stepTime, 36000, 1000, static_cast<i64>(cap * 36000.0), t, s.pass));
            stepTime += 60;
            t += 60;
        }
    }
    return out;
}

TEST_F(VqaToExcelTest, CycleRowsAddTheLastCapacitiesOfTheChargeAndDischargeStepsOfEachCycle)
{
    using namespace ZorStep;
    // Just the last capacity of a step counts, so this one gives 100, not 140.
    const SStep cc{stChargeCurrent, {0, 40, 100}};
    const SStep dc{stDischargeCurrent, {0, 45, 90}};
    const SStep rest{stRest, {0, 0}};
    // A charge that follows a discharge opens a new cycle, while charges in a row and discharges
    // in a row add up. A step ends when its number or its pass changes, which is why two steps of
    // one type and one step in two passes both give sums: 50 + 80 = 130 and 60 + 20 = 80. With a
    // charge of 0 the life is set to 100 in place of a division by zero.
    const struct {
        const char* name;
        std::vector<SStep> program;
        // charge, discharge, life of each row
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"three cycles; the last ends during a rest",
         {cc, rest, dc, rest, cc, rest, dc, rest, cc, rest, dc, rest},
         {{"100.0", "90.0", "90.0"}, {"100.0", "90.0", "90.0"}, {"100.0", "90.0", "90.0"}}},
        {"two discharge steps add up, also when the records end during the second",
         {cc, dc, {stCP_DChg, {0, 20}}},
         {{"100.0", "110.0", "110.0"}}},
        {"two charge steps of one type add up",
         {{stChargeCurrent, {50}}, {stChargeCurrent, {0, 80}}, dc},
         {{"130.0", "90.0", "69.23"}}},
        {"two discharge steps of one type add up",
         {{stChargeCurrent, {0, 100}}, {stDischargeCurrent, {0, 60}}, {stDischargeCurrent, {0, 30}}},
         {{"100.0", "90.0", "90.0"}}},
        {"one discharge step in two passes of a cycle adds up",
         {cc, {stDischargeCurrent, {0, 60}, 2, 1}, {stDischargeCurrent, {0, 20}, 2, 2}},
         {{"100.0", "80.0", "80.0"}}},
        {"a charge of 0 gives a life of 100",
         {{stChargeCurrent, {0}}, dc},
         {{"0.0", "90.0", "100.0"}}},
        {"a CC-CV charge is a charge",
         {{CC_CV_CHG, {0, 120}}, dc, {CC_CV_CHG, {0, 60}}, {stCR_DChg, {0, 30}}},
         {{"120.0", "90.0", "75.0"}, {"60.0", "30.0", "50.0"}}},
        {"discharges before the first charge are not counted",
         {dc, rest, cc, dc},
         {{"100.0", "90.0", "90.0"}}},
        {"a CV charge ends a cycle; internal resistance counts for neither",
         {cc, dc, {stChargeVoltage, {10}}, {stInnerRes, {5}}, dc},
         {{"100.0", "90.0", "90.0"}, {"10.0", "90.0", "900.0"}}},
        {"no discharge: no row", {cc, rest}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SWorkbook book = ExportAndRead(Program(c.program));
        const std::string sheet = "Cycle_1_2_B7";
        // ASSERT, because a wrong row count would make the cell checks below meaningless. A
        // program without a discharge leaves the title row alone.
        ASSERT_EQ(static_cast<int>(c.rows.size()) + 1, book.rows.at(sheet));
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const std::string row = std::to_string(r + 2);
            EXPECT_EQ("2.0", book.Value(sheet, "A" + row));
            // The cycle number counts the rows and isn't taken from nCycle: the records of the
            // three-cycle case all carry 1, yet the rows are numbered 1 to 3.
            EXPECT_EQ(std::to_string(r + 1) + ".0", book.Value(sheet, "B" + row));
            EXPECT_EQ(c.rows[r][0], book.Value(sheet, "C" + row));
            EXPECT_EQ(c.rows[r][1], book.Value(sheet, "D" + row));
            EXPECT_EQ(c.rows[r][2], book.Value(sheet, "E" + row));
        }
    }
}

TEST_F(VqaToExcelTest, StepNamesOfTheDetailRows)
{
    using namespace ZorStep;
    // The last three types fall back to the name for an unknown step. stCP_Chg is among them,
    // although its discharge counterpart stCP_DChg has a name.
    const struct {
        u8 type;
        const char* name;
    } cases[] = {{stChargeCurrent, "恒流充电"}, {stDischargeCurrent, "恒流放电"}, {stChargeVoltage, "恒压充电"},
                 {stRest, "搁置"},           {CC_CV_CHG, "恒流恒压充电"},     {stCP_DChg, "恒功率放电"},
                 {stCR_DChg, "恒阻放电"},     {stCP_Chg, "未知工步"},          {stInnerRes, "未知工步"},
                 {0, "未知工步"}};
    // The cast makes a failure print the type as a number, not as a character.
    for (const auto& c : cases) EXPECT_STREQ(c.name, CVqaToExcel::StepName(c.type)) << int(c.type);
}

TEST_F(VqaToExcelTest, RecordsWithoutTimeCountFromTheLatestEventTimeOfAllSixtyFourBits)
{
    // A log record after 2106-02-07 06:28:16, beyond 32 bits.
    const i64 late = (i64(1) << 32) + 100;
    // Before the first event, times count from 0, hence 1970. The log record comes at relative
    // time 90, so a row at 120 is placed 30 s after the event. If only the low 32 bits of the
    // event time were kept, it would be 100 and row 4 would show 1970 again.
    const SWorkbook book = ExportAndRead({
        Data(1, 1, 0, 36000, 1000, 0, 0),
        Data(1, 1, 90, 36000, 1000, 0, 0),
        Log(8, late),
        Data(2, 4, 0, 36000, 0, 0, 0),
        Data(2, 4, 30, 36000, 0, 0, 0),
        Data(2, 4, 60, 36000, 0, 0, kT0), // a record's own time wins
    });
    const std::string d = "Detail_1_2_B7";
    EXPECT_EQ("1970-01-01 00:00:00", book.Value(d, "J2"));
    EXPECT_EQ("1970-01-01 00:01:30", book.Value(d, "J3"));
    // relative 90 at the log record: the next rows count on from its time
    EXPECT_EQ("90.0", book.Value(d, "I4"));
    EXPECT_EQ("2106-02-07 06:29:56", book.Value(d, "J4"));
    EXPECT_EQ("120.0", book.Value(d, "I5"));
    EXPECT_EQ("2106-02-07 06:30:26", book.Value(d, "J5"));
    EXPECT_EQ("2024-03-05 10:00:00", book.Value(d, "J6"));
}

// The records are read without their CRCs: a damaged file may hold any
// value. Sums stop at the ends of their range, and a time counted from an
// event time at the end of its range stays there.
TEST_F(VqaToExcelTest, ValuesOfADamagedFileAddUpToTheEndsOfTheirRange)
{
    using namespace ZorStep;
    constexpr i64 kMax = std::numeric_limits<i64>::max();
    constexpr i64 kMin = std::numeric_limits<i64>::min();
    // The event lies at the lowest possible time and at relative time 90; the next record of the
    // same step is at 30, so its time would be 60 s below the range. Two charges of kMax and two
    // discharges of kMin would overflow their sums, which have to stay at kMax and kMin.
    const SWorkbook book = ExportAndRead({
        Data(1, stChargeCurrent, 90, 36000, 1000, kMax, 0),
        Log(8, kMin),
        Data(1, stChargeCurrent, 30, 36000, 1000, kMax, 0), // relative 60 s before the event
        Data(2, stChargeVoltage, 0, 36000, 1000, kMax, 0),
        Data(3, stDischargeCurrent, 0, 36000, -1000, kMin, 0),
        Data(4, stCP_DChg, 0, 36000, -1000, kMin, 0),
    });
    const std::string d = "Detail_1_2_B7";
    EXPECT_EQ(6, book.rows.at(d));
    EXPECT_EQ("30.0", book.Value(d, "I3"));
    const std::string c = "Cycle_1_2_B7";
    ASSERT_EQ(2, book.rows.at(c));
    // This is kMax / 36000; the discharge is the same with a minus sign, so the life is -100.
    EXPECT_EQ("256204778801521.6", book.Value(c, "C2"));
    EXPECT_EQ("-256204778801521.6", book.Value(c, "D2"));
    EXPECT_EQ("-100.0", book.Value(c, "E2"));
}

TEST_F(VqaToExcelTest, SixtyThousandRowsFillOneDetailSheet)
{
    // The two counts lie on either side of the limit. A new detail sheet is opened as soon as one
    // is full, not when the next row arrives, so 60000 records already give a second sheet with
    // titles only.
    for (const u32 count : {60000u, 60001u}) {
        SCOPED_TRACE(count);
        std::vector<st_VqaData> records;
        for (u32 n = 1; n <= count; ++n)
            records.push_back(Data(1, 1, n, 36000, 1000, 0, kT0 + n));
        const SWorkbook book = ExportAndRead(records, 2);
        EXPECT_EQ((std::vector<std::string>{"Info", "Detail_1_2_B7", "Detail_1_2_B7_2", "Cycle_1_2_B7"}), book.sheets);
        EXPECT_EQ(60001, book.rows.at("Detail_1_2_B7"));
        EXPECT_EQ("1.0", book.Value("Detail_1_2_B7", "I2"));
        // Row 60001 holds record 60000, because the titles take row 1.
        EXPECT_EQ("60000.0", book.Value("Detail_1_2_B7", "I60001"));
        EXPECT_EQ("状态", book.Value("Detail_1_2_B7_2", "A1"));
        if (count == 60000) {
            EXPECT_EQ(1, book.rows.at("Detail_1_2_B7_2")) << "the second sheet stays empty";
        } else {
            EXPECT_EQ(2, book.rows.at("Detail_1_2_B7_2"));
            // The relative time runs on across the sheets while the rows start again below the
            // titles.
            EXPECT_EQ("60001.0", book.Value("Detail_1_2_B7_2", "I2"));
        }
    }
}

TEST_F(VqaToExcelTest, AFileWithoutRecordsGivesTheTitlesOnly)
{
    // Without a record, no second detail sheet appears, and both tables still get their title
    // rows.
    const SWorkbook book = ExportAndRead({});
    EXPECT_EQ((std::vector<std::string>{"Info", "Detail_1_2_B7", "Cycle_1_2_B7"}), book.sheets);
    EXPECT_EQ(1, book.rows.at("Detail_1_2_B7"));
    EXPECT_EQ(1, book.rows.at("Cycle_1_2_B7"));
}

TEST_F(VqaToExcelTest, AnUnreadableFileLeavesNoWorkbook)
{
    const std::string vqa = dir / "broken.vqa";
    // The file exists but its content is no valid data file. Besides the false result, nothing may
    // be left at the target path.
    WriteWholeFile(vqa, std::string(3000, 'x'));
    EXPECT_FALSE(Export(vqa, dir / "broken.xlsx"));
    EXPECT_FALSE(FileExists(dir / "broken.xlsx"));
}

TEST_F(VqaToExcelTest, OlderFilesAreWidened)
{
    const std::string vqa = dir / "v3.vqa";
    // Five samples in the 43-byte records of version 3, while Export reads them through the class
    // for version 8. The qualified name is needed, as the fixture's own MakeFile hides this one.
    VqaTest::MakeFile(vqa, 3, 5);
    ASSERT_TRUE(Export(vqa, dir / "v3.xlsx"));
    SWorkbook book;
    ASSERT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(dir / "v3.xlsx", &book));
    EXPECT_EQ(6, book.rows.at("Detail_1_2_B7"));
    // sample 1: 3.6001 V, -500.1 mA, 50000 / 36000 mAh
    EXPECT_EQ("3600.1", book.Value("Detail_1_2_B7", "F2"));
    EXPECT_EQ("-500.1", book.Value("Detail_1_2_B7", "E2"));
    EXPECT_EQ("1.39", book.Value("Detail_1_2_B7", "G2"));
}

} // namespace
