#include "analytics/tracker/reporting.h"

#include <mutex>

namespace {
std::mutex g_handleMutex;
std::shared_ptr<raruze::tracker::AppTracker> g_tracker;
}  // namespace

std::shared_ptr<raruze::tracker::AppTracker> sharedTracker() {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return g_tracker;
}

void releaseTracker() {
  std::shared_ptr<raruze::tracker::AppTracker> last;
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    last.swap(g_tracker);
  }
}

void createTracker(const InstallerConfig&) {}
void reportTask(const std::string&, float, const std::string&, std::map<std::string, std::string>) {}
void reportClick(std::map<std::string, std::string>, const std::string&) {}
void reportView(std::map<std::string, std::string>) {}
void reportCrash() {}
