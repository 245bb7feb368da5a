#include "utils/disk_space.h"

#include "platform/file_system.h"
#include "utils/debug_log.h"

namespace Utils {

bool HardDiskManager::CheckFreeSpace(const std::string& path) {
  platform::DiskSpace space;
  if (!platform::GetDiskFreeSpace(path, space)) {
    DEBUG_LOG("HardDiskManager::CheckFreeSpace FAIL code=%ld\r\n", static_cast<long>(platform::LastError()));
    return false;
  }
  freeBytesAvailable = space.freeBytesAvailable;
  totalBytes = space.totalBytes;
  totalFreeBytes = space.totalFreeBytes;
  return true;
}

}  // namespace Utils
