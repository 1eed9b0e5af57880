/*
 * Makes the texts of a device tree's nodes and packs a node's kind and index into one number.
 * Lines and units are turned into display text from their view structures, and ClickedNodeName
 * goes the other way, shortening a node's text to a name. The functions share no state.
 */
#include "DeviceTreeTexts.h"

#include <cstdio>

#include "ResTextFormat.h"

namespace DeviceTreeTexts {

namespace {
constexpr u32 kIdsLineFound = 450;
constexpr size_t kMaxNodeText = 49;
} // namespace

u32 LineNodeId(int kind, int index) { return (u32(kind & 0xFF) << 24) | (u32(index) & 0xFFFFF); }

int NodeKind(u32 nodeId) { return int(nodeId >> 24); }

int NodeUsbIndex(u32 nodeId) { return int(nodeId & 0xFFFFFF); }

std::string LineText(const SLineView& line)
{
    return line.nKind == SLineView::kKindUsb ? "USB" + line.strName : line.strName;
}

std::string SearchedLineText(const std::string& lineText, int unitCount)
{
    return FormatResText(kIdsLineFound, "sd", lineText, unitCount);
}

// The lowest byte holds the version, one half for each part: 0x12 is version 1.2.
int VersionMajor(u32 version) { return int((version >> 4) & 0xF); }

int VersionMinor(u32 version) { return int(version & 0xF); }

std::string UnitText(const SUnitView& unit)
{
    char text[128];
    const int number = unit.byAddress + 1;
    const int volts = int(unit.nVoltRange);
    // Currents from 1000 up are shown in whole amperes, so 3000 gives "3A" and 500 gives "500mA".
    if (unit.nCurRange >= 1000)
        std::snprintf(text, sizeof text, "#%2d (%dV  %dA)[Ver%d.%d]", number, volts, int(unit.nCurRange / 1000),
                      VersionMajor(unit.nFirmware), VersionMinor(unit.nFirmware));
    else
        std::snprintf(text, sizeof text, "#%2d (%dV  %dmA)[Ver%d.%d]", number, volts, int(unit.nCurRange),
                      VersionMajor(unit.nFirmware), VersionMinor(unit.nFirmware));
    return text;
}

std::string ClickedNodeName(const std::string& nodeText)
{
    std::string name = nodeText;
    if (name.size() > kMaxNodeText) {
        // Cut on a character boundary.
        size_t cut = kMaxNodeText;
        while (cut > 0 && (u8(name[cut]) & 0xC0) == 0x80) --cut;
        // If a three-byte character starts at byte 48, the cut moves from 49 back to 48 and drops
        // it whole.
        name.resize(cut);
    }
    if (!name.empty() && std::string("COM").find(name[0]) != std::string::npos) {
        const size_t blank = name.find(' ');
        if (blank != std::string::npos) name.resize(blank);
    }
    return name;
}

} // namespace DeviceTreeTexts
