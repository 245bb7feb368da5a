#include "core/uninstall_runner.h"

#include "core/child_process.h"
#include "core/line_protocol.h"
#include "platform/accounts.h"
#include "platform/file_system.h"
#include "utils/debug_log.h"
#include "utils/text.h"
#include "utils/thread.h"

UnInstaller::UnInstaller(DownloadCallback callback, std::string exeCopy, std::string uninstallerFolder)
    : callback_(std::move(callback)),
      exeCopy_(std::move(exeCopy)),
      uninstallerFolder_(std::move(uninstallerFolder)),
      afterResultWaitMs_(kAfterResultWaitMs) {}

UnInstaller::~UnInstaller() {
  if (worker_) worker_->Join();
}

std::string UnInstaller::BuildCommandLine(const std::string& exeCopy, const std::string& folder, bool adminAccount,
                                          bool adminToken) {
  // Neither the program nor the folder is quoted: the uninstaller takes everything after "_?=" as the
  // folder, which is why it comes last.
  return exeCopy + " /S -adminact=" + (adminAccount ? "true" : "false") +
         " -authorizationact=" + (adminToken ? "true" : "false") + " -console=show _?=" + folder;
}

void UnInstaller::Run() {
  commandLine_ = BuildCommandLine(exeCopy_, uninstallerFolder_, platform::ConsoleUserIsAdministrator(),
                                  platform::ProcessHasAdministratorToken());
  if (worker_) {
    worker_->Join();
    worker_.reset();
  }
  worker_ = std::make_unique<Utils::Thread>(this, "UnInstaller", [this](void*) { RunBody(); });
  worker_->Resume();
}

void UnInstaller::RunBody() {
  if (!platform::PathExists(exeCopy_)) {
    callback_(UNIST_CODE_FAIL, 1.0, kUninstallerMissingText);
    return;
  }
  callback_(UNIST_CODE_PROGRESS, 0.0, "");
  child_.reset();
  try {
    // The folder is the last, unquoted argument; a quote or a control character in it would let it
    // carry switches of its own, so such a folder is refused before anything runs.
    if (!IsSafeFolderForCommandLine(uninstallerFolder_)) throw Utils::Exception("unsafe folder");
    auto child = std::make_unique<ChildProcess>();
    child->Start(commandLine_);
    child_ = std::move(child);
  } catch (const Utils::Exception& e) {
    DEBUG_LOG("uninstaller could not be started: %s\r\n", e.what());
    callback_(UNIST_CODE_FAIL, 2.0, "");
    return;
  }
  OutputLoopRules rules;  // no pause, and reading goes on after a result line until the child ends
  rules.afterResultWaitMs = afterResultWaitMs_;
  // Whole lines only, each converted by itself: an "Encode=" line applies from the next line on.
  bool resultLine = FollowChildLines(
      *child_, rules, [this](std::string_view line) { return Parse(Utils::FromCodePage(line, codePage_)); });
  if (!child_->HasEnded()) {
    DEBUG_LOG("uninstaller has not ended %d ms after its result line; going on without it\r\n", afterResultWaitMs_);
    child_.reset();
    return;
  }
  int exitCode = child_->Wait();
  child_.reset();
  if (resultLine) return;
  // Without a result line, the program's own end decides: a non-zero exit code or a signal is a
  // failure (an unknown code, -1, is not).
  if (exitCode > 0) {
    DEBUG_LOG("uninstaller ended without a result line, exit code %d\r\n", exitCode);
    callback_(UNIST_CODE_ERROR, kAbnormalEndValue, kUninstallerAbnormalEndText);
    return;
  }
  callback_(UNIST_CODE_SUCCESS, 1.0, "");
}

int UnInstaller::Parse(std::string_view chunk) {
  using namespace line_protocol;
  static constexpr LineRule kRules[] = {
      {"Progress=", UNIST_CODE_PROGRESS, LineKind::kNumber},
      {"Error=", UNIST_CODE_ERROR, LineKind::kError, 0.0},
      {"State=", 0, LineKind::kState},
      {"Encode=", 0, LineKind::kEncoding},
  };
  int result = kNoResult;
  for (std::string_view line : SplitLines(chunk)) {
    const LineRule* rule = FindRule(kRules, line);
    if (rule == nullptr) continue;
    switch (rule->kind) {
      case LineKind::kNumber: callback_(rule->code, LeadingDouble(Rest(line, *rule)), ""); break;
      case LineKind::kError:
        callback_(rule->code, rule->value, Value(line, rule->prefix));
        result = kResultFailure;
        break;
      case LineKind::kState: {
        std::string state = Utils::Trim(Value(line, rule->prefix));
        if (state == "Success") {
          callback_(UNIST_CODE_SUCCESS, 0.0, "");
          result = kResultSuccess;
        } else if (state == "Fail") {
          callback_(UNIST_CODE_ERROR, 0.0, kUninstallFailedText);
          result = kResultFailure;
        }
        break;
      }
      case LineKind::kEncoding: codePage_ = Utils::Trim(Value(line, rule->prefix)) == "UTF8" ? 65001 : 0; break;
      default: break;  // the uninstaller's protocol has no other kinds
    }
  }
  return result;
}
