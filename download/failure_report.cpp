#include "download/failure_report.h"

#include "analytics/tracker/reporting.h"

void ReportDownloadFailureReason(const std::string& reason) {
  try {
    reportTask("下载失败原因", 0.0f, reason, {{"AB", "IN"}});
  } catch (...) {
    // Analytics never disturbs a download; the fixed "IN" group cannot break the A/B rule anyway.
  }
}
