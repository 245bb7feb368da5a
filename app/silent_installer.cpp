#include "app/silent_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "analytics/tracker/reporting.h"
#include "app/failure_words.h"
#include "core/child_process.h"
#include "core/download_installer.h"
#include "core/installer_config.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/network_status.h"
#include "platform/process_list.h"
#include "platform/text_codec.h"
#include "utils/debug_log.h"
#include "utils/disk_space.h"
#include "utils/folders.h"
#include "utils/network_check.h"
#include "utils/text.h"

namespace {

constexpr const char* kProductRunningText = "安装程序检测到Vozizur\n正在运行，请退出程序后再安装";
constexpr const char* kInvalidFolderText = "无效路径";
constexpr const char* kNoDiskSpaceText = "当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr const char* kNoNetworkText = "当前网络环境较差，请在网络通畅时进行安装";
constexpr const char* kInstallFailedText = "安装失败";
constexpr double kGiB = 1073741824.0;
// Less room than this left after a failed download: the disk is what stopped it.
constexpr double kNearlyFullBytes = 64.0 * 1024 * 1024;

// The nearest existing folder of a path: the volume whose free space counts for it.
std::string ExistingAncestor(std::string path) {
  while (!path.empty() && !platform::IsDirectory(path)) {
    std::string parent = platform::ParentFolder(path);
    if (parent == path) break;
    path = parent;
  }
  return path.empty() ? "/" : path;
}

// A percentage truncated toward zero, held to what an int can carry.
int Percent(double value) {
  if (!(value > -1e6)) return 0;  // NaN and very negative values
  if (value > 1e6) return 1000000;
  return static_cast<int>(value);
}

// The reports of the window keep their texts within a buffer of 200 characters.
std::string Bounded(const std::string& text) { return std::string(platform::CodePointPrefix(text, 199)); }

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

SilentInstaller::SilentInstaller(SilentOptions options, ProgressDisplay& display)
    : options_(std::move(options)), display_(display) {}

SilentInstaller::~SilentInstaller() { orchestrator_.reset(); }

void SilentInstaller::Post(int code, double value, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(InstallerEvent{code, value, text});
  }
  queued_.notify_one();
}

