// The installer's glue to the analytics library: the tracker made from the configuration record, and
// the reports of failures that lower layers hand up to their owner.
#pragma once

#include <string>

struct InstallerConfig;

// Creates the process-wide tracker (analytics/tracker/reporting.h) from the configuration when its
// `IsEnableAppAnalytics` is on; otherwise does nothing. The app name is `AppName` + `DlAppNameSuffix`,
// the collector `AnalyticsUrl` (empty: the built-in default), `CaBundle` an extra CA file for its TLS
// peer. Every report asks the record's `IsEnableAppAnalytics` until releaseTracker, so a switch turned
// off later by the command line silences the reports; the record must outlive the tracker (the process
// record of GetInstallerConfig() does).
void createTracker(const InstallerConfig& config);
// The reports keep reading the record's switch, so a temporary record is refused at compile time.
void createTracker(const InstallerConfig&& config) = delete;

// Reports the task "下载失败原因" with `reason`, elapsed time 0 and the property map {"AB": "IN"}: what
// a download engine hands its owner when a length discovery fails. Never throws.
void ReportDownloadFailureReason(const std::string& reason);
