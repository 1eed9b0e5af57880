#pragma once
#include <string>

// Where the station keeps its files.
namespace AppPaths {

// The folder of the running program (from /proc/self/exe), without a
// trailing slash. Shared libraries that the station loads live here.
const std::string& ProgramFolder();

// The application folder: settings, logs and the per-line data folders live
// under it. It is the program folder unless a test or tool moved it.
std::string AppFolder();
void SetAppFolder(const std::string& folder);

// A folder the operator typed or a file named: a relative one lies under
// the application folder, whichever folder the process was started from.
// Empty and absolute folders stay as they are.
std::string ResolveFolder(const std::string& folder);

// A private folder (mode 0700) for the station's temporary copies, surviving
// reboots: $XDG_STATE_HOME/ZorControl, else ~/.local/state/ZorControl. Created
// on first use. Tests may move it.
std::string StateFolder();
void SetStateFolder(const std::string& folder);

// Creates a folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder, unsigned mode = 0755);

} // namespace AppPaths
