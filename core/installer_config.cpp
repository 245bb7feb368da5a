/*
 * Builds the process-wide installer configuration from built-in defaults, then the INI file beside
 * the executable when it exists. Each INI string passes through IniString, which cuts it to a
 * fixed number of characters and logs any cut. GetInstallerConfig loads the record once, on its
 * first call. The URL helpers join build-time host names to fixed paths, and ResolveRoute fills
 * the "${ROUTE}" placeholder from the host's OS name.
 */
#include "core/installer_config.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "build_settings.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"
#include "utils/debug_log.h"
#include "utils/os_name.h"
#include "utils/text.h"

namespace {

constexpr const char* kSection = "Install";

// A string of the section, cut like the system's reader cuts it to its buffer; a cut is written to the
// log, since the value then is not what the file says.
std::string IniString(const std::string& path, const char* key, const char* defaultValue, size_t bufferChars = 260) {
  // Reads the whole value with no limit first, so a cut can be detected by comparing sizes. With
  // the default buffer of 260, at most 259 code points are kept.
  std::string whole = platform::IniReadString(path, kSection, key, defaultValue, SIZE_MAX);
  std::string value(platform::CodePointPrefix(whole, bufferChars - 1));
  if (value.size() != whole.size()) {
    DEBUG_LOG("%s: the value of %s is longer than %zu characters and was cut\r\n", path.c_str(), key, bufferChars - 1);
  }
  return value;
}

bool IniBool(const std::string& path, const char* key, const char* defaultValue) {
  // Only the exact, case-sensitive text "true" counts as true; "True" or "1" give false.
  return IniString(path, key, defaultValue) == "true";
}

}  // namespace

InstallerConfig& GetInstallerConfig() {
  // Loaded on first use, from main once the trace has its destination: what the reading traces (a
  // value cut to its buffer) goes there, not to standard error.
  static InstallerConfig config = LoadConfig(platform::ExecutablePath());
  return config;
}

std::string DefaultProductUrl() { return std::string("https://") + VOZIZUR_DOWNLOAD_HOST + "/software/133"; }

std::string HelpPageUrl() {
  return std::string("http://") + VOZIZUR_REDIRECT_HOST + "/redirect/ver1/vozizur/help/1.0/installer/123456";
}

std::string TermsPageUrl() {
  return std::string("http://") + VOZIZUR_REDIRECT_HOST + "/redirect/ver1/vozizur/terms/1.0/installer/123456";
}

std::string DefaultAnalyticsUrl() { return std::string("https://") + VOZIZUR_ANALYTICS_HOST + "/sa?project=pc"; }

double ParseIniDouble(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(begin, &end);
  // No characters consumed, as with "abc" or an empty text, gives 0.0.
  if (end == begin) return 0.0;
  // An overflow such as "1e999" (or an "inf" text) gives ±max instead of infinity; a NaN text
  // gives 0.0.
  if (std::isinf(value)) return std::copysign(std::numeric_limits<double>::max(), value);
  if (std::isnan(value)) return 0.0;
  return value;
}

InstallerConfig LoadConfig(const std::string& executablePath) {
  InstallerConfig config;
  // The default URL is resolved even when no INI file is found, so its placeholder is never left
  // in place.
  config.DownloadUrl = ResolveRoute(DefaultProductUrl());
  config.AnalyticsUrl = DefaultAnalyticsUrl();

  if (!executablePath.empty()) {
    config.ExeName = platform::FileName(executablePath);
    std::string ini = platform::ParentFolder(executablePath) + "/" + kConfigFileName;
    if (platform::PathExists(ini)) {
      // The default passed here also goes through ResolveRoute, so both the file's value and the
      // fallback get the route.
      config.DownloadUrl = ResolveRoute(IniString(ini, "DownloadUrl", DefaultProductUrl().c_str()));
      config.DownloadType = platform::IniReadInt(ini, kSection, "DownloadType", 1);
      config.IsCheckNet = IniBool(ini, "IsCheckNet", "true");
      config.IsEnableAppAnalytics = IniBool(ini, "IsEnableAppAnalytics", "true");
      config.DlAppNameSuffix = IniString(ini, "DlAppNameSuffix", ".downloader");
      config.m_DlAppVersion = IniString(ini, "m_DlAppVersion", "");
      config.DownloadScale = ParseIniDouble(IniString(ini, "DownloadScale", "0.7"));
      config.InstCmd = IniString(ini, "InstCmd", "");
      config.AnalyticsUrl = IniString(ini, "AnalyticsUrl", DefaultAnalyticsUrl().c_str(), 1024);
      config.CaBundle = IniString(ini, "CaBundle", "", 1024);
    }
  }
  // Set after the INI reading, so the file can never change the name or version.
  config.AppName = "Vozizur";
  config.AppVersion = "1.7.6";
  return config;
}

std::string RouteForVersionName(const std::string& versionName) {
  // A case-sensitive substring test: "Windows XP" matches, "windows xp" does not.
  return versionName.find("XP") != std::string::npos ? "download_silent_xp" : "download_silent";
}

std::string RouteForHost(const std::string& family, const std::string& versionName) {
  return family == "Windows" ? RouteForVersionName(versionName) : "download_silent";
}

std::string ResolveRoute(const std::string& url) {
  static const std::string kPlaceholder = "${ROUTE}";
  // A URL without the placeholder returns before the OS name is asked for.
  if (url.find(kPlaceholder) == std::string::npos) return url;
  std::string family, version;
  Utils::GetOsName(family, version);
  return Utils::ReplaceAll(url, kPlaceholder, RouteForHost(family, version));
}
