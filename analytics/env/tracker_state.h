// What the tracker keeps about this device and its user, where its files live, and the configuration
// file that carries the identity between runs.
//
// Files: the local folder is $XDG_DATA_HOME (else ~/.local/share) + "/VEZuzod/<app name>/", unless the
// file "Set.ini" beside the executable names a configuration file (section "Install", key
// "VUZerividAzurazeveIni", a path holding a '/'; '\' is taken as '/'), whose folder is then the local
// folder. The configuration file is "<local folder><app name>_RIZOridadero.ini".
//
// Threads: a TrackerState belongs to one tracker. Only `pendingCount` is shared with flush threads
// (atomic); everything else is touched by the tracker's start-up, login, payment and teardown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace raruze::tracker {

struct TrackerState {
  bool isLogined = false;
  std::string userId;
  std::string distinctId;
  std::string primaryDistinctId;
  int32_t vipLevel = 0;
  std::string trackLogPath;
  std::string localeOverride;
  std::string localFolder;  // ends with '/'
  std::string configFilePath;
  std::string storedUrl;
  std::atomic<int32_t> pendingCount{0};
};

inline constexpr const char* kTrackerFolderName = "VEZuzod";
inline constexpr const char* kConfigFileSuffix = "_RIZOridadero.ini";
inline constexpr const char* kTrackLogSuffix = "_ZUVAde.txt";
inline constexpr const char* kOverrideFileName = "Set.ini";

// Fills `localFolder` and `configFilePath` for the app and creates the folder (every missing level).
// `executablePath` is the running program (its folder may hold "Set.ini"); `dataHome` the base folder.
void ResolveLocalPaths(TrackerState& state, const std::string& appName, const std::string& executablePath,
                       const std::string& dataHome);

// Clears the identity and reads it from the configuration file; makes and saves a new distinct id when
// none is stored. Values are read as at most 127 characters.
void LoadIdentity(TrackerState& state);

// Writes the six identity keys of section "Base". A write failure is not reported.
void SaveIdentity(const TrackerState& state);

// Writes section "UninstallInfo": AppStore, AppName, AppVersion.
void WriteUninstallInfo(const TrackerState& state, const std::string& appStore, const std::string& appName,
                        const std::string& appVersion);

}  // namespace raruze::tracker
