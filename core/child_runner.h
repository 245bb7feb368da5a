// ChildRunner: what the package runner (CInstaller) and the uninstall runner (UnInstaller) share: the
// worker of a run, starting the program, following its output line by line with the runner's protocol,
// and judging how the program ended. Each runner owns one and gives it its protocol (RunnerProtocol):
// its keys, its event codes and texts, its worker's name and how it reads.
//
// Threads: StartWorker and the destructor belong to the owner; RunProgram runs on the worker, which
// sends every event of a run, in the order of the lines. The settings are set before a run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/installer_events.h"
#include "core/line_protocol.h"

namespace platform {
class ProgramFile;
}
namespace Utils {
class Thread;
}

// How a runner's program talks and what its run sends.
struct RunnerProtocol {
  const char* threadName;                          // the worker's name
  const char* programName;                         // for the trace: "setup", "uninstaller"
  std::span<const line_protocol::LineRule> rules;  // the keys, in the order they are tried
  int successCode;                                 // "State=Success" (0.0) and an end without a result line (1.0)
  int failureCode;                                 // "State=Fail", an abnormal end, a silent program
  int startFailureCode;                            // the program cannot be started (2.0, "")
  const char* failedText;                          // the text of "State=Fail"
  const char* abnormalEndText;
  const char* silentText;
  // "Encode=" also takes "ACP" and a code page's number; otherwise any word but "UTF8" is the ANSI
  // code page.
  bool codePageNumbers;
  int pauseMs;        // pause after a turn that read something
  bool stopAtResult;  // nothing after the first result line is parsed
};

class ChildRunner {
 public:
  // `protocol` must outlive the runner (the runners keep theirs as constants).
  ChildRunner(DownloadCallback callback, const RunnerProtocol& protocol);
  // Waits for the worker of the last run. A program that has written its result line is no longer
  // waited for (it is left running); one that has not is followed to its end or its silence limit.
  ~ChildRunner();
  ChildRunner(const ChildRunner&) = delete;
  ChildRunner& operator=(const ChildRunner&) = delete;

  // Waits for the worker of an earlier run to end, then starts a new one (named by the protocol) that
  // runs `body`.
  void StartWorker(std::function<void()> body);

  // On the worker: starts the program of `commandLine` (after `prepare`, when given: it may hand back the
  // open program file that must run, or raise Utils::Exception to refuse the start), follows its output
  // and sends what its lines and its end say. A `folder` that would change what the command line tells
  // the program is refused, as is a line that cannot be started: the protocol's start failure (2.0, "").
  // Without a result line the program's own end decides: a non-zero exit code or a signal is a failure
  // (the abnormal end, kAbnormalEndValue), any other end a success (1.0). A program silent for the
  // silence limit before its result line is ended with what it started, a failure (kSilentValue).
  using Prepare = std::function<std::unique_ptr<platform::ProgramFile>()>;
  void RunProgram(const std::string& commandLine, const std::string& folder, const Prepare& prepare = {});

  // Reads one chunk of output: every line the protocol knows sends its event. Returns 0, or 1 / 1000 when
  // a success / failure line came (the last one of the chunk decides).
  int Parse(std::string_view chunk);

  void Send(int code, double value, const std::string& text) { callback_(code, value, text); }

  // How long a run waits for the program to end after its result line (kAfterResultWaitMs unless a test
  // shortens it; negative: no limit).
  void SetAfterResultWait(int ms) { afterResultWaitMs_ = ms; }
  int afterResultWait() const { return afterResultWaitMs_; }

  // How long the program may write nothing before its result line (kSilenceLimitMs unless a test
  // shortens it; negative: no limit).
  void SetSilenceLimit(int ms) { silenceLimitMs_ = ms; }
  int silenceLimit() const { return silenceLimitMs_; }

  // The code page of the program's output: the ANSI code page until an "Encode=" line.
  unsigned codePage() const { return codePage_; }
  int versionMajor() const { return versionMajor_; }
  int versionMinor() const { return versionMinor_; }
  int versionPatch() const { return versionPatch_; }

 private:
  DownloadCallback callback_;
  const RunnerProtocol& protocol_;
  std::unique_ptr<Utils::Thread> worker_;
  int afterResultWaitMs_;
  int silenceLimitMs_;
  std::atomic<bool> ownerGone_{false};  // set by the destructor
  unsigned codePage_ = 0;               // worker only
  int versionMajor_ = 0, versionMinor_ = 0, versionPatch_ = 0;
};
