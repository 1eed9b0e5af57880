// The project's own auxiliary module, for the tests: its table records every
// call it gets, and AuxDllTestCalls hands the record to the test. With
// AUXDLL_TEST_REFUSE=1 in the environment it refuses to load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "window/AuxModuleApi.h"

#define AUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_calls;

void Note(const std::string& call) { g_calls += call + ";"; }

// Entries the station does not call.
int Unused0() { Note("entry 0"); return 0; }
int Unused1() { Note("entry 1"); return 0; }
int Unused2() { Note("entry 2"); return 0; }
int Unused3() { Note("entry 3"); return 0; }
int Unused4() { Note("entry 4"); return 0; }
int Unused5() { Note("entry 5"); return 0; }
int Unused8() { Note("entry 8"); return 0; }

int SetParam(const st_AuxParam* param)
{
    char text[128];
    std::snprintf(text, sizeof(text), "param %u %.23s %d %d %d", param->byValid, param->szPort, param->nBaudRate,
                  param->nLinkUnit, param->nChannel);
    Note(text);
    return 1;
}

int AttachWindow(uintptr_t window)
{
    Note("window " + std::to_string(window));
    return 1;
}

int Run()
{
    Note("run");
    return 1;
}

const AuxFunction g_table[AuxTable::kMinEntries] = {
    reinterpret_cast<AuxFunction>(Unused0),      reinterpret_cast<AuxFunction>(Unused1),
    reinterpret_cast<AuxFunction>(Unused2),      reinterpret_cast<AuxFunction>(Unused3),
    reinterpret_cast<AuxFunction>(Unused4),      reinterpret_cast<AuxFunction>(Unused5),
    reinterpret_cast<AuxFunction>(AttachWindow), reinterpret_cast<AuxFunction>(Run),
    reinterpret_cast<AuxFunction>(Unused8),      reinterpret_cast<AuxFunction>(SetParam),
};

} // namespace

AUX_EXPORT int LoadModuleInfo(st_AuxModuleInfo* info)
{
    const char* refuse = std::getenv("AUXDLL_TEST_REFUSE");
    if (!info || (refuse && std::strcmp(refuse, "1") == 0)) return 0;
    info->pFunctionTable = g_table;
    return 1;
}

AUX_EXPORT const char* AuxDllTestCalls() { return g_calls.c_str(); }
