#include "core/child_process.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/line_splitter.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/piped_child.h"
#include "utils/text.h"

namespace {

// A file that can be started: not a folder, and executable for this user.
bool IsProgramFile(const std::string& path) {
  return platform::PathExists(path) && !platform::IsDirectory(path) && platform::IsExecutableByUser(path);
}

// The program and its arguments. An unquoted program path that holds spaces is read as the system
// that starts programs from one command line reads it: when the text up to the first space names no
// file, the text up to each later space is tried in turn, shortest first, and the first that names a
// file is the program. The old version's uninstaller is started unquoted from the temporary folder,
// which may lie below a folder with spaces in its name.
std::vector<std::string> ProgramAndArguments(const std::string& commandLine) {
  std::vector<std::string> arguments = platform::SplitCommandLine(commandLine);
  if (arguments.empty() || commandLine.front() == '"' || arguments[0].find('/') == std::string::npos ||
      IsProgramFile(arguments[0])) {
    return arguments;
  }
  size_t quote = commandLine.find('"');
  for (size_t space = commandLine.find_first_of(" \t", arguments[0].size() + 1);
       space != std::string::npos && space < quote; space = commandLine.find_first_of(" \t", space + 1)) {
    std::string program = commandLine.substr(0, space);
    if (!IsProgramFile(program)) continue;
    std::vector<std::string> rest = platform::SplitCommandLine("p" + commandLine.substr(space));
    rest[0] = program;
    return rest;
  }
  return arguments;
}

}  // namespace

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() = default;

void ChildProcess::Start(const std::string& commandLine, int programFd) {
  // The command buffer of the original holds 1024 characters including the terminating zero; a longer
  // line would be cut in the middle of a path or a switch.
  if (Utils::CharCount(commandLine) > kCommandBufferChars - 1) throw Utils::Exception("command line too long");
  std::vector<std::string> arguments = ProgramAndArguments(commandLine);
  if (arguments.empty() || arguments[0].empty()) throw Utils::Exception("no program");
  auto child = std::make_unique<platform::PipedChild>();
  if (!child->Start(arguments, programFd)) throw Utils::Exception("cannot start");
  child_ = std::move(child);
}

bool ChildProcess::HasEnded() { return child_ != nullptr && child_->HasEnded(); }

int ChildProcess::Wait() { return child_ != nullptr ? child_->Wait() : -1; }

bool ChildProcess::Signal(int signal) { return child_ != nullptr && child_->Signal(signal); }

void ChildProcess::EndGroup(int graceMs) {
  if (child_ == nullptr || child_->HasEnded()) return;
  endedByRunner_ = true;
  child_->EndGroup(graceMs);
}

