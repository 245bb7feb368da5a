#include "core/orchestrator.h"

#include "core/installer_config.h"
#include "core/installer_reporting.h"
#include "core/setup_runner.h"
#include "core/uninstall_runner.h"
#include "download/downloader.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "utils/debug_log.h"
#include "utils/folders.h"
#include "utils/system_facts.h"

namespace {

// The package path of the last clean-up, shared by every orchestrator of the process: the next
// clean-up deletes that file too, so a package left in a folder the user has since changed goes.
platform::Mutex g_rememberedMutex;
std::string g_rememberedPackage GUARDED_BY(g_rememberedMutex);

}  // namespace

JobSettings JobSettingsFrom(const InstallerConfig& config) {
  JobSettings settings;
  settings.downloadType = config.DownloadType;
  settings.caBundle = config.CaBundle;
  settings.curlReady = config.curlReady;
  settings.extraSwitches = config.InstCmd;
  std::string problem;
  settings.packageKeys = ParsePackageKeys(config.PackageKeys, &problem);
  // A key the build could not read accepts nothing: the run fails at the signature, never unsigned.
  if (!problem.empty()) DEBUG_LOG("package keys: %s\r\n", problem.c_str());
  return settings;
}

CDownloadInstaller::CDownloadInstaller(DownloadCallback observer, std::string url, std::string uninstallEntry,
                                       std::string folder, bool desktopShortcut, bool quickLaunch, bool adminAccount,
                                       JobSettings settings)
    : url_(std::move(url)),
      uninstallEntry_(std::move(uninstallEntry)),
      folder_(std::move(folder)),
      desktopShortcut_(desktopShortcut),
      quickLaunch_(quickLaunch),
      adminAccount_(adminAccount),
      observer_(std::move(observer)),
      settings_(std::move(settings)) {}

CDownloadInstaller::~CDownloadInstaller() {
  {
    // A reaction that is ending a job still uses the runners: let it finish first.
    platform::MutexLock lock(phaseMutex_);
    phaseChanged_.Wait(phaseMutex_, [this]() REQUIRES(phaseMutex_) {
      return phase_ != Phase::kEnding || endingThread_ == std::this_thread::get_id();
    });
  }
  // The uninstall runner goes first: its success reaction starts the engine, which must still exist.
  uninstaller_.reset();
  engine_.reset();
  installer_.reset();
}

bool CDownloadInstaller::Init(std::string url, std::string previousFolder, std::string uninstallEntry,
                              std::string folder, bool desktopShortcut, bool quickLaunch, bool adminAccount,
                              bool adminToken) {
  {
    platform::MutexLock lock(phaseMutex_);
    if (phase_ == Phase::kUninstall || phase_ == Phase::kDownload || phase_ == Phase::kInstall) {
      DEBUG_LOG("a job is running: Init ignored\r\n");
      return false;
    }
  }
  url_ = std::move(url);
  previousFolder_ = std::move(previousFolder);
  uninstallEntry_ = std::move(uninstallEntry);
  folder_ = std::move(folder);
  desktopShortcut_ = desktopShortcut;
  quickLaunch_ = quickLaunch;
  adminAccount_ = adminAccount;
  adminToken_ = adminToken;
  return true;
}

void CDownloadInstaller::SetPhase(Phase phase) {
  {
    platform::MutexLock lock(phaseMutex_);
    phase_ = phase;
  }
  phaseChanged_.NotifyAll();
}

bool CDownloadInstaller::InPhase(Phase phase) const {
  platform::MutexLock lock(phaseMutex_);
  return phase_ == phase;
}

bool CDownloadInstaller::Advance(Phase from, Phase to) {
  platform::MutexLock lock(phaseMutex_);
  if (phase_ != from) return false;
  phase_ = to;
  return true;
}

bool CDownloadInstaller::Enter(Phase from, Phase to) {
  platform::MutexLock lock(phaseMutex_);
  if (phase_ != from) return false;
  phase_ = to;
  ++engineCalls_;
  return true;
}

void CDownloadInstaller::EngineCallDone() {
  {
    platform::MutexLock lock(phaseMutex_);
    --engineCalls_;
  }
  phaseChanged_.NotifyAll();
}

