// Free space on the volume that holds a folder.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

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

}  // namespace Utils
