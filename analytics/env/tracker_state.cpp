#include "analytics/env/tracker_state.h"

#include "analytics/env/device_facts.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "utils/folders.h"
#include "utils/text.h"

namespace raruze::tracker {
namespace {

constexpr size_t kValueBuffer = 128;  // values are read as at most 127 characters

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string Read(const std::string& file, const char* section, const char* key) {
  return platform::IniReadString(file, section, key, "", kValueBuffer);
}

}  // namespace

void ResolveLocalPaths(TrackerState& state, const std::string& appName, const std::string& executablePath,
                       const std::string& dataHome) {
  std::string overridePath;
  if (!executablePath.empty()) {
    std::string overrideFile = WithSlash(platform::ParentFolder(executablePath)) + kOverrideFileName;
    if (platform::PathExists(overrideFile)) {
      overridePath = Utils::ReplaceAll(
          platform::IniReadString(overrideFile, "Install", "VUZerividAzurazeveIni", "", kValueBuffer), "\\", "/");
    }
  }
  if (!overridePath.empty() && overridePath.find('/') != std::string::npos) {
    state.configFilePath = overridePath;
    state.localFolder = overridePath.substr(0, overridePath.rfind('/') + 1);
  } else {
    // An unknown data home leaves the folder relative to the root, as the system folder's absence
    // leaves it at the root of the current drive.
    state.localFolder = WithSlash(dataHome) + kTrackerFolderName + "/" + appName + "/";
    state.configFilePath = state.localFolder + appName + kConfigFileSuffix;
  }
  Utils::CreateDirectoryPath(state.localFolder);  // failure shows later as unwritable files, not reported
}

void LoadIdentity(TrackerState& state) {
  state.userId.clear();
  state.distinctId.clear();
  state.primaryDistinctId.clear();
  state.isLogined = false;
  state.storedUrl.clear();
  const std::string& file = state.configFilePath;
  if (!file.empty() && platform::PathExists(file)) {
    state.distinctId = Read(file, "Base", "DistinctId");
    state.primaryDistinctId = Read(file, "Base", "PrimaryDistinctId");
    if (state.primaryDistinctId.empty()) state.primaryDistinctId = state.distinctId;
    state.userId = Read(file, "Base", "UserId");
    state.vipLevel = platform::IniReadInt(file, "Base", "UserVipLevel", 0);
    state.isLogined = Read(file, "Base", "isLogined") == "OK";
    state.storedUrl = Read(file, "Base", "URL");
  }
  if (state.distinctId.empty()) {
    state.distinctId = NewDistinctId();
    SaveIdentity(state);
  }
}

void SaveIdentity(const TrackerState& state) {
  const std::string& file = state.configFilePath;
  if (file.empty()) return;
  platform::IniWriteString(file, "Base", "DistinctId", state.distinctId);
  platform::IniWriteString(file, "Base", "PrimaryDistinctId", state.primaryDistinctId);
  platform::IniWriteString(file, "Base", "UserId", state.userId);
  platform::IniWriteString(file, "Base", "UserVipLevel", std::to_string(state.vipLevel));
  platform::IniWriteString(file, "Base", "URL", state.storedUrl);
  platform::IniWriteString(file, "Base", "isLogined", state.isLogined ? "OK" : "NG");
}

void WriteUninstallInfo(const TrackerState& state, const std::string& appStore, const std::string& appName,
                        const std::string& appVersion) {
  const std::string& file = state.configFilePath;
  if (file.empty()) return;
  platform::IniWriteString(file, "UninstallInfo", "AppStore", appStore);
  platform::IniWriteString(file, "UninstallInfo", "AppName", appName);
  platform::IniWriteString(file, "UninstallInfo", "AppVersion", appVersion);
}

}  // namespace raruze::tracker
