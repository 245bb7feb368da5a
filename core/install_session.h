// InstallSession: one installation as a user meets it, whichever front end shows it. It holds the
// checks of the install buttons, hands the job its parameters and starts it, follows the run's events
// (progress and its smoothing, the download stopwatch, the analytics tasks with the "AB" property,
// failure reasons and boxes, the retry after a failed download), records the installation after its
// success and opens the product as the setup program asked. What only a front end can do it asks of
// an InstallFrontEnd (core/install_front_end.h): the main window and the console front end of silent
// mode drive the same session.
//
// Threads. Every public operation is for the front end's thread, the one that made the session (debug
// builds assert it). The job's events arrive on worker
// threads: the session only copies each into an InstallerEvent and hands it to
// InstallFrontEnd::PostEvent; the front end then calls HandleEvent on its own thread. The network
// check runs on a worker of its own that hands its result to PostNetworkCheck. The front end must
// outlive the session: the job's workers may post until the session's destructor has returned.
//
// One attempt at a time: from a StartInstall that passed its checks until the run it starts has
// ended, further StartInstall calls are ignored (false, nothing shown), and so are a duplicate
// "install" (ProceedToInstall) or network result. Events that come while no run is under way (a
// second result line after the first ended the run) are ignored.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/install_front_end.h"
#include "core/install_job.h"
#include "core/installer_config.h"
#include "core/locations.h"
#include "platform/network_status.h"

namespace Utils {
class Thread;
}

// What a session takes from the installer's configuration, copied once on the front end's thread.
struct SessionSettings {
  std::string downloadUrl;     // `DownloadUrl`
  bool checkNetwork = false;   // `IsCheckNet`: test the network before a run
  std::string abValue = "IN";  // `AbValue`: the "AB" property from the first download start on
  double downloadScale = 0.7;  // `DownloadScale`: the download's share of the bar
};

SessionSettings SessionSettingsFrom(const InstallerConfig& config);

// Where a session's attempt stands. One attempt at a time: every state but kIdle refuses a new start.
enum class RunState {
  kIdle,          // no attempt, or the last one ended (refused, failed or installed)
  kPending,       // the checks passed; the "install" (after the network check) has not come yet
  kStarted,       // the job was started; none of its phases has begun
  kUninstalling,  // the old version's uninstaller runs
  kUninstalled,   // the uninstaller reported success; its later lines no longer end the run
  kDownloading,
  kInstalling,  // the setup program runs
};

// The progress phase of a run in `state` (kNone when no run is under way or none has begun).
RunPhase PhaseOf(RunState state);

// What a session asks of the machine and of analytics. System() gives the real ones; tests replace
// some with fakes.
struct SessionServices {
  using Properties = std::map<std::string, std::string>;

  std::function<bool(const std::string& exeName)> processRunning;
  // Bytes available to the user on the file system that holds `folder` (or its nearest existing
  // parent); none when it cannot be asked.
  std::function<std::optional<uint64_t>(const std::string& folder)> freeBytes;
  // Utils::CheckNetwork's 32-bit result for the live connectivity facts.
  std::function<uint32_t()> checkNetwork;
  // The millisecond tick of the download stopwatch (wraps at 2^32).
  std::function<uint32_t()> tickCount;
  std::function<std::unique_ptr<InstallJob>(DownloadCallback observer)> makeJob;
  std::function<void(const std::string& name, float elapsed, const std::string& reason, Properties)> reportTask;
  std::function<void(Properties, const std::string& name)> reportClick;
  std::function<void(Properties)> reportView;

  // The installer's own. The live network facts come from a Qt-backed service that core does not
  // link: the front end that makes the session hands it in (platform::QueryNetworkStatus).
  static SessionServices System(std::function<platform::NetworkStatus()> networkStatus);
};

class InstallSession {
 public:
  // Makes the job (with the session's observer); nothing else happens yet.
  InstallSession(InstallFrontEnd& frontEnd, SessionSettings settings, SessionServices services);
  // Waits for the network check, then destroys the job (which waits for its workers).
  ~InstallSession();
  InstallSession(const InstallSession&) = delete;
  InstallSession& operator=(const InstallSession&) = delete;

  // Loads the existing installation (folder and uninstall entry) and returns the folder to propose.
  std::string SetUp();

  // With an existing installation, at start-up: the product running is refused and the front end
  // closed; otherwise the installed-path prompt offers to install anew into the installation's folder
  // (StartInstall) or to open the installed product (and close).
  void OfferExistingInstall();

  // The checks of an install press in their order (the product and the old uninstaller's copy not
  // running, the folder made and writable, 1 GiB free), then the job's parameters and either the
  // network check or a queued "install". True when the run was set going; a refusal shows its box and
  // ends with InstallFrontEnd::Ended. `folder` may use '\' or '/' and be relative to the current folder.
  bool StartInstall(const std::string& folder, bool desktopShortcut, bool quickLaunch);

