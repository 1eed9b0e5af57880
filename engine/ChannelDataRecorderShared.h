#pragma once
#include <string>

#include "records/Types.h"

class CChannel;

// What the parts of the channel data recorder (ChannelDataRecorder*.cpp)
// share: the numbers a log line shows, folders, and the full-disk tests.
namespace ChlRecorder {

u32 UnitNo(const CChannel& chl);
u32 ChlNo(const CChannel& chl);
std::string ParentFolder(const std::string& path);
void MakeParentFolder(const std::string& path);
// Makes a rename in `folder` survive a power cut.
void SyncFolder(const std::string& folder);
// A file that may grow no further (its size limit) loses records as a full
// disk does.
bool IsDiskFull(u32 error);
void ShowDiskFull();
// The unit's detail version text, empty without a unit.
std::string DetailVersion(const CChannel& chl);

} // namespace ChlRecorder
