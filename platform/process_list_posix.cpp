#include "platform/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/file_system.h"

namespace platform {
namespace {

std::string ExecutableName(const std::string& procDir) {
  char target[4096];
  ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof(target) - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    // A replaced executable reads "<path> (deleted)"; its name is still the program's.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return FileName(path);
  }
  std::string cmdline;
  if (!ReadWholeFile(procDir + "/cmdline", cmdline) || cmdline.empty()) return {};
  return FileName(cmdline.substr(0, cmdline.find('\0')));
}

}  // namespace

unsigned FindProcessByName(const std::string& name) {
  if (name.empty()) return 0;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
  unsigned found = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if (ExecutableName(std::string("/proc/") + entry->d_name) == name) {
      found = static_cast<unsigned>(std::strtoul(entry->d_name, nullptr, 10));
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace platform
