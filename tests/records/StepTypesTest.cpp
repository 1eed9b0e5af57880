/*
 * Tests how rows of a step table, held as text, turn into st_StepItem records and back. The type
 * code ties the two together: the name cell is looked up to a code, and the code decides which
 * cells ReadRow needs, which fields they land in and how WriteRow prints them. The tests build a
 * row with Row, read it, and compare fields, set bytes, the mask or the raw bytes; a last one
 * sends a row both ways.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "records/ResString.h"
#include "records/StepTypes.h"

using namespace ZorStep;

namespace {

// The number cell is "1", the text WriteRow gives for index 0, so a row built here can be compared
// whole with a written one. The cells are applied last and would replace the number or name if
// they listed those columns.
StepRow Row(const std::string& name, std::initializer_list<std::pair<int, std::string>> cells)
{
    StepRow row;
    row[kColNumber] = "1";
    row[kColName] = name;
    for (const auto& [column, text] : cells) row[column] = text;
    return row;
}

std::string BytesOf(const st_StepItem& item)
{
    return std::string(reinterpret_cast<const char*>(&item), sizeof(item));
}

} // namespace

TEST(StepTypes, NamesPickerAndLookupFollowTheTable)
{
    for (u8 code = kFirstType; code <= kLastType; ++code) {
        const u32 expected = code == CC_CV_CHG ? 606 : code == stPause ? 609 : 400u + code;
        EXPECT_EQ(CStepTypes::NameId(code), expected);
        EXPECT_EQ(CStepTypes::TypeOfName(CStepTypes::Name(code)), code);
    }
    EXPECT_EQ(CStepTypes::Name(stRest), "搁置");
    EXPECT_EQ(CStepTypes::Name(CC_CV_CHG), "恒流恒压充电");
    EXPECT_EQ(CStepTypes::NameId(0), 0u);
    EXPECT_EQ(CStepTypes::NameId(14), 0u);
    EXPECT_EQ(CStepTypes::TypeOfName(""), kNoType);
    // The lookup compares the whole text and trims nothing: one trailing space makes the name
    // unknown.
    EXPECT_EQ(CStepTypes::TypeOfName("搁置 "), kNoType);

    std::vector<u32> picker;
    for (u8 code : CStepTypes::PickerOrder()) picker.push_back(CStepTypes::NameId(code));
    EXPECT_EQ(picker, (std::vector<u32>{401, 402, 403, 408, 410, 606, 404, 609, 405, 406}));
    int offered = 0;
    for (u8 code = kFirstType; code <= kLastType; ++code) {
        // pickerPosition counts from 1 and 0 marks a type the picker leaves out, so position 1
        // belongs to PickerOrder()[0]. The picker list and the type table must agree.
        const int position = CStepTypes::Find(code)->pickerPosition;
        if (position == 0) continue;
        ++offered;
        EXPECT_EQ(CStepTypes::PickerOrder()[position - 1], code);
    }
    EXPECT_EQ(offered, 10);
}

TEST(StepTypes, ThirtyMinuteRestItemBytes)
{
    st_StepItem item;
    const StepRowResult result = CStepTypes::ReadRow(Row("搁置", {{kColTime, "30"}}), item);
    EXPECT_TRUE(result.valid);
    // The comparison fixes the item's size at 80 bytes and demands zero in every byte not set
    // below, so a field moved or widened breaks it. 30 is 0x1E, stored low byte first.
    std::string expected(80, '\0');
    expected[0] = 0x04; // rest
    expected[1] = 0x01; // time in the mask
    expected[2] = 0x01; // time cell filled
    expected[16] = 0x1E; // 30 minutes in the first four bytes of dValue; nTime stays 0
    EXPECT_EQ(BytesOf(item), expected);
    EXPECT_EQ(item.GetValueU32(), 30u);
    EXPECT_EQ(item.nTime, 0u);
}

TEST(StepTypes, RowsReadIntoItems)
{
    // check runs after ReadRow whether or not the row was valid, so a case can also fix what a
    // refused row leaves in the item. A message of 0 on an invalid row means that no message id is
    // given.
    struct Case {
        const char* what;
        StepRow row;
        bool valid;
        u32 message;
        void (*check)(const st_StepItem&);
    };
    // Integer cells reach up to 2147483647. The cycle count 4294967297 is 2^32 + 1 and would
    // become 1 if it were cut to 32 bits, so the row must be refused rather than narrowed.
    const Case cases[] = {
        {"CC charge with 0 in -dV: set byte without mask bit",
         Row("恒流充电", {{kColTime, "60"}, {kColVoltage, "4.2"}, {kColCurrent, "500"}, {kColDeltaV, "0"}}), true, 0,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.nType, stChargeCurrent);
             EXPECT_EQ(i.bDeltaVSet, 1);
             EXPECT_EQ(i.dDeltaV, 0.0);
             // 0x07 is time 0x01, voltage 0x02 and current 0x04. A -dV of 0 leaves out its bit
             // 0x10, although the set byte records that the cell was filled.
             EXPECT_EQ(i.nSetMask, 0x07);
             EXPECT_EQ(i.dValue, 500.0);
             EXPECT_EQ(i.dVoltage, 4.2);
             EXPECT_EQ(i.nTime, 60u);
             EXPECT_EQ(i.bCapSet, 0);
         }},
        {"CC charge with a positive -dV sets the mask bit",
         Row("恒流充电", {{kColCurrent, "500"}, {kColDeltaV, "5"}}), true, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.nSetMask, 0x14); }},
        {"cycle with a start and no count",
         Row("循环", {{kColCycleStart, "2"}}), false, 458,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.bCycleStartSet, 1);
             EXPECT_EQ(i.GetValueU32(), 2u);
             EXPECT_EQ(i.bCycleCountSet, 0);
             EXPECT_EQ(i.nSetMask, 0);
         }},
        {"cycle without a start names the start first",
         Row("循环", {{kColCycleCount, "3"}}), false, 457, [](const st_StepItem&) {}},
        {"cycle with both", Row("循环", {{kColCycleStart, "1"}, {kColCycleCount, "3"}}), true, 0,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.nTime, 3u);
             EXPECT_EQ(i.nSetMask, 0);
         }},
        {"CC discharge without current stops before the capacity",
         Row("恒流放电", {{kColVoltage, "3.0"}, {kColCapacity, "100"}}), false, 430,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.bVolSet, 1);
             // Cells are taken in a fixed order and reading stops at the first required one that
             // is missing: the voltage is already stored, the current is missing, and the capacity
             // cell is not reached.
             EXPECT_EQ(i.bCapSet, 0);
             EXPECT_EQ(i.dCapacity, 7.0); // left as it was
         }},
        {"CV charge keeps the voltage in dValue and the current in dCurrent",
         Row("恒压充电", {{kColVoltage, "4.2"}, {kColCurrent, "20"}}), true, 0,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.dValue, 4.2);
             EXPECT_EQ(i.dCurrent, 20.0);
             EXPECT_EQ(i.nSetMask, 0x06);
         }},
        {"CV charge without voltage", Row("恒压充电", {{kColCurrent, "20"}}), false, 431, [](const st_StepItem&) {}},
        {"rest without time", Row("搁置", {}), false, 432, [](const st_StepItem&) {}},
        {"CP discharge without power", Row("恒功率放电", {{kColCurrent, "1"}}), false, 455, [](const st_StepItem&) {}},
        {"CR charge without load", Row("恒阻充电", {}), false, 456, [](const st_StepItem&) {}},
        {"CC-CV charge without current", Row("恒流恒压充电", {}), false, 430, [](const st_StepItem&) {}},
        {"CC-CV cut-off current lives in column 11 and dDeltaV",
         Row("恒流恒压充电", {{kColCurrent, "500"}, {kColCutoffCurrent, "20"}, {kColDeltaV, "9"}}), true, 0,
         [](const st_StepItem& i) {
             // CC-CV reuses dDeltaV and its mask bit 0x10 for the cut-off current; the 9 in the
             // -dV column is ignored. With the current's 0x04 the mask is 0x14.
             EXPECT_EQ(i.dDeltaV, 20.0);
             EXPECT_EQ(i.nSetMask, 0x14);
         }},
        {"CR discharge load in dValue",
         Row("恒阻放电", {{kColLoad, "150.5"}, {kColPower, "3"}}), true, 0,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.dValue, 150.5);
             EXPECT_EQ(i.bLoadSet, 1);
             EXPECT_EQ(i.bPowerSet, 0);
             EXPECT_EQ(i.nSetMask, 0x40);
         }},
        {"end is valid", Row("结束", {{kColTime, "5"}}), true, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.bTimeSet, 0); }},
        {"pause is valid", Row("暂停", {}), true, 0, [](const st_StepItem& i) { EXPECT_EQ(i.nType, stPause); }},
        {"internal resistance is invalid without message", Row("测量内阻", {}), false, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.nType, stInnerRes); }},
        {"empty name is no type", Row("", {{kColTime, "5"}}), false, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.nType, kNoType); }},
        {"text that is not a number reads as its numeric start",
         Row("恒流充电", {{kColCurrent, "12.5mA"}, {kColTime, "abc"}}), true, 0,
         [](const st_StepItem& i) {
             EXPECT_EQ(i.dValue, 12.5);
             // Text with no number at its start counts as 0, yet the cell was not empty, so its
             // set byte is still on.
             EXPECT_EQ(i.nTime, 0u);
             EXPECT_EQ(i.bTimeSet, 1);
         }},
        {"a negative time is an invalid row", Row("恒流充电", {{kColTime, "-5"}, {kColCurrent, "1"}}), false, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.bTimeSet, 0); }},
        {"a cycle count beyond the cell range is an invalid row",
         Row("循环", {{kColCycleStart, "1"}, {kColCycleCount, "4294967297"}}), false, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.nTime, 0u); }},
        {"the largest cell integer is taken", Row("搁置", {{kColTime, "2147483647"}}), true, 0,
         [](const st_StepItem& i) { EXPECT_EQ(i.GetValueU32(), 2147483647u); }},
        {"one above it is not", Row("搁置", {{kColTime, "2147483648"}}), false, 0, [](const st_StepItem&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st_StepItem item;
        // These two start values show what ReadRow clears: the mask is built afresh, since the
        // cycle cases expect 0 and not 0xFF, while a capacity it does not reach keeps its 7.0.
        item.dCapacity = 7.0;
        item.nSetMask = 0xFF;
        const StepRowResult result = CStepTypes::ReadRow(c.row, item);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.messageId, c.message);
        c.check(item);
    }
}

TEST(StepTypes, CellTextIsReadUpTo99Characters)
{
    st_StepItem item;
    // 100 characters, of which only the last is not a zero: reading 99 gives 0, reading them all
    // would give 7.
    const std::string longText = std::string(99, '0') + "7";
    ASSERT_TRUE(CStepTypes::ReadRow(Row("搁置", {{kColTime, longText}}), item).valid);
    EXPECT_EQ(item.GetValueU32(), 0u);
}

TEST(StepTypes, RowsWrittenFromItems)
{
    st_StepItem charge;
    charge.nType = stChargeCurrent;
    charge.bCapSet = 1;
    charge.dCapacity = 12.5;
    charge.bCurSet = 1;
    charge.dValue = 100;
    StepRow row = CStepTypes::WriteRow(charge, 0);
    EXPECT_EQ(row[kColNumber], "1");
    EXPECT_EQ(row[kColName], "恒流充电");
    EXPECT_EQ(row[kColCapacity], "12.50");
    EXPECT_EQ(row[kColCurrent], "100.000");
    EXPECT_EQ(row[kColTime], "");
    EXPECT_EQ(row[kColVoltage], "");

    // Only the type differs from the charge item, so the change from "12.50" to "12.5000" comes
    // from the type: the capacity has two decimals in this charge and four in this discharge.
    st_StepItem discharge = charge;
    discharge.nType = stDischargeCurrent;
    EXPECT_EQ(CStepTypes::WriteRow(discharge, 4)[kColCapacity], "12.5000");
    EXPECT_EQ(CStepTypes::WriteRow(discharge, 4)[kColNumber], "5");

    st_StepItem cycle;
    cycle.nType = stCycle;
    cycle.SetValueU32(2);
    row = CStepTypes::WriteRow(cycle, 2);
    EXPECT_EQ(row[kColCycleStart], "2");
    EXPECT_EQ(row[kColCycleCount], "0"); // a cycle always shows both cells

    st_StepItem rest;
    rest.nType = stRest;
    rest.bTimeSet = 1;
    // As a signed 32-bit number this would be -294967296. ReadRow would refuse the printed text,
    // as it is above 2147483647, so such an item can be shown but not read back.
    rest.SetValueU32(4000000000u);
    EXPECT_EQ(CStepTypes::WriteRow(rest, 0)[kColTime], "4000000000"); // never shown negative

    st_StepItem cccv;
    cccv.nType = CC_CV_CHG;
    cccv.bDeltaVSet = 1;
    cccv.dDeltaV = 20;
    row = CStepTypes::WriteRow(cccv, 0);
    EXPECT_EQ(row[kColCutoffCurrent], "20.000");
    EXPECT_EQ(row[kColDeltaV], "");

    // These codes get a number cell and nothing more, even with a time marked as set.
    for (u8 code : {u8(stInnerRes), u8(0), u8(14), kNoType}) {
        st_StepItem odd;
        odd.nType = code;
        odd.bTimeSet = 1;
        row = CStepTypes::WriteRow(odd, 0);
        EXPECT_EQ(row[kColNumber], "1");
        for (int column = kColName; column < kStepColumnCount; ++column) EXPECT_EQ(row[column], "") << int(code);
    }
    st_StepItem end;
    end.nType = stEnd;
    EXPECT_EQ(CStepTypes::WriteRow(end, 0)[kColName], "结束");
}

TEST(StepTypes, WrittenRowsReadBackToTheSameItem)
{
    // The cells use the exact decimals WriteRow prints for this type: four for voltage, current
    // and capacity, two for power. A voltage given as "3.0" would come back as "3.0000" and the
    // rows would differ.
    StepRow row = Row("恒功率放电", {{kColTime, "10"}, {kColVoltage, "3.0000"}, {kColCurrent, "1.2345"},
                                 {kColCapacity, "50.0000"}, {kColPower, "250.00"}});
    st_StepItem item;
    ASSERT_TRUE(CStepTypes::ReadRow(row, item).valid);
    const StepRow written = CStepTypes::WriteRow(item, 0);
    EXPECT_EQ(written, row);
}
