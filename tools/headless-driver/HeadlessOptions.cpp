/*
 * Turns the command line into the settings the driver runs on. Parse walks the arguments once,
 * hands each start to ParseStart, which splits it at the colons and has ParseNumber check both
 * numbers, and then tests the rules that span several options. The first fault ends the parse with
 * its reason in the caller's string, and the fields filled up to then stay filled.
 */
#include "HeadlessOptions.h"

#include <charconv>
#include <string_view>

namespace {

// A number in decimal or, with "0x", in hexadecimal, within [0, limit].
bool ParseNumber(std::string_view text, unsigned limit, unsigned& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // from_chars stops at the first character it cannot read, so ptr == end refuses trailing text:
    // "12a" fails, and so does a bare "0x", which is read as decimal and stops at the x.
    return ec == std::errc() && ptr == end && !text.empty() && value <= limit;
}

// PORT:ADDRESS:MASK, e.g. COM5:3:0x0f.
bool ParseStart(std::string_view text, SHeadlessOptions::SStart& start)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // A third colon is not looked for here: it ends up in the mask's text, where ParseNumber
    // refuses it.
    if (second == std::string_view::npos || first == 0) return false;
    unsigned address = 0;
    unsigned mask = 0;
    if (!ParseNumber(text.substr(first + 1, second - first - 1), 0xFD, address) ||
        !ParseNumber(text.substr(second + 1), 0xFF, mask) || mask == 0)
        return false;
    start.strPort = std::string(text.substr(0, first));
    start.byAddress = static_cast<u8>(address);
    start.byChlMask = static_cast<u8>(mask);
    return true;
}

} // namespace

const char* SHeadlessOptions::Usage()
{
    return "usage: zor_headless --app FOLDER [--state FOLDER] [--mapped-only]\n"
           "                    [--job FILE.job [--db FILE.vqb] --start PORT:ADDRESS:MASK ...]\n";
}

bool SHeadlessOptions::Parse(int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mapped-only") {
            bMappedOnly = true;
        } else if (arg == "--app" && hasValue) {
            strAppFolder = argv[++i];
        } else if (arg == "--state" && hasValue) {
            strStateFolder = argv[++i];
        } else if (arg == "--job" && hasValue) {
            strJobFile = argv[++i];
        } else if (arg == "--db" && hasValue) {
            strDbFile = argv[++i];
        } else if (arg == "--start" && hasValue) {
            SStart start;
            if (!ParseStart(argv[++i], start)) {
                error = std::string("bad --start ") + argv[i];
                return false;
            }
            starts.push_back(start);
        } else {
            // An option that needs a value but stands last also lands here, because hasValue is
            // false.
            error = std::string("unknown argument ") + argv[i];
            return false;
        }
    }
    if (strAppFolder.empty()) {
        error = "--app is required";
        return false;
    }
    if (!starts.empty() && strJobFile.empty()) {
        error = "--start needs --job";
        return false;
    }
    return true;
}
