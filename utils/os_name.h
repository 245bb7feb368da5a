// The name of the host's operating system, and the Windows version names of the design.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// The Windows version name of a version number (pure; "XP-", "2K", "XP", "Server 2003", "7", "10", ...;
// unknown majors give "major.minor.build").
std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool serverR2);

// Family and version name of the host. On Linux: "Linux" and the os-release NAME and VERSION_ID
// ("Debian GNU/Linux 12").
void GetOsName(std::string& family, std::string& version);

}  // namespace Utils