bool CDownloadInstaller::CancelDownload() {
  {
    platform::MutexLock lock(phaseMutex_);
    if (phase_ != Phase::kDownload) return false;
    // From here on the engine's reactions find the job elsewhere and do nothing: the download's success
    // cannot start the setup program, nor its failure end the job a second time.
    phase_ = Phase::kEnding;
    endingThread_ = std::this_thread::get_id();
    phaseChanged_.Wait(phaseMutex_, [this]() REQUIRES(phaseMutex_) { return engineCalls_ == 0; });
  }
  DEBUG_LOG("download cancelled\r\n");
  // The engine ends its transfer and waits for its threads; the next job makes a new one.
  engine_.reset();
  DeleteDownloadFiles(packagePath_);
  {
    platform::MutexLock lock(phaseMutex_);
    phase_ = Phase::kIdle;
    endingThread_ = std::thread::id();
  }
  phaseChanged_.NotifyAll();
  return true;
}

bool CDownloadInstaller::running() const {
  platform::MutexLock lock(phaseMutex_);
  return phase_ != Phase::kIdle;
}

std::string CDownloadInstaller::packagePath() const { return packagePath_; }

int64_t CDownloadInstaller::bytesReceived() const { return engine_ ? engine_->BytesReceived() : 0; }

DownloadFailureKind CDownloadInstaller::downloadFailureKind() const {
  return engine_ ? engine_->failureKind() : DownloadFailureKind::kOther;
}

std::string CDownloadInstaller::RememberedPackagePath() {
  platform::MutexLock lock(g_rememberedMutex);
  return g_rememberedPackage;
}

template <typename Action>
bool CDownloadInstaller::EndJob(Phase from, Action action) {
  {
    platform::MutexLock lock(phaseMutex_);
    if (phase_ != from) return false;
    phase_ = Phase::kEnding;
    endingThread_ = std::this_thread::get_id();
  }
  action();
  {
    // The observer may have started the next job from inside the reaction; that job's phase stays.
    platform::MutexLock lock(phaseMutex_);
    if (phase_ == Phase::kEnding) phase_ = Phase::kIdle;
    endingThread_ = std::thread::id();
  }
  phaseChanged_.NotifyAll();
  return true;
}

bool CDownloadInstaller::Start() {
  {
    platform::MutexLock lock(phaseMutex_);
    // The reaction that ends the previous job may still be cleaning up; it takes moments.
    phaseChanged_.Wait(phaseMutex_, [this]() REQUIRES(phaseMutex_) {
      return phase_ != Phase::kEnding || endingThread_ == std::this_thread::get_id();
    });
    if (phase_ != Phase::kIdle && phase_ != Phase::kEnding) {
      DEBUG_LOG("a job is running: Start ignored\r\n");
      return false;
    }
    phase_ = Phase::kDownload;
  }
  packagePath_ = folder_ + "/" + kPackageFileName;
  DEBUG_LOG("DL_TYPE=%d\r\n", settings_.downloadType);
  if (!engine_) {
    // What a run that was ended with a signal left of its download goes, whichever engine wrote it.
    DeleteDownloadFiles(packagePath_);
    DownloadSettings settings;
    settings.caBundle = settings_.caBundle;
    settings.curlReady = settings_.curlReady;
    settings.failureReason = &ReportDownloadFailureReason;
    settings.packageKeys = settings_.packageKeys;
    engine_ = CreateDownloader(
        settings_.downloadType,
        [this](int code, double value, const std::string& text) { OnDownload(code, value, text); }, url_, packagePath_,
        settings);
  }
  if (!installer_) {
    installer_ = std::make_unique<CInstaller>(
        [this](int code, double value, const std::string& text) { OnInstall(code, value, text); },
        "\"" + packagePath_ + "\"", folder_, desktopShortcut_, quickLaunch_, adminAccount_);
  }
  installer_->SetFolder(folder_);
  installer_->SetExtraSwitches(settings_.extraSwitches);
  installer_->SetFlags(desktopShortcut_, quickLaunch_, adminAccount_, adminToken_);

  if (!uninstallEntry_.empty() && platform::PathExists(uninstallEntry_)) {
    std::string tempFolder = Utils::GetTempFolder();
    std::string copy = tempFolder.empty() ? std::string() : tempFolder + kUninstallerCopyName;
    std::string uninstallerFolder = platform::ParentFolder(uninstallEntry_);
    if (!copy.empty()) {
      // An older copy must not stand in for this one when the copy fails: it goes first. The copy's
      // own result is not needed, the runner reports a missing file.
      platform::RemoveFile(copy);
      platform::CopyFileOver(uninstallEntry_, copy, 0700);
    }
    SetPhase(Phase::kUninstall);
    uninstaller_ = std::make_unique<UnInstaller>(
        [this](int code, double value, const std::string& text) { OnUninstall(code, value, text); }, copy,
        uninstallerFolder);
    uninstaller_->Run();
  } else {
    engine_->Start();
  }
  return true;
}

