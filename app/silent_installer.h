// The installer's job without windows: the same checks as the install button, the same orchestrator,
// the same persisted state and analytics as the window's following of a run, with the progress and the
// outcome written to standard output. Runs on the main thread; the orchestrator's events cross to it
// through a queue, as they cross to the window through its message queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/progress_display.h"
#include "core/locations.h"

class CDownloadInstaller;

// Exit codes of a silent run.
enum SilentExitCode : int {
  kExitInstalled = 0,
  kExitFailed = 1,
  kExitProductRunning = 2,
  kExitInvalidFolder = 3,
  kExitNoDiskSpace = 4,
  kExitNoNetwork = 5,
  kExitDownloadFailed = 6,
  kExitUninstallFailed = 7,
  kExitSetupFailed = 8,
};

struct SilentOptions {
  bool requested = false;        // -silent=true
  std::string folder;            // -instdir=FOLDER, exactly; empty: the default folder
  bool desktopShortcut = true;   // -dsc=
  bool quickLaunch = true;       // -ssc=
};

// The silent switches of a switch map (booleans: true exactly when the text is "true"; an absent
// shortcut switch keeps its default, true).
SilentOptions ParseSilentOptions(const std::map<std::string, std::string>& switches);

// One event as it crosses to the main thread.
struct InstallerEvent {
  int code = 0;
  double value = 0.0;
  std::string text;
};

class SilentInstaller {
 public:
  SilentInstaller(SilentOptions options, ProgressDisplay& display);
  // Deletes the orchestrator (after the shutdown order has released the tracker and libcurl).
  ~SilentInstaller();

  // Checks, starts the job and follows it to its end; returns the exit code.
  int Run();

 private:
  int Check(std::string& folder);
  void Post(int code, double value, const std::string& text);
  InstallerEvent Next();
  // Handles one event; returns true when it ended the job, with the exit code in `exitCode`.
  bool Handle(const InstallerEvent& event, int& exitCode);
  void ShowDownloadProgress(double fraction);
  void ShowInstallProgress(double value);
  void ReportTask(const std::string& name, float elapsed, const std::string& reason);
  std::string DownloadFailureReason(const InstallerEvent& event);
  float StopwatchSeconds() const;

  SilentOptions options_;
  ProgressDisplay& display_;
  std::unique_ptr<CDownloadInstaller> orchestrator_;

  std::mutex queueMutex_;  // guards queue_
  std::condition_variable queued_;
  std::deque<InstallerEvent> queue_;

  // Main thread only.
  std::string previousInstallFolder_;
  std::string uninstallEntryPath_;
  AdminFacts adminFacts_;
  std::string installFolder_;
  std::string productExePath_;
  std::string uninstallerPath_;
  int launchMode_ = 0;
  std::string abValue_ = "IN";
  bool launchReported_ = false;
  bool stopwatchRunning_ = false;
  uint32_t stopwatchStart_ = 0;
  double displayedFraction_ = 0.0;
  bool uninstallSucceeded_ = false;
  bool digestMismatch_ = false;  // the current download attempt reported a digest mismatch
};
