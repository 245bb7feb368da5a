// The console front end of an install session (core/install_session.h): the same checks, job,
// persisted state and analytics as the window, with every box answered by itself, the progress drawn
// on standard output and the outcome as the exit code. Runs on the main thread; what the session's
// workers hand over is queued and run by the main loop, as the window's message queue does.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/progress_display.h"
#include "core/install_front_end.h"

class InstallSession;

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
  bool requested = false;       // -silent=true
  std::string folder;           // -instdir=FOLDER, exactly; empty: the default folder
  bool desktopShortcut = true;  // -dsc=
  bool quickLaunch = true;      // -ssc=
};

// The silent switches of a switch map (booleans: true exactly when the text is "true"; an absent
// shortcut switch keeps its default, true).
SilentOptions ParseSilentOptions(const std::map<std::string, std::string>& switches);

// The exit code for a session's outcome.
int SilentExitCodeFor(SessionOutcome outcome);

class SilentInstaller : public InstallFrontEnd {
 public:
  SilentInstaller(SilentOptions options, ProgressDisplay& display);
  // Deletes the session and with it the orchestrator (after the shutdown order has released the
  // tracker and libcurl).
  ~SilentInstaller() override;

  // Checks, starts the job and follows it to its end; returns the exit code.
  int Run();

  void PostEvent(const InstallerEvent& event) override;
  void PostNetworkCheck(uint32_t result) override;
  void PostInstall(bool ok) override;
  BoxResult ShowBox(const SessionBox& box) override;
  InstallPage CurrentPage() override { return InstallPage::kQuickInstall; }
  void SelectPage(InstallPage page) override;
  void EnableCustomInstall(bool) override {}
  void ShowPhase(RunPhase phase, int percent) override;
  void ShowProgress(const SessionProgress& progress) override;
  void ShowFinished() override;
  CustomChoices CustomPageChoices() override;
  void ScheduleForeground(uint32_t) override {}
  void ScheduleClose(uint32_t) override {}
  // The product is not started from a terminal: its path is printed at the end.
  void LaunchProduct(const LaunchRequest&) override {}
  void Close() override {}
  void Ended(SessionOutcome outcome) override;

 private:
  void Queue(std::function<void()> task);
  std::function<void()> Next();

  SilentOptions options_;
  ProgressDisplay& display_;

  std::mutex queueMutex_;  // guards queue_
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;

  // Main thread only.
  std::string phaseName_;
  bool ended_ = false;
  int exitCode_ = kExitFailed;
  // Made by Run, destroyed first: its workers post into the queue above until it is gone.
  std::unique_ptr<InstallSession> session_;
};
