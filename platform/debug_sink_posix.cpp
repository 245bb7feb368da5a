#include "platform/debug_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace platform {
namespace {

// Writers hold it shared while they are inside the sink; replacing the sink takes it exclusively, so
// that a replaced sink is never entered again once SetDebugSink has returned.
std::shared_mutex& SinkMutex() {
  static std::shared_mutex m;
  return m;
}

DebugSink& InstalledSink() {
  static DebugSink sink;
  return sink;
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
  std::shared_lock<std::shared_mutex> lock(SinkMutex());
  const DebugSink& sink = InstalledSink();
  if (sink) {
    sink(line);
  } else {
    WriteToFd(line);
  }
}

DebugSink SetDebugSink(DebugSink sink) {
  std::unique_lock<std::shared_mutex> lock(SinkMutex());
  DebugSink previous = std::move(InstalledSink());
  InstalledSink() = std::move(sink);
  return previous;
}

}  // namespace platform
