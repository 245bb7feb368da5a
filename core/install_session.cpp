#include "core/install_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "analytics/tracker/reporting.h"
#include "core/child_process.h"
#include "core/orchestrator.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/network_status.h"
#include "platform/process_list.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"
#include "utils/debug_log.h"
#include "utils/disk_space.h"
#include "utils/folders.h"
#include "utils/network_check.h"
#include "utils/text.h"
#include "utils/thread.h"

namespace {

constexpr const char* kCaption = "温馨提示";
constexpr const char* kMessageCaption = "消息";
// The line end of the product's running message is this platform's.
constexpr const char* kProductRunningText = "安装程序检测到Vozizur\n正在运行，请退出程序后再安装";
constexpr const char* kInvalidFolderText = "无效路径";
constexpr const char* kNoDiskSpaceText = "当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr const char* kNoNetworkText = "当前网络环境较差，请在网络通畅时进行安装";
constexpr const char* kInstallFailedText = "安装失败";
constexpr const char* kProgressText = "正在安装中:%d%%，请稍候...";
constexpr const char* kSlowProgressText = "正在安装中:%d%%，请耐心等待...";
constexpr const char* kProgressResetText = "正在安装中:0%，请稍候...";
constexpr const char* kProductExeName = "vozizur.exe";
constexpr const char* kDigestMismatchNotice = "md5校验失败";
constexpr double kGiB = 1073741824.0;
// Less room than this left after a failed download: the disk is what stopped it.
constexpr double kNearlyFullBytes = 64.0 * 1024 * 1024;
// The bar value from which a failed installation resets the bar (a fixed share, whatever the scale).
constexpr int kInstallShareStart = 70;
// The largest period a timer takes.
constexpr uint32_t kLongestTimerMs = 0x7FFFFFFF;
// The window's texts are kept within buffers: 250 characters for the progress text, 200 for reasons.
constexpr size_t kProgressTextChars = 249;
constexpr size_t kReasonChars = 199;

// The nearest existing folder of a path: the volume whose free space counts for it.
std::string ExistingAncestor(std::string path) {
  while (!path.empty() && !platform::IsDirectory(path)) {
    std::string parent = platform::ParentFolder(path);
    if (parent == path) break;
    path = parent;
  }
  return path.empty() ? "/" : path;
}

std::optional<uint64_t> FreeBytesOf(const std::string& folder) {
  Utils::HardDiskManager disk;
  if (!disk.CheckFreeSpace(ExistingAncestor(folder))) return std::nullopt;
  return disk.freeBytesAvailable;
}

// A percentage truncated toward zero, held to what an int can carry (NaN counts as 0).
int Percent(double value) {
  if (!(value > -1e6)) return 0;
  if (value > 1e6) return 1000000;
  return static_cast<int>(value);
}

// A number of milliseconds as the setup program gives it, converted to 32 bits unsigned: held to the
// range rather than wrapped, NaN as 0.
uint32_t Milliseconds(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

std::string Bounded(const std::string& text, size_t chars) {
  return std::string(platform::CodePointPrefix(text, chars));
}

// Fills a progress format with the percentage: the first "%d" takes the number, "%%" is a percent
// sign, anything else stays as written. A format from a layout is data, never handed to printf.
std::string FillProgressFormat(const std::string& format, int percent) {
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && !filled) {
        out += std::to_string(percent);
        filled = true;
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

std::string NormalizedFolder(const std::string& requested) {
  // A typed folder separates its levels with '\' or '/', as the folder is made (CreateDirectoryPath):
  // the job must use the folder that was made, and a trailing '\' would end the quoted folder switch
  // of the setup program's command line.
  std::string folder = Utils::ReplaceAll(requested, "\\", "/");
  if (folder.starts_with('~')) {
    // As a shell reads it: "~" and "~/x" are in the user's home folder, "~name/x" in that user's. A
    // "~name" that names no user is no folder (made literally, it would land below the current folder).
    size_t slash = folder.find('/');
    std::string user = folder.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home = user.empty() ? platform::HomeFolder() : platform::HomeFolderOf(user);
    if (home.empty()) return {};
    folder = home + (slash == std::string::npos ? std::string() : folder.substr(slash));
  }
  std::error_code ec;
  // A relative folder means one below the current folder; the setup program needs the full path.
  if (!folder.empty() && folder.front() != '/') folder = std::filesystem::absolute(folder, ec).string();
  // ".." and "." are resolved on the text, as the user reads the path: "/a/../../u/dd" is "/u/dd", and
  // no level "a" is made on the way.
  folder = std::filesystem::path(folder).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ShortReason(const InstallerEvent& e) {
  char reason[1024];
  std::snprintf(reason, sizeof(reason), ":1.code=%ld；2.msg=%s", static_cast<long>(static_cast<int32_t>(e.value)),
                e.text.c_str());
  return Bounded(reason, kReasonChars);
}

SessionBox Box(BoxKind kind, std::string text, std::string caption, BoxReason reason) {
  SessionBox box;
  box.kind = kind;
  box.text = std::move(text);
  box.caption = std::move(caption);
  box.reason = reason;
  return box;
}

}  // namespace

RunPhase PhaseOf(RunState state) {
  switch (state) {
    case RunState::kUninstalling:
    case RunState::kUninstalled: return RunPhase::kUninstall;
    case RunState::kDownloading: return RunPhase::kDownload;
    case RunState::kInstalling: return RunPhase::kInstall;
    case RunState::kIdle:
    case RunState::kPending:
    case RunState::kStarted: break;
  }
  return RunPhase::kNone;
}

SessionSettings SessionSettingsFrom(const InstallerConfig& config) {
  SessionSettings settings;
  settings.downloadUrl = config.DownloadUrl;
  settings.checkNetwork = config.IsCheckNet;
  settings.abValue = config.AbValue;
  settings.downloadScale = config.DownloadScale;
  return settings;
}

SessionServices SessionServices::System(std::function<platform::NetworkStatus()> networkStatus) {
  SessionServices s;
  s.processRunning = [](const std::string& name) { return platform::FindProcessByName(name) != 0; };
  s.freeBytes = FreeBytesOf;
  s.checkNetwork = [networkStatus = std::move(networkStatus)] { return Utils::CheckNetwork(networkStatus()); };
  s.tickCount = [] { return platform::GetTickCount(); };
  s.makeJob = MakeOrchestratorJob;
  s.reportTask = [](const std::string& name, float elapsed, const std::string& reason, Properties properties) {
    ::reportTask(name, elapsed, reason, std::move(properties));
  };
  s.reportClick = [](Properties properties, const std::string& name) { ::reportClick(std::move(properties), name); };
  s.reportView = [](Properties properties) { ::reportView(std::move(properties)); };
  return s;
}

std::string CustomInstallFolder(const std::string& typed, const std::string& defaultFolder) {
  if (IsSameFolder(typed, defaultFolder)) return defaultFolder;
  std::string folder = Utils::ReplaceAll(typed, "\\", "/");
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder + kProductFolderName;
}

InstallSession::InstallSession(InstallFrontEnd& frontEnd, SessionSettings settings, SessionServices services)
    : frontEnd_(frontEnd),
      settings_(std::move(settings)),
      services_(std::move(services)),
      launchPageUrl_(HelpPageUrl()) {
  job_ = services_.makeJob([this](int code, double value, const std::string& text) {
    frontEnd_.PostEvent(InstallerEvent{code, value, text});
  });
}

InstallSession::~InstallSession() {
  networkCheckThread_.reset();
  job_.reset();
}

std::string InstallSession::SetUp() {
  ExpectFrontEndThread();
  LoadPreviousInstall(previousInstallFolder_, uninstallEntryPath_);
  return DefaultFolder();
}

std::string InstallSession::DefaultFolder() {
  return DefaultInstallFolder(previousInstallFolder_, uninstallEntryPath_, adminFacts_);
}

void InstallSession::ReportTask(const std::string& name, float elapsed, const std::string& reason) {
  try {
    services_.reportTask(name, elapsed, reason, Ab());
  } catch (const std::exception& e) {
    // Only an "AB" value that breaks the A/B rule throws; the installation goes on without the report.
    DEBUG_LOG("report %s: %s\r\n", name.c_str(), e.what());
  }
}

void InstallSession::ReportClick(const std::string& name) {
  ExpectFrontEndThread();
  try {
    services_.reportClick(Ab(), name);
  } catch (const std::exception& e) {
    DEBUG_LOG("click %s: %s\r\n", name.c_str(), e.what());
  }
}

void InstallSession::OfferExistingInstall() {
  ExpectFrontEndThread();
  if (!hasPreviousInstall()) return;
  if (services_.processRunning(kProductExeName)) return RefuseProductRunning(true);
  switch (frontEnd_.ShowBox(Box(BoxKind::kInstallOrOpen, "", "", BoxReason::kExistingInstall))) {
    case BoxResult::kOk: StartInstall(previousInstallFolder_, true, true); return;
    case BoxResult::kClosed:
      // Its second button, "打开软件": the product is opened as it is installed, without a check that
      // the file is there (the shell would say so).
      productExePath_ = previousInstallFolder_ + "/" + kProductExeName;
      frontEnd_.LaunchProduct(LaunchRequest{"", productExePath_, previousInstallFolder_});
      frontEnd_.Close();
      return;
    case BoxResult::kOther: frontEnd_.Close(); return;
  }
}

void InstallSession::Refuse(BoxKind kind, const char* text, BoxReason reason, SessionOutcome outcome,
                            const std::string& detail) {
  SessionBox box = Box(kind, text, kCaption, reason);
  box.detail = detail;
  frontEnd_.ShowBox(box);
  if (kind == BoxKind::kNotice) ProceedToInstall(false);
  frontEnd_.Ended(outcome);
}

void InstallSession::RefuseProductRunning(bool closeFrontEnd) {
  frontEnd_.ShowBox(Box(BoxKind::kAcknowledge, kProductRunningText, kCaption, BoxReason::kProductRunning));
  if (closeFrontEnd) frontEnd_.Close();
  frontEnd_.Ended(SessionOutcome::kProductRunning);
}

bool InstallSession::StartInstall(const std::string& requested, bool desktopShortcut, bool quickLaunch) {
  ExpectFrontEndThread();
  if (pending()) {
    // A second press while a check or a run is under way would start a second run over the first.
    DEBUG_LOG("a run is pending: install ignored\r\n");
    return false;
  }
  if (services_.processRunning(CDownloadInstaller::kUninstallerCopyName)) {
    RefuseProductRunning(hasPreviousInstall());
    return false;
  }
  if (services_.processRunning(kProductExeName)) {
    RefuseProductRunning(true);
    return false;
  }
  frontEnd_.EnableCustomInstall(false);
  std::string folder = NormalizedFolder(requested);
  // A folder that exists but cannot be written to would fail only at the download, after an existing
  // installation has been removed: it is refused here with the folders that cannot be made. So is a
  // folder that cannot be handed to the setup program on its command line, and a folder that another
  // user could change (theirs, writable by others, or below a folder they can change): they could
  // replace the package or the installed program. Nothing is made where another user could change it;
  // the folder is made first and then checked, so that what is checked is what was made.
  if (folder.empty() || !IsSafeFolderForCommandLine(folder) ||
      !platform::OnlyUserCanChangeWithin(ExistingAncestor(folder)) || !Utils::CreateDirectoryPath(folder) ||
      !platform::IsWritableFolder(folder) || !platform::OnlyUserCanChangeFolder(folder)) {
    // ERROR_ACCESS_DENIED (5) also stands for a folder that another user could change.
    DEBUG_LOG("invalid folder '%s', error %u\r\n", folder.c_str(), static_cast<unsigned>(platform::LastError()));
    Refuse(BoxKind::kNotice, kInvalidFolderText, BoxReason::kInvalidFolder, SessionOutcome::kInvalidFolder, folder);
    return false;
  }
  // A check that fails leaves 0: not enough.
  double freeGiB = static_cast<double>(services_.freeBytes(folder).value_or(0)) / kGiB;
  if (freeGiB < 1.0) {
    Refuse(BoxKind::kNotice, kNoDiskSpaceText, BoxReason::kNoDiskSpace, SessionOutcome::kNoDiskSpace, folder);
    return false;
  }
  installFolder_ = folder;
  std::string entry = KeepsExistingInstall(folder, previousInstallFolder_) ? std::string() : uninstallEntryPath_;
  job_->Init(settings_.downloadUrl, previousInstallFolder_, entry, folder, desktopShortcut, quickLaunch,
             adminFacts_.adminAccount, adminFacts_.adminToken);
  state_ = RunState::kPending;
  if (settings_.checkNetwork) {
    networkCheckThread_.reset();  // joins the previous check
    networkCheckThread_ = std::make_unique<Utils::Thread>(
        this, Utils::kWorkerThreadName, [this](void*) { frontEnd_.PostNetworkCheck(services_.checkNetwork()); });
    networkCheckThread_->Resume();
  } else {
    frontEnd_.PostInstall(true);
  }
  return true;
}

bool InstallSession::StartQuickInstall() { return StartInstall(DefaultFolder(), true, true); }

bool InstallSession::StartCustomInstall() {
  CustomChoices choices = frontEnd_.CustomPageChoices();
  return StartInstall(CustomInstallFolder(choices.typedFolder, DefaultFolder()), choices.desktopShortcut,
                      choices.quickLaunch);
}

void InstallSession::OnNetworkChecked(uint32_t result) {
  ExpectFrontEndThread();
  if (state_ != RunState::kPending) {
    DEBUG_LOG("no run is pending: network result ignored\r\n");
    return;
  }
  int32_t verdict = static_cast<int32_t>(result) >> 16;
  if (verdict != 0) {
    frontEnd_.ShowBox(Box(BoxKind::kNotice, kNoNetworkText, kCaption, BoxReason::kNoNetwork));
  }
  ProceedToInstall(verdict == 0);
  if (verdict != 0) frontEnd_.Ended(SessionOutcome::kNoNetwork);
}

void InstallSession::ProceedToInstall(bool ok) {
  ExpectFrontEndThread();
  if (ok) {
    if (state_ != RunState::kPending) {
      DEBUG_LOG("no run is pending: install ignored\r\n");
      return;
    }
    state_ = RunState::kStarted;
    startPage_ = frontEnd_.CurrentPage();
    frontEnd_.SelectPage(InstallPage::kProgress);
    try {
      services_.reportView(Ab());
    } catch (const std::exception& e) {
      DEBUG_LOG("view: %s\r\n", e.what());
    }
    if (!job_->Start()) DEBUG_LOG("the job did not start\r\n");
  } else if (state_ == RunState::kPending) {
    state_ = RunState::kIdle;
  }
  frontEnd_.EnableCustomInstall(true);
}

float InstallSession::StopwatchSeconds() const {
  if (!stopwatchRunning_) return 0.0f;
  return static_cast<float>(static_cast<uint32_t>(services_.tickCount() - stopwatchStart_) / 1000.0);
}

void InstallSession::ShowProgressPercent(int percent, RunPhase phase, int64_t bytes, int64_t total) {
  std::string format = progressFormat_;
  if (format.empty()) format = StopwatchSeconds() > 60.0f ? kSlowProgressText : kProgressText;
  SessionProgress progress;
  progress.percent = percent;
  progress.text = Bounded(FillProgressFormat(format, percent), kProgressTextChars);
  progress.phase = phase;
  progress.bytes = bytes;
  progress.total = total;
  barValue_ = std::clamp(percent, 0, 100);
  frontEnd_.ShowProgress(progress);
}

void InstallSession::HandleEvent(const InstallerEvent& e) {
  ExpectFrontEndThread();
  if (!running()) {
    // A second result line after the first ended the run, or a late line of the old uninstaller.
    DEBUG_LOG("no run: event %d ignored\r\n", e.code);
    return;
  }
  switch (e.code) {
    case DL_CODE_START: OnDownloadStart(); return;
    case DL_CODE_PROGRESS: {
      int64_t bytes = job_->bytesReceived();
      int64_t total = e.value > 0.01 ? static_cast<int64_t>(static_cast<double>(bytes) / e.value) : 0;
      ShowProgressPercent(Percent(e.value * settings_.downloadScale * 100.0), RunPhase::kDownload, bytes, total);
      return;
    }
    case DL_CODE_SUCCESS: ReportTask("大包下载完毕", StopwatchSeconds(), ""); return;
    case DL_CODE_FAIL: OnDownloadFailed(e); return;
    case DL_CODE_MD5:
      if (e.text.find(kDigestMismatchNotice) != std::string::npos) digestMismatch_ = true;
      ReportTask("下载失败原因", 0.0f, ShortReason(e));
      return;
    case IST_CODE_START:
      WriteInstallInfo(installFolder_);
      state_ = RunState::kInstalling;
      frontEnd_.ShowPhase(PhaseOf(state_), Percent(settings_.downloadScale * 100.0));
      return;
    case IST_CODE_PROGRESS: {
      double candidate = std::min(displayedFraction_ + 0.15, 0.95);
      // The setup program's number is taken as it comes; one that is not finite is not a position.
      displayedFraction_ = std::isfinite(e.value) ? std::max(candidate, e.value) : candidate;
      double scale = settings_.downloadScale;
      ShowProgressPercent(Percent(((1.0 - scale) * displayedFraction_ + scale) * 100.0), RunPhase::kInstall);
      return;
    }
    case INSTALL_SUCCESS: OnSetupSucceeded(); return;
    case IST_CODE_FAIL: OnSetupFailed(e); return;
    case IST_CODE_INST_PATH: installFolder_ = e.text; return;
    case IST_CODE_EXE_PATH: productExePath_ = e.text; return;
    case IST_CODE_UNINST_EP: uninstallerPath_ = e.text; return;
    case IST_CODE_START_URL: launchPageUrl_ = e.text; return;
    case IST_CODE_STARTUP_STYLE: launchMode_ = Percent(e.value); return;
    case IST_CODE_TOP_SHOW_DETENTION: foregroundDelayMs_ = Milliseconds(e.value); return;
    case IST_CODE_FINISH_CLOSE_DETENTION: closeDelayMs_ = Milliseconds(e.value); return;
    case IST_CODE_MESSAGE: {
      SessionBox box = Box(BoxKind::kAcknowledge, e.text, kMessageCaption, BoxReason::kSetupMessage);
      box.detail = e.text;
      frontEnd_.ShowBox(box);
      return;
    }
    case UNIST_CODE_PROGRESS:
      // The uninstaller runs first: a late line once the download has begun does not go back.
      if (state_ == RunState::kStarted) {
        state_ = RunState::kUninstalling;
        frontEnd_.ShowPhase(PhaseOf(state_), 0);
      }
      return;
    case UNIST_CODE_SUCCESS:
      if (state_ == RunState::kStarted || state_ == RunState::kUninstalling) state_ = RunState::kUninstalled;
      return;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      // After its success line the old uninstaller may still write; the download is under way by then
      // and the job goes on, so a late failure line does not end the run.
      if (state_ == RunState::kStarted || state_ == RunState::kUninstalling) OnUninstallFailed(e);
      return;
    default: return;
  }
}

bool InstallSession::CancelDownload() {
  if (!downloading()) return false;
  // The job has the last word: its download may have ended while the user was asked.
  if (!job_->CancelDownload()) return false;
  DEBUG_LOG("the download was cancelled\r\n");
  state_ = RunState::kIdle;
  stopwatchRunning_ = false;
  return true;
}

void InstallSession::OnDownloadStart() {
  if (!launchReported_) {
    launchReported_ = true;
    abValue_ = settings_.abValue;
    ReportTask("下载器启动", 0.0f, "");
  }
  stopwatchStart_ = services_.tickCount();
  stopwatchRunning_ = true;
  digestMismatch_ = false;
  ReportTask("开始下载大包", 0.0f, "");
  state_ = RunState::kDownloading;
  frontEnd_.ShowPhase(PhaseOf(state_), 0);
}

void InstallSession::OnLaunchMessage() {
  ExpectFrontEndThread();
  if (launchReported_) return;
  launchReported_ = true;
  ReportTask("下载器启动", 0.0f, "");
}

std::string InstallSession::DownloadFailureReason(const InstallerEvent& event) {
  std::string probe = job_->packagePath();
  uint32_t network = services_.checkNetwork();
  std::string access;
  if (platform::PathExists(probe) && !platform::RemoveFile(probe)) {
    access = "无权限";
  } else {
    access = platform::CanCreateFile(probe) ? "可读" : "无权限";
  }
  double freeGiB = static_cast<double>(services_.freeBytes(platform::ParentFolder(probe)).value_or(0)) / kGiB;
  char reason[1024];
  std::snprintf(reason, sizeof(reason),
                "1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
                static_cast<long>(static_cast<int32_t>(event.value)), event.text.c_str(), freeGiB, access.c_str(),
                static_cast<int>(network));
  return Bounded(reason, kReasonChars);
}

void InstallSession::OnDownloadFailed(const InstallerEvent& e) {
  state_ = RunState::kIdle;
  SessionBox box = Box(BoxKind::kRetryDownload, "", "", BoxReason::kDownloadFailed);
  box.code = static_cast<int32_t>(e.value);
  box.detail = e.text;
  box.download.code = box.code;
  box.download.engineText = e.text;
  box.download.digestMismatch = digestMismatch_;
  // Measured before the reason's write probe, which needs a little room itself.
  if (std::optional<uint64_t> free = services_.freeBytes(platform::ParentFolder(job_->packagePath()))) {
    box.download.diskNearlyFull = static_cast<double>(*free) < kNearlyFullBytes;
  }
  box.download.kind = job_->downloadFailureKind();
  if (box.download.kind == DownloadFailureKind::kCannotWrite && box.download.diskNearlyFull) {
    box.download.kind = DownloadFailureKind::kNoSpace;
  }
  ReportTask("下载失败原因", 0.0f, DownloadFailureReason(e));
  BoxResult answer = frontEnd_.ShowBox(box);
  frontEnd_.Ended(SessionOutcome::kDownloadFailed);
  if (answer == BoxResult::kOk) {
    // The same choices as the failed run, from the page it was started from.
    if (startPage_ == InstallPage::kCustomInstall) {
      StartCustomInstall();
    } else {
      StartQuickInstall();
    }
  } else if (answer == BoxResult::kClosed && hasPreviousInstall()) {
    frontEnd_.Close();
  }
  frontEnd_.SelectPage(startPage_);
}

void InstallSession::OnSetupFailed(const InstallerEvent& e) {
  state_ = RunState::kIdle;
  ReportTask("安装失败原因", 0.0f, ShortReason(e));
  SessionBox box =
      Box(BoxKind::kNotice, e.text.empty() ? kInstallFailedText : e.text, kCaption, BoxReason::kSetupFailed);
  box.code = static_cast<int32_t>(e.value);
  box.detail = e.text;
  frontEnd_.ShowBox(box);
  if (barValue_ >= kInstallShareStart) {
    barValue_ = 0;
    SessionProgress reset;
    reset.text = kProgressResetText;
    frontEnd_.ShowProgress(reset);
  }
  frontEnd_.SelectPage(InstallPage::kQuickInstall);
  frontEnd_.Ended(SessionOutcome::kSetupFailed);
}

void InstallSession::OnSetupSucceeded() {
  state_ = RunState::kIdle;
  ReportTask("安装成功", 0.0f, "");
  barValue_ = 100;
  frontEnd_.ShowFinished();
  frontEnd_.SelectPage(InstallPage::kFinish);
  uninstallerPath_ = PersistInstall(installFolder_, uninstallerPath_);
  WriteInstallInfo(installFolder_);
  if (launchMode_ == 1) LaunchProduct();
  if (foregroundDelayMs_ != 0) frontEnd_.ScheduleForeground(std::min(foregroundDelayMs_, kLongestTimerMs));
  if (closeDelayMs_ != 0) frontEnd_.ScheduleClose(std::min(closeDelayMs_, kLongestTimerMs));
  frontEnd_.Ended(SessionOutcome::kInstalled);
}

void InstallSession::OnUninstallFailed(const InstallerEvent& e) {
  state_ = RunState::kIdle;
  SessionBox box = Box(BoxKind::kAcknowledge, kProductRunningText, kCaption, BoxReason::kUninstallFailed);
  box.code = static_cast<int32_t>(e.value);
  box.detail = e.text;
  frontEnd_.ShowBox(box);
  frontEnd_.SelectPage(startPage_);
  if (hasPreviousInstall()) frontEnd_.Close();
  frontEnd_.Ended(SessionOutcome::kUninstallFailed);
}

void InstallSession::LaunchProduct() {
  ExpectFrontEndThread();
  LaunchRequest request;
  if (platform::CodePointCount(launchPageUrl_) > 5) request.pageUrl = launchPageUrl_;
  if (!productExePath_.empty() && platform::PathExists(productExePath_)) {
    request.exePath = productExePath_;
  }
  if (request.pageUrl.empty() && request.exePath.empty()) return;
  frontEnd_.LaunchProduct(request);
}

void InstallSession::OpenProductPressed() {
  ExpectFrontEndThread();
  ReportClick("立即体验");
  if (launchMode_ == 2) LaunchProduct();
  frontEnd_.Close();
}
