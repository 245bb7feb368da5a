#include "utils/thread.h"

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "utils/debug_log.h"

namespace Utils {

std::string Thread::DebuggerName(const std::string& name, uint32_t threadId) {
  std::string full = name.empty() ? "t" + std::to_string(threadId) : name;
  // The kernel keeps 15 bytes; cut at a whole character.
  std::string_view cut = full;
  while (cut.size() > 15) cut = platform::CodePointPrefix(cut, platform::CodePointCount(cut) - 1);
  return std::string(cut);
}

Thread::Thread(void* argument, std::string name, Body body)
    : body_(std::move(body)), argument_(argument), name_(std::move(name)) {
  platform::ThreadHandle thread;
  if (!platform::StartThread(&Thread::CallBack, this, thread)) return;
  handle_ = thread;
  {
    platform::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return started_; });
    threadId_ = startedId_;
  }
  platform::NameThread(thread, DebuggerName(name_, threadId_));
}

Thread::~Thread() {
  Join();
  name_.clear();
  body_ = nullptr;
}

bool Thread::Resume() {
  if (!handle_) return false;
  platform::MutexLock lock(mutex_);
  if (gate_ == Gate::kCancelled) return false;
  gate_ = Gate::kResumed;
  changed_.NotifyAll();
  return true;
}

void Thread::Join() {
  if (!handle_) return;
  {
    platform::MutexLock lock(mutex_);
    if (gate_ == Gate::kSuspended) gate_ = Gate::kCancelled;
    changed_.NotifyAll();
  }
  if (platform::IsCallingThread(*handle_)) {
    platform::DetachThread(*handle_);
  } else {
    platform::JoinThread(*handle_);
  }
  handle_.reset();
  threadId_ = kNoThreadId;
}

void* Thread::CallBack(void* param) {
  auto* self = static_cast<Thread*>(param);
  // Copies, so that a body that ends its own Thread object (a detached self-join) runs on safely.
  Body body;
  void* argument = nullptr;
  {
    platform::MutexLock lock(self->mutex_);
    self->startedId_ = platform::CurrentThreadId();
    self->started_ = true;
    self->changed_.NotifyAll();
    self->changed_.Wait(self->mutex_, [self]() REQUIRES(self->mutex_) { return self->gate_ != Gate::kSuspended; });
    if (self->gate_ == Gate::kCancelled) return nullptr;
    body = self->body_;
    argument = self->argument_;
  }
  DEBUG_LOG("THREAD BEGIN");
  if (body) body(argument);
  DEBUG_LOG("THREAD END");
  return nullptr;
}

}  // namespace Utils
