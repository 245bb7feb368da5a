#include "core/locations.h"

#include <cstdio>
#include <vector>

#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/system_info.h"
#include "utils/folders.h"
#include "utils/registry.h"
#include "utils/system_facts.h"
#include "utils/text.h"

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The components of a folder path after resolving "." and ".." in the text. A ".." above the root of
// an absolute path stays at the root; in a relative path it is kept.
std::vector<std::string> Components(const std::string& path, bool& absolute) {
  std::string p = Utils::ReplaceAll(path, "\\", "/");
  absolute = !p.empty() && p.front() == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

AdminFacts QueryAdminFacts() {
  AdminFacts facts;
  facts.adminAccount = platform::ConsoleUserIsAdministrator();
  facts.adminToken = platform::ProcessHasAdministratorToken();
  return facts;
}

void LoadPreviousInstall(std::string& previousInstallFolder, std::string& uninstallEntryPath) {
  previousInstallFolder.clear();
  uninstallEntryPath.clear();
  uint32_t type = 0;
  Utils::ReadRegValue(kInstallPathValue, type, previousInstallFolder);
  Utils::ReadRegValue(kUninstallEntryValue, type, uninstallEntryPath);
  if (uninstallEntryPath.empty() && !previousInstallFolder.empty()) {
    uninstallEntryPath = Join(previousInstallFolder, kDefaultUninstallEntry);
  }
}

std::string DefaultInstallFolderFor(const std::string& previousInstallFolder, const std::string& uninstallEntryPath,
                                    const AdminFacts& facts, const std::string& roamingAppData,
                                    const std::string& programFiles) {
  if (!previousInstallFolder.empty() && !uninstallEntryPath.empty() && platform::PathExists(uninstallEntryPath)) {
    return previousInstallFolder;
  }
  if (facts.adminAccount && facts.adminToken && !roamingAppData.empty()) {
    return Join(Join(roamingAppData, "raruze"), kProductFolderName);
  }
  return Join(programFiles, kProductFolderName);
}

std::string DefaultInstallFolder(const std::string& previousInstallFolder, const std::string& uninstallEntryPath,
                                 AdminFacts& recorded) {
  recorded = QueryAdminFacts();
  return DefaultInstallFolderFor(previousInstallFolder, uninstallEntryPath, recorded, platform::RoamingAppData(),
                                 platform::ProgramFilesFolder());
}

std::string DefaultInstallFolder(const std::string& previousInstallFolder, const std::string& uninstallEntryPath) {
  AdminFacts ignored;
  return DefaultInstallFolder(previousInstallFolder, uninstallEntryPath, ignored);
}

bool IsSameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  bool absA = false, absB = false;
  std::vector<std::string> ca = Components(a, absA);
  std::vector<std::string> cb = Components(b, absB);
  return absA == absB && ca == cb;
}

bool IsDefaultFolder(const std::string& folder) {
  std::string previousFolder, entry;
  LoadPreviousInstall(previousFolder, entry);
  return IsSameFolder(DefaultInstallFolder(previousFolder, entry), folder);
}

bool KeepsExistingInstall(const std::string& folder, const std::string& previousInstallFolder) {
  if (!IsSameFolder(previousInstallFolder, folder)) return false;
  return platform::IniReadString(Join(folder, kInfoFileName), "Uninstall", "IsOverride", "true", 20) == "false";
}

std::string PersistInstall(const std::string& installFolder, std::string uninstallerPath) {
  Utils::WriteRegValue(kInstallPathValue, installFolder);  // failure ignored: the installation stands
  if (uninstallerPath.empty()) uninstallerPath = Join(installFolder, kDefaultUninstallEntry);
  if (platform::PathExists(uninstallerPath)) Utils::WriteRegValue(kUninstallEntryValue, uninstallerPath);
  return uninstallerPath;
}

std::string DataFolder() { return Join(Join(platform::RoamingAppData(), "DizaduDudu"), kProductFolderName); }

void WriteInstallInfo(const std::string& installFolder) {
  // The process locale is left alone: these values are formatted without it, and switching the locale
  // of the whole process while workers format numbers would race with them.
  std::string infoFile = Join(installFolder, kInfoFileName);
  platform::IniWriteString(infoFile, "Install", "APPStore", platform::FileName(platform::ExecutablePath()));
  platform::IniWriteString(infoFile, "Install", "AppName", "Vozizur");
  platform::IniWriteString(infoFile, "Install", "DeviceID", Utils::NewGuidText());
  std::string dataFolder = DataFolder();
  if (!Utils::CreateDirectoryPath(dataFolder)) return;
  std::string settingsFile = Join(dataFolder, kAnalyticsSettingsFile);
  platform::IniWriteString(infoFile, "Install", "VUZerividAzurazeveIni", settingsFile);
  platform::LocalTime t = platform::GetLocalTime();
  char stamp[128];
  std::snprintf(stamp, sizeof(stamp), "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  platform::IniWriteString(settingsFile, "Init", "UpdateTime", stamp);
}
