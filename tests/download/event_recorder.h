// Records the events of a download engine and lets a test wait for closing events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.h"

namespace download_testing {

struct Event {
  int code;
  double value;
  std::string text;
  std::chrono::steady_clock::time_point at;
  int64_t second;  // wall-clock second of the event
};

class EventRecorder {
 public:
  // Runs on every event after it is recorded (on the engine's thread); may call Start() again.
  std::function<void(const Event&)> onEvent;

  DownloadCallback Callback() {
    return [this](int code, double value, const std::string& text) {
      Event event{code, value, text, std::chrono::steady_clock::now(), static_cast<int64_t>(std::time(nullptr))};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
      }
      if (onEvent) onEvent(event);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++delivered_;
      }
      changed_.notify_all();
    };
  }

  // Waits (generous safety limit) until `count` closing events have been delivered; false on time-out.
  bool WaitForClosings(size_t count, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return Closings() >= count && delivered_ == events_.size(); });
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The codes in order, progress events left out.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

  std::vector<double> Progress() const {
    std::vector<double> values;
    for (const auto& e : Events()) {
      if (e.code == DL_CODE_PROGRESS) values.push_back(e.value);
    }
    return values;
  }

  // The texts of the events with `code`, in order.
  std::vector<std::string> TextsOf(int code) const {
    std::vector<std::string> texts;
    for (const auto& e : Events()) {
      if (e.code == code) texts.push_back(e.text);
    }
    return texts;
  }

  // True when no two progress events share a wall-clock second.
  bool ProgressAtMostOncePerSecond() const {
    int64_t last = -1;
    for (const auto& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) continue;
      if (e.second <= last) return false;
      last = e.second;
    }
    return true;
  }

  Event Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.back();
  }

 private:
  size_t Closings() const {
    size_t n = 0;
    for (const auto& e : events_) {
      if (e.code == DL_CODE_SUCCESS || e.code == DL_CODE_FAIL || e.code == DL_CODE_RETRY) ++n;
    }
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  size_t delivered_ = 0;
};

// "1001 1006 1003" style text of codes, for failure messages.
inline std::string CodesText(const std::vector<int>& codes) {
  std::string text;
  for (int c : codes) text += (text.empty() ? "" : " ") + std::to_string(c);
  return text;
}

}  // namespace download_testing
