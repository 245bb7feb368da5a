// Records the events a runner or the orchestrator sends, from any thread, and lets a test wait for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/installer_events.h"

namespace testing_support {

struct Event {
  int code = 0;
  double value = 0.0;
  std::string text;
};

class EventRecorder {
 public:
  // The callback to hand over; `also` runs after the event has been recorded (on the sender's thread).
  DownloadCallback Callback(std::function<void(const Event&)> also = {}) {
    return [this, also](int code, double value, const std::string& text) {
      Event e{code, value, text};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
      }
      changed_.notify_all();
      if (also) also(e);
    };
  }

  // Waits (at most a generous safety time) until an event with one of the codes has come.
  bool WaitFor(std::initializer_list<int> codes, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return WaitForCount(codes, 1, limit);
  }

  // Waits until `count` events with any of the codes have come.
  bool WaitForCount(std::initializer_list<int> codes, size_t count,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::vector<int> wanted(codes);
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      size_t seen = 0;
      for (const Event& e : events_) {
        for (int c : wanted) {
          if (e.code == c) ++seen;
        }
      }
      return seen >= count;
    });
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  std::vector<Event> WithCode(int code) const {
    std::vector<Event> out;
    for (const Event& e : Events()) {
      if (e.code == code) out.push_back(e);
    }
    return out;
  }

  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const Event& e : Events()) out.push_back(e.code);
    return out;
  }

  // "code(value,'text') ..." for failure messages.
  std::string Dump() const {
    std::ostringstream s;
    for (const Event& e : Events()) s << e.code << "(" << e.value << ",'" << e.text.substr(0, 60) << "') ";
    return s.str();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace testing_support
