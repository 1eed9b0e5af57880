#include "VqaToExcel.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "Excel.h"
#include "FileVqa8.h"
#include "LogFile.h"
#include "ZorStep.h"

namespace {

// Records read at a time.
constexpr u32 kReadBatch = 4096;

// The value the spreadsheet made of the text "%0.2f": the number rounded to
// two decimals as printf rounds it.
double Round2(double value)
{
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
    if (printed.ec != std::errc()) return value;
    double rounded = value;
    std::from_chars(text, printed.ptr, rounded);
    return rounded;
}

// A sum of values read from a file without their CRCs: a damaged record may
// hold any value, so the sum stops at the ends of the range.
i64 SaturatedAdd(i64 a, i64 b)
{
    i64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<i64>::max() : std::numeric_limits<i64>::min();
}

// Reads the file's records in batches and hands each to `visit`; false when
// a read failed.
template <class Visit>
bool ForEachRecord(CFileVqa8& file, Visit visit)
{
    if (file.ReadHead() <= 0) return false;
    const u32 size = Vqa::LayoutOfVersion(file.GetVersion()).nRecordSize;
    std::vector<st_VqaData> records(kReadBatch);
    for (;;) {
        const i32 got = file.ReadRecords(records.data(), kReadBatch);
        if (got < 0) return false;
        if (got == 0) return true;
        const u32 count = static_cast<u32>(got) / size;
        for (u32 i = 0; i < count; ++i)
            if (!visit(records[i])) return false;
    }
}

} // namespace

const char* CVqaToExcel::StepName(u8 type)
{
    switch (type) {
    case ZorStep::stChargeCurrent: return "恒流充电";
    case ZorStep::stDischargeCurrent: return "恒流放电";
    case ZorStep::stChargeVoltage: return "恒压充电";
    case ZorStep::stRest: return "搁置";
    case ZorStep::CC_CV_CHG: return "恒流恒压充电";
    case ZorStep::stCP_DChg: return "恒功率放电";
    case ZorStep::stCR_DChg: return "恒阻放电";
    default: return "未知工步";
    }
}

bool CVqaToExcel::IsChargeStep(u8 type)
{
    return type == ZorStep::stChargeCurrent || type == ZorStep::stChargeVoltage || type == ZorStep::CC_CV_CHG;
}

bool CVqaToExcel::IsDischargeStep(u8 type)
{
    return type == ZorStep::stDischargeCurrent || type == ZorStep::stCP_DChg || type == ZorStep::stCR_DChg;
}

bool CVqaToExcel::Run(u32 unitNo, u32 chlNo, const std::string& batchNo, CFileVqa8& file, const std::string& path,
                      u32 multiplier, const std::string& clashPath, std::string* savedPath)
{
    CLogFile& log = CLogFile::Instance();
    if (multiplier == 0) {
        log.WriteLog(LOG_ERROR, "CVqaToExcel::Run(): current multiplier 0 Error !");
        return false;
    }
    CExcel excel;
    if (!excel.Create(path, clashPath)) {
        log.WriteLog(LOG_ERROR, "CVqaToExcel::Run(): Create  Excel File Error !");
        return false;
    }
    char unitChl[32];
    std::snprintf(unitChl, sizeof(unitChl), "%u_%u_", unitNo, chlNo);
    excel.AddSheet("Info");
    excel.FormatInfoSheet();
    excel.WriteInfoTitle();
    excel.WriteInfoHeader();

    if (!WriteDetailSheet(excel, "Detail_" + std::string(unitChl) + batchNo, file, multiplier) ||
        !WriteCycleSheet(excel, "Cycle_" + std::string(unitChl) + batchNo, chlNo, file, multiplier)) {
        log.WriteLog(LOG_ERROR, "CVqaToExcel::Run(): ReadRecords Error=%u !", file.GetLastError());
        excel.Quit();
        return false;
    }
    if (!excel.SaveAs()) {
        log.WriteLog(LOG_ERROR, "CVqaToExcel::Run(): Save Excel File %s Error !", path.c_str());
        return false;
    }
    if (savedPath) *savedPath = excel.SavedPath();
    return true;
}

