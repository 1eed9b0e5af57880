#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A file mapped into the process, from its lowest to its highest mapping.
struct SLoadedModule {
    std::string strPath;
    uint64_t nBase = 0;
    uint64_t nEnd = 0;
};

// The modules of the crash report's module list: the ELF files mapped into
// the process, in the order of their base addresses.
class CCrashModuleList {
public:
    // The files named in a /proc/<pid>/maps text, each with its mappings
    // that follow one another; anonymous and special mappings ([stack],
    // [vdso]...) are left out.
    static std::vector<SLoadedModule> Parse(const std::string& mapsText);
    // The ELF files of the running process.
    static std::vector<SLoadedModule> Read();
};
