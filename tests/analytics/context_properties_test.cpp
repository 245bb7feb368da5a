#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "analytics/core/sdk.h"
#include "analytics/tracker/native_user_tracker.h"
#include "analytics/tracker/ov_context_properties.h"
#include "analytics/tracker/ov_exception.h"
#include "analytics/tracker/ov_types.h"
#include "tests/support/temp_dir.h"

using namespace raruze::tracker;
using analytics_core::PropertiesNode;

namespace {

// The message of the OvException thrown by `call`, or "" when none is thrown.
template <typename Call>
std::string ThrownText(Call call) {
  try {
    call();
  } catch (const OvException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(AbRule, ValuesAndTheirVerdicts) {
  struct Case {
    std::string value;
    bool valid;
    std::string error;
  } cases[] = {
      {"A", true, ""},
      {"B7", true, ""},
      {"XYZ", true, ""},
      {"IN", true, ""},
      {"", false, ""},
      {"a", false, "First char is not in A to Z"},
      {"1A", false, "First char is not in A to Z"},
      {"Ab", false, "second char is not in A to Z and 0 to 9"},
      {"AB-", false, "third char is not in A to Z and 0 to 9"},
      {"ABCD", false, "value's length is great than 3."},
      {"\xE4\xB8\x8B", false, "First char is not in A to Z"},
  };
  for (const auto& c : cases) {
    bool valid = false;
    std::string error = ThrownText([&] { valid = OvContextProperties::isValidABValue(c.value); });
    EXPECT_EQ(valid, c.valid) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

TEST(ContextProperties, AbValueIsMergedOnlyIntoItsEventTypes) {
  OvContextProperties context;
  context.setProperty({Click, View}, "B7");
  for (int type = 0; type < kEventTypeCount; ++type) {
    PropertiesNode p;
    bool any = context.mergeInto(type, p);
    bool expected = type == Click || type == View;
    EXPECT_EQ(any, expected) << type;
    EXPECT_EQ(p.ToString(), expected ? R"({"ovc_ab":"B7"})" : "{}") << type;
  }
}

TEST(ContextProperties, ContextValueReplacesAnEventPropertyOfTheSameName) {
  OvContextProperties context;
  context.setProperty("ov_name", OvContextProperties::StringKind, std::string("from context"), {Task});
  PropertiesNode p;
  p.SetString("ov_name", "own");
  context.mergeInto(Task, p);
  EXPECT_EQ(p.ToString(), R"({"ov_name":"from context"})");
}

TEST(ContextProperties, NameCanBeSetOnceAndTypesStopAt14) {
  OvContextProperties context;
  context.setProperty({Task}, "A");
  EXPECT_EQ(ThrownText([&] { context.setProperty({View}, "B"); }), "Property[ovc_ab] already exist!");
  EXPECT_EQ(context.getEventProperties(View).size(), 0u) << "a refused duplicate changes nothing";

  OvContextProperties overflow;
  EXPECT_EQ(ThrownText([&] {
              overflow.setProperty({Click, static_cast<OvEventType>(15), View}, "A");
            }),
            "OvEvent[15] overflow!");
  EXPECT_EQ(overflow.getEventProperties(Click).size(), 1u) << "types before the bad one keep their entry";
  EXPECT_EQ(overflow.getEventProperties(View).size(), 0u);
  EXPECT_EQ(ThrownText([&] { overflow.getEventProperties(15); }), "OvEvent[15] overflow!");
  EXPECT_TRUE(overflow.getEventProperties(14).empty());
}

TEST(ContextProperties, EveryKindMergesAsItsOwnType) {
  OvContextProperties context;
  context.setProperty("b", OvContextProperties::BoolKind, true, {Share});
  context.setProperty("d", OvContextProperties::DoubleKind, 2.5, {Share});
  context.setProperty("l", OvContextProperties::StringListKind, std::vector<std::string>{"x", "y"}, {Share});
  context.setProperty("s", OvContextProperties::StringKind, std::string("bad\x01"), {Share});
  context.setProperty("t", OvContextProperties::TimeKind, int64_t(0), {Share});
  PropertiesNode p;
  testing::internal::CaptureStderr();
  context.mergeInto(Share, p);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("String property 's' is not valid UTF-8 string"), std::string::npos);
  std::string text = p.ToString();
  EXPECT_EQ(text.rfind(R"({"b":true,"d":2.5,"l":["x","y"],"t":")", 0), 0u) << text;
}

TEST(ContextTime, SecondsBelowTheThresholdMillisecondsFromIt) {
  // A zone eight hours east of UTC, where 1700000000 (22:13:20 UTC) is the next morning.
  testing_support::ScopedEnv zone("TZ", "CST-8");
  tzset();
  int64_t seconds = 1700000000;
  EXPECT_EQ(FormatContextTime(seconds), "2023-11-15 06:13:20.000");
  EXPECT_EQ(FormatContextTime(seconds * 1000 + 789), "2023-11-15 06:13:20.789");
  // 157789440000 is the first value read as milliseconds.
  EXPECT_EQ(FormatContextTime(157789440000LL).substr(0, 4), "1975");
}

TEST(UserProperties, TableDecidesTheProfileOperation) {
  EXPECT_EQ(NativeUserTracker::operationOf("$first_visit_time"), NativeUserTracker::SetOnce);
  EXPECT_EQ(NativeUserTracker::operationOf("ov_paid_count"), NativeUserTracker::Increment);
  EXPECT_EQ(NativeUserTracker::operationOf("ov_last_paid_date"), NativeUserTracker::Set);
  EXPECT_EQ(NativeUserTracker::operationOf("ov_unknown"), NativeUserTracker::NotSupported);
  EXPECT_EQ(ThrownText([] { NativeUserTracker::ProfileUserPropertyString("ov_paid_count", "1"); }),
            "user property [ov_paid_count] is string type value, it cannot be accumulated!");
  EXPECT_EQ(ThrownText([] { NativeUserTracker::ProfileUserPropertyString("nope", "1"); }),
            "Not supported user property [nope]!");
  EXPECT_EQ(ThrownText([] { NativeUserTracker::ProfileUserPropertyNumber("nope", 1); }),
            "Not supported user property [nope]!");
  EXPECT_NE(ThrownText([] { NativeUserTracker::ProfileUserPropertyDateTime("ov_visit_count", 1); }), "");
  EXPECT_EQ(ThrownText([] { NativeUserTracker::ProfileUserPropertyString("ov_os", "Linux"); }), "")
      << "without a recording core the record is simply not made";
}

TEST(Enumerations, NamesAndErrorsForValuesWithoutAName) {
  EXPECT_EQ(toString(AppOpenNotification), "AppOpenNotification");
  EXPECT_EQ(toString(DuDavozuRir), "DuDavozuRir");
  EXPECT_EQ(toString(overseas), "overseas");
  EXPECT_EQ(toString(ClickFile), "File");
  EXPECT_EQ(toString(Unknown), "Unknown");
  EXPECT_EQ(toString(raruzeuserid), "raruzeuserid");
  EXPECT_EQ(toString(GBP), "GBP");
  EXPECT_EQ(toString(ChinaUnionPay), "ChinaUnionPay");
  EXPECT_EQ(toString(Consumable), "Consumable");
  EXPECT_EQ(toString(UpgrateEnd), "UpgrateEnd");
  EXPECT_EQ(toString(UpdateUpdateable), "Updateable");
  struct Case {
    std::function<std::string()> name;
    std::string error;
  } cases[] = {
      {[] { return toString(static_cast<OvEventType>(15)); }, "Unknown Event [15]!"},
      {[] { return toString(static_cast<OvEdition>(2)); }, "Unknown edition [2]!"},
      {[] { return toString(static_cast<ClickType>(-1)); }, "Unknown ClickType [-1]!"},
      {[] { return toString(static_cast<OvResult>(4)); }, "Unknown task result [4]!"},
      {[] { return toString(static_cast<OvUserType>(12)); }, "Unknown user type [12]!"},
      {[] { return toString(static_cast<OvIoType>(2)); }, "the io type is invalid"},
      {[] { return toString(static_cast<OvCurrency>(11)); }, "Unknown currency [11]!"},
      {[] { return toString(static_cast<OvPaidPlatform>(10)); }, "Unknown paid platform [10]!"},
      {[] { return toString(static_cast<ovIapType>(0)); }, "Unknown ovIapType [0]!"},
      {[] { return toString(static_cast<OvUpdateOp>(5)); }, "Unknown OvUpdateOp [5]!"},
      {[] { return toString(static_cast<OvUpdateResult>(6)); }, "Unknown OvUpdateResult [6]!"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThrownText(c.name), c.error);
  try {
    toString(static_cast<OvUserType>(99));
    ADD_FAILURE() << "an unknown user type is not refused";
  } catch (const OvException& e) {
    EXPECT_EQ(e.operation(), "userType");
    EXPECT_EQ(e.code(), -1);
    EXPECT_GT(e.line(), 0);
  }
}
