/*
 * Checks the node texts and ids that DeviceTreeTexts makes, and the mapping that SearchLimitChoice
 * keeps between a limit value and a list entry. Most tests walk a table of inputs and expected
 * results through static calls, so no state passes from one test to the next. Ids and line texts
 * are covered both ways: what LineNodeId packs NodeKind takes apart, and the count that
 * SearchedLineText appends ClickedNodeName removes again for a COM line.
 */
#include <gtest/gtest.h>

#include "window/DeviceTreeTexts.h"
#include "window/SearchLimitChoice.h"

namespace {

SUnitView Unit(u8 address, u32 voltRange, u32 curRange, u32 firmware)
{
    SUnitView unit;
    unit.byAddress = address;
    unit.nVoltRange = voltRange;
    unit.nCurRange = curRange;
    unit.nFirmware = firmware;
    return unit;
}

// The address counts from 0 but the text from 1, padded to two places: address 0 gives "# 1",
// address 9 gives "#10". Current is held in milliamperes, so 999 stays "999mA" and 1000 becomes
// "1A". Firmware 104 is 0x68 in decimal and gives 6.8 too.
TEST(DeviceTreeTexts, UnitTextTakesAmperesFromOneThousandMilliamperes)
{
    struct Case {
        SUnitView unit;
        const char* text;
    } cases[] = {
        {Unit(0, 5, 5000, 0x68), "# 1 (5V  5A)[Ver6.8]"},
        {Unit(0, 5, 500, 0x68), "# 1 (5V  500mA)[Ver6.8]"},
        {Unit(0, 5, 999, 0x68), "# 1 (5V  999mA)[Ver6.8]"},
        {Unit(0, 5, 1000, 0x68), "# 1 (5V  1A)[Ver6.8]"},
        // The fraction of an ampere is dropped.
        {Unit(9, 20, 20999, 0x67), "#10 (20V  20A)[Ver6.7]"},
        {Unit(119, 5, 100, 0x65), "#120 (5V  100mA)[Ver6.5]"},
        // A detail version gives its two lowest nibbles.
        {Unit(2, 5, 1000, 0x1001), "# 3 (5V  1A)[Ver0.1]"},
        {Unit(3, 5, 3000, 104), "# 4 (5V  3A)[Ver6.8]"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceTreeTexts::UnitText(c.unit), c.text);
}

// The kind sits in the top byte and the index below it, so kind 1 with index 11 is 0x0100000B.
// Index 0x123456 loses its top nibble and leaves 0x23456.
TEST(DeviceTreeTexts, NodeIdsCarryKindAndIndex)
{
    struct Case {
        int kind;
        int index;
        u32 id;
    } cases[] = {
        {1, 0, 0x01000000},
        {1, 11, 0x0100000B},
        {2, 3, 0x02000003},
        // The index keeps its low 20 bits only.
        {1, 0x123456, 0x01023456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceTreeTexts::LineNodeId(c.kind, c.index), c.id);
        EXPECT_EQ(DeviceTreeTexts::NodeKind(c.id), c.kind);
    }
    EXPECT_EQ(DeviceTreeTexts::NodeUsbIndex(0x02000003), 3);
    EXPECT_EQ(DeviceTreeTexts::NodeKind(0), 0);
}

TEST(DeviceTreeTexts, LineTextsBeforeAndAfterASearch)
{
    SLineView com;
    com.strName = "COM12";
    SLineView usb;
    usb.strName = "1234";
    usb.nKind = SLineView::kKindUsb;
    EXPECT_EQ(DeviceTreeTexts::LineText(com), "COM12");
    EXPECT_EQ(DeviceTreeTexts::LineText(usb), "USB1234");
    EXPECT_EQ(DeviceTreeTexts::SearchedLineText("COM12", 3), "COM12 [共找到3个测试仪]");
    EXPECT_EQ(DeviceTreeTexts::SearchedLineText("USB1234", 1), "USB1234 [共找到1个测试仪]");
}

TEST(DeviceTreeTexts, ClickedNodeNameIsTheBarePortOfAComNode)
{
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"COM12 [共找到3个测试仪]", "COM12"},
        {"COM1", "COM1"},
        {"USB1234 [共找到1个测试仪]", "USB1234 [共找到1个测试仪]"},
        // A unit node keeps its text: it matches no line.
        {"# 1 (5V  5A)[Ver6.8]", "# 1 (5V  5A)[Ver6.8]"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceTreeTexts::ClickedNodeName(c.text), c.name);
    // At most 49 bytes, never half a character.
    const std::string longText = "USB12345678901234567890123456789012345678901 [共找到1个测试仪]";
    // A UTF-8 continuation byte has 10 as its two top bits. If the first byte after the cut looked
    // like that, the cut would have split a character.
    const std::string cut = DeviceTreeTexts::ClickedNodeName(longText);
    EXPECT_LE(cut.size(), 49u);
    EXPECT_EQ(longText.compare(0, cut.size(), cut), 0);
    EXPECT_NE(u8(longText[cut.size()]) & 0xC0, 0x80) << "the next character begins after the cut";
}

// Index 0 is 10 and index 8 is 90, in steps of ten. A value between steps falls to the lower
// entry: 25 gives index 1, which stores 20. Below 10 or from 100 on there is no entry, so the
// index is -1 and the stored value 0.
TEST(SearchLimitChoice, EntryOfALimitAndLimitOfAnEntry)
{
    struct Case {
        int value;
        int index;
        int stored; // what OK stores without touching the list
    } cases[] = {
        {20, 1, 20}, {25, 1, 20}, {5, -1, 0}, {10, 0, 10}, {90, 8, 90}, {99, 8, 90}, {100, -1, 0}, {-10, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchLimitChoice::IndexForValue(c.value), c.index) << c.value;
        EXPECT_EQ(SearchLimitChoice::ValueForIndex(SearchLimitChoice::IndexForValue(c.value)), c.stored) << c.value;
    }
}

} // namespace
