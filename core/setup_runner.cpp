#include "core/setup_runner.h"

#include "core/child_process.h"
#include "core/line_protocol.h"
#include "platform/command_line.h"
#include "platform/file_ops.h"
#include "platform/ini_file.h"
#include "utils/debug_log.h"
#include "utils/text.h"
#include "utils/thread.h"

namespace {

const char* Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

CInstaller::CInstaller(DownloadCallback callback, std::string command, std::string folder,
                       bool /*ignoredDesktopShortcut*/, bool /*ignoredQuickLaunch*/, bool /*ignoredAdminAccount*/)
    : callback_(std::move(callback)),
      command_(std::move(command)),
      folder_(std::move(folder)),
      afterResultWaitMs_(kAfterResultWaitMs) {}

CInstaller::~CInstaller() {
  if (worker_) worker_->Join();
}

void CInstaller::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

void CInstaller::SetExtraSwitches(const std::string& switches) {
  std::lock_guard<std::mutex> lock(mutex_);
  extraSwitches_ = switches;
}

void CInstaller::SetFlags(bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  desktopShortcut_ = desktopShortcut;
  quickLaunch_ = quickLaunch;
  adminAccount_ = adminAccount;
  adminToken_ = adminToken;
}

std::string CInstaller::BuildCommandLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string line = command_;
  line += kFixedSwitches;
  line += std::string(" -adminact=") + Flag(adminAccount_);
  line += std::string(" -authorizationact=") + Flag(adminToken_);
  line += std::string(" -dsc=") + Flag(desktopShortcut_);
  line += std::string(" -ssc=") + Flag(quickLaunch_);
  if (!extraSwitches_.empty()) line += " " + extraSwitches_;
  if (!folder_.empty()) {
    line += " -instdir=\"" + folder_ + "\"";
    line += " /D=" + folder_;
  }
  return line;
}

void CInstaller::Run() {
  std::string line = BuildCommandLine();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commandLine_ = line;
  }
  if (worker_) {
    worker_->Join();
    worker_.reset();
  }
  worker_ = std::make_unique<Utils::Thread>(this, Utils::kWorkerThreadName, [this](void*) { RunBody(); });
  worker_->Resume();
}

void CInstaller::RunBody() {
  callback_(IST_CODE_START, 0.0, "");
  callback_(IST_CODE_PROGRESS, 0.0, "");
  std::string commandLine, folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commandLine = commandLine_;
    folder = folder_;
  }
  child_.reset();
  try {
    // A quote or a control character in the folder would change what the program is told; such a
    // folder is refused before anything runs.
    if (!IsSafeFolderForCommandLine(folder)) throw Utils::Exception("unsafe folder");
    std::vector<std::string> arguments = platform::SplitCommandLine(command_);
    // The package arrives as a plain downloaded file: it has to be made executable to be run.
    if (!arguments.empty()) platform::MakeExecutable(arguments[0]);
    auto child = std::make_unique<ChildProcess>();
    child->Start(commandLine);
    child_ = std::move(child);
  } catch (const Utils::Exception& e) {
    DEBUG_LOG("setup could not be started: %s\r\n", e.what());
    callback_(IST_CODE_FAIL, 2.0, "");
    return;
  }
  OutputLoopRules rules;
  rules.pauseMs = 100;
  rules.stopAtResult = true;
  rules.afterResultWaitMs = afterResultWaitMs_;
  // Whole lines only, each converted by itself: an "Encode=" line applies from the next line on.
  bool resultLine = FollowChildLines(
      *child_, rules, [this](std::string_view line) { return Parse(Utils::FromCodePage(line, codePage_)); });
  if (!child_->HasEnded()) {
    DEBUG_LOG("setup has not ended %d ms after its result line; going on without it\r\n", afterResultWaitMs_);
    child_.reset();
    return;
  }
  int exitCode = child_->Wait();
  child_.reset();
  if (resultLine) return;
  // Without a result line, the program's own end decides: a non-zero exit code or a signal is a
  // failure (an unknown code, -1, is not).
  if (exitCode > 0) {
    DEBUG_LOG("setup ended without a result line, exit code %d\r\n", exitCode);
    callback_(IST_CODE_FAIL, kAbnormalEndValue, kSetupAbnormalEndText);
    return;
  }
  callback_(INSTALL_SUCCESS, 1.0, "");
}

