// A child program with its three standard streams on pipes: the POSIX side of starting the package's
// setup program and the old version's uninstaller. The program is started directly from its already
// split arguments (posix_spawn), never through a shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Makes SIGINT, SIGTERM and SIGHUP end the running children of PipedChild together with this process,
// as Ctrl-C at a terminal ends the whole foreground group: the process group of each child still
// followed (the child and what it started) gets SIGINT (for SIGINT) or SIGTERM, then the process dies
// of the signal it received. Call once, early in main.
void EndChildrenWithProcess();

// Sends SIGTERM to the process group of every child still followed, as the termination path does. Safe
// in a signal handler (the crash reporter calls it before it reports).
void EndFollowedChildren();

class PipedChild {
 public:
  PipedChild() = default;
  // Closes every pipe end still open and stops the error drain. A child that has ended is reaped; a
  // child still running is left running, no longer followed, and reaped by a small detached thread of
  // this process once it ends (so it never lingers as a zombie).
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Starts arguments[0] (a path; a bare name is looked up in PATH) with these arguments, the parent's
  // environment and current folder, as the leader of a process group of its own (what it starts can be
  // ended with it). Standard input, output and error are three new pipes whose
  // parent ends are close-on-exec. The child's input is closed at once (it reads end of input); its
  // error stream is read and discarded on a small thread of this object so that a talkative child
  // can never stall on it. False (startError() tells the errno) when a pipe or the process cannot be made; may be
  // called once per object.
  //
  // With `programFd` (an open program file, see platform::ProgramFile), the program run is the
  // file of that descriptor, whatever bears its name meanwhile; arguments[0] is only the name it is told.
  // The descriptor is not closed (the caller closes it once Start has returned); it stays open in the
  // child, where a script's interpreter reads the script through it.
  bool Start(const std::vector<std::string>& arguments, int programFd = -1);

  // True once the child has ended (reaps it without blocking); the exit code is then known.
  bool HasEnded();

  // Waits (no time limit) for the child to end and returns its exit code (128 + signal when a signal
  // ended it). Returns at once when it has ended already; -1 when nothing was started.
  int Wait();

  // Reads what the child has written to its output: waits up to timeoutMs (0: do not wait, -1: no
  // limit) for something to read, then reads at most `size` bytes. Returns the byte count, 0 at the
  // end of the stream (every writer has closed it), or -1 when nothing arrived in time or the read
  // failed.
  long ReadOutput(char* buffer, size_t size, int timeoutMs);

  // Waits up to timeoutMs until every writer has closed the child's output (the child has ended, and
  // nothing it started holds the stream); output waiting to be read does not end the wait. True when
  // the output is closed.
  bool WaitForOutputEnd(int timeoutMs);

  // Sends a signal to the child while it runs; false when it has ended or was never started.
  bool Signal(int signal);

  // Ends the child and the processes of its group: SIGTERM to the group, up to graceMs for the child to
  // end, then SIGKILL to whatever of the group is left; the child is then reaped. Nothing happens to a
  // child that has already been reaped (its group's id may name another group by now).
  void EndGroup(int graceMs);

  // The system's id of the child, -1 before Start.
  int pid() const { return pid_; }
  int startError() const { return startError_; }
  int exitCode() const { return exitCode_; }
  // Bytes of the error stream read and discarded so far.
  size_t discardedErrorBytes() const { return errorBytes_.load(); }

 private:
  void DrainError();

  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  int startError_ = 0;
  int outRead_ = -1;
  int errRead_ = -1;
  std::thread errorDrain_;
  std::atomic<bool> stopDrain_{false};
  std::atomic<size_t> errorBytes_{0};
};

}  // namespace platform
