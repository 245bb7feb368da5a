// ChildProcess: starts a hidden child program from a Windows-style command line, with anonymous pipes
// as its standard input, output and error, and follows its output. Used by the package runner and the
// uninstall runner.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
class PipedChild;
}

namespace Utils {

// Raised by the child-process helper when a pipe or the process cannot be made. The runners turn it
// into their failure event; nothing else in the installer throws.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& what = std::string()) : std::runtime_error(what) {}
};

}  // namespace Utils

class ChildProcess {
 public:
  // Characters of the command buffer; a command line must leave room for the terminating zero.
  static constexpr size_t kCommandBufferChars = 1024;
  // Bytes of one read of the child's output.
  static constexpr size_t kReadBytes = 1024;

  ChildProcess();
  // Release: closes every pipe end still open (the caller waits for the child first).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Splits the command line with the Windows rules and starts its first argument with the rest as
  // arguments, directly (never through a shell), in a process group of its own. Raises Utils::Exception when the line
  // holds more than kCommandBufferChars - 1 characters, holds no program, or the pipes or the process cannot be made.
  // With `programFd` (platform::ProgramFile), the file of that descriptor runs, told the line's
  // first argument as its name (platform::PipedChild::Start).
  void Start(const std::string& commandLine, int programFd = -1);

  // True once the child has ended by itself.
  bool HasEnded();

  // Waits for the child to end (no time limit) and returns its exit code (128 + signal number when a
  // signal ended it).
  int Wait();

  // Sends a signal to the running child (false when it has ended).
  bool Signal(int signal);

  // Ends the child together with the processes it started (its process group): SIGTERM, then after
  // up to graceMs SIGKILL to what is left; returns once the child has been reaped.
  void EndGroup(int graceMs);
  // True once EndGroup has ended a running child.
  bool endedByRunner() const { return endedByRunner_; }

  // One read of at most kReadBytes bytes of output, waiting up to timeoutMs for it: the bytes read
  // (empty when none came in time), and `endOfOutput` set when every writer has closed the stream.
  std::string Read(int timeoutMs, bool& endOfOutput);

  // Pauses up to timeoutMs, less when every writer closes the child's output first (the child has
  // ended): a pause between reads that does not outlast the child. True when the output is closed.
  bool PauseUnlessOutputEnds(int timeoutMs);

  // The bytes of the child's error stream that were read and thrown away.
  size_t discardedErrorBytes() const;

 private:
  std::unique_ptr<platform::PipedChild> child_;
  bool endedByRunner_ = false;
};

// How long a runner waits for a child to end once it has written a result line, before it goes on
// without it (the child is left running, unread).
inline constexpr int kAfterResultWaitMs = 60000;

// How long a child may go without writing anything (to its output or its error stream) before its
// result line, while it has not ended: then it is taken for hung and ended with what it started.
inline constexpr int kSilenceLimitMs = 10 * 60 * 1000;

// How long a child that is being ended gets between SIGTERM and SIGKILL.
inline constexpr int kEndGraceMs = 3000;

// How a runner follows a child's output until the child has ended.
struct OutputLoopRules {
  int pauseMs = 0;                             // pause after every turn that read something
  bool stopAtResult = false;                   // parse nothing after a result line (the rest is read and discarded)
  int afterResultWaitMs = kAfterResultWaitMs;  // see kAfterResultWaitMs; negative: no limit
  int silenceLimitMs = kSilenceLimitMs;        // see kSilenceLimitMs; negative: no limit
  // When given and set, the wait after a result line ends at once: nobody waits for the outcome any
  // more (the installer is closing). Before a result line it changes nothing.
  const std::atomic<bool>* ownerGone = nullptr;
};

// The shared reading loop of the two runners. At each turn it reads what the child has written by then
// (at most a few reads' worth, so that the end of the child is still noticed) and hands every chunk, as
// read, to `parse`, which returns non-zero when the chunk completed a result line. Output that is left in
// the pipe when the child ends is read and parsed before the loop gives up, so lines written just before
// the child ends are never lost. A child silent for longer than the silence limit before its result line
// is ended with its group (ChildProcess::EndGroup). Returns, once the child has ended or the wait after a
// result line is over (the child then still runs), true when a result line was seen.
bool FollowChildOutput(ChildProcess& child, const OutputLoopRules& rules,
                       const std::function<int(std::string_view chunk)>& parse);

// FollowChildOutput by whole lines (see LineSplitter): `parseLine` gets every line without its "\n",
// however the reads cut them, and the incomplete last line once the output has ended. With
// `stopAtResult`, no line after the first result line is parsed.
bool FollowChildLines(ChildProcess& child, const OutputLoopRules& rules,
                      const std::function<int(std::string_view line)>& parseLine);

// A folder that may be handed to a child program: no '"' (it would end the quoted argument and let
// the rest of the folder name become switches), no control character and no trailing '\' (it would
// escape the closing quote).
bool IsSafeFolderForCommandLine(std::string_view folder);