void CDownloadInstaller::OnDownload(int code, double value, const std::string& text) {
  // A cancelled download's engine may still report while it ends: nobody listens any more.
  if (!InPhase(Phase::kDownload)) return;
  switch (code) {
    case DL_CODE_FAIL:
      EndJob(Phase::kDownload, [&] {
        observer_(code, value, text);
        CleanUpPackage();
        DEBUG_LOG("DL_CODE_FAIL\r\n");
      });
      return;
    default: break;
  }
  observer_(code, value, text);
  switch (code) {
    case DL_CODE_START:
      Utils::CreateDirectoryPath(folder_);
      DEBUG_LOG("DL_CODE_START\r\n");
      break;
    case DL_CODE_PROGRESS: DEBUG_LOG("DL_CODE_PROGRESS\r\n"); break;
    case DL_CODE_SUCCESS:
      DEBUG_LOG("DOWNLOAD_SUCCESS\r\n");
      // From here on the download can no longer be cancelled.
      if (Advance(Phase::kDownload, Phase::kInstall)) {
        installer_->SetPackageFile(engine_->PackageFile());
        installer_->Run();
      }
      DEBUG_LOG("DL_CODE_SUCCESS\r\n");
      break;
    case DL_CODE_RETRY:
      DEBUG_LOG("DL_CODE_RETRY\r\n");
      if (Enter(Phase::kDownload, Phase::kDownload)) {
        engine_->Start();
        EngineCallDone();
      }
      break;
    default: break;
  }
}

void CDownloadInstaller::OnUninstall(int code, double value, const std::string& text) {
  // A failure after the uninstaller has already reported success (the download is under way) no
  // longer ends the job.
  if ((code == UNIST_CODE_FAIL || code == UNIST_CODE_ERROR) && EndJob(Phase::kUninstall, [&] {
        observer_(code, value, text);
        DEBUG_LOG(code == UNIST_CODE_FAIL ? "UNIST_CODE_FAIL\r\n" : "UNIST_CODE_ERROR\r\n");
      })) {
    return;
  }
  observer_(code, value, text);
  switch (code) {
    case UNIST_CODE_START: DEBUG_LOG("UNIST_CODE_START\r\n"); break;
    case UNIST_CODE_PROGRESS: DEBUG_LOG("UNIST_CODE_PROGRESS\r\n"); break;
    case UNIST_CODE_SUCCESS:
      DEBUG_LOG("UNIST_CODE_SUCCESS\r\n");
      // Only the first success of the run starts the download (one may come from a result line and
      // none from the end, never two, but a late line must not start a second transfer).
      if (installer_ && Enter(Phase::kUninstall, Phase::kDownload)) {
        engine_->Start();
        EngineCallDone();
      }
      break;
    case UNIST_CODE_FAIL: DEBUG_LOG("UNIST_CODE_FAIL\r\n"); break;
    case UNIST_CODE_ERROR: DEBUG_LOG("UNIST_CODE_ERROR\r\n"); break;
    default: break;
  }
}

void CDownloadInstaller::OnInstall(int code, double value, const std::string& text) {
  switch (code) {
    case INSTALL_SUCCESS:
    case IST_CODE_FAIL:
      // The parser may send both a failure and a success from one chunk; only the first ends the job.
      if (!EndJob(Phase::kInstall, [&] {
            observer_(code, value, text);
            CleanUpPackage();
            DEBUG_LOG(code == INSTALL_SUCCESS ? "INSTALL_SUCCESS\r\n" : "IST_CODE_FAIL\r\n");
          })) {
        observer_(code, value, text);
      }
      return;
    default: break;
  }
  observer_(code, value, text);
  switch (code) {
    case IST_CODE_START: DEBUG_LOG("IST_CODE_START\r\n"); break;
    case IST_CODE_PROGRESS: DEBUG_LOG("IST_CODE_PROGRESS %.3f\r\n", value); break;
    default: break;
  }
}

void CDownloadInstaller::CleanUpPackage() {
  // Failures are ignored: a package that cannot be deleted now is deleted by a later clean-up.
  platform::RemoveFile(packagePath_);
  platform::MutexLock lock(g_rememberedMutex);
  if (!g_rememberedPackage.empty()) platform::RemoveFile(g_rememberedPackage);
  g_rememberedPackage = packagePath_;
}
