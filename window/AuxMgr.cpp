/*
 * Loads an optional shared library, takes a function table from it and calls up to three of its
 * entries when a channel is assigned. LoadAuxDll has to succeed first, because AssignChannel
 * refuses while m_bLoaded is false. Handle, module information and flag are set after the last
 * check of a load and cleared as a group in Unload. The serial settings travel from the settings
 * object into members, and MakeParam packs them into the record the library receives.
 */
#include "AuxMgr.h"

#include <cstring>
#include <dlfcn.h>

#include "records/LogFile.h"
#include "records/ZorAppModule.h"

namespace {

// The settings keep the port in a 50-byte buffer.
constexpr size_t kMaxPort = 49;

} // namespace

CAuxMgr::CAuxMgr(CZorAppModule& settings) : m_settings(settings) {}

CAuxMgr::~CAuxMgr() { Unload(); }

bool CAuxMgr::LoadAuxDll(const std::string& folder)
{
    // Dropping the earlier module first means that a failed reload leaves nothing loaded, not the
    // old module.
    Unload();
    const std::string path = folder + "/AuxDll.so";
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto loadModuleInfo = reinterpret_cast<AuxLoadModuleInfoFn>(dlsym(handle, "LoadModuleInfo"));
    if (!loadModuleInfo) {
        dlclose(handle);
        return false;
    }
    auto info = std::make_unique<st_AuxModuleInfo>();
    std::memset(info.get(), 0, sizeof(*info));
    // A module that reports success without a table would have the grid's
    // command call through nothing: it counts as refused.
    if (loadModuleInfo(info.get()) == 0 || !info->pFunctionTable) {
        dlclose(handle);
        return false;
    }
    // Members change only once the checks have passed, so the early returns above just close the
    // local handle.
    m_hAuxDll = handle;
    m_pModuleInfo = std::move(info);
    LoadSettings();
    m_bLoaded = true;
    CLogFile::Instance().WriteLog(LOG_HIT, "CAuxMgr::LoadAuxDll %s loaded", path.c_str());
    return true;
}

void CAuxMgr::Unload()
{
    m_bLoaded = false;
    m_pModuleInfo.reset();
    // The null test lets Unload run twice, for instance by hand and then from the destructor.
    if (m_hAuxDll) dlclose(m_hAuxDll);
    m_hAuxDll = nullptr;
}

void CAuxMgr::LoadSettings()
{
    const CZorAppModule::AuxSettings settings = m_settings.GetAuxSettings();
    SetPort(settings.strPort);
    m_nBaudRate = settings.nBaudRate;
    m_nLinkUnit = settings.nLinkUnit;
}

void CAuxMgr::SaveSettings()
{
    CZorAppModule::AuxSettings settings;
    settings.strPort = m_szPort;
    settings.nBaudRate = m_nBaudRate;
    settings.nLinkUnit = m_nLinkUnit;
    m_settings.SetAuxSettings(settings);
}

void CAuxMgr::SetPort(const std::string& port) { m_szPort = port.substr(0, kMaxPort); }

st_AuxParam CAuxMgr::MakeParam() const
{
    st_AuxParam param;
    std::memset(&param, 0, sizeof(param));
    param.byValid = 1;
    // At most 22 characters are copied and the record was zeroed before, so the text stays
    // terminated; m_szPort may hold 49.
    std::strncpy(param.szPort, m_szPort.c_str(), sizeof(param.szPort) - 1);
    param.nBaudRate = m_nBaudRate;
    param.nLinkUnit = m_nLinkUnit;
    param.nChannel = m_nChannel;
    return param;
}

AuxFunction CAuxMgr::Entry(int index) const
{
    if (!m_pModuleInfo || !m_pModuleInfo->pFunctionTable) return nullptr;
    return m_pModuleInfo->pFunctionTable[index];
}

bool CAuxMgr::AssignChannel(int unitAddress, int channelIndex, uintptr_t window)
{
    // The linked unit counts from 1 and the address from 0: link unit 3 matches address 2.
    if (!m_bLoaded || unitAddress + 1 != m_nLinkUnit) return false;
    // This has to precede MakeParam, which copies m_nChannel into the record.
    m_nChannel = channelIndex + 1;
    const st_AuxParam param = MakeParam();
    if (auto setParam = reinterpret_cast<AuxSetParamFn>(Entry(AuxTable::kSetParam))) setParam(&param);
    if (auto attach = reinterpret_cast<AuxAttachWindowFn>(Entry(AuxTable::kAttachWindow))) attach(window);
    if (auto run = reinterpret_cast<AuxRunFn>(Entry(AuxTable::kRun))) run();
    return true;
}

CAuxMgr& TheAuxMgr()
{
    // Built on the first call; its destructor unloads the module at program exit.
    static CAuxMgr manager(_Module);
    return manager;
}
