#include "core/uninstall_runner.h"

#include "platform/accounts.h"
#include "platform/file_system.h"

namespace {

using line_protocol::LineKind;
using line_protocol::LineRule;

constexpr LineRule kUninstallRules[] = {
    {"Progress=", UNIST_CODE_PROGRESS, LineKind::kNumber},
    {"Error=", UNIST_CODE_ERROR, LineKind::kError, 0.0},
    {"State=", 0, LineKind::kState},
    {"Encode=", 0, LineKind::kEncoding},
};

// The uninstaller is read without pauses and on after its result line, until it ends: its success
// line starts the download while it finishes its last steps.
constexpr RunnerProtocol kUninstallProtocol = {
    .threadName = "UnInstaller",
    .programName = "uninstaller",
    .rules = kUninstallRules,
    .successCode = UNIST_CODE_SUCCESS,
    .failureCode = UNIST_CODE_ERROR,
    .startFailureCode = UNIST_CODE_FAIL,
    .failedText = kUninstallFailedText,
    .abnormalEndText = kUninstallerAbnormalEndText,
    .silentText = kUninstallerSilentText,
    .codePageNumbers = false,
    .pauseMs = 0,
    .stopAtResult = false,
};

}  // namespace

UnInstaller::UnInstaller(DownloadCallback callback, std::string exeCopy, std::string uninstallerFolder)
    : exeCopy_(std::move(exeCopy)),
      uninstallerFolder_(std::move(uninstallerFolder)),
      runner_(std::move(callback), kUninstallProtocol) {}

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
  runner_.StartWorker([this] { RunBody(); });
}

void UnInstaller::RunBody() {
  if (!platform::PathExists(exeCopy_)) {
    runner_.Send(UNIST_CODE_FAIL, 1.0, kUninstallerMissingText);
    return;
  }
  runner_.Send(UNIST_CODE_PROGRESS, 0.0, "");
  // The folder is the last, unquoted argument; a quote or a control character in it would let it carry
  // switches of its own, so the runner refuses such a folder before anything runs.
  runner_.RunProgram(commandLine_, uninstallerFolder_);
}
