#include "utils/folders.h"

#include "platform/file_system.h"
#include "utils/text.h"

namespace Utils {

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

}  // namespace Utils
