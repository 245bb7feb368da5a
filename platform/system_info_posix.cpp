#include "platform/system_info.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/file_system.h"

namespace platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

std::string ExecutablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  passwd pw{};
  passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(::getuid(), &pw, buffer, sizeof(buffer), &result) == 0 && result != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config"); }

std::string DataHome() { return EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share"); }

std::string StateHome() { return EnvOr("XDG_STATE_HOME", HomeFolder() + "/.local/state"); }

std::string RoamingAppData() { return EnvOr("APPDATA", DataHome()); }

OsRelease ParseOsRelease(const std::string& text) {
  OsRelease release;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "NAME") release.name = value;
    if (key == "VERSION_ID") release.versionId = value;
  }
  return release;
}

OsRelease ReadOsRelease() {
  std::string text;
  if (!ReadWholeFile("/etc/os-release", text)) ReadWholeFile("/usr/lib/os-release", text);
  return ParseOsRelease(text);
}

void RandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

std::string MachineArchitecture() {
  struct utsname info {};
  if (::uname(&info) != 0) return {};
  return info.machine;
}

CaStore FindSystemCaStore(const std::string& root) {
  // The places Go's crypto/x509 knows, in its order.
  static const char* const kBundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                         "/etc/pki/tls/certs/ca-bundle.crt",
                                         "/etc/ssl/ca-bundle.pem",
                                         "/etc/pki/tls/cacert.pem",
                                         "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                                         "/etc/ssl/cert.pem"};
  static const char* const kFolders[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};
  auto isBundle = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::access(path.c_str(), R_OK) == 0;
  };
  auto isFolder = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  CaStore store;
  std::string file = EnvOr("SSL_CERT_FILE", "");
  if (!file.empty() && isBundle(file)) store.bundle = file;
  std::string folder = EnvOr("SSL_CERT_DIR", "");
  if (!folder.empty() && isFolder(folder)) store.folder = folder;
  for (const char* path : kBundles) {
    if (!store.bundle.empty()) break;
    if (isBundle(root + path)) store.bundle = root + path;
  }
  for (const char* path : kFolders) {
    if (!store.folder.empty()) break;
    if (isFolder(root + path)) store.folder = root + path;
  }
  return store;
}

}  // namespace platform
