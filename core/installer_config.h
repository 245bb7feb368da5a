// InstallerConfig: the process-wide configuration record, built from the built-in defaults and the INI
// file "RaruzeInstallerConfig.ini" beside the executable on first use (main asks for it once the trace
// has its destination), then overlaid by the command line once (ApplyCommandLine). Written on the main thread only;
// read-only from any thread once the command line has been applied. `curlReady` stays true unless a caller clears it:
// start-up initialises the HTTP library on a helper thread, and the segmented engine asks the library itself whether
// that succeeded.
#pragma once

#include <map>
#include <string>
#include <vector>

struct InstallerConfig {
  std::string AppName = "Vozizur";
  std::string AppVersion = "1.7.6";
  std::string ExeName = "NULL";
  std::string DownloadUrl;
  int DownloadType = 1;  // 2 system, 3 segmented, anything else single-stream
  bool IsCheckNet = false;
  bool IsEnableAppAnalytics = true;
  std::string DlAppNameSuffix = ".downloader";
  std::string m_DlAppVersion;
  double DownloadScale = 0.7;  // share of the progress bar given to the download
  std::string InstCmd;
  bool curlReady = true;
  std::string AbValue = "IN";

  // Additions of this port (INI section "Install" and switches, see the README).
  std::string AnalyticsUrl;  // "AnalyticsUrl" / -analyticsurl=: the collector
  std::string CaBundle;      // "CaBundle" / -cabundle=: an extra CA file for TLS peers
  // The maker's package keys the executable was built with ("KEY1;KEY2", see ParsePackageKeys); set by
  // main only, never by the INI file or a switch.
  std::string PackageKeys;
};

// The record of the process, loaded by the first call (thread-safe; the first is main's).
InstallerConfig& GetInstallerConfig();

// Name of the INI file beside the executable.
inline constexpr const char* kConfigFileName = "RaruzeInstallerConfig.ini";

// The default product URL on the download service, and the collector's default URL.
std::string DefaultProductUrl();
std::string DefaultAnalyticsUrl();

// The pages of the maker's redirect service (plain http, as the product gives them): the help page
// opened with the product after an installation, and the licence terms.
std::string HelpPageUrl();
std::string TermsPageUrl();

// Built-in defaults, then the INI file beside `executablePath` when it exists.
InstallerConfig LoadConfig(const std::string& executablePath);

// Replaces every "${ROUTE}" with the route of the host's version ("download_silent_xp" for names
// holding "XP", else "download_silent"). A URL without the placeholder comes back unchanged.
std::string ResolveRoute(const std::string& url);

// The route for a version name (pure).
std::string RouteForVersionName(const std::string& versionName);

// The route for a host as GetOsName names it (pure): a Windows host by its version name; any other
// host (a Linux distribution, whatever its name holds) takes "download_silent".
std::string RouteForHost(const std::string& family, const std::string& versionName);

// "-name=value" pairs of a command line, split with the Windows rules; an argument without a leading
// '-' or without '=' is a key with an empty value. The first occurrence of a key wins; keys are
// case-sensitive.
std::map<std::string, std::string> ParseCommandLine(const std::string& commandLine);

// The same for arguments already split (the program path first, treated like any other).
std::map<std::string, std::string> ParseArguments(const std::vector<std::string>& arguments);

// Overlays the known switches of `switches` on `config`.
void ApplySwitches(const std::map<std::string, std::string>& switches, InstallerConfig& config);

// Overlays the command line of this process on the process's record. Called once by start-up.
void ApplyCommandLine();

// Decimal number reading of the INI file: a text that is not a number gives 0.0; an overflow gives
// the largest finite value of its sign.
double ParseIniDouble(const std::string& text);