  // The quick-install press with the terms accepted: the default folder, both shortcuts.
  bool StartQuickInstall();
  // The custom page's install press: its folder (CustomInstallFolder) and shortcut boxes.
  bool StartCustomInstall();

  // "checknet": the network check's 32-bit result; a verdict other than 0 refuses the run.
  void OnNetworkChecked(uint32_t result);

  // "install": with ok, remembers the page the run starts from, selects the progress page, reports
  // the view "安装中" and starts the job; in every case the custom install button is enabled again.
  void ProceedToInstall(bool ok);

  // One event of the run, on the front end's thread.
  void HandleEvent(const InstallerEvent& event);

  // True while the run downloads the package, as far as its events have told: a close request may then
  // be offered to end it (CancelDownload).
  bool downloading() const { return state_ == RunState::kDownloading; }

  // Ends the run while it downloads the package (nothing installed yet): the download ends and its
  // files are deleted, and the run is over without a word (the front end closes). False, and the run goes
  // on, when the job is past the download by now (the setup program runs) or not in it.
  bool CancelDownload();

  // The message sent from outside the program that the installer has been launched: the first of it
  // and the first download start reports "下载器启动".
  void OnLaunchMessage();

  // Reports a click of the named button with the "AB" property.
  void ReportClick(const std::string& name);

  // The finish page's button: reports "立即体验", opens the product when the setup program asked for
  // it at this moment (launch mode 2) and closes the front end.
  void OpenProductPressed();

  // Opens the product's web page (when longer than 5 characters) and starts the product (when the
  // file exists), through the front end.
  void LaunchProduct();

  // The progress text's format from the layout (one "%d" for the percentage, "%%" for a percent sign);
  // empty: the built-in texts.
  void SetProgressTextFormat(std::string format) { progressFormat_ = std::move(format); }

  const std::string& previousInstallFolder() const { return previousInstallFolder_; }
  bool hasPreviousInstall() const { return !previousInstallFolder_.empty(); }
  const std::string& installFolder() const { return installFolder_; }
  const std::string& productExePath() const { return productExePath_; }
  int launchMode() const { return launchMode_; }
  RunState state() const { return state_; }
  // True from a StartInstall that passed its checks until its run has ended (or was refused).
  bool pending() const { return state_ != RunState::kIdle; }

 private:
  bool running() const { return state_ != RunState::kIdle && state_ != RunState::kPending; }
  // Debug builds: the public operations are called on the thread that made the session.
  void ExpectFrontEndThread() const { assert(std::this_thread::get_id() == frontEndThread_); }
  void Refuse(BoxKind kind, const char* text, BoxReason reason, SessionOutcome outcome, const std::string& detail = "");
  void RefuseProductRunning(bool closeFrontEnd);
  std::string DefaultFolder();
  void ReportTask(const std::string& name, float elapsed, const std::string& reason);
  SessionServices::Properties Ab() const { return {{"AB", abValue_}}; }
  float StopwatchSeconds() const;
  void ShowProgressPercent(int percent, RunPhase phase, int64_t bytes = 0, int64_t total = 0);
  std::string DownloadFailureReason(const InstallerEvent& event);
  void OnDownloadStart();
  void OnDownloadFailed(const InstallerEvent& event);
  void OnSetupFailed(const InstallerEvent& event);
  void OnSetupSucceeded();
  void OnUninstallFailed(const InstallerEvent& event);

  InstallFrontEnd& frontEnd_;
  const SessionSettings settings_;
  SessionServices services_;
  std::unique_ptr<InstallJob> job_;
  std::unique_ptr<Utils::Thread> networkCheckThread_;

  const std::thread::id frontEndThread_ = std::this_thread::get_id();
  // Front end's thread only.
  std::string previousInstallFolder_;
  std::string uninstallEntryPath_;
  AdminFacts adminFacts_;
  std::string installFolder_;
  std::string productExePath_;
  std::string uninstallerPath_;
  std::string launchPageUrl_;
  int launchMode_ = 0;
  uint32_t foregroundDelayMs_ = 3000;
  uint32_t closeDelayMs_ = 0xFFFFFFFF;
  bool stopwatchRunning_ = false;
  uint32_t stopwatchStart_ = 0;
  double displayedFraction_ = 0.0;
  int barValue_ = 0;  // what the progress bar shows (0..100)
  InstallPage startPage_ = InstallPage::kQuickInstall;
  std::string abValue_ = "IN";
  bool launchReported_ = false;
  std::string progressFormat_;
  RunState state_ = RunState::kIdle;
  bool digestMismatch_ = false;  // in the current download attempt
};

// The folder of the custom page: the default folder when the typed text names it; otherwise the text
// with '\' turned into '/' and the product's folder name appended as its last component.
std::string CustomInstallFolder(const std::string& typed, const std::string& defaultFolder);