InstallerEvent SilentInstaller::Next() {
  std::unique_lock<std::mutex> lock(queueMutex_);
  queued_.wait(lock, [this] { return !queue_.empty(); });
  InstallerEvent e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

void SilentInstaller::ReportTask(const std::string& name, float elapsed, const std::string& reason) {
  reportTask(name, elapsed, reason, {{"AB", abValue_}});
}

float SilentInstaller::StopwatchSeconds() const {
  if (!stopwatchRunning_) return 0.0f;
  return static_cast<float>(static_cast<uint32_t>(platform::GetTickCount() - stopwatchStart_) / 1000.0);
}

int SilentInstaller::Check(std::string& folder) {
  if (platform::FindProcessByName(CDownloadInstaller::kUninstallerCopyName) != 0 ||
      platform::FindProcessByName("vozizur.exe") != 0) {
    display_.Line(kProductRunningText);
    return kExitProductRunning;
  }
  LoadPreviousInstall(previousInstallFolder_, uninstallEntryPath_);
  std::string defaultFolder = DefaultInstallFolder(previousInstallFolder_, uninstallEntryPath_, adminFacts_);
  // A typed folder separates its levels with '\' or '/', as the folder is made (CreateDirectoryPath):
  // the job must use the folder that was made, and a trailing '\' would end the quoted folder switch
  // of the setup program's command line.
  folder = Utils::ReplaceAll(options_.folder.empty() ? defaultFolder : options_.folder, "\\", "/");
  if (!folder.empty() && folder.front() != '/') {
    // A relative folder means one below the current folder; the setup program needs the full path.
    std::error_code ec;
    folder = std::filesystem::absolute(folder, ec).lexically_normal().string();
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A folder that exists but cannot be written to would fail only at the download, after an existing
  // installation has been removed: it is refused here with the folders that cannot be made.
  if (folder.empty() || !IsSafeFolderForCommandLine(folder) || !Utils::CreateDirectoryPath(folder) ||
      !platform::IsWritableFolder(folder)) {
    display_.Line(std::string(kInvalidFolderText) + ": " + folder);
    return kExitInvalidFolder;
  }
  Utils::HardDiskManager disk;
  disk.CheckFreeSpace(ExistingAncestor(folder));  // a failed check leaves 0: not enough
  if (static_cast<double>(disk.freeBytesAvailable) / kGiB < 1.0) {
    display_.Line(kNoDiskSpaceText);
    return kExitNoDiskSpace;
  }
  if (GetInstallerConfig().IsCheckNet) {
    int32_t verdict = static_cast<int32_t>(Utils::CheckNetwork(platform::QueryNetworkStatus())) >> 16;
    if (verdict != 0) {
      display_.Line(kNoNetworkText);
      return kExitNoNetwork;
    }
  }
  return kExitInstalled;
}

int SilentInstaller::Run() {
  std::string folder;
  int checked = Check(folder);
  if (checked != kExitInstalled) return checked;
  installFolder_ = folder;
  const InstallerConfig& config = GetInstallerConfig();
  std::string entry = KeepsExistingInstall(folder, previousInstallFolder_) ? std::string() : uninstallEntryPath_;
  orchestrator_ = std::make_unique<CDownloadInstaller>(
      [this](int code, double value, const std::string& text) { Post(code, value, text); }, "", "", "", true, true,
      true);
  orchestrator_->Init(config.DownloadUrl, previousInstallFolder_, entry, folder, options_.desktopShortcut,
                      options_.quickLaunch, adminFacts_.adminAccount, adminFacts_.adminToken);
  display_.Line("安装目录: " + folder);
  reportView({{"AB", abValue_}});
  orchestrator_->Start();
  int exitCode = kExitFailed;
  for (;;) {
    if (Handle(Next(), exitCode)) break;
  }
  display_.Finish();
  return exitCode;
}

void SilentInstaller::ShowDownloadProgress(double fraction) {
  int percent = Percent(fraction * GetInstallerConfig().DownloadScale * 100.0);
  uint64_t bytes = static_cast<uint64_t>(orchestrator_->bytesReceived());
  uint64_t total = fraction > 0.01 ? static_cast<uint64_t>(static_cast<double>(bytes) / fraction) : 0;
  display_.Update(percent, "下载", bytes, total);
}

void SilentInstaller::ShowInstallProgress(double value) {
  double candidate = displayedFraction_ + 0.15;
  if (candidate > 0.95) candidate = 0.95;
  // The setup program's number is taken as it comes; one that is not finite is not a position.
  displayedFraction_ = std::isfinite(value) ? std::max(candidate, value) : candidate;
  double scale = GetInstallerConfig().DownloadScale;
  display_.Update(Percent(((1.0 - scale) * displayedFraction_ + scale) * 100.0), "安装");
}

std::string SilentInstaller::DownloadFailureReason(const InstallerEvent& event) {
  std::string probe = orchestrator_->packagePath();
  uint32_t network = Utils::CheckNetwork(platform::QueryNetworkStatus());
  std::string access;
  if (platform::PathExists(probe) && !platform::RemoveFile(probe)) {
    access = "无权限";
  } else {
    int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      access = "无权限";
    } else {
      ::close(fd);
      platform::RemoveFile(probe);
      access = "可读";
    }
  }
  Utils::HardDiskManager disk;
  disk.CheckFreeSpace(ExistingAncestor(platform::ParentFolder(probe)));
  char reason[1024];
  std::snprintf(reason, sizeof(reason), "1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
                static_cast<long>(static_cast<int32_t>(event.value)), event.text.c_str(),
                static_cast<double>(disk.freeBytesAvailable) / kGiB, access.c_str(), static_cast<int>(network));
  return Bounded(reason);
}

bool SilentInstaller::Handle(const InstallerEvent& e, int& exitCode) {
  auto shortReason = [&] {
    char reason[1024];
    std::snprintf(reason, sizeof(reason), ":1.code=%ld；2.msg=%s", static_cast<long>(static_cast<int32_t>(e.value)),
                  e.text.c_str());
    return Bounded(reason);
  };
  switch (e.code) {
    case DL_CODE_START:
      if (!launchReported_) {
        launchReported_ = true;
        abValue_ = GetInstallerConfig().AbValue;
        ReportTask("下载器启动", 0.0f, "");
      }
      digestMismatch_ = false;
      stopwatchStart_ = platform::GetTickCount();
      stopwatchRunning_ = true;
      ReportTask("开始下载大包", 0.0f, "");
      display_.Update(0, "下载");
      return false;
    case DL_CODE_PROGRESS:
      ShowDownloadProgress(e.value);
      return false;
    case DL_CODE_SUCCESS:
      ReportTask("大包下载完毕", StopwatchSeconds(), "");
      return false;
    case DL_CODE_FAIL: {
      DownloadFailure failure;
      failure.code = static_cast<int32_t>(e.value);
      failure.engineText = e.text;
      failure.digestMismatch = digestMismatch_;
      // Measured before the reason's write probe, which needs a little room itself.
      Utils::HardDiskManager disk;
      if (disk.CheckFreeSpace(ExistingAncestor(platform::ParentFolder(orchestrator_->packagePath())))) {
        failure.diskNearlyFull = static_cast<double>(disk.freeBytesAvailable) < kNearlyFullBytes;
      }
      ReportTask("下载失败原因", 0.0f, DownloadFailureReason(e));
      display_.Line(std::string("下载失败: ") + DownloadFailureWords(failure) + " (code=" +
                    std::to_string(static_cast<int32_t>(e.value)) + (e.text.empty() ? "" : ", " + e.text) + ")");
      exitCode = kExitDownloadFailed;
      return true;
    }
    case DL_CODE_MD5:
      if (e.text.find("md5校验失败") != std::string::npos) digestMismatch_ = true;
      ReportTask("下载失败原因", 0.0f, shortReason());
      return false;
    case IST_CODE_START:
      WriteInstallInfo(installFolder_);
      display_.Update(Percent(GetInstallerConfig().DownloadScale * 100.0), "安装");
      return false;
    case IST_CODE_PROGRESS:
      ShowInstallProgress(e.value);
      return false;
    case INSTALL_SUCCESS:
      ReportTask("安装成功", 0.0f, "");
      display_.Update(100, "完成");
      uninstallerPath_ = PersistInstall(installFolder_, uninstallerPath_);
      WriteInstallInfo(installFolder_);
      display_.Line("安装完成: " + installFolder_);
      if (!productExePath_.empty()) display_.Line("程序: " + productExePath_);
      exitCode = kExitInstalled;
      return true;
    case IST_CODE_FAIL:
      ReportTask("安装失败原因", 0.0f, shortReason());
      display_.Line(std::string("安装失败: ") + (e.text.empty() ? kInstallFailedText : e.text) +
                    " (code=" + std::to_string(static_cast<int32_t>(e.value)) + ")");
      exitCode = kExitSetupFailed;
      return true;
    case IST_CODE_INST_PATH:
      installFolder_ = e.text;
      return false;
    case IST_CODE_EXE_PATH:
      productExePath_ = e.text;
      return false;
    case IST_CODE_UNINST_EP:
      uninstallerPath_ = e.text;
      return false;
    case IST_CODE_STARTUP_STYLE:
      launchMode_ = static_cast<int>(e.value);
      return false;
    case IST_CODE_MESSAGE:
      display_.Line("消息: " + e.text);
      return false;
    case UNIST_CODE_PROGRESS:
      display_.Update(0, "卸载旧版本");
      return false;
    case UNIST_CODE_SUCCESS:
      uninstallSucceeded_ = true;
      return false;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      // After its success line the old uninstaller may still write; the download is under way by then
      // and the job goes on, so a late failure line does not end the run.
      if (uninstallSucceeded_) return false;
      display_.Line(std::string("旧版本无法卸载: ") + kProductRunningText + (e.text.empty() ? "" : " (" + e.text + ")"));
      exitCode = kExitUninstallFailed;
      return true;
    default:
      return false;
  }
}
