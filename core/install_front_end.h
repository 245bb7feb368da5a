// InstallFrontEnd: what only a front end can do for an install session (core/install_session.h).
// The main window implements it with its pages, boxes and timers; the console front end of silent
// mode answers every box by itself and prints what the window would show.
//
// Threads. The three Post* calls come from other threads (the orchestrator's workers, the network
// check) or, for PostInstall, from the front end's own thread; each must only queue its call and
// return at once. The front end later makes the named session call on its own thread, in the order
// queued (the window posts a message or an asynchronous notification to its thread; the console
// queues a task for its main loop). Every other call comes from the session on the front end's
// thread, inside one of the session's operations.
#pragma once

#include <cstdint>
#include <string>

#include "core/installer_events.h"

// The pages of the installer, in the order of the main window's tab layout.
enum class InstallPage {
  kQuickInstall,
  kCustomInstall,
  kProgress,
  kFinish,
};

// Which box a session raises; the front end decides how it looks (the window: by layout file).
enum class BoxKind {
  kAcknowledge,    // a notice with a button to acknowledge it ("知道了") and a close button
  kNotice,         // a notice with only a close button
  kRetryDownload,  // the download failed: retry ("重试") or close; its own caption and text
  kInstallOrOpen,  // an installation exists: install anew (kOk) or open it (kClosed); its own texts
};

// Why a box is raised: a front end that answers by itself decides from this, and a log names it.
enum class BoxReason {
  kProductRunning,   // the product or the old uninstaller's copy runs
  kInvalidFolder,    // the folder cannot be made or written to
  kNoDiskSpace,      // less than 1 GiB free
  kNoNetwork,        // the network check's verdict is not 0
  kDownloadFailed,   // DL_CODE_FAIL
  kSetupFailed,      // IST_CODE_FAIL
  kSetupMessage,     // IST_CODE_MESSAGE
  kUninstallFailed,  // UNIST_CODE_FAIL or UNIST_CODE_ERROR
  kExistingInstall,  // an installation exists at start-up: install anew or open it
};

// What is known about a failed download: what stopped it, the engine's failure code and text, whether
// a digest mismatch was reported in the same attempt, and whether the package's file system was nearly
// full.
struct DownloadFailure {
  // The engine's kind; a file that could not be written on a nearly full disk counts as no space.
  DownloadFailureKind kind = DownloadFailureKind::kOther;
  int32_t code = 0;             // the DL_CODE_FAIL value: a libcurl result, a client code, or an HRESULT
  std::string engineText;       // "LibCurl", "URLDownloadToFile", or "" (no destination)
  bool digestMismatch = false;  // a DL_CODE_MD5 mismatch notice came in the same attempt
  bool diskNearlyFull = false;  // the package's file system has almost no room left
};

// One box to show. Empty text or caption: the layout's own.
struct SessionBox {
  BoxKind kind = BoxKind::kAcknowledge;
  std::string caption;
  std::string text;
  BoxReason reason = BoxReason::kProductRunning;
  // For a front end that says more than the box: the folder (kInvalidFolder), or the event's failure
  // code and text (kDownloadFailed, kSetupFailed, kSetupMessage, kUninstallFailed).
  std::string detail;
  int32_t code = 0;
  DownloadFailure download;  // kDownloadFailed only
};

// How a box was answered: its first button ("okBtn"); its second button ("cancelBtn") or a close
// without a button (Alt+F4, the window manager); any other control (its "closebtn").
enum class BoxResult { kOk, kClosed, kOther };

// The phase a run's progress belongs to.
enum class RunPhase { kNone, kUninstall, kDownload, kInstall, kDone };

// The progress of a run: the bar's value (the bar holds it to 0..100; the text shows it as computed)
// and the progress text. kNone is the reset after a failed installation.
struct SessionProgress {
  int percent = 0;
  std::string text;
  RunPhase phase = RunPhase::kNone;
  int64_t bytes = 0;  // the download's bytes on disk (download phase)
  int64_t total = 0;  // the expected size, estimated from the fraction; 0 when unknown
};

// The choices of the custom page: the folder as typed and the two shortcut boxes.
struct CustomChoices {
  std::string typedFolder;
  bool desktopShortcut = true;
  bool quickLaunch = true;
};

// What opening the product means: a web page (empty: none) and the product's program (empty: none),
// started in `workingFolder` (empty: the installer's).
struct LaunchRequest {
  std::string pageUrl;
  std::string exePath;
  std::string workingFolder;
};

// How an attempt of the user ended: a refusal before the run, or the run's end.
enum class SessionOutcome {
  kInstalled,
  kProductRunning,
  kInvalidFolder,
  kNoDiskSpace,
  kNoNetwork,
  kDownloadFailed,
  kUninstallFailed,
  kSetupFailed,
};

class InstallFrontEnd {
 public:
  virtual ~InstallFrontEnd() = default;

  // Any thread; queue and return. The front end then calls InstallSession::HandleEvent.
  virtual void PostEvent(const InstallerEvent& event) = 0;
  // The network-check worker; queue and return. Then InstallSession::OnNetworkChecked(result).
  virtual void PostNetworkCheck(uint32_t result) = 0;
  // The front end's thread; queue for later delivery. Then InstallSession::ProceedToInstall(ok).
  virtual void PostInstall(bool ok) = 0;

  // Shows a modal box and returns how it was answered. Other queued calls may be delivered while it
  // is shown.
  virtual BoxResult ShowBox(const SessionBox& box) = 0;
  // The page showing now.
  virtual InstallPage CurrentPage() = 0;
  virtual void SelectPage(InstallPage page) = 0;
  virtual void EnableCustomInstall(bool enabled) = 0;
  // A phase of the run began; the window shows nothing for it (the console starts a new line).
  virtual void ShowPhase(RunPhase phase, int percent) = 0;
  // The progress text and bar.
  virtual void ShowProgress(const SessionProgress& progress) = 0;
  // The installation succeeded: the bar at 100, the finishing touches of the progress page (the bar's
  // finished image, the product name label). The finish page is selected afterwards.
  virtual void ShowFinished() = 0;
  // The custom page's choices now.
  virtual CustomChoices CustomPageChoices() = 0;
  // After `delayMs` (at most 0x7FFFFFFF ms), brings the front end to the foreground once.
  virtual void ScheduleForeground(uint32_t delayMs) = 0;
  // After `delayMs` (at most 0x7FFFFFFF ms), closes the front end as Close does.
  virtual void ScheduleClose(uint32_t delayMs) = 0;
  // Opens the web page and starts the product, each when given.
  virtual void LaunchProduct(const LaunchRequest& request) = 0;
  // Closes the front end with result 1 (a request: the window's close guard applies).
  virtual void Close() = 0;
  // An attempt ended: once per refusal of a start and once at the end of every run, at the end of the
  // reaction that ended it (after a failed download: once the network tip has been answered, before
  // the retry it may start). A front end that answers by itself takes the first as its result; the
  // window may count them.
  virtual void Ended(SessionOutcome outcome) = 0;
};
