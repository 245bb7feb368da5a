// UnInstaller: runs the previous version's uninstaller (a copy in the installer's temporary folder)
// silently on the old installation's folder and turns its output lines into the UNIST_CODE_* events.
//
// Threads: Run is called once per object; every event comes from the runner's worker ("UnInstaller"),
// in the order of the lines. The destructor waits for that worker (which waits for its child).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/installer_events.h"

namespace Utils {
class Thread;
}
class ChildProcess;

class UnInstaller {
 public:
  UnInstaller(DownloadCallback callback, std::string exeCopy, std::string uninstallerFolder);
  ~UnInstaller();
  UnInstaller(const UnInstaller&) = delete;
  UnInstaller& operator=(const UnInstaller&) = delete;

  // Builds the command line (the administrator flags are asked afresh) and starts the worker.
  void Run();

  // Reads one chunk of the uninstaller's output; 0, or 1 / 1000 for a success / failure line (the
  // last of the chunk decides). Called on the worker; public for the protocol's tests.
  int Parse(std::string_view chunk);

  // "<copy> /S -adminact=<..> -authorizationact=<..> -console=show _?=<folder>".
  static std::string BuildCommandLine(const std::string& exeCopy, const std::string& folder, bool adminAccount,
                                      bool adminToken);

  // How long a run waits for the program to end after its result line (kAfterResultWaitMs unless a
  // test shortens it); set before Run.
  void SetAfterResultWait(int ms) { afterResultWaitMs_ = ms; }
  int afterResultWait() const { return afterResultWaitMs_; }

  unsigned codePage() const { return codePage_; }

 private:
  void RunBody();

  DownloadCallback callback_;
  std::string commandLine_;
  const std::string exeCopy_;
  const std::string uninstallerFolder_;
  unsigned codePage_ = 0;
  std::unique_ptr<Utils::Thread> worker_;
  std::unique_ptr<ChildProcess> child_;
  int afterResultWaitMs_;
};
