// The tracker's interface: one operation per event kind. Strings are UTF-8; records and context
// properties are only read. Operations may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "analytics/env/track_logger.h"
#include "analytics/tracker/ov_context_properties.h"
#include "analytics/tracker/ov_types.h"

namespace raruze::tracker {

class AppTracker {
 public:
  virtual ~AppTracker() = default;
  virtual void trackActivity(const OvContextProperties& context) = 0;
  virtual void trackLaunch(const OvContextProperties& context) = 0;
  virtual void trackLogin(const OvUser& user, bool success, const std::string& reason,
                          const OvContextProperties& context) = 0;
  virtual void trackClick(const OvEventClick& event, const OvContextProperties& context) = 0;
  virtual void trackView(const OvEventView& event, const OvContextProperties& context) = 0;
  virtual void trackCashier(const OvEventCashier& event, const OvContextProperties& context) = 0;
  virtual void trackShare(const OvEventShare& event, const OvContextProperties& context) = 0;
  virtual void trackTask(const OvEventTask& event, const OvContextProperties& context) = 0;
  virtual void trackFile(const OvEventFile& event, const OvContextProperties& context) = 0;
  virtual void trackOrder(const OvEventOrder& event, const OvContextProperties& context) = 0;
  virtual void trackPayment(const OvEventPayment& event, const OvContextProperties& context) = 0;
  virtual void trackUninstall(const std::string& reason, const OvContextProperties& context) = 0;
  virtual void trackCrash(const std::string& reason) = 0;
  virtual void trackUpdate(const OvEventUpdate& event, const OvContextProperties& context) = 0;
  // `notification` may be null.
  virtual void trackAppOpenNotification(const OvNotification* notification, const OvContextProperties& context) = 0;
  virtual void setLocale(const std::string& locale) = 0;
  // The primary distinct id.
  virtual std::string getDistinctId() = 0;
  // The tracker log, or null.
  virtual TrackLogger* getTrackLogger() = 0;
};

}  // namespace raruze::tracker
