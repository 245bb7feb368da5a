/*
 * Keeps the setup program's parameters behind one lock, builds its command line from them and
 * hands the run to a ChildRunner driven by kSetupProtocol, which turns each recognised output line
 * into an event. The setters may change the parameters from the owner's thread at any time. Run
 * builds the command line on the calling thread and stores it. The worker's RunBody then copies
 * the command line, folder and package identity under the lock and starts the program through a
 * factory that opens only the verified package file.
 */
#include "core/setup_runner.h"

#include "core/child_process.h"
#include "platform/command_line.h"
#include "platform/file_ops.h"
#include "utils/thread.h"

namespace {

// Switch values are spelled as the words true and false, never as 1 and 0.
const char* Flag(bool value) { return value ? "true" : "false"; }

using line_protocol::LineKind;
using line_protocol::LineRule;

// Each row maps an output prefix to the event code it raises and the way its value is read. Two
// prefix pairs share one code (ExePath/StartExe and UninstExePath/UninstExe). Rows with code 0
// name no event code of their own.
constexpr LineRule kSetupRules[] = {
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

// The setup program is paced (a pause after every turn that read something) and read only up to its
// result line.
constexpr RunnerProtocol kSetupProtocol = {
    .threadName = Utils::kWorkerThreadName,
    .programName = "setup",
    .rules = kSetupRules,
    .successCode = INSTALL_SUCCESS,
    .failureCode = IST_CODE_FAIL,
    .startFailureCode = IST_CODE_FAIL,
    .failedText = kSetupFailedText,
    .abnormalEndText = kSetupAbnormalEndText,
    .silentText = kSetupSilentText,
    .codePageNumbers = true,
    .pauseMs = 100,
    .stopAtResult = true,
};

}  // namespace

// The runner is built from the callback and the fixed setup protocol; the three flags are dropped
// here and only SetFlags sets them.
CInstaller::CInstaller(DownloadCallback callback, std::string command, std::string folder,
                       bool /*ignoredDesktopShortcut*/, bool /*ignoredQuickLaunch*/, bool /*ignoredAdminAccount*/)
    : command_(std::move(command)), folder_(std::move(folder)), runner_(std::move(callback), kSetupProtocol) {}

// Each setter takes the lock because RunBody reads these members on the worker; a change reaches
// only the copy the next run takes.
void CInstaller::SetFolder(const std::string& folder) {
  platform::MutexLock lock(mutex_);
  folder_ = folder;
}

void CInstaller::SetExtraSwitches(const std::string& switches) {
  platform::MutexLock lock(mutex_);
  extraSwitches_ = switches;
}

void CInstaller::SetPackageFile(const platform::FileIdentity& file) {
  platform::MutexLock lock(mutex_);
  packageFile_ = file;
}

void CInstaller::SetFlags(bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken) {
  platform::MutexLock lock(mutex_);
  desktopShortcut_ = desktopShortcut;
  quickLaunch_ = quickLaunch;
  adminAccount_ = adminAccount;
  adminToken_ = adminToken;
}

// Switch order is fixed: command, fixed switches, the four flags, extra switches, then the folder
// twice. Example: folder D:/App gives ... -instdir="D:/App" /D=D:/App, with /D= unquoted and last.
// An empty folder adds neither switch.
std::string CInstaller::BuildCommandLine() const {
  platform::MutexLock lock(mutex_);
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

// BuildCommandLine takes the lock itself, so the line is built first and then stored under a
// second, separate lock.
void CInstaller::Run() {
  std::string line = BuildCommandLine();
  {
    platform::MutexLock lock(mutex_);
    commandLine_ = line;
  }
  runner_.StartWorker([this] { RunBody(); });
}

// START and a zero progress are sent before any parameter is read, so the observer hears of the
// run even if the program never starts.
void CInstaller::RunBody() {
  runner_.Send(IST_CODE_START, 0.0, "");
  runner_.Send(IST_CODE_PROGRESS, 0.0, "");
  std::string commandLine, folder;
  platform::FileIdentity packageFile;
  {
    platform::MutexLock lock(mutex_);
    commandLine = commandLine_;
    folder = folder_;
    packageFile = packageFile_;
  }
  runner_.RunProgram(commandLine, folder, [this, packageFile] {
    // Only command_, the quoted package path, is split, so arguments[0] is the package path
    // itself; an empty split throws before anything is opened.
    std::vector<std::string> arguments = platform::SplitCommandLine(command_);
    if (arguments.empty()) throw Utils::Exception("no program");
    // The program that runs is the file that was verified, opened once and started through that
    // descriptor: a file renamed into its place after the check, or a link planted there, never runs.
    // It arrives as a plain downloaded file, readable by the user only; the descriptor adds the user's
    // execute bit.
    auto program = std::make_unique<platform::ProgramFile>(arguments[0], packageFile);
    // A file that does not match the recorded identity throws instead of returning a program to
    // run.
    if (!program->is_open()) throw Utils::Exception("the package is not the file that was downloaded and verified");
    return program;
  });
}
