/*
 * Copies three station settings out of _Module into a new struct, so later changes there leave it
 * untouched.
 */
#include "ChannelSettings.h"

#include "records/ZorAppModule.h"

st_ChlSettings st_ChlSettings::FromSettingsFile()
{
    st_ChlSettings settings;
    settings.bCycle = _Module.GetCycleSetting();
    settings.bAccessDbMode = _Module.GetAccessDbModeSetting();
    settings.bEnableBakFile = _Module.GetEnableBakFileSetting();
    return settings;
}
