/*
 * Uses the mere existence of a file as a flag that lasts between runs; Check sets it if absent and
 * Remove clears it.
 */
#include "NormalCloseMarker.h"

#include <fcntl.h>
#include <unistd.h>

namespace NormalCloseMarker {

std::string PathIn(const std::string& appFolder) { return appFolder + "/" + kFileName; }

bool Check(const std::string& appFolder)
{
    const std::string path = PathIn(appFolder);
    const int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (existing >= 0) {
        ::close(existing);
        return true;
    }
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Nothing is written, so the descriptor is closed at once.
    if (made >= 0) ::close(made);
    return false;
}

void Remove(const std::string& appFolder) { ::unlink(PathIn(appFolder).c_str()); }

} // namespace NormalCloseMarker
