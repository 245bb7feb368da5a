#include "analytics/tracker/reporting.h"

#include <atomic>
#include <mutex>

#include "analytics/tracker/app_tracker_impl.h"
#include "analytics/tracker/app_tracker_wrapper.h"
#include "analytics/tracker/ov_exception.h"
#include "core/installer_config.h"  // the record's fields only; no code of the core is linked
#include "platform/file_system.h"
#include "platform/system_info.h"

using raruze::tracker::AppTracker;
using raruze::tracker::OvContextProperties;
using raruze::tracker::OvEventType;

namespace {

std::mutex g_handleMutex;  // guards g_tracker
std::shared_ptr<AppTracker> g_tracker;

// The analytics switch of the configuration the tracker was made from; read on every report so that a
// switch turned off by the command line after start-up silences the reports.
std::atomic<const bool*> g_analyticsSwitch{nullptr};

// The tracker to report to, or none when analytics is off or no tracker exists.
std::shared_ptr<AppTracker> ReportingTracker() {
  const bool* enabled = g_analyticsSwitch.load();
  if (!enabled || !*enabled) return nullptr;
  return sharedTracker();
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
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return g_tracker;
}

void releaseTracker() {
  std::shared_ptr<AppTracker> last;
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    last.swap(g_tracker);
  }
  // With no tracker every report returns at once; forgetting the record here means that a later report
  // never reads a configuration that may be gone by then.
  g_analyticsSwitch.store(nullptr);
  // `last` runs the teardown here unless a report on another thread still holds the tracker.
}

void createTracker(const InstallerConfig& config) {
  if (!config.IsEnableAppAnalytics) return;
  // An earlier tracker ends first: its teardown destroys the process-wide recording core, which must
  // not happen after the new tracker has started on it.
  releaseTracker();
  g_analyticsSwitch.store(&config.IsEnableAppAnalytics);

  raruze::tracker::TrackerInitParams params;
  params.appName = config.AppName + config.DlAppNameSuffix;
  params.appVersion = raruze::tracker::kTrackerAppVersion;
  std::string executable = platform::ExecutablePath();
  params.appStore = platform::FileName(executable);
  params.dlAppId = config.AppName;
  params.dlAppVersion = config.m_DlAppVersion;
  params.edition = raruze::tracker::china;
  params.serverUrl = config.AnalyticsUrl;  // empty: the built-in collector
  params.caBundle = config.CaBundle;
  params.executablePath = executable;

  auto* impl = new raruze::tracker::AppTrackerImpl(params);
  try {
    impl->init();
  } catch (...) {
    // A tracker whose start failed stays in use: it validates events and records nothing.
  }
  auto tracker = std::make_shared<raruze::tracker::AppTrackerWrapper>(impl);
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_tracker = std::move(tracker);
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
