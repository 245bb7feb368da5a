#include "analytics/tracker/reporting.h"

#include <chrono>
#include <functional>

#include "analytics/core/sdk.h"
#include "analytics/tracker/app_tracker_impl.h"
#include "analytics/tracker/app_tracker_wrapper.h"
#include "analytics/tracker/ov_exception.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/system_info.h"

using raruze::tracker::AppTracker;
using raruze::tracker::OvContextProperties;
using raruze::tracker::OvEventType;

namespace {

platform::Mutex g_handleMutex;
std::shared_ptr<AppTracker> g_tracker GUARDED_BY(g_handleMutex);
// The switch of the options the tracker was made from; asked on every report so that a switch turned
// off after start-up silences the reports.
std::function<bool()> g_enabled GUARDED_BY(g_handleMutex);

// The tracker to report to, or none when analytics is off or no tracker exists.
std::shared_ptr<AppTracker> ReportingTracker() {
  platform::MutexLock lock(g_handleMutex);
  if (!g_tracker || (g_enabled && !g_enabled())) return nullptr;
  return g_tracker;
}

}  // namespace

namespace raruze::tracker {

// Sets the "AB" value of the map, when present and not empty, as the A/B property of the listed event
// types. An invalid value throws OvException from the A/B rule.
void copyAbProperty(const std::map<std::string, std::string>& properties, const std::vector<OvEventType>& types,
                    OvContextProperties& context) {
  auto it = properties.find("AB");
  if (it == properties.end() || it->second.empty()) return;
  if (OvContextProperties::isValidABValue(it->second)) context.setProperty(types, it->second);
}

}  // namespace raruze::tracker

std::shared_ptr<AppTracker> sharedTracker() {
  platform::MutexLock lock(g_handleMutex);
  return g_tracker;
}

void releaseTracker() {
  std::shared_ptr<AppTracker> last;
  std::function<bool()> lastSwitch;
  {
    // With no tracker every report returns at once; forgetting the switch here means that a later
    // report never asks an owner that may be gone by then.
    platform::MutexLock lock(g_handleMutex);
    last.swap(g_tracker);
    lastSwitch.swap(g_enabled);
  }
  // `last` runs the teardown here unless a report on another thread still holds the tracker.
}

void createTracker(TrackerOptions options) {
  // An earlier tracker ends first: its teardown destroys the process-wide recording core, which must
  // not happen after the new tracker has started on it.
  releaseTracker();

  raruze::tracker::TrackerInitParams params;
  params.appName = options.appName;
  params.appVersion = raruze::tracker::kTrackerAppVersion;
  std::string executable = platform::ExecutablePath();
  params.appStore = platform::FileName(executable);
  params.dlAppId = options.dlAppId;
  params.dlAppVersion = options.dlAppVersion;
  params.edition = raruze::tracker::china;
  params.serverUrl = options.serverUrl;  // empty: the built-in collector
  params.caBundle = options.caBundle;
  params.executablePath = executable;

  auto* impl = new raruze::tracker::AppTrackerImpl(params);
  try {
    impl->init();
  } catch (...) {
    // A tracker whose start failed stays in use: it validates events and records nothing.
  }
  auto tracker = std::make_shared<raruze::tracker::AppTrackerWrapper>(impl);
  platform::MutexLock lock(g_handleMutex);
  g_tracker = std::move(tracker);
  g_enabled = std::move(options.enabled);
}

void reportTask(const std::string& name, float elapsed, const std::string& reason,
                std::map<std::string, std::string> properties) {
  auto tracker = ReportingTracker();
  if (!tracker) return;
  OvContextProperties context;
  raruze::tracker::copyAbProperty(properties, {raruze::tracker::Task}, context);
  raruze::tracker::OvEventTask event;
  event.name = name;
  event.reason = reason;
  event.elapsed = raruze::tracker::given(elapsed);
  event.result = raruze::tracker::given(raruze::tracker::Success);
  tracker->trackTask(event, context);
}

void reportClick(std::map<std::string, std::string> properties, const std::string& name) {
  auto tracker = ReportingTracker();
  if (!tracker) return;
  OvContextProperties context;
  raruze::tracker::copyAbProperty(properties, {raruze::tracker::Click}, context);
  raruze::tracker::OvEventClick event;
  event.name = name;
  event.clickType = raruze::tracker::Button;
  tracker->trackClick(event, context);
}

void reportView(std::map<std::string, std::string> properties) {
  auto tracker = ReportingTracker();
  if (!tracker) return;
  OvContextProperties context;
  raruze::tracker::copyAbProperty(properties, {raruze::tracker::View}, context);
  raruze::tracker::OvEventView event;
  event.name = "安装中";
  tracker->trackView(event, context);
}

void reportCrash() {
  auto tracker = ReportingTracker();
  if (!tracker) return;
  tracker->trackCrash("崩溃");
}

void limitReportSending(long milliseconds) {
  analytics_core::Sdk::EndSendingBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

void stageReports() { analytics_core::Sdk::StageQueue(); }
