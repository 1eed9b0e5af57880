#pragma once
#include <string>

// The empty file "SystemNormalClose.vok" in the application folder: made at
// start, deleted when the main frame goes away in an orderly close. Found at
// start, it tells that the previous run ended some other way.
namespace NormalCloseMarker {

constexpr const char* kFileName = "SystemNormalClose.vok";

std::string PathIn(const std::string& appFolder);
// True when the marker was there already (it is left as it is); otherwise it
// is made (a failure to make it is ignored).
bool Check(const std::string& appFolder);
void Remove(const std::string& appFolder);

} // namespace NormalCloseMarker
