// Facts and services of the host: version name, network connectivity, disk space, folders, the
// product's registry values, GUID texts and the installer's private temporary folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/network_status.h"

namespace Utils {

// The Windows version name of a version number (pure; "XP-", "2K", "XP", "Server 2003", "7", "10", ...;
// unknown majors give "major.minor.build").
std::string WindowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool serverR2);

// Family and version name of the host. On Linux: "Linux" and the os-release NAME and VERSION_ID
// ("Debian GNU/Linux 12").
void GetOsName(std::string& family, std::string& version);

// The connectivity code from the platform's facts: flags in bits 0..15, verdict in 16..31 (0 internet
// or no answer, 1 no connectivity, 2 connectivity without internet). Logs the two failure verdicts.
uint32_t CheckNetwork(const platform::NetworkStatus& status);

// The code of the platform's current status.
uint32_t CheckNetwork();

// Space on the volume that holds a directory; fields keep the last successful check.
class HardDiskManager {
 public:
  virtual ~HardDiskManager() = default;

  // Fills the three fields for the volume of `path` (an existing folder). Logs and returns false on
  // failure.
  bool CheckFreeSpace(const std::string& path);

  uint64_t freeBytesAvailable = 0;
  uint64_t totalBytes = 0;
  uint64_t totalFreeBytes = 0;
};

// Creates every missing folder along the path ('/' and '\' both separate). False for a path of more
// than 260 characters or when a level cannot be made; levels made before that stay.
bool CreateDirectoryPath(const std::string& path);

// The product's key in the per-user settings store.
inline constexpr const char* kProductKey = "Software\\ZivovaZezi\\Vozizur";
inline constexpr uint32_t kRegSz = 1;

// Stores a string value under the product key.
bool WriteRegValue(const std::string& name, const std::string& text);

// Reads a string value of the product key; false (text unchanged) when missing.
bool ReadRegValue(const std::string& name, uint32_t& type, std::string& text);

// A new GUID as 32 hexadecimal digits, "%08X%04X%04x%02X..." (third group lower case).
std::string NewGuidText();

// The installer's private temporary folder, ending with '/', made on first use: "~DeveveDave.92482V06UZ471O17"
// in the temporary folder, or, when another user owns that name, the same name followed by "." and the
// user id. Empty when it cannot be provided safely (see platform::EnsurePrivateFolder).
std::string GetTempFolder();

}  // namespace Utils
