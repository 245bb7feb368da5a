#include "download/failure_report.h"

void ReportDownloadFailureReason(const std::string& reason) {
  // Wired to the analytics library once it is part of the build.
  (void)reason;
}
