// vozizur-installer: the installer's entry and exit. Start-up runs in a fixed order (crash reporter,
// termination signals, the single instance, the analytics tracker, the command line, the window toolkit
// with the skin package, the HTTP library behind them), then the main window runs modally, or with
// -silent=true the console front end runs the job; shutdown releases the tracker, cleans up the HTTP
// library, destroys the window (and with it the orchestrator), releases the single instance and returns
// the exit code.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <memory>

#include "analytics/tracker/reporting.h"
#include "app/package_keys.h"
#include "app/progress_display.h"
#include "app/silent_installer.h"
#include "app/single_instance_lock.h"
#include "core/installer_config.h"
#include "core/installer_reporting.h"
#include "platform/command_line.h"
#include "platform/crash_handler.h"
#include "platform/debug_sink.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/http_library.h"
#include "platform/piped_child.h"
#include "platform/system_info.h"
#include "platform/termination.h"
#include "toolkit/skin_resources.h"
#include "ui/main_wnd.h"
#include "utils/debug_log.h"

namespace {

// The folder of the trace under the user's state folder.
constexpr const char* kTraceFolderName = "Vozizur";

std::map<std::string, std::string> StartupProperties() { return {{"AB", "IN"}}; }

// How long a dying process gives its analytics: a crash report's sending in all, and the staging of
// the queue on a termination signal.
constexpr long kCrashReportSendMs = 3000;
constexpr unsigned kStagingLimitSeconds = 2;

void ReportCrash() {
  // The setup program or uninstaller being run, and what it started, must not run on unsupervised.
  platform::EndFollowedChildren();
  // The report must not turn a crash into a hang: whatever it waits for, the process ends within
  // seconds (SIGALRM's default action). Its sending ends well before that, so that what it could not
  // send is staged for the next run.
  platform::EndProcessWithin(5);
  limitReportSending(kCrashReportSendMs);
  reportTask("崩溃退出", 0.0f, "", StartupProperties());
  reportCrash();
  // The teardown sends what is queued (or stages it for the next run) before the process dies.
  releaseTracker();
}

// The collector's address and CA file are this port's own switches: they take effect for the tracker
// created before the rest of the command line is applied, so that a run pointed at a collector never
// talks to the built-in one.
void ApplyAnalyticsTransportSwitches(const std::map<std::string, std::string>& switches) {
  InstallerConfig& config = GetInstallerConfig();
  if (auto it = switches.find("-analyticsurl"); it != switches.end()) config.AnalyticsUrl = it->second;
  if (auto it = switches.find("-cabundle"); it != switches.end()) config.CaBundle = it->second;
}

// Qt ends a widget program without a display with an abort; the installer says what to do instead.
bool DisplayAvailable() {
  const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
  if (platformName.startsWith("offscreen") || platformName.startsWith("minimal") || platformName.startsWith("vnc")) {
    return true;
  }
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Lets the HTTP library load once `window` has painted itself for the first time.
class ReleaseHttpLibraryAfterFirstPaint : public QObject {
 public:
  explicit ReleaseHttpLibraryAfterFirstPaint(QWidget* window) : window_(window) { window_->installEventFilter(this); }
  ~ReleaseHttpLibraryAfterFirstPaint() override {
    if (window_) window_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      window_->removeEventFilter(this);
      // The paint is being delivered; it is on the screen once it returns.
      QTimer::singleShot(0, [] {
        DEBUG_LOG("main window painted\r\n");
        platform::ReleaseHttpLibrary();
      });
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

int main(int argc, char** argv) {
  // The switches come from here, not from /proc, which a confined process may not have.
  platform::SetProcessArguments(argc, argv);
  // The trace goes where a user does not see it unless asked: a small log of the last runs in the
  // state folder, or where VOZIZUR_DEBUG_LOG says.
  platform::SetDebugDestination(platform::DebugDestinationFromEnvironment(
      {platform::DebugDestination::Kind::kRotatingLog, platform::StateHome() + "/" + kTraceFolderName}));
  // The configuration is read here, from the INI beside the program: what reading it traces goes there.
  InstallerConfig& config = GetInstallerConfig();
  // The keys are the build's: no file beside the program and no switch may change them.
  config.PackageKeys = BuiltInPackageKeys();
  // DLL search hardening, first in the start-up order, has nothing to do on this platform:
  // libraries come from the system's fixed paths.
  platform::InstallCrashHandler(ReportCrash);
  // A reader of the progress output that goes away (a closed pipe) must not end the installer in the
  // middle of a job, and with it the setup program writing into the installer: writes then fail quietly.
  // A file-size limit (ulimit -f) must make a write fail like any other, not end the process unheard.
  platform::IgnoreWriteSignals();
  // Ending the installer (Ctrl-C, a terminal that closes, a service manager's SIGTERM) ends the setup
  // program or uninstaller it runs too, instead of leaving it running without anyone following it.
  platform::EndChildrenWithProcess();
  // Before the process dies of such a signal, the analytics records of the run are staged for the next
  // run (no network).
  platform::RunBeforeTerminationSignals(stageReports, kStagingLimitSeconds);
  // A second installer ends at once, silently.
  SingleInstanceLock instance;
  instance.Acquire("Installer_Vozizur");
  if (!instance.held()) {
    // Another installer of this user ends this one silently; a lock that cannot be had at all is said.
    if (!instance.problem().empty()) {
      std::fprintf(stderr, "vozizur-installer: 无法确认没有其他安装程序在运行 (%s)\n", instance.problem().c_str());
    }
    return -1;
  }
  // The tracker is made from the defaults and the INI file, before the command line.
  std::map<std::string, std::string> switches = ParseArguments(platform::ProcessArguments());
  ApplyAnalyticsTransportSwitches(switches);
  if (config.IsEnableAppAnalytics) createTracker(config);
  ApplyCommandLine();
  SilentOptions options = ParseSilentOptions(switches);
  int exitCode = kExitFailed;
  std::unique_ptr<QCoreApplication> qtApplication;
  std::unique_ptr<SilentInstaller> job;
  std::unique_ptr<CMainWnd> window;
  ProgressDisplay display(platform::StdoutIsTerminal());
  // The HTTP library is opened and initialised on a helper thread, only by a run that goes on to a job
  // (a second installer and a run without a display never load it): libcurl and the libraries under it
  // take as long to load as the whole main window takes to build, and nothing before a job needs them.
  // The helper starts once the window has been painted (in silent mode before the job, or when anything
  // needs the library sooner); every curl call waits for it, within a bound. A failure is not fatal:
  // the segmented engine then refuses to start, the others meet it in their transfers, and the trace
  // says "HTTP library unavailable".
  if (options.requested) {
    platform::StartHttpLibrary(/*held=*/true);
    // The Qt application object that the system download service (DownloadType 2) needs in the process.
    qtApplication = std::make_unique<QCoreApplication>(argc, argv);
  } else if (DisplayAvailable()) {
    platform::StartHttpLibrary(/*held=*/true);
    // The toolkit reads the embedded package as 7z; it is unpacked on a helper thread while Qt starts.
    // The shadow needs no preparation of its own.
    skin::SetArchiveKind(skin::ArchiveKind::SevenZip);
    CSkinFrame::OpenArchiveAhead();
    qtApplication = std::make_unique<QApplication>(argc, argv);
  } else {
    std::fputs("vozizur-installer: 没有可用的显示器 (no display); 请使用 -silent=true 在终端中安装\n", stderr);
  }
  // Qt takes the user's locale for the whole process; numbers written with printf (the trace, the
  // analytics records and reasons) keep the '.' decimal point.
  std::setlocale(LC_NUMERIC, "C");
  if (options.requested) {
    platform::ReleaseHttpLibrary();
    job = std::make_unique<SilentInstaller>(options, display);
    exitCode = job->Run();
  } else if (qtApplication) {
    // The window's thread never waits for a file lock (settings written after an installation): it tries
    // the lock once and writes without it when another process holds it.
    platform::SetLockWaitLimitForThisThread(0);
    window = std::make_unique<CMainWnd>(SessionSettingsFrom(config));
    if (window->Create(QStringLiteral("Vozizur"))) {
      window->CenterWindow();
      ReleaseHttpLibraryAfterFirstPaint release(window.get());
      window->ShowModal();
    }
    exitCode = 0;
  }
  if (config.IsEnableAppAnalytics) releaseTracker();
  platform::StopHttpLibrary();
  window.reset();
  job.reset();
  qtApplication.reset();
  instance.Release();
  // A tracker kept from start-up (analytics switched off on the command line) would otherwise be ended by
  // the process's static destructors, after objects its teardown still uses are gone.
  if (!config.IsEnableAppAnalytics) releaseTracker();
  return exitCode;
}
