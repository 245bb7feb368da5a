#include "platform/known_folders.h"

#include <unistd.h>

#include "platform/system_info.h"

namespace platform {

std::string ProgramFilesFolder() {
  if (::geteuid() == 0) return "/opt";
  return HomeFolder() + "/.local/opt";
}

std::string CommonDocumentsFolder() {
  if (::geteuid() == 0) return "/var/lib";
  return DataHome();
}

}  // namespace platform
