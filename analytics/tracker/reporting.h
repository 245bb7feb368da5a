// The installer's side of usage analytics: the process-wide tracker and the four reporting functions
// through which the rest of the program records its funnel.
//
// The library knows nothing of the installer's configuration: it takes what it needs as a TrackerOptions
// record. The installer's glue (core/installer_reporting.h) builds that record from InstallerConfig; a
// front end uses the glue (main thread):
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
// The options' `enabled` switch is asked on every report, so a switch turned off later (by the command
// line) silences the reports.
//
// Every reporting function does nothing while no tracker exists (before createTracker, after
// releaseTracker, or with analytics off at start-up), so a crash report from the crash filter or an
// early report is dropped rather than dereferencing a missing tracker. Strings are UTF-8. The functions
// never throw, except that an "AB" value breaking the A/B rule (four or more bytes, or not an upper-case
// letter followed by upper-case letters or digits) throws raruze::tracker::OvException: a wrong A/B
// value is a programming error the caller must see.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/tracker/ov_types.h"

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

// What the tracker takes from its owner.
struct TrackerOptions {
  std::string appName;       // the analytics app name ("Vozizur.downloader")
  std::string dlAppId;       // the product being installed ("Vozizur")
  std::string dlAppVersion;  // its version, may be empty
  std::string serverUrl;     // the collector; empty: the built-in default
  std::string caBundle;      // an extra CA file for the collector's TLS peer; empty: none
  // Asked on every report, from any thread, until releaseTracker: false silences the reports. Empty
  // means always on. It must stay callable for as long as the tracker lives.
  std::function<bool()> enabled;
};

// Creates the process-wide tracker. The tracker's own files go to $XDG_DATA_HOME/VEZuzod/<app name>/
// (or the folder named by "Set.ini" beside the executable). A failing start is swallowed: the tracker
// then validates events but records nothing. Calling it again replaces the tracker.
void createTracker(TrackerOptions options);

// The process-wide tracker, or none. Safe from any thread; the copy keeps the tracker alive while in use.
std::shared_ptr<raruze::tracker::AppTracker> sharedTracker();

// Drops the process-wide handle; the last holder's release runs the teardown (identity saved, pending
// records flushed within 3 s, the rest written to the staging file). Call it on the main thread once the workers
// that report have been joined, and before curl_global_cleanup, so that the teardown runs right here.
// The options' switch is not asked any more afterwards.
void releaseTracker();

// From now on the tracker's sending ends within `milliseconds` in all; a later send is refused and its
// records are staged by the teardown. For a report that must not hold up a dying process. Any thread.
void limitReportSending(long milliseconds);

// Writes every queued record to the staging file now, without the network, and refuses every later
// send: for a process about to end of a signal. Any thread; does nothing without a tracker.
void stageReports();
