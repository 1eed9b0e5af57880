#pragma once
#include "engine/QueryDevice.h"

// The window's part of the run: the main frame made, shown maximized with
// its title, and the loop run until the frame is gone. Needs a QApplication.
namespace StationApp {

// 1 after an orderly close; 0 when the frame cannot be made.
int Run(const CQueryDevice::Sources& sources = CQueryDevice::Sources());

} // namespace StationApp
