// Owns the real tracker and keeps every failure of an event operation away from the caller: an
// exception is caught and, when the inner tracker has a log, "Failed to <operation>" goes to standard
// output. setLocale is forwarded without a catch.
#pragma once

#include <memory>

#include "analytics/tracker/app_tracker.h"

namespace raruze::tracker {

class AppTrackerWrapper : public AppTracker {
 public:
  explicit AppTrackerWrapper(AppTracker* inner) : inner_(inner) {}
  ~AppTrackerWrapper() override = default;

  void trackActivity(const OvContextProperties& context) override;
  void trackLaunch(const OvContextProperties& context) override;
  void trackLogin(const OvUser& user, bool success, const std::string& reason,
                  const OvContextProperties& context) override;
  void trackClick(const OvEventClick& event, const OvContextProperties& context) override;
  void trackView(const OvEventView& event, const OvContextProperties& context) override;
  void trackCashier(const OvEventCashier& event, const OvContextProperties& context) override;
  void trackShare(const OvEventShare& event, const OvContextProperties& context) override;
  void trackTask(const OvEventTask& event, const OvContextProperties& context) override;
  void trackFile(const OvEventFile& event, const OvContextProperties& context) override;
  void trackOrder(const OvEventOrder& event, const OvContextProperties& context) override;
  void trackPayment(const OvEventPayment& event, const OvContextProperties& context) override;
  void trackUninstall(const std::string& reason, const OvContextProperties& context) override;
  void trackCrash(const std::string& reason) override;
  void trackUpdate(const OvEventUpdate& event, const OvContextProperties& context) override;
  void trackAppOpenNotification(const OvNotification* notification, const OvContextProperties& context) override;
  void setLocale(const std::string& locale) override;
  std::string getDistinctId() override;
  TrackLogger* getTrackLogger() override { return nullptr; }

 private:
  template <typename Call>
  void Guard(const char* operation, Call call);

  std::unique_ptr<AppTracker> inner_;
};

}  // namespace raruze::tracker
