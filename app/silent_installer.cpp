#include "app/silent_installer.h"

#include <algorithm>

#include "app/failure_words.h"
#include "core/install_session.h"
#include "core/installer_config.h"
#include "platform/network_status.h"

namespace {

std::string PhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::kUninstall: return "卸载旧版本";
    case RunPhase::kDownload: return "下载";
    case RunPhase::kInstall: return "安装";
    case RunPhase::kDone: return "完成";
    case RunPhase::kNone: break;
  }
  return "";
}

}  // namespace

SilentOptions ParseSilentOptions(const std::map<std::string, std::string>& switches) {
  SilentOptions options;
  auto value = [&](const char* name) -> const std::string* {
    auto it = switches.find(name);
    return it == switches.end() ? nullptr : &it->second;
  };
  if (const std::string* v = value("-silent")) options.requested = *v == "true";
  if (const std::string* v = value("-instdir")) options.folder = *v;
  if (const std::string* v = value("-dsc")) options.desktopShortcut = *v == "true";
  if (const std::string* v = value("-ssc")) options.quickLaunch = *v == "true";
  return options;
}

int SilentExitCodeFor(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::kInstalled: return kExitInstalled;
    case SessionOutcome::kProductRunning: return kExitProductRunning;
    case SessionOutcome::kInvalidFolder: return kExitInvalidFolder;
    case SessionOutcome::kNoDiskSpace: return kExitNoDiskSpace;
    case SessionOutcome::kNoNetwork: return kExitNoNetwork;
    case SessionOutcome::kDownloadFailed: return kExitDownloadFailed;
    case SessionOutcome::kUninstallFailed: return kExitUninstallFailed;
    case SessionOutcome::kSetupFailed: return kExitSetupFailed;
  }
  return kExitFailed;
}

SilentInstaller::SilentInstaller(SilentOptions options, ProgressDisplay& display)
    : options_(std::move(options)), display_(display) {}

SilentInstaller::~SilentInstaller() { session_.reset(); }

void SilentInstaller::Queue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
}

std::function<void()> SilentInstaller::Next() {
  std::unique_lock<std::mutex> lock(queueMutex_);
  queued_.wait(lock, [this] { return !queue_.empty(); });
  std::function<void()> task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

void SilentInstaller::PostEvent(const InstallerEvent& event) {
  Queue([this, event] { session_->HandleEvent(event); });
}

void SilentInstaller::PostNetworkCheck(uint32_t result) {
  Queue([this, result] { session_->OnNetworkChecked(result); });
}

void SilentInstaller::PostInstall(bool ok) {
  Queue([this, ok] { session_->ProceedToInstall(ok); });
}

int SilentInstaller::Run() {
  session_ = std::make_unique<InstallSession>(*this, SessionSettingsFrom(GetInstallerConfig()),
                                              SessionServices::System(platform::QueryNetworkStatus));
  std::string folder = session_->SetUp();
  if (!options_.folder.empty()) folder = options_.folder;
  session_->StartInstall(folder, options_.desktopShortcut, options_.quickLaunch);
  while (!ended_) Next()();
  display_.Finish();
  return exitCode_;
}

BoxResult SilentInstaller::ShowBox(const SessionBox& box) {
  std::string code = std::to_string(box.code);
  switch (box.reason) {
    case BoxReason::kInvalidFolder: display_.Line(box.text + ": " + box.detail); break;
    case BoxReason::kDownloadFailed:
      display_.Line(std::string("下载失败: ") + DownloadFailureWords(box.download.kind) + " (code=" + code +
                    (box.detail.empty() ? "" : ", " + box.detail) + ")");
      // The tip's close button: nothing more (no retry from a terminal).
      return BoxResult::kOther;
    case BoxReason::kSetupFailed: display_.Line("安装失败: " + box.text + " (code=" + code + ")"); break;
    case BoxReason::kSetupMessage: display_.Line("消息: " + box.detail); break;
    case BoxReason::kUninstallFailed:
      display_.Line("旧版本无法卸载: " + box.text + (box.detail.empty() ? "" : " (" + box.detail + ")"));
      break;
    case BoxReason::kExistingInstall: return BoxResult::kOther;
    default: display_.Line(box.text); break;
  }
  return BoxResult::kOk;
}

void SilentInstaller::SelectPage(InstallPage page) {
  if (page == InstallPage::kProgress) display_.Line("安装目录: " + session_->installFolder());
}

void SilentInstaller::ShowPhase(RunPhase phase, int percent) {
  phaseName_ = PhaseName(phase);
  display_.Update(percent, phaseName_);
}

void SilentInstaller::ShowProgress(const SessionProgress& progress) {
  // The reset after a failed installation: the failure has been said already.
  if (progress.phase == RunPhase::kNone) return;
  phaseName_ = PhaseName(progress.phase);
  display_.Update(progress.percent, phaseName_, static_cast<uint64_t>(std::max<int64_t>(progress.bytes, 0)),
                  static_cast<uint64_t>(std::max<int64_t>(progress.total, 0)));
}

void SilentInstaller::ShowFinished() { display_.Update(100, PhaseName(RunPhase::kDone)); }

CustomChoices SilentInstaller::CustomPageChoices() {
  return CustomChoices{options_.folder, options_.desktopShortcut, options_.quickLaunch};
}

void SilentInstaller::Ended(SessionOutcome outcome) {
  if (ended_) return;
  ended_ = true;
  exitCode_ = SilentExitCodeFor(outcome);
  if (outcome == SessionOutcome::kInstalled) {
    display_.Line("安装完成: " + session_->installFolder());
    if (!session_->productExePath().empty()) display_.Line("程序: " + session_->productExePath());
  }
}
