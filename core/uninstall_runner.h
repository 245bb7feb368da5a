// UnInstaller: runs the previous version's uninstaller (a copy in the installer's temporary folder)
// silently on the old installation's folder and turns its output lines into the UNIST_CODE_* events.
//
// Threads: Run is called once per object; every event comes from the runner's worker ("UnInstaller"),
// in the order of the lines. The destructor waits for that worker, which follows an uninstaller that
// has not yet written its result line to its end (or its silence limit) and leaves one that has running.
#pragma once

#include <string>
#include <string_view>

#include "core/child_runner.h"
#include "core/installer_events.h"

class UnInstaller {
 public:
  UnInstaller(DownloadCallback callback, std::string exeCopy, std::string uninstallerFolder);
  ~UnInstaller() = default;
  UnInstaller(const UnInstaller&) = delete;
  UnInstaller& operator=(const UnInstaller&) = delete;

  // Builds the command line (the administrator flags are asked afresh) and starts the worker.
  void Run();

  // Reads one chunk of the uninstaller's output; 0, or 1 / 1000 for a success / failure line (the
  // last of the chunk decides). Called on the worker; public for the protocol's tests.
  int Parse(std::string_view chunk) { return runner_.Parse(chunk); }

  // "<copy> /S -adminact=<..> -authorizationact=<..> -console=show _?=<folder>".
  static std::string BuildCommandLine(const std::string& exeCopy, const std::string& folder, bool adminAccount,
                                      bool adminToken);

  // How long a run waits for the program to end after its result line (kAfterResultWaitMs unless a
  // test shortens it); set before Run.
  void SetAfterResultWait(int ms) { runner_.SetAfterResultWait(ms); }
  int afterResultWait() const { return runner_.afterResultWait(); }

  // How long the program may write nothing before its result line before it is ended and the run
  // fails (kSilenceLimitMs unless a test shortens it); set before Run.
  void SetSilenceLimit(int ms) { runner_.SetSilenceLimit(ms); }
  int silenceLimit() const { return runner_.silenceLimit(); }

  // The code page of the uninstaller's output: 65001 after "Encode=UTF8", the ANSI code page before it
  // and after an "Encode=" line with any other value (code page numbers included).
  unsigned codePage() const { return runner_.codePage(); }

 private:
  void RunBody();

  std::string commandLine_;
  const std::string exeCopy_;
  const std::string uninstallerFolder_;
  ChildRunner runner_;  // last: its worker ends before the members it reads go
};