bool CVqaToExcel::WriteDetailSheet(CExcel& excel, const std::string& sheetName, CFileVqa8& file, u32 multiplier)
{
    excel.AddDetailSheet(sheetName);
    excel.WriteDetailHeader();

    const double capScale = static_cast<double>(multiplier) * 3600.0;
    u64 rows = 0;
    u32 sheetNo = 1;
    // The event time of the latest log record and the relative time of the
    // data row before it: times of records that carry none count from there.
    i64 refTime = 0;
    i64 refRelative = 0;
    i64 base = 0;
    i64 lastRelative = 0;
    bool havePrevious = false;
    u8 prevStep = 0;
    u32 prevStepTime = 0;
    std::array<CExcel::Cell, 10> cells;
    return ForEachRecord(file, [&](const st_VqaData& r) {
        // Packed fields are read by value.
        const u8 kind = r.byKind;
        if (kind == Vqa::kLogRecord) {
            refTime = r.nCapacity;
            refRelative = lastRelative;
            return true;
        }
        if (kind != Vqa::kDataRecord) return true;
        const u8 step = r.byStep;
        const u32 stepTime = r.nStepTime;
        if (havePrevious && step != prevStep) base = SaturatedAdd(base, prevStepTime);
        havePrevious = true;
        prevStep = step;
        prevStepTime = stepTime;
        const i64 relative = SaturatedAdd(base, stepTime);
        lastRelative = relative;
        const i64 time = r.nTime;
        // Both relative times are sums of step times, never negative.
        const i64 absolute = time != 0 ? time : SaturatedAdd(refTime, relative - refRelative);

        const float current = static_cast<float>(r.nCurrent) / static_cast<float>(multiplier);
        cells[0] = std::string(StepName(r.byStepType));
        cells[1] = 0.0;
        cells[2] = static_cast<double>(r.nCycle);
        cells[3] = static_cast<double>(step);
        cells[4] = Round2(current);
        cells[5] = Round2(static_cast<double>(r.nVoltage) / 10.0);
        cells[6] = Round2(static_cast<double>(r.nCapacity) / capScale);
        cells[7] = std::monostate();
        cells[8] = static_cast<double>(relative);
        cells[9] = CExcel::DateTimeValue(absolute);
        excel.SetRowCells(static_cast<u32>(rows % kRowsPerSheet) + 2, cells.data(), cells.size());
        ++rows;
        if (rows % kRowsPerSheet == 0) {
            ++sheetNo;
            excel.AddDetailSheet(sheetName, "_" + std::to_string(sheetNo));
            excel.WriteDetailHeader();
        }
        return true;
    });
}

bool CVqaToExcel::WriteCycleSheet(CExcel& excel, const std::string& sheetName, u32 chlNo, CFileVqa8& file,
                                  u32 multiplier)
{
    excel.AddCycleSheet(sheetName);
    excel.WriteCycleHeader();

    const double capScale = static_cast<double>(multiplier) * 3600.0;
    i64 chargeSum = 0;
    i64 dischargeSum = 0;
    bool chargeSeen = false;
    bool dischargeSeen = false;
    bool havePrevious = false;
    u8 prevType = 0;
    u8 prevStep = 0;
    u32 prevPass = 0;
    i64 prevCapacity = 0;
    u32 cycle = 1;
    auto writeRow = [&]() {
        const double charge = Round2(static_cast<double>(chargeSum) / capScale);
        const double discharge = Round2(static_cast<double>(dischargeSum) / capScale);
        const double life = chargeSum == 0 ? 100.0
                                           : Round2(static_cast<double>(dischargeSum) /
                                                    static_cast<double>(chargeSum) * 100.0);
        excel.SetRowCells(cycle + 1, {static_cast<double>(chlNo), static_cast<double>(cycle), charge, discharge, life});
    };
    // The previous step has ended: it counts with its last capacity, added
    // to the steps of its kind before it in the cycle.
    auto endStep = [&]() {
        if (IsChargeStep(prevType)) {
            if (!chargeSeen) {
                chargeSeen = true;
                dischargeSeen = false;
                dischargeSum = 0;
            } else if (dischargeSeen) {
                writeRow();
                ++cycle;
                chargeSum = 0;
                dischargeSum = 0;
                dischargeSeen = false;
            }
            chargeSum = SaturatedAdd(chargeSum, prevCapacity);
        } else if (IsDischargeStep(prevType)) {
            dischargeSum = SaturatedAdd(dischargeSum, prevCapacity);
            dischargeSeen = true;
        }
    };
    const bool read = ForEachRecord(file, [&](const st_VqaData& r) {
        if (r.byKind != Vqa::kDataRecord) return true;
        const u8 type = r.byStepType;
        const u8 step = r.byStep;
        const u32 pass = r.nCycle;
        // Every step counts its capacity from 0: a record of another step,
        // or of the same step in another pass of a cycle, ends the one
        // before, also when both are of one type.
        if (havePrevious && (type != prevType || step != prevStep || pass != prevPass)) endStep();
        havePrevious = true;
        prevType = type;
        prevStep = step;
        prevPass = pass;
        prevCapacity = r.nCapacity;
        return true;
    });
    if (!read) return false;
    if (chargeSeen) {
        if (havePrevious && IsDischargeStep(prevType)) endStep();
        if (dischargeSeen) writeRow();
    }
    return true;
}
