#include "analytics/tracker/app_tracker_wrapper.h"

#include <iostream>

namespace raruze::tracker {

template <typename Call>
void AppTrackerWrapper::Guard(const char* operation, Call call) {
  if (!inner_) return;
  try {
    call();
  } catch (...) {
    // Analytics must never disturb the installation: the failure is noted and the call returns.
    if (inner_->getTrackLogger()) std::cout << "Failed to " << operation << std::endl;
  }
}

void AppTrackerWrapper::trackActivity(const OvContextProperties& c) {
  Guard("trackActivity", [&] { inner_->trackActivity(c); });
}
void AppTrackerWrapper::trackLaunch(const OvContextProperties& c) {
  Guard("trackLaunch", [&] { inner_->trackLaunch(c); });
}
void AppTrackerWrapper::trackLogin(const OvUser& u, bool s, const std::string& r, const OvContextProperties& c) {
  Guard("trackLogin", [&] { inner_->trackLogin(u, s, r, c); });
}
void AppTrackerWrapper::trackClick(const OvEventClick& e, const OvContextProperties& c) {
  Guard("trackClick", [&] { inner_->trackClick(e, c); });
}
void AppTrackerWrapper::trackView(const OvEventView& e, const OvContextProperties& c) {
  Guard("trackView", [&] { inner_->trackView(e, c); });
}
void AppTrackerWrapper::trackCashier(const OvEventCashier& e, const OvContextProperties& c) {
  Guard("trackCashier", [&] { inner_->trackCashier(e, c); });
}
void AppTrackerWrapper::trackShare(const OvEventShare& e, const OvContextProperties& c) {
  Guard("trackShare", [&] { inner_->trackShare(e, c); });
}
void AppTrackerWrapper::trackTask(const OvEventTask& e, const OvContextProperties& c) {
  Guard("trackTask", [&] { inner_->trackTask(e, c); });
}
void AppTrackerWrapper::trackFile(const OvEventFile& e, const OvContextProperties& c) {
  Guard("trackFile", [&] { inner_->trackFile(e, c); });
}
void AppTrackerWrapper::trackOrder(const OvEventOrder& e, const OvContextProperties& c) {
  Guard("trackOrder", [&] { inner_->trackOrder(e, c); });
}
void AppTrackerWrapper::trackPayment(const OvEventPayment& e, const OvContextProperties& c) {
  Guard("trackPayment", [&] { inner_->trackPayment(e, c); });
}
void AppTrackerWrapper::trackUninstall(const std::string& r, const OvContextProperties& c) {
  Guard("trackUninstall", [&] { inner_->trackUninstall(r, c); });
}
void AppTrackerWrapper::trackCrash(const std::string& r) {
  Guard("trackCrash", [&] { inner_->trackCrash(r); });
}
void AppTrackerWrapper::trackUpdate(const OvEventUpdate& e, const OvContextProperties& c) {
  Guard("trackUpdate", [&] { inner_->trackUpdate(e, c); });
}
void AppTrackerWrapper::trackAppOpenNotification(const OvNotification* n, const OvContextProperties& c) {
  Guard("trackAppOpenNotification", [&] { inner_->trackAppOpenNotification(n, c); });
}
void AppTrackerWrapper::setLocale(const std::string& locale) {
  if (inner_) inner_->setLocale(locale);
}
std::string AppTrackerWrapper::getDistinctId() { return inner_ ? inner_->getDistinctId() : std::string(); }

}  // namespace raruze::tracker