std::string ChildProcess::Read(int timeoutMs, bool& endOfOutput) {
  endOfOutput = false;
  if (child_ == nullptr) {
    endOfOutput = true;
    return {};
  }
  char buffer[kReadBytes];
  long n = child_->ReadOutput(buffer, sizeof(buffer), timeoutMs);
  if (n == 0) endOfOutput = true;
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

bool ChildProcess::PauseUnlessOutputEnds(int timeoutMs) {
  return child_ == nullptr || child_->WaitForOutputEnd(timeoutMs);
}

size_t ChildProcess::discardedErrorBytes() const { return child_ != nullptr ? child_->discardedErrorBytes() : 0; }

bool FollowChildOutput(ChildProcess& child, const OutputLoopRules& rules,
                       const std::function<int(std::string_view chunk)>& parse) {
  using Clock = std::chrono::steady_clock;
  bool resultSeen = false;
  Clock::time_point giveUpAt;
  Clock::time_point heardAt = Clock::now();
  size_t errorBytes = child.discardedErrorBytes();
  auto handle = [&](const std::string& bytes) {
    heardAt = Clock::now();
    // After a result line the rest is read and thrown away: a program that goes on writing must not
    // stall on a full pipe while the runner waits for its end.
    if (resultSeen && rules.stopAtResult) return;
    if (parse(bytes) != 0 && !resultSeen) {
      resultSeen = true;
      giveUpAt = Clock::now() + std::chrono::milliseconds(rules.afterResultWaitMs);
    }
  };
  // A child that has said how it ended but does not end must not hold the runner for ever, nor hold a
  // closing installer at all.
  auto waitIsOver = [&] {
    if (!resultSeen) return false;
    if (rules.ownerGone != nullptr && rules.ownerGone->load()) return true;
    return rules.afterResultWaitMs >= 0 && Clock::now() >= giveUpAt;
  };
  // A child that writes nothing, not even to its error stream, and does not end, is taken for hung.
  auto silentTooLong = [&] {
    if (resultSeen || rules.silenceLimitMs < 0) return false;
    size_t nowErrorBytes = child.discardedErrorBytes();
    if (nowErrorBytes != errorBytes) {
      errorBytes = nowErrorBytes;
      heardAt = Clock::now();
    }
    return Clock::now() - heardAt >= std::chrono::milliseconds(rules.silenceLimitMs);
  };
  int endLookMs = 1;
  for (;;) {
    bool ended = child.HasEnded();
    bool endOfOutput = false;
    if (ended) {
      // The child is gone, but what it wrote before it went may still wait in the pipe: read it all
      // (without waiting for writers that may have inherited the pipe) before deciding. A program it
      // started may hold the pipe and keep writing: what the child left is at most a pipe's buffer,
      // so the reading stops after well more than that.
      constexpr size_t kMaxLeftBytes = 1024 * 1024;
      for (size_t left = 0; left < kMaxLeftBytes;) {
        std::string bytes = child.Read(0, endOfOutput);
        if (bytes.empty()) break;
        left += bytes.size();
        handle(bytes);
      }
      return resultSeen;
    }
    if (waitIsOver()) return resultSeen;
    if (silentTooLong()) {
      child.EndGroup(kEndGraceMs);
      return resultSeen;
    }
    std::string bytes = child.Read(100, endOfOutput);
    if (!bytes.empty()) {
      handle(bytes);
      // Whatever else is there already belongs to this turn: one read per pause would slow a talkative
      // program down to the pause's pace and leave it blocked on a full pipe. The bound keeps the turn.
      constexpr size_t kMaxTurnBytes = 256 * 1024;
      for (size_t turn = bytes.size(); turn < kMaxTurnBytes;) {
        std::string more = child.Read(0, endOfOutput);
        if (more.empty()) break;
        turn += more.size();
        handle(more);
      }
      bool discarding = resultSeen && rules.stopAtResult;
      // The pause paces the turns while the child writes; once it has closed its output (it has ended,
      // usually right after its result line) there is nothing to pace, and the runner goes on at once.
      if (rules.pauseMs > 0 && !discarding) child.PauseUnlessOutputEnds(rules.pauseMs);
    } else if (endOfOutput) {
      // Nothing more can come on the output: the child closed it and is usually ending. Look again
      // soon, then every 20 ms, so that the limits above are still kept by a child that closed its
      // output and lives on.
      std::this_thread::sleep_for(std::chrono::milliseconds(endLookMs));
      endLookMs = std::min(endLookMs * 2, 20);
    }
  }
}

bool FollowChildLines(ChildProcess& child, const OutputLoopRules& rules,
                      const std::function<int(std::string_view line)>& parseLine) {
  LineSplitter splitter;
  bool resultSeen = false;
  auto onLine = [&](std::string_view line) {
    if (resultSeen && rules.stopAtResult) return;
    if (parseLine(line) != 0) resultSeen = true;
  };
  FollowChildOutput(child, rules, [&](std::string_view chunk) {
    splitter.Feed(chunk, onLine);
    return resultSeen ? 1 : 0;
  });
  // The last line may lack its "\n"; it is still a line, unless the runner gave up on the child.
  if (child.HasEnded()) splitter.Finish(onLine);
  return resultSeen;
}

bool IsSafeFolderForCommandLine(std::string_view folder) {
  // A trailing backslash would escape the quote that closes the folder's switch.
  if (folder.ends_with('\\')) return false;
  for (unsigned char c : folder) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}
