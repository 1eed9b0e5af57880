// Feeds arbitrary masks and names to the finder's name matcher and holds it
// to a plain matcher that tries every split of the name: a '*' of the mask
// stands for any run of characters (also one that holds a '*'), a '?' for
// one character, any other character for itself without regard to ASCII
// case; an empty mask and "*.*" match every name. The input is the mask,
// a zero byte, then the name.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "window/FileFinder.h"

using FuzzSupport::Require;

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool PlainMatch(const std::string& mask, const std::string& name)
{
    if (mask.empty() || mask == "*.*") return true;
    // fits[i][j]: the first i characters of the mask match the first j of
    // the name.
    std::vector<std::vector<bool>> fits(mask.size() + 1, std::vector<bool>(name.size() + 1, false));
    fits[0][0] = true;
    for (size_t i = 1; i <= mask.size(); ++i)
        for (size_t j = 0; j <= name.size(); ++j) {
            const char c = mask[i - 1];
            if (c == '*')
                fits[i][j] = fits[i - 1][j] || (j > 0 && fits[i][j - 1]);
            else
                fits[i][j] = j > 0 && fits[i - 1][j - 1] && (c == '?' || Lower(c) == Lower(name[j - 1]));
        }
    return fits[mask.size()][name.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    // Longer than any file name: nothing new, only slower.
    if (size > 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string mask = input.substr(0, split);
    const std::string name = split == std::string::npos ? std::string() : input.substr(split + 1);
    Require(CFileFinder::MatchMask(mask, name) == PlainMatch(mask, name), "the matcher agrees with the plain one");
    return 0;
}
