#include "analytics/tracker/native_user_tracker.h"

#include <unordered_map>

#include "analytics/core/sdk.h"
#include "analytics/tracker/ov_context_properties.h"
#include "analytics/tracker/ov_exception.h"

namespace raruze::tracker {
namespace {

const std::unordered_map<std::string, NativeUserTracker::Operation>& Table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, NativeUserTracker::Operation>;
    for (const char* n : {"$first_visit_time", "ov_first_visit_date", "$ios_install_source", "ov_first_paid_date"})
      (*t)[n] = NativeUserTracker::SetOnce;
    for (const char* n : {"ov_visit_count", "ov_paid_count", "ov_consumption"}) (*t)[n] = NativeUserTracker::Increment;
    for (const char* n : {"ov_label",
                          "ov_os",
                          "ov_os_version",
                          "ov_manufacturer",
                          "ov_model",
                          "ov_app_store",
                          "ov_app_platform",
                          "ov_last_app_id",
                          "ov_last_app_version",
                          "ov_carrier",
                          "ov_last_visit_date",
                          "aurora_pushid",
                          "ov_user_id",
                          "ov_user_name",
                          "ov_user_type",
                          "ov_user_nickname",
                          "ov_user_portrait",
                          "ov_user_mobilephone",
                          "ov_user_email",
                          "ov_user_weixin",
                          "ov_user_qq",
                          "ov_user_did",
                          "ov_user_created",
                          "ov_user_last_login",
                          "ov_user_last_ip",
                          "ov_user_vip_level",
                          "ov_user_vip_enddate",
                          "idfa",
                          "imei",
                          "android_id",
                          "oaid",
                          "ov_ip",
                          "ov_country_code",
                          "ov_country",
                          "ov_province",
                          "ov_city",
                          "ov_last_paid_date"})
      (*t)[n] = NativeUserTracker::Set;
    return t;
  }();
  return *table;
}

[[noreturn]] void ThrowNotSupported(const char* operation, const std::string& name) {
  OV_THROW(operation, "Not supported user property [" + name + "]!");
}

}  // namespace

NativeUserTracker::Operation NativeUserTracker::operationOf(const std::string& name) {
  auto it = Table().find(name);
  return it == Table().end() ? NotSupported : it->second;
}

void NativeUserTracker::ProfileUserPropertyString(const std::string& name, const std::string& value) {
  switch (operationOf(name)) {
    case SetOnce: analytics_core::Sdk::ProfileSetOnce(name, value); break;
    case Set: analytics_core::Sdk::ProfileSet(name, value); break;
    case Increment:
      OV_THROW("ProfileUserPropertyString",
               "user property [" + name + "] is string type value, it cannot be accumulated!");
    case NotSupported: ThrowNotSupported("ProfileUserPropertyString", name);
  }
}

void NativeUserTracker::ProfileUserPropertyNumber(const std::string& name, int32_t value) {
  switch (operationOf(name)) {
    case SetOnce: analytics_core::Sdk::ProfileSetOnce(name, static_cast<int64_t>(value)); break;
    case Increment: analytics_core::Sdk::ProfileIncrement(name, static_cast<int64_t>(value)); break;
    case Set: analytics_core::Sdk::ProfileSet(name, static_cast<int64_t>(value)); break;
    case NotSupported: ThrowNotSupported("ProfileUserPropertyNumber", name);
  }
}

void NativeUserTracker::ProfileUserPropertyNumber(double consumption) {
  const std::string name = "ov_consumption";
  switch (operationOf(name)) {
    case SetOnce: analytics_core::Sdk::ProfileSetOnce(consumption); break;
    case Increment: {
      analytics_core::PropertiesNode properties;
      properties.SetNumber(name, consumption);
      analytics_core::Sdk::ProfileIncrement(properties);
      break;
    }
    case Set: analytics_core::Sdk::ProfileSet(consumption); break;
    case NotSupported: ThrowNotSupported("ProfileUserPropertyNumber", name);
  }
}

void NativeUserTracker::ProfileUserPropertyDateTime(const std::string& name, int64_t time) {
  int64_t seconds;
  int32_t milliseconds;
  SplitTimeValue(time, seconds, milliseconds);
  analytics_core::PropertiesNode properties;
  properties.SetDateTime(name, seconds, milliseconds);
  switch (operationOf(name)) {
    case SetOnce: analytics_core::Sdk::ProfileSetOnce(properties); break;
    case Set: analytics_core::Sdk::ProfileSet(properties); break;
    case Increment:
      OV_THROW("ProfileUserPropertyDateTime",
               "user property [" + name + "] is date-time type value, it cannot be accumulated!");
    case NotSupported: ThrowNotSupported("ProfileUserPropertyDateTime", name);
  }
}

}  // namespace raruze::tracker
