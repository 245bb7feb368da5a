/*
 * Implements the process-wide recording core. Each static operation copies the shared instance
 * handle under a global mutex and, when there is one, builds a record through BuildRecord.
 * BuildRecord checks names and types, merges the super properties, lifts $time and $project to the
 * record's top level and queues the serialised object on the StagingConsumer. Identity and super
 * properties sit behind stateMutex_, and each lock is held only for a copy or an assignment.
 * Destroy clears the global handle first; the final save happens when the last holder of the
 * instance lets go and the consumer is destroyed.
 */
#include "analytics/core/sdk.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <random>

namespace analytics_core {
namespace {

// Guards g_instance; every static operation copies the handle out under this lock and then works
// without holding it.
platform::Mutex g_instanceMutex;
std::shared_ptr<Sdk> g_instance GUARDED_BY(g_instanceMutex);

platform::Mutex g_randomMutex;
// Seeded once with the wall clock in whole seconds, so two processes started in the same second
// draw the same sequence; guarded because track ids may be made on any thread.
std::mt19937 g_random GUARDED_BY(g_randomMutex)(static_cast<uint32_t>(std::time(nullptr)));

uint32_t NextRandom() {
  platform::MutexLock lock(g_randomMutex);
  return g_random() & 0x7FFFFFFF;
}

// Accepts 1 to 255 bytes: a 255-byte id passes and a 256-byte one is refused; the label only
// shapes the message.
bool CheckId(const std::string& label, const std::string& id) {
  if (id.empty()) {
    std::cerr << "The " << label << " is empty." << std::endl;
    return false;
  }
  if (id.size() >= 256) {
    std::cerr << "The " << label << " is too long, max length is 255." << std::endl;
    return false;
  }
  return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int64_t NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Example: draws giving a = 12 and b = 345, with nowMillis = 98765, give c = 8765 and an id of
// 120000000 + 3450000 + 8765 = 123458765. The ranges are a 0 to 98, b 0 to 998 and c 0 to 9999, so
// the id stays below 10^9; the +10000 before the second modulo maps a negative nowMillis into 0 to
// 9999 too.
int64_t MakeTrackId(int64_t nowMillis) {
  int64_t a = (NextRandom() % 99 + 100) % 100;
  int64_t b = (NextRandom() % 999 + 1000) % 1000;
  int64_t c = ((nowMillis % 10000) + 10000) % 10000;
  return a * 10000000 + b * 10000 + c;
}

// Example: "$user_id" and "_x9" pass, "9lives" fails on its first byte and "page-view" on the '-';
// the loop stops at the first bad byte.
bool CheckName(const std::string& label, const std::string& name) {
  if (name.empty() || name.size() > 100) {
    std::cerr << "The " << label << " is empty or too long, max length is 100" << std::endl;
    return false;
  }
  bool valid = IsLetter(name[0]) || name[0] == '$' || name[0] == '_';
  for (size_t i = 1; valid && i < name.size(); ++i) {
    char c = name[i];
    valid = IsLetter(c) || (c >= '0' && c <= '9') || c == '$' || c == '_';
  }
  if (!valid) std::cerr << "The " << label << " need to be a valid variable name." << std::endl;
  return valid;
}

// The two lib keys are seeded here and again by ClearSuperProperties, so the super properties
// always start out holding them.
Sdk::Sdk(const std::string& stagingPath, SendTarget target, const std::string& distinctId, bool isLoginId)
    : distinctId_(distinctId),
      isLoginId_(isLoginId),
      consumer_(std::make_unique<StagingConsumer>(stagingPath, std::move(target))) {
  superProperties_.SetRawString("$lib", kLibName);
  superProperties_.SetRawString("$lib_version", kLibVersion);
}

Sdk::~Sdk() = default;

// Returns a copy of the handle, which keeps the instance alive for the caller even if Destroy runs
// meanwhile; null before Init and after Destroy.
std::shared_ptr<Sdk> Sdk::Instance() {
  platform::MutexLock lock(g_instanceMutex);
  return g_instance;
}

// The id is checked before the lock is taken; a second call with other arguments still returns
// true and keeps the first instance with its staging path and URL.
bool Sdk::Init(const std::string& stagingPath, const std::string& serverUrl, const std::string& distinctId,
               bool isLoginId, const std::string& caBundle) {
  if (!CheckId("Distinct ID", distinctId)) return false;
  platform::MutexLock lock(g_instanceMutex);
  if (!g_instance) {
    // The header list starts empty; Send passes on whatever headers the target carries.
    SendTarget target{serverUrl, {}, caBundle};
    g_instance.reset(new Sdk(stagingPath, std::move(target), distinctId, isLoginId));
  }
  return true;
}

void Sdk::Destroy() {
  std::shared_ptr<Sdk> last;
  {
    platform::MutexLock lock(g_instanceMutex);
    // Swapping under the lock makes every later Instance call see no instance at once, while
    // `last` still owns the object.
    last.swap(g_instance);
  }
  // A use count above one means another caller, such as a flush, holds its own copy; the queue is
  // staged now so the records reach disk even if the process ends before that holder lets go.
  if (last && last.use_count() > 1) last->consumer_->Stage();
  // `last` goes here unless a flush still holds the instance; that flush's release then saves the queue.
}

void Sdk::EndSendingBy(std::chrono::steady_clock::time_point deadline) {
  if (auto sdk = Instance()) sdk->consumer_->EndSendingBy(deadline);
}

void Sdk::StageQueue() {
  auto sdk = Instance();
  if (!sdk) return;
  // Setting the deadline to now first makes any later SendBatch refuse at once, so no new batch
  // starts between this and the save.
  sdk->consumer_->EndSendingBy(std::chrono::steady_clock::now());
  sdk->consumer_->Stage();
}

bool Sdk::Exists() { return Instance() != nullptr; }

void Sdk::Track(const std::string& eventName, const PropertiesNode& properties) {
  // A validation failure only prints to standard error; BuildRecord's result is dropped here.
  if (auto sdk = Instance()) sdk->BuildRecord("track", eventName, properties, sdk->CurrentDistinctId(), "");
}

void Sdk::TrackSignup(const std::string& loginId) {
  auto sdk = Instance();
  if (!sdk) return;
  PropertiesNode empty;
  // The record is built before the identity switch, so the login id goes in distinct_id and the
  // previous id in original_id. An empty previous id fails CheckId and nothing is queued, yet the
  // switch below still happens.
  sdk->BuildRecord("track_signup", "$SignUp", empty, loginId, sdk->CurrentDistinctId());
  platform::MutexLock lock(sdk->stateMutex_);
  sdk->distinctId_ = loginId;
  sdk->isLoginId_ = true;
}

void Sdk::TrackInstallation(const PropertiesNode& properties) {
  auto sdk = Instance();
  if (!sdk) return;
  PropertiesNode merged;
  // The install source key is set first and the caller's properties are merged after it.
  merged.SetRawString("$ios_install_source", "");
  merged.Merge(properties);
  sdk->BuildRecord("track", "OvEventActivity", merged, sdk->CurrentDistinctId(), "");
}

// Each profile operation expands to: fetch the instance, return without one, fill a fresh
// PropertiesNode with FILL, then build a TYPE record with no event name, so no event field is
// written and no super properties are added.
#define VOZIZUR_PROFILE(TYPE, FILL) \
  auto sdk = Instance();            \
  if (!sdk) return;                 \
  PropertiesNode properties;        \
  FILL;                             \
  sdk->BuildRecord(TYPE, "", properties, sdk->CurrentDistinctId(), "")

void Sdk::ProfileSet(const PropertiesNode& p) { VOZIZUR_PROFILE("profile_set", properties.Merge(p)); }
void Sdk::ProfileSet(const std::string& key, const std::string& value) {
  VOZIZUR_PROFILE("profile_set", properties.SetString(key, value));
}
void Sdk::ProfileSet(const std::string& key, int64_t value) {
  VOZIZUR_PROFILE("profile_set", properties.SetInt(key, value));
}
// The double overloads always write the one key ov_consumption.
void Sdk::ProfileSet(double consumption) {
  VOZIZUR_PROFILE("profile_set", properties.SetNumber("ov_consumption", consumption));
}
void Sdk::ProfileSetOnce(const PropertiesNode& p) { VOZIZUR_PROFILE("profile_set_once", properties.Merge(p)); }
void Sdk::ProfileSetOnce(const std::string& key, const std::string& value) {
  VOZIZUR_PROFILE("profile_set_once", properties.SetString(key, value));
}
void Sdk::ProfileSetOnce(const std::string& key, int64_t value) {
  VOZIZUR_PROFILE("profile_set_once", properties.SetInt(key, value));
}
void Sdk::ProfileSetOnce(double consumption) {
  VOZIZUR_PROFILE("profile_set_once", properties.SetNumber("ov_consumption", consumption));
}
void Sdk::ProfileIncrement(const PropertiesNode& p) { VOZIZUR_PROFILE("profile_increment", properties.Merge(p)); }
void Sdk::ProfileIncrement(const std::string& key, int64_t value) {
  VOZIZUR_PROFILE("profile_increment", properties.SetInt(key, value));
}
void Sdk::ProfileAppend(const std::string& key, const std::string& value) {
  // The value is wrapped in a one-element list.
  VOZIZUR_PROFILE("profile_append", properties.SetList(key, {value}));
}
#undef VOZIZUR_PROFILE

void Sdk::RegisterSuperProperties(const PropertiesNode& properties) {
  if (auto sdk = Instance()) {
    platform::MutexLock lock(sdk->stateMutex_);
    sdk->superProperties_.Merge(properties);
  }
}

void Sdk::ClearSuperProperties() {
  auto sdk = Instance();
  if (!sdk) return;
  platform::MutexLock lock(sdk->stateMutex_);
  // Resetting drops every registered super property; the two lib keys are then restored so later
  // track records still carry them.
  sdk->superProperties_ = PropertiesNode();
  sdk->superProperties_.SetRawString("$lib", kLibName);
  sdk->superProperties_.SetRawString("$lib_version", kLibVersion);
}

bool Sdk::FlushAll() {
  auto sdk = Instance();
  return sdk && sdk->consumer_->FlushAll();
}

void Sdk::SetDistinctId(const std::string& distinctId, bool isLoginId) {
  if (auto sdk = Instance()) {
    platform::MutexLock lock(sdk->stateMutex_);
    sdk->distinctId_ = distinctId;
    sdk->isLoginId_ = isLoginId;
  }
}

std::string Sdk::DistinctId() {
  auto sdk = Instance();
  return sdk ? sdk->CurrentDistinctId() : std::string();
}

std::string Sdk::CurrentDistinctId() {
  platform::MutexLock lock(stateMutex_);
  return distinctId_;
}

size_t Sdk::QueueSize() {
  auto sdk = Instance();
  return sdk ? sdk->consumer_->QueueSize() : 0;
}

bool Sdk::BuildRecord(const std::string& type, const std::string& eventName, const PropertiesNode& properties,
                      const std::string& distinctId, const std::string& originalId) {
  // Returns at the first bad key, so nothing is queued when any key or type check fails.
  for (const auto& [key, value] : properties.members()) {
    if (!CheckName("Property Key", key)) return false;
    // $time must be a DateTime and $project a String because both are lifted out of the properties
    // below and read through seconds/milliseconds or text.
    if (key == "$time" && value.type() != ValueNode::DATETIME) {
      std::cerr << "The property '$time' should be DateTime type." << std::endl;
      return false;
    }
    if (key == "$project" && value.type() != ValueNode::STRING) {
      std::cerr << "The property '$project' should be String type." << std::endl;
      return false;
    }
  }
  // track_signup counts as a track type: it gets super properties and an event field, but its
  // event name is not put through the name rule.
  bool isTrack = type == "track" || type == "track_signup";
  if (type == "track" && !CheckName("Event Name", eventName)) return false;
  if (type == "track_signup" && !CheckId("Original ID", originalId)) return false;

  PropertiesNode recordProperties;
  bool isLoginId;
  {
    platform::MutexLock lock(stateMutex_);
    // Super properties go in first and the caller's properties second; the lock covers only this
    // copy and the login flag, not the caller's merge.
    if (isTrack) recordProperties.Merge(superProperties_);
    isLoginId = isLoginId_;
  }
  recordProperties.Merge(properties);

  int64_t now = NowMillis();
  int64_t time = now;
  if (const ValueNode* t = recordProperties.Find("$time")) {
    // Example: a $time of 1700 seconds and 250 milliseconds gives time = 1700250; without $time
    // the record takes the current clock.
    time = t->seconds() * 1000 + t->milliseconds();
    recordProperties.Remove("$time");
  }
  std::string project;
  if (const ValueNode* p = recordProperties.Find("$project")) {
    project = p->text();
    recordProperties.Remove("$project");
  }
  // The key is added only when the id is a login id; an anonymous id leaves it out rather than
  // writing false.
  if (isLoginId) recordProperties.SetBool("$is_login_id", true);

  ObjectNode record;
  // The track id and the default time share the same `now` reading, so the id's last four digits
  // follow the clock even when $time overrides time.
  record.SetInt("_track_id", MakeTrackId(now));
  record.SetRawString("distinct_id", distinctId);
  if (isTrack) record.SetRawString("event", eventName);
  ObjectNode lib;
  lib.SetRawString("$lib", kLibName);
  lib.SetRawString("$lib_method", "code");
  lib.SetRawString("$lib_version", kLibVersion);
  record.SetObject("lib", lib);
  if (type == "track_signup") record.SetRawString("original_id", originalId);
  if (!project.empty()) record.SetRawString("project", project);
  record.SetObject("properties", recordProperties);
  record.SetInt("time", time);
  record.SetRawString("type", type);
  // Queued as one serialised object; at capacity the queue drops its oldest entry to make room.
  consumer_->AddRecord(record.ToString());
  return true;
}

}  // namespace analytics_core
