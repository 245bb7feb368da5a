#include "platform/debug_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "platform/rotating_log.h"

namespace platform {
namespace {

// Each writer holds a reference to the sink it is inside; replacing the sink waits until the old one
// has no writer left, so that it is never entered again once SetDebugSink has returned. New writers
// take the new sink at once, so a steady stream of lines cannot hold the replacement back.
struct SinkState {
  Mutex mutex;
  CondVar released;
  std::shared_ptr<DebugSink> sink GUARDED_BY(mutex);  // null: the default sink
};

SinkState& State() {
  static SinkState state;
  return state;
}

// Where the default sink writes. A writer is never destroyed once made: another thread may still be
// inside it when the program chooses another, and at most two are made in a process.
struct Writer {
  DebugDestination::Kind kind = DebugDestination::Kind::kStderr;
  int fd = 2;
  std::unique_ptr<RotatingLog> log;
};

std::atomic<Writer*> g_writer{nullptr};
Mutex g_choiceMutex;  // serialises the choice of the writer, never a write

Writer* MakeWriter(const DebugDestination& wanted) {
  auto* w = new Writer;
  w->kind = wanted.kind;
  switch (wanted.kind) {
    case DebugDestination::Kind::kFile: {
      int f = ::open(wanted.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      // An unusable file falls back to standard error rather than losing the trace.
      if (f >= 0) {
        w->fd = f;
      } else {
        w->kind = DebugDestination::Kind::kStderr;
      }
      break;
    }
    case DebugDestination::Kind::kRotatingLog: w->log = std::make_unique<RotatingLog>(wanted.path, "installer"); break;
    default: break;
  }
  return w;
}

Writer& CurrentWriter() {
  Writer* w = g_writer.load(std::memory_order_acquire);
  if (w != nullptr) return *w;
  MutexLock lock(g_choiceMutex);
  w = g_writer.load(std::memory_order_acquire);
  if (w == nullptr) {
    w = MakeWriter(DebugDestinationFromEnvironment(DebugDestination{}));
    g_writer.store(w, std::memory_order_release);
  }
  return *w;
}

void WriteToDestination(std::string_view line) {
  std::string out(line);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
    out.erase(out.size() - 2, 1);
  } else if (out.empty() || out.back() != '\n') {
    out.push_back('\n');
  }
  Writer& w = CurrentWriter();
  switch (w.kind) {
    case DebugDestination::Kind::kNone: return;
    case DebugDestination::Kind::kRotatingLog: w.log->Write(out); return;
    default: {
      // One write per line keeps lines whole; a short or failed write is ignored: the trace is best effort.
      ssize_t ignored = ::write(w.fd, out.data(), out.size());
      (void)ignored;
    }
  }
}

}  // namespace

void WriteDebugLine(std::string_view line) {
  SinkState& state = State();
  std::shared_ptr<DebugSink> sink;
  {
    MutexLock lock(state.mutex);
    sink = state.sink;
  }
  if (!sink) {
    WriteToDestination(line);
    return;
  }
  struct Release {  // also when the sink throws, so that a replacement never waits for it in vain
    SinkState& state;
    std::shared_ptr<DebugSink>& sink;
    ~Release() {
      {
        MutexLock lock(state.mutex);
        sink.reset();
      }
      state.released.NotifyAll();
    }
  } release{state, sink};
  (*sink)(line);
}

DebugDestination DebugDestinationFromEnvironment(const DebugDestination& fallback) {
  const char* value = std::getenv("VOZIZUR_DEBUG_LOG");
  if (value == nullptr || *value == '\0') return fallback;
  std::string text(value);
  if (text == "stderr") return DebugDestination{DebugDestination::Kind::kStderr, ""};
  if (text == "off") return DebugDestination{DebugDestination::Kind::kNone, ""};
  return DebugDestination{DebugDestination::Kind::kFile, text};
}

void SetDebugDestination(const DebugDestination& destination) {
  MutexLock lock(g_choiceMutex);
  // The writer it replaces (lines written before the choice, during static initialisation) is kept.
  g_writer.store(MakeWriter(destination), std::memory_order_release);
}

DebugSink SetDebugSink(DebugSink sink) {
  SinkState& state = State();
  MutexLock lock(state.mutex);
  std::shared_ptr<DebugSink> previous = std::move(state.sink);
  if (sink) state.sink = std::make_shared<DebugSink>(std::move(sink));
  state.released.Wait(state.mutex, [&previous] { return !previous || previous.use_count() == 1; });
  return previous ? std::move(*previous) : DebugSink();
}

}  // namespace platform
