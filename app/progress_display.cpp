#include "app/progress_display.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/file_ops.h"

ProgressDisplay::ProgressDisplay(bool terminal) : terminal_(terminal) {}

std::string ProgressDisplay::Size(uint64_t bytes) {
  char text[32];
  if (bytes >= 1024ull * 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
  } else if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%.1f MiB", bytes / (1024.0 * 1024));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof(text), "%.1f KiB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

void ProgressDisplay::Update(int percent, const std::string& phase, uint64_t bytes, uint64_t total) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  uint32_t now = platform::GetTickCount();
  if (bytes > 0) {
    uint32_t elapsed = now - speedTick_;
    if (speedTick_ == 0 || bytes < speedBytes_) {
      speedTick_ = now;
      speedBytes_ = bytes;
    } else if (elapsed >= 500) {
      double current = (bytes - speedBytes_) * 1000.0 / elapsed;
      speed_ = speed_ == 0.0 ? current : 0.5 * speed_ + 0.5 * current;
      speedTick_ = now;
      speedBytes_ = bytes;
    }
  }
  std::string detail;
  if (bytes > 0) {
    detail = "  " + Size(bytes);
    if (total > 0) detail += " / " + Size(total);
    if (speed_ > 0) detail += "  " + Size(static_cast<uint64_t>(speed_)) + "/s";
  }
  if (terminal_) {
    const int width = 30;
    int filled = percent * width / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar += std::string(static_cast<size_t>(width - filled), '-');
    std::printf("\r\033[K[%s] %3d%%  %s%s", bar.c_str(), percent, phase.c_str(), detail.c_str());
    std::fflush(stdout);
    barShown_ = true;
  } else if (phase != lastPhase_ || percent >= lastPercent_ + 5 || (percent == 100 && lastPercent_ != 100)) {
    std::printf("%3d%% %s%s\n", percent, phase.c_str(), detail.c_str());
    std::fflush(stdout);
    lastPercent_ = percent;
  }
  lastPhase_ = phase;
}

void ProgressDisplay::Line(const std::string& text) {
  Finish();
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void ProgressDisplay::Finish() {
  if (barShown_) {
    std::printf("\n");
    std::fflush(stdout);
    barShown_ = false;
  }
}
