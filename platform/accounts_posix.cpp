#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string SessionUserName() {
  const char* sudoUser = std::getenv("SUDO_USER");
  if (sudoUser != nullptr && *sudoUser != '\0') return sudoUser;
  char login[256];
  if (::getlogin_r(login, sizeof(login)) == 0 && login[0] != '\0') return login;
  passwd pw{};
  passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof(buffer), &result) == 0 && result != nullptr) {
    return result->pw_name;
  }
  return {};
}

bool IsAdministratorGroup(const std::vector<std::string>& groupNames) {
  for (const std::string& name : groupNames) {
    if (name == "sudo" || name == "wheel" || name == "admin") return true;
  }
  return false;
}

bool AccountIsAdministrator(const std::string& user) {
  if (user.empty()) return false;
  passwd pw{};
  passwd* result = nullptr;
  char buffer[4096];
  if (::getpwnam_r(user.c_str(), &pw, buffer, sizeof(buffer), &result) != 0 || result == nullptr) return false;
  if (result->pw_uid == 0) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(user.c_str(), result->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(user.c_str(), result->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  std::vector<std::string> names;
  for (gid_t gid : groups) {
    group gr{};
    group* found = nullptr;
    char gbuffer[8192];
    if (::getgrgid_r(gid, &gr, gbuffer, sizeof(gbuffer), &found) == 0 && found != nullptr) {
      names.emplace_back(found->gr_name);
    }
  }
  return IsAdministratorGroup(names);
}

bool ConsoleUserIsAdministrator() { return AccountIsAdministrator(SessionUserName()); }

bool ProcessHasAdministratorToken() { return ::geteuid() == 0; }

unsigned EffectiveUserId() { return static_cast<unsigned>(::geteuid()); }

std::string HomeFolderOf(const std::string& user) {
  passwd pw{};
  passwd* result = nullptr;
  char buffer[4096];
  if (user.empty() || ::getpwnam_r(user.c_str(), &pw, buffer, sizeof(buffer), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return {};
  }
  return result->pw_dir;
}

unsigned RealUserId() { return static_cast<unsigned>(::getuid()); }

}  // namespace platform
