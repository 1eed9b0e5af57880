// Feeds arbitrary bytes as the settings file to the profile reader and
// writer. Reads never fail; a value written is read back as written, and the
// other keys of the file keep their values.
#include <string>
#include <string_view>
#include <strings.h>

#include "FuzzSupport.h"
#include "records/ProfileFile.h"

using FuzzSupport::Require;

namespace {

// Section and key names the writer always takes.
const char* const kSections[] = {"DEVICE", "PORTS", "SYSTEM", "device"};
const char* const kKeys[] = {"COM1", "CheckData", "Language", "comnum"};

// A value of one line of printable ASCII: the writer refuses line breaks,
// and the reader cuts text that is no valid UTF-8.
std::string OneLine(std::string_view text)
{
    std::string value;
    for (const char c : text)
        if (c >= ' ' && c <= '~') value += c;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(false); }

// Input: the settings file and a value, as FuzzSupport::Split gives them; the
// value's first byte picks the section and key.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    std::string_view fileBytes, valueBytes;
    FuzzSupport::Split(data, size, fileBytes, valueBytes);
    const std::string path = FuzzSupport::Folder() + "/ZorControl.ini";
    FuzzSupport::WriteFile(path, fileBytes);
    const CProfileFile profile(path);

    const u8 pick = valueBytes.empty() ? 0 : u8(valueBytes[0]);
    const char* section = kSections[pick & 3];
    const char* key = kKeys[(pick >> 2) & 3];
    const char* otherSection = kSections[(pick >> 4) & 3];
    const char* otherKey = kKeys[(pick >> 6) & 3];
    for (const auto& [name, value] : profile.GetSection(section)) CProfileFile::ToNumber(value);
    const std::string other = profile.GetString(otherSection, otherKey, "\x01", 4096);

    const std::string value = OneLine(valueBytes.substr(valueBytes.empty() ? 0 : 1));
    if (!profile.WriteString(section, key, value)) return 0;
    Require(profile.GetString(section, key, "\x01", value.size() + 1) == value, "a written value reads back");
    const bool sameKey = std::string_view(section).size() == std::string_view(otherSection).size() &&
                         strcasecmp(section, otherSection) == 0 && strcasecmp(key, otherKey) == 0;
    if (!sameKey) Require(profile.GetString(otherSection, otherKey, "\x01", 4096) == other, "other keys keep their values");
    return 0;
}
