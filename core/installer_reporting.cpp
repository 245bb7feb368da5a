#include "core/installer_reporting.h"

#include "analytics/tracker/reporting.h"
#include "core/installer_config.h"

void createTracker(const InstallerConfig& config) {
  if (!config.IsEnableAppAnalytics) return;
  TrackerOptions options;
  options.appName = config.AppName + config.DlAppNameSuffix;
  options.dlAppId = config.AppName;
  options.dlAppVersion = config.m_DlAppVersion;
  options.serverUrl = config.AnalyticsUrl;
  options.caBundle = config.CaBundle;
  const bool* enabled = &config.IsEnableAppAnalytics;
  options.enabled = [enabled] { return *enabled; };
  createTracker(std::move(options));
}

void ReportDownloadFailureReason(const std::string& reason) {
  try {
    reportTask("下载失败原因", 0.0f, reason, {{"AB", "IN"}});
  } catch (...) {
    // Analytics never disturbs a download; the fixed "IN" group cannot break the A/B rule anyway.
  }
}
