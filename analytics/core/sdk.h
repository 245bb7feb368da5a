// The event recording core ("AnalyticsCore CPP SDK 0.9"): builds and validates records in the
// collector's record format and hands them to the record queue. At most one Sdk per process, reached
// through the static operations below; every recording operation does nothing before a successful
// Init and after Destroy.
//
// Threads: recording operations may run on any thread. The super properties, the distinct id and the
// login flag change only at start-up, at login, on a locale change and in TrackSignup; `stateMutex_`
// guards them so that such a change never races a record being built on another thread. The process-wide
// instance is held by a shared handle, so a flush running on a detached thread keeps the instance alive
// until it returns even when Destroy runs meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "analytics/core/staging_consumer.h"
#include "analytics/core/value_node.h"
#include "platform/mutex.h"

namespace analytics_core {

inline constexpr const char* kLibName = "cpp";
inline constexpr const char* kLibVersion = "0.9";

class Sdk {
 public:
  // Checks the distinct id ("The Distinct ID is empty." / " is too long, max length is 255." on
  // standard error, false). Creates the instance when none exists; an existing one stays unchanged.
  // `caBundle` names an extra CA file for the collector's TLS peer (empty: none).
  static bool Init(const std::string& stagingPath, const std::string& serverUrl, const std::string& distinctId,
                   bool isLoginId, const std::string& caBundle = "");
  // Destroys the instance: the queue is written to the staging file, now and again once no flush uses it
  // any more (a flush still running when the process ends must not take its records with it).
  static void Destroy();
  static bool Exists();

  static void Track(const std::string& eventName, const PropertiesNode& properties);
  static void TrackSignup(const std::string& loginId);
  static void TrackInstallation(const PropertiesNode& properties);

  static void ProfileSet(const PropertiesNode& properties);
  static void ProfileSet(const std::string& key, const std::string& value);
  static void ProfileSet(const std::string& key, int64_t value);
  static void ProfileSet(double consumption);
  static void ProfileSetOnce(const PropertiesNode& properties);
  static void ProfileSetOnce(const std::string& key, const std::string& value);
  static void ProfileSetOnce(const std::string& key, int64_t value);
  static void ProfileSetOnce(double consumption);
  static void ProfileIncrement(const PropertiesNode& properties);
  static void ProfileIncrement(const std::string& key, int64_t value);
  static void ProfileAppend(const std::string& key, const std::string& value);

  static void RegisterSuperProperties(const PropertiesNode& properties);
  static void ClearSuperProperties();

  // Sends every queued record (after loading the staging file); false at the first failed batch or
  // when there is no instance.
  static bool FlushAll();
  // Ends the instance's sending by `deadline` (StagingConsumer::EndSendingBy).
  static void EndSendingBy(std::chrono::steady_clock::time_point deadline);
  // Sends nothing more and writes the queue to the staging file now: for a process about to end.
  static void StageQueue();

  // Identity used for new records; the tracker sets both at login.
  static void SetDistinctId(const std::string& distinctId, bool isLoginId);
  static std::string DistinctId();
  static size_t QueueSize();

  // Builds one record and queues it; false (reason on standard error) when a name or value is invalid.
  bool BuildRecord(const std::string& type, const std::string& eventName, const PropertiesNode& properties,
                   const std::string& distinctId, const std::string& originalId);

  ~Sdk();

 private:
  Sdk(const std::string& stagingPath, SendTarget target, const std::string& distinctId, bool isLoginId);
  static std::shared_ptr<Sdk> Instance();
  std::string CurrentDistinctId() EXCLUDES(stateMutex_);

  platform::Mutex stateMutex_;
  PropertiesNode superProperties_ GUARDED_BY(stateMutex_);
  std::string distinctId_ GUARDED_BY(stateMutex_);
  bool isLoginId_ GUARDED_BY(stateMutex_) = false;
  std::unique_ptr<StagingConsumer> consumer_;
};

// Name rule for event names and property keys: 1 to 100 bytes, first a letter, '$' or '_', then
// letters, digits, '$' or '_'. Writes "The <label> ..." to standard error when broken.
bool CheckName(const std::string& label, const std::string& name);

// The record id: two random digits, three random digits and the last four digits of `nowMillis`.
int64_t MakeTrackId(int64_t nowMillis);

// Milliseconds since 1970-01-01 UTC.
int64_t NowMillis();

}  // namespace analytics_core
