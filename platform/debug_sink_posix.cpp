#include "platform/debug_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace {

// Each writer holds a reference to the sink it is inside; replacing the sink waits until the old one
// has no writer left, so that it is never entered again once SetDebugSink has returned. New writers
// take the new sink at once, so a steady stream of lines cannot hold the replacement back.
struct SinkState {
  std::mutex mutex;
  std::condition_variable released;
  std::shared_ptr<DebugSink> sink;  // null: the default sink
};

SinkState& State() {
  static SinkState state;
  return state;
}

int DefaultFd() {
  // Opened once; an unusable VOZIZUR_DEBUG_LOG falls back to stderr rather than losing the trace.
  static const int fd = [] {
    const char* path = std::getenv("VOZIZUR_DEBUG_LOG");
    if (path != nullptr && *path != '\0') {
      int f = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (f >= 0) return f;
    }
    return 2;
  }();
  return fd;
}

void WriteToFd(std::string_view line) {
  std::string out(line);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
    out.erase(out.size() - 2, 1);
  } else if (out.empty() || out.back() != '\n') {
    out.push_back('\n');
  }
  // One write per line keeps lines whole; a short or failed write is ignored: the trace is best effort.
  ssize_t ignored = ::write(DefaultFd(), out.data(), out.size());
  (void)ignored;
}

}  // namespace

void WriteDebugLine(std::string_view line) {
  SinkState& state = State();
  std::shared_ptr<DebugSink> sink;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    sink = state.sink;
  }
  if (!sink) {
    WriteToFd(line);
    return;
  }
  struct Release {  // also when the sink throws, so that a replacement never waits for it in vain
    SinkState& state;
    std::shared_ptr<DebugSink>& sink;
    ~Release() {
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        sink.reset();
      }
      state.released.notify_all();
    }
  } release{state, sink};
  (*sink)(line);
}

DebugSink SetDebugSink(DebugSink sink) {
  SinkState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  std::shared_ptr<DebugSink> previous = std::move(state.sink);
  if (sink) state.sink = std::make_shared<DebugSink>(std::move(sink));
  state.released.wait(lock, [&previous] { return !previous || previous.use_count() == 1; });
  return previous ? std::move(*previous) : DebugSink();
}

}  // namespace platform
