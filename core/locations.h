// Where the product lives and what the installer keeps about it between runs: the settings-store
// values that point at an existing installation, the default installation folder and the administrator
// facts it depends on, the rule that keeps an existing installation, and the two small INI files
// written for the installed product. Nothing is cached: every call reads the store, the environment
// and the files again.
#pragma once

#include <string>

// Names of the settings-store values under the product key.
inline constexpr const char* kInstallPathValue = "InstallPath";
inline constexpr const char* kUninstallEntryValue = "UnInstallEp";
// File names inside an installation folder and the data folder.
inline constexpr const char* kDefaultUninstallEntry = "uninst.ep";
inline constexpr const char* kInfoFileName = "set.ini";
inline constexpr const char* kAnalyticsSettingsFile = "VUZerividAzurazeve.ini";
inline constexpr const char* kProductFolderName = "RodoviZidovuz";

struct AdminFacts {
  bool adminAccount = false;  // the session's user has an administrator account
  bool adminToken = false;    // this process runs with administrator rights
};

// The platform's facts now.
AdminFacts QueryAdminFacts();

// The folder and uninstall entry of an existing installation; both empty when there is none. An
// installation without a recorded entry gets "<folder>/uninst.ep".
void LoadPreviousInstall(std::string& previousInstallFolder, std::string& uninstallEntryPath);

// The folder to propose: the existing installation's when its uninstall entry still exists; else a
// per-user folder under the roaming application data for an administrator running with administrator
// rights; else the program files folder. `recorded` receives the administrator facts it used.
std::string DefaultInstallFolder(const std::string& previousInstallFolder, const std::string& uninstallEntryPath,
                                 AdminFacts& recorded);
std::string DefaultInstallFolder(const std::string& previousInstallFolder, const std::string& uninstallEntryPath);

// The same rule on given facts (pure apart from the existence test of the entry).
std::string DefaultInstallFolderFor(const std::string& previousInstallFolder, const std::string& uninstallEntryPath,
                                    const AdminFacts& facts, const std::string& roamingAppData,
                                    const std::string& programFiles);

// True when the two paths name the same folder: '\' and '/' both separate, "." and ".." and one
// trailing separator are resolved in the text. An absolute and a relative path are never the same.
bool IsSameFolder(const std::string& a, const std::string& b);

// True when `folder` is the default installation folder.
bool IsDefaultFolder(const std::string& folder);

// The override rule: the existing installation is kept (not uninstalled) exactly when `folder` is its
// folder and that folder's set.ini says "IsOverride" = "false" in section "Uninstall".
bool KeepsExistingInstall(const std::string& folder, const std::string& previousInstallFolder);

// After a successful installation: records the folder and, when the file exists, the uninstall entry
// (completed to "<folder>/uninst.ep" when empty). Returns the completed entry. Failures are ignored.
std::string PersistInstall(const std::string& installFolder, std::string uninstallerPath);

// The data folder ("DizaduDudu/RodoviZidovuz" under the roaming application data).
std::string DataFolder();

// Writes set.ini of the installation folder (APPStore, AppName, a new DeviceID) and, when the data
// folder exists or can be made, the path of the analytics settings file and its "UpdateTime".
void WriteInstallInfo(const std::string& installFolder);
