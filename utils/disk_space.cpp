#include "platform/file_system.h"
#include "platform/settings_store.h"
#include "utils/debug_log.h"
#include "utils/host.h"
#include "utils/text.h"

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

bool CreateDirectoryPath(const std::string& rawPath) {
  if (CharCount(rawPath) > 260) return false;
  std::string path = ReplaceAll(rawPath, "\\", "/");
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash + 1);
    if (level == "/" || platform::IsDirectory(level)) continue;
    if (!platform::MakeDirectory(level) && !platform::IsDirectory(level)) return false;
  }
  size_t last = path.find_last_of('/');
  if (last + 1 < path.size() || last == std::string::npos) {
    if (!path.empty() && !platform::IsDirectory(path) && !platform::MakeDirectory(path) &&
        !platform::IsDirectory(path)) {
      return false;
    }
  }
  return !path.empty();
}

bool WriteRegValue(const std::string& name, const std::string& text) {
  return platform::WriteSetting(kProductKey, name, text);
}

bool ReadRegValue(const std::string& name, uint32_t& type, std::string& text) {
  if (!platform::ReadSetting(kProductKey, name, text)) return false;
  type = kRegSz;
  return true;
}

}  // namespace Utils
