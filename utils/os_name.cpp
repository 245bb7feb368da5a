#include "utils/os_name.h"

#include "platform/system_info.h"

namespace Utils {

std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool serverR2) {
  if (major <= 4) return "XP-";
  if (major == 5) {
    if (minor == 0) return "2K";
    if (minor == 1) return "XP";
    if (minor == 2) return serverR2 ? "Server 2003 R2" : "Server 2003";
    return "XP+";
  }
  if (major == 6) {
    switch (minor) {
      case 0: return "Vista";
      case 1: return "7";
      case 2: return "8";
      case 3: return "8.1";
      default: return "8.1+";
    }
  }
  if (major == 10) return minor == 0 ? "10" : "10+";
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build & 0xFFFF);
}

void GetOsName(std::string& family, std::string& version) {
  platform::OsRelease release = platform::ReadOsRelease();
  family = "Linux";
  version = release.name;
  if (!release.versionId.empty()) version += (version.empty() ? "" : " ") + release.versionId;
}

}  // namespace Utils
