// CDownloadInstaller: one installation job. Optionally removes the previous version (UnInstaller),
// downloads the full setup package (a CDownloader chosen by `DownloadType`), runs its setup
// (CInstaller) and deletes the package file. Every event of every worker goes first, unchanged, to the
// observer; the orchestrator then acts on it (starts the next phase, cleans up).
//
// Threads: construction, Init, Start and destruction belong to the owner's thread. The reactions run on
// the thread of the worker that reported (engine threads, the runners' workers), so the observer is
// called from those threads and must only copy the event and hand it over.
//
// One job at a time: a Start while a job runs is ignored (it returns false). A job runs from Start to
// its ending event: DL_CODE_FAIL, UNIST_CODE_FAIL or UNIST_CODE_ERROR (while the old version is being
// removed), INSTALL_SUCCESS or IST_CODE_FAIL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/installer_config.h"
#include "core/installer_events.h"
#include "download/package_signature.h"
#include "platform/mutex.h"

class CDownloader;
class CInstaller;
class UnInstaller;

// What a job takes from the installer's configuration: copied once, on the owner's thread, so that the
// workers never read the process-wide record.
struct JobSettings {
  int downloadType = 1;       // `DownloadType`: the engine
  std::string caBundle;       // `CaBundle`: extra CA file for the engines' TLS peers
  bool curlReady = true;      // `curlReady`: the HTTP library initialised at start-up
  std::string extraSwitches;  // `InstCmd`: extra switches for the package's setup program
  PackageKeys packageKeys;    // `PackageKeys`: the keys a package must be signed with
};

// The job settings of a configuration record.
JobSettings JobSettingsFrom(const InstallerConfig& config);

class CDownloadInstaller {
 public:
  static constexpr const char* kPackageFileName = "__Package_Vozizur.exe";
  static constexpr const char* kUninstallerCopyName = "RodoviZidovuz_un_asa.exe";

  // The observer must not be empty. adminToken starts false; no engine or runner exists yet. `settings`
  // default to those of the process's record as it is at construction (after the command line).
  CDownloadInstaller(DownloadCallback observer, std::string url, std::string uninstallEntry, std::string folder,
                     bool desktopShortcut, bool quickLaunch, bool adminAccount,
                     JobSettings settings = JobSettingsFrom(GetInstallerConfig()));
  // Waits for a job's ending reaction, then removes the uninstall runner, the engine (which cancels a
  // running transfer) and the package runner (which waits for its setup program).
  ~CDownloadInstaller();
  CDownloadInstaller(const CDownloadInstaller&) = delete;
  CDownloadInstaller& operator=(const CDownloadInstaller&) = delete;

  // The parameters of the next job. An empty uninstallEntry keeps an existing installation. Ignored
  // (false) while a job runs: its reactions read these values on the workers' threads.
  bool Init(std::string url, std::string previousFolder, std::string uninstallEntry, std::string folder,
            bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken);

  // Starts a job and returns at once: true when started, false (nothing done) while a job runs. The
  // engine and the package runner are made by the first Start and kept, so every job downloads to and
  // runs the package path of the first one; the runner's folder and flags follow each Init.
  bool Start();

  // Ends the job while it downloads the package (nothing has been installed or removed yet, or the old
  // version's removal has reported success): the engine's transfer ends at once, no further event of
  // the job reaches the observer, and the files of the download are deleted. True when the job was
  // cancelled; false (nothing done) when no job runs or the job is elsewhere: removing the old version,
  // or past the download (the setup program runs or is about to). Owner's thread.
  bool CancelDownload();

  // True from a started job until its ending event has been handled.
  bool running() const;

  // The package path of the current job (folder + "/__Package_Vozizur.exe").
  std::string packagePath() const;

  // The bytes of the package the engine holds on disk (0 before the first Start). Any thread.
  int64_t bytesReceived() const;

  // What the download failure that ended the last job meant (kOther when none did).
  DownloadFailureKind downloadFailureKind() const;

  // The package path remembered by the last clean-up of any orchestrator of the process.
  static std::string RememberedPackagePath();

 private:
  enum class Phase { kIdle, kUninstall, kDownload, kInstall, kEnding };

  void OnDownload(int code, double value, const std::string& text);
  void OnUninstall(int code, double value, const std::string& text);
  void OnInstall(int code, double value, const std::string& text);
  void CleanUpPackage();
  void SetPhase(Phase phase);
  bool InPhase(Phase phase) const;
  // When the job is in `from`: marks it as ending (on the reacting thread) and, after `action`, as done.
  // False (nothing done) when the job is elsewhere.
  template <typename Action>
  bool EndJob(Phase from, Action action);
  // Moves the job from `from` to `to`; false when it is elsewhere (cancelled, for one).
  bool Advance(Phase from, Phase to);
  // Advance, counting a call into the engine that the reacting thread is about to make (CancelDownload
  // waits for it before the engine goes); EngineCallDone ends it.
  bool Enter(Phase from, Phase to);
  void EngineCallDone();

  std::unique_ptr<UnInstaller> uninstaller_;
  std::unique_ptr<CDownloader> engine_;
  std::unique_ptr<CInstaller> installer_;
  std::string url_;
  std::string uninstallEntry_;
  std::string folder_;
  std::string packagePath_;
  std::string previousFolder_;
  bool desktopShortcut_;
  bool quickLaunch_;
  bool adminAccount_;
  bool adminToken_ = false;
  DownloadCallback observer_;
  const JobSettings settings_;

  mutable platform::Mutex phaseMutex_;
  platform::CondVar phaseChanged_;
  Phase phase_ GUARDED_BY(phaseMutex_) = Phase::kIdle;
  std::thread::id endingThread_ GUARDED_BY(phaseMutex_);
  int engineCalls_ GUARDED_BY(phaseMutex_) = 0;  // reactions starting the engine now
};
