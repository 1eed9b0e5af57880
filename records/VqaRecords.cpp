/*
 * Holds the rules for the data file's header and record layouts. A version number selects one of
 * three layouts, HeadFault decides whether a header can be relied on for offsets, and the widen
 * and narrow functions convert between the 59-byte record used in memory and the shorter ones of
 * older files.
 */
#include "VqaRecords.h"

#include <cstdio>
#include <cstring>

#include "Clock.h"
#include "Crc32Dll.h"

namespace Vqa {

bool IsKnownVersion(u16 version)
{
    switch (version) {
    case 2: case 3: case 4: case 5: case 6: case 8: return true;
    default: return false;
    }
}

const Layout& LayoutOfVersion(u16 version)
{
    // Versions are grouped by upper bound, so an unknown number also gets a layout; callers check
    // the version first.
    if (version <= 2) return kLayoutV2;
    if (version <= 4) return kLayoutV3;
    return kLayoutV5;
}

const char* HeadFault(const st_VqaHead& head)
{
    if (std::memcmp(head.szMagic, kMagic, sizeof(kMagic)) != 0) return "no HALVIK magic";
    if (!IsKnownVersion(head.nVersion)) return "unknown version";
    const st_VqaPair& chl = head.pairs[kPairChlInfo];
    const st_VqaPair& test = head.pairs[kPairTestInfo];
    const st_VqaPair& steps = head.pairs[kPairStepInfo];
    if (chl.nOffset != kChlInfoOffset || chl.nLength != sizeof(st_ChlInfo)) return "bad channel block pair";
    if (test.nOffset != kTestInfoOffset || test.nLength != sizeof(st_TestInfo)) return "bad test block pair";
    if (steps.nOffset != kStepInfoOffset || steps.nLength % sizeof(st_StepInfoVer1) != 0 ||
        steps.nLength / sizeof(st_StepInfoVer1) > kMaxStepEntries)
        return "bad step table pair";
    // The offset and length were bounded above, so this sum cannot overflow. Three step entries
    // take 66 bytes and put the data at 2301 + 66 = 2367.
    if (head.pairs[kPairData].nOffset != steps.nOffset + steps.nLength) return "data offset does not follow the step table";
    return nullptr;
}

bool IsRecordSound(const void* record, const Layout& layout)
{
    return !layout.bHasCrc || CheckRecordCrc(record, layout.nRecordSize, layout.nCrcOffset);
}

void WidenRecord(const st_VqaDataV3& from, st_VqaData& to)
{
    std::memset(&to, 0, sizeof(to));
    std::memcpy(&to, from.bytes, sizeof(from.bytes));
    to.nCrc = from.nCrc;
}

void WidenRecord(const st_VqaDataV2& from, st_VqaData& to)
{
    std::memset(&to, 0, sizeof(to));
    std::memcpy(&to, from.bytes, sizeof(from.bytes));
}

void NarrowRecord(const st_VqaData& from, st_VqaDataV3& to)
{
    // The 39 bytes end with the capacity; energy and time lie beyond them and are dropped. The CRC
    // is stamped last because it covers the copied bytes.
    std::memcpy(to.bytes, &from, sizeof(to.bytes));
    StampRecordCrc(&to, sizeof(to), offsetof(st_VqaDataV3, nCrc));
}

void NarrowRecord(const st_VqaData& from, st_VqaDataV2& to) { std::memcpy(to.bytes, &from, sizeof(to.bytes)); }

} // namespace Vqa

std::string GetTodayText()
{
    const std::tm now = Clock::LocalNow();
    char text[40];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    return text;
}