int CInstaller::Parse(std::string_view chunk) {
  using namespace line_protocol;
  static constexpr LineRule kRules[] = {
      {"Progress=", IST_CODE_PROGRESS, LineKind::kNumber},
      {"InstPath=", IST_CODE_INST_PATH, LineKind::kText},
      {"State=", 0, LineKind::kState},
      {"InstallVersion=", 0, LineKind::kVersion},
      {"ExePath=", IST_CODE_EXE_PATH, LineKind::kText},
      {"StartExe=", IST_CODE_EXE_PATH, LineKind::kText},
      {"UninstExePath=", IST_CODE_UNINST_EXE, LineKind::kText},
      {"UninstExe=", IST_CODE_UNINST_EXE, LineKind::kText},
      {"UninstEp=", IST_CODE_UNINST_EP, LineKind::kText},
      {"Error=", IST_CODE_FAIL, LineKind::kError, 1000.0},
      {"TopShowDetention=", IST_CODE_TOP_SHOW_DETENTION, LineKind::kPeriod},
      {"FinsihCloseDetention=", IST_CODE_FINISH_CLOSE_DETENTION, LineKind::kPeriod},
      {"StartUrl=", IST_CODE_START_URL, LineKind::kText},
      {"StartupStyle=", IST_CODE_STARTUP_STYLE, LineKind::kStyle},
      {"Encode=", 0, LineKind::kEncoding},
      {"Message=", IST_CODE_MESSAGE, LineKind::kText},
  };
  int result = kNoResult;
  for (std::string_view line : SplitLines(chunk)) {
    const LineRule* rule = FindRule(kRules, line);
    if (rule == nullptr) continue;
    switch (rule->kind) {
      case LineKind::kNumber: callback_(rule->code, LeadingDouble(Rest(line, *rule)), ""); break;
      case LineKind::kText: {
        std::string value = Value(line, rule->prefix);
        if (rule->prefix == "ExePath=") DEBUG_LOG("ExePath: %s", value.c_str());
        callback_(rule->code, 0.0, value);
        break;
      }
      case LineKind::kPeriod: {
        uint32_t period = static_cast<uint32_t>(platform::ParseLeadingInt(Rest(line, *rule)));
        callback_(rule->code, static_cast<double>(period), "");
        break;
      }
      case LineKind::kError:
        callback_(rule->code, rule->value, Value(line, rule->prefix));
        result = kResultFailure;
        break;
      case LineKind::kState: {
        std::string state = Utils::Trim(Value(line, rule->prefix));
        if (state == "Success") {
          callback_(INSTALL_SUCCESS, 0.0, "");
          result = kResultSuccess;
        } else if (state == "Fail") {
          callback_(IST_CODE_FAIL, 0.0, kSetupFailedText);
          result = kResultFailure;
        }
        break;
      }
      case LineKind::kVersion: LeadingVersion(Rest(line, *rule), versionMajor_, versionMinor_, versionPatch_); break;
      case LineKind::kStyle: {
        std::string style = Utils::Trim(Value(line, rule->prefix));
        double mode = style == "AutoStartup" ? 1.0 : style == "UserStartup" ? 2.0 : 0.0;
        callback_(rule->code, mode, "");
        break;
      }
      case LineKind::kEncoding: {
        std::string encoding = Utils::Trim(Value(line, rule->prefix));
        if (encoding == "UTF8") {
          codePage_ = 65001;
        } else if (encoding == "ACP") {
          codePage_ = 0;
        } else {
          codePage_ = static_cast<unsigned>(platform::ParseLeadingInt(encoding));
        }
        break;
      }
    }
  }
  return result;
}
