// The analytics report of a failed length discovery: the task "下载失败原因" with a reason text.
#pragma once

#include <string>

// Reports the task with elapsed time 0 and the property map {"AB": "IN"}. Never throws and never
// disturbs the download.
void ReportDownloadFailureReason(const std::string& reason);
