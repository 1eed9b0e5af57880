#pragma once
#include <string>

#include "engine/StationSnapshot.h"
#include "records/Types.h"

// What the device tree shows: node texts, node ids and images, from the plain
// values of a line's snapshot. No Qt here.
namespace DeviceTreeTexts {

// Images of the tree's image list.
enum EImage { kImageUnit = 0, kImageLineWithUnits = 1, kImageLineEmpty = 2 };

// Node id of a line node: the line kind in bits 24-31 (1 COM, 2 USB), the
// line's index in the device list in bits 0-19. Unit nodes carry 0.
u32 LineNodeId(int kind, int index);
int NodeKind(u32 nodeId);
// The USB index as the readers take it (bits 0-23).
int NodeUsbIndex(u32 nodeId);

// A line node as it is created: the port name, or "USB" + the adapter name.
std::string LineText(const SLineView& line);
// A line node after a search that found `unitCount` >= 1 units (string 450).
std::string SearchedLineText(const std::string& lineText, int unitCount);

// The two version digits: (v >> 4) & 0xF and v & 0xF.
int VersionMajor(u32 version);
int VersionMinor(u32 version);
// "#%2d (%dV  %dmA)[Ver%d.%d]", or with "%dA" from a range of 1000 mA on
// (the fraction of an ampere dropped).
std::string UnitText(const SUnitView& unit);

// The text a click hands on: a COM node's text cut at its first blank (the
// bare port name also after a search), any other node's text as it stands;
// at most 49 characters.
std::string ClickedNodeName(const std::string& nodeText);

} // namespace DeviceTreeTexts
