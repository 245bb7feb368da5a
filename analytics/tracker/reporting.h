// The installer's side of usage analytics: the process-wide tracker and the four reporting functions
// through which the rest of the program records its funnel.
//
// How a front end uses them (main thread):
//
//   curl_global_init(...);                       // the transport relies on it
//   if (GetInstallerConfig().IsEnableAppAnalytics)
//     createTracker(GetInstallerConfig());       // before ApplyCommandLine()
//   ApplyCommandLine();
//   ... run the window or the console front end; any thread may call reportTask/Click/View/Crash ...
//   if (GetInstallerConfig().IsEnableAppAnalytics)
//     releaseTracker();                          // teardown sends what is queued, stages the rest
//   curl_global_cleanup();
//
// A front end with a display may hand the tracker the primary screen's size before createTracker with
// raruze::tracker::SetScreenSizeProvider (analytics/env/device_facts.h); without one the size is 0 x 0.
//
// createTracker keeps a pointer to the configuration it was given and reads its `IsEnableAppAnalytics`
// on every report, so a switch turned off later by the command line silences the reports; the record
// must therefore outlive the tracker (the process record of GetInstallerConfig() does).
//
// Every reporting function does nothing while no tracker exists (before createTracker, after
// releaseTracker, or with analytics off at start-up), so a crash report from the crash filter or an
// early report is dropped rather than dereferencing a missing tracker. Strings are UTF-8. The functions
// never throw, except that an "AB" value breaking the A/B rule (four or more bytes, or not an upper-case
// letter followed by upper-case letters or digits) throws raruze::tracker::OvException: a wrong A/B
// value is a programming error the caller must see.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/tracker/ov_types.h"

struct InstallerConfig;

namespace raruze::tracker {
class AppTracker;
class OvContextProperties;

// Sets the map's "AB" value, when present and not empty, as the A/B property of the listed event types;
// an invalid value throws OvException.
void copyAbProperty(const std::map<std::string, std::string>& properties, const std::vector<OvEventType>& types,
                    OvContextProperties& context);
}  // namespace raruze::tracker

// Records a task (result always "Success"); `properties` may hold "AB" -> the A/B test group.
void reportTask(const std::string& name, float elapsed, const std::string& reason,
                std::map<std::string, std::string> properties);

// Records a click on the named button.
void reportClick(std::map<std::string, std::string> properties, const std::string& name);

// Records the view "安装中" (the progress page).
void reportView(std::map<std::string, std::string> properties);

// Records a crash with the reason "崩溃". Safe to call from a crash handler on any thread; it queues
// the record and asks for a forced flush.
void reportCrash();

// Creates the process-wide tracker from the configuration when its `IsEnableAppAnalytics` is on;
// otherwise does nothing. The tracker's own files go to $XDG_DATA_HOME/VEZuzod/<app name>/ (or the
// folder named by "Set.ini" beside the executable). The collector is `AnalyticsUrl` (empty: the built-in
// default) and `CaBundle` names an extra CA file for its TLS peer. A failing start is swallowed: the
// tracker then validates events but records nothing. Calling it again replaces the tracker.
void createTracker(const InstallerConfig& config);
// The reports keep reading the record's switch, so a temporary record is refused at compile time.
void createTracker(const InstallerConfig&& config) = delete;

// The process-wide tracker, or none. Safe from any thread; the copy keeps the tracker alive while in use.
std::shared_ptr<raruze::tracker::AppTracker> sharedTracker();

// Drops the process-wide handle; the last holder's release runs the teardown (identity saved, pending
// records flushed, the rest written to the staging file). Call it on the main thread once the workers
// that report have been joined, and before curl_global_cleanup, so that the teardown runs right here.
// The configuration record given to createTracker is not read any more afterwards.
void releaseTracker();
