// CInstaller: runs the downloaded package's setup program silently and turns the lines it writes to
// its output into events (IST_CODE_* and the facts 3000 to 3009) for the orchestrator.
//
// Threads: Run is called by the orchestrator (on a download engine's thread); every event of a run is
// sent from the runner's own worker, in the order of the lines. The setters may be called from the
// owner's thread while a run goes on; they affect the next Run.
#pragma once

#include <string>
#include <string_view>

#include "core/child_runner.h"
#include "core/installer_events.h"
#include "platform/file_system.h"
#include "platform/mutex.h"

class CInstaller {
 public:
  // Fixed switches after the package path.
  static constexpr const char* kFixedSwitches = " /S -console=show -version=1.0.0";

  // `command` is the package path in double quotes. The three flags are ignored, kept for the
  // design's interface: the flags of a run are those of SetFlags (all false until called), which
  // the orchestrator calls before every run.
  CInstaller(DownloadCallback callback, std::string command, std::string folder, bool ignoredDesktopShortcut,
             bool ignoredQuickLaunch, bool ignoredAdminAccount);
  // Waits for the worker of the last run, which follows a program that has not yet written its result
  // line to its end (or its silence limit) and leaves one that has running.
  ~CInstaller() = default;
  CInstaller(const CInstaller&) = delete;
  CInstaller& operator=(const CInstaller&) = delete;

  void SetFolder(const std::string& folder);
  // The extra switches (`InstCmd`) placed after the flags; none until set.
  void SetExtraSwitches(const std::string& switches);
  void SetFlags(bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken);
  // The package file the next Run may start: the file the download engine wrote and verified. Run
  // starts nothing else (a file put in its place fails the run as one that could not be started); unknown
  // (the default), any file of this user that bears the package's name.
  void SetPackageFile(const platform::FileIdentity& file);

  // Builds the command line, waits for the worker of an earlier run to end, and starts a new worker
  // ("ABDEF") that runs the setup program.
  void Run();

  // Reads one chunk of the setup program's output, sending an event per recognised line. Returns 0, or
  // 1 / 1000 when a success / failure line came (the last one of the chunk decides). Called on the
  // worker; public so that the protocol can be exercised line by line.
  int Parse(std::string_view chunk) { return runner_.Parse(chunk); }

  // The command line a run would use now.
  std::string BuildCommandLine() const;

  // How long a run waits for the program to end after its result line (kAfterResultWaitMs unless a
  // test shortens it); set before Run.
  void SetAfterResultWait(int ms) { runner_.SetAfterResultWait(ms); }
  int afterResultWait() const { return runner_.afterResultWait(); }

  // How long the program may write nothing before its result line before it is ended and the run
  // fails (kSilenceLimitMs unless a test shortens it); set before Run.
  void SetSilenceLimit(int ms) { runner_.SetSilenceLimit(ms); }
  int silenceLimit() const { return runner_.silenceLimit(); }

  // The code page of the program's output: the ANSI code page until an "Encode=" line, which may name
  // "UTF8", "ACP" or a code page's number.
  unsigned codePage() const { return runner_.codePage(); }
  int versionMajor() const { return runner_.versionMajor(); }
  int versionMinor() const { return runner_.versionMinor(); }
  int versionPatch() const { return runner_.versionPatch(); }

 private:
  void RunBody();

  const std::string command_;
  mutable platform::Mutex mutex_;
  std::string folder_ GUARDED_BY(mutex_);
  std::string extraSwitches_ GUARDED_BY(mutex_);
  std::string commandLine_ GUARDED_BY(mutex_);
  bool quickLaunch_ GUARDED_BY(mutex_) = false;
  bool desktopShortcut_ GUARDED_BY(mutex_) = false;
  bool adminAccount_ GUARDED_BY(mutex_) = false;
  bool adminToken_ GUARDED_BY(mutex_) = true;
  platform::FileIdentity packageFile_ GUARDED_BY(mutex_);
  ChildRunner runner_;  // last: its worker ends before the members it reads go
};
