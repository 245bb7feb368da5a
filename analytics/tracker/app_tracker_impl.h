// The tracker: turns each event operation into a validated property set, records it with the recording
// core and decides when queued records go out (flush dispatch). Construction cannot fail; init() starts
// it and throws OvException on bad parameters or a failed start of the recording core (the tracker then
// stays usable but records nothing). Destruction is the teardown: the identity is saved, pending records
// are flushed (three attempts, all sending within 3 s) and the recording core writes what is left to its
// staging file.
//
// Threads: event operations run on the caller's thread without a lock of their own. Flush steps run
// under one process-wide flush lock, on the caller's thread after a successful send or on a detached
// thread after a failed one; a detached step holds only shared state, and the teardown waits for steps
// still running so that the staging file is complete when the destructor returns.
#pragma once

#include <memory>
#include <string>

#include "analytics/core/value_node.h"
#include "analytics/env/track_logger.h"
#include "analytics/env/tracker_state.h"
#include "analytics/tracker/app_tracker.h"

namespace raruze::tracker {

struct TrackerInitParams {
  std::string appName;
  std::string appVersion;
  std::string appStore;
  std::string dlAppId;
  std::string dlAppVersion;
  std::string trackLogPath;  // empty: <local folder><app name>_ZUVAde.txt
  int32_t edition = china;
  std::string serverUrl;  // empty: the built-in collector
  // Additions of this port.
  std::string caBundle;        // extra CA file for the collector's TLS peer
  std::string executablePath;  // empty: the running program (its folder may hold "Set.ini")
  std::string dataHome;        // empty: the user's local data folder
};

inline constexpr const char* kTrackerAppVersion = "1.7.6";
inline constexpr const char* kSdkVersion = "3.3.8";
inline constexpr const char* kInstallSource = "android_id=123##imei=1234##mac=123";

// The built-in collector URL: "https://" + the build's analytics host + "/sa?project=pc".
std::string DefaultServerUrl();

class AppTrackerImpl : public AppTracker {
 public:
  explicit AppTrackerImpl(const TrackerInitParams& params);
  ~AppTrackerImpl() override;

  // The start-up ("init" in its errors).
  void init();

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
  std::string getDistinctId() override { return state_->primaryDistinctId; }
  TrackLogger* getTrackLogger() override { return trackLog_.get(); }

  // Flush dispatch: on the caller's thread when the last send succeeded, else on a detached thread.
  void requestFlush(bool force);
  // One flush step under the process-wide flush lock: counted (not forced) raises the pending count;
  // forced sends everything queued when the pending count is above 0 (three attempts).
  static void flushStep(const std::shared_ptr<TrackerState>& state, bool force);
  // Waits until no detached flush step is running or waiting (tests, teardown).
  static void waitForDetachedFlushes();

  const TrackerState& state() const { return *state_; }
  const std::string& serverUrl() const { return serverUrl_; }

 private:
  enum FlushClass { Forced, Counted, RequestOnly };
  void Record(const char* contextOperation, int32_t contextType, const OvContextProperties& context,
              const std::string& eventName, analytics_core::PropertiesNode& properties, FlushClass flush);
  void Flush(FlushClass flush);
  void RegisterLocale();

  std::string serverUrl_;
  std::string appName_;
  std::string appVersion_;
  std::string appStore_;
  std::string dlAppId_;
  std::string dlAppVersion_;
  std::unique_ptr<NativeTrackLogger> trackLog_;
  int32_t edition_ = china;
  std::shared_ptr<TrackerState> state_;
  std::string caBundle_;
  std::string executablePath_;
  std::string dataHome_;
};

}  // namespace raruze::tracker
