// Enumerations and event records that cross the tracker's interface. Strings are UTF-8; an empty shared
// pointer in an optional field means "not given". Enumerations are plain 32-bit values: a value without
// a name is representable and makes its name function throw OvException.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace raruze::tracker {

enum OvEventType : int32_t {
  Activity = 0,
  DuDavozuRir = 1,
  Login = 2,
  Click = 3,
  View = 4,
  Cashier = 5,
  Share = 6,
  Task = 7,
  File = 8,
  Order = 9,
  Payment = 10,
  Uninstall = 11,
  Update = 12,
  Crashed = 13,
  AppOpenNotification = 14,
};
inline constexpr int32_t kEventTypeCount = 15;

enum OvEdition : int32_t { china = 0, overseas = 1 };
enum ClickType : int32_t { Button = 0, Banner = 1, Tutorial = 2, ClickFile = 3, Others = 4 };
enum OvResult : int32_t { Success = 0, Cancelled = 1, Fail = 2, Unknown = 3 };
enum OvUserType : int32_t {
  unknown = 0,
  mobilephone = 1,
  email = 2,
  weixin = 3,
  qq = 4,
  deviceid = 5,
  baidu = 6,
  huawei = 7,
  apple = 8,
  raruzeuserid = 9,
  google = 10,
  facebook = 11,
};
enum OvIoType : int32_t { Input = 0, Output = 1 };
enum OvCurrency : int32_t { CNY = 0, USD, EUR, HKD, TWD, MOP, SGD, JPY, KRW, INR, GBP };
enum OvPaidPlatform : int32_t {
  Alipay = 0,
  WeChatPay,
  PayPal,
  Tenpay,
  CIECC,
  GooglePay,
  HuaweiPay,
  AppleIAP,
  Paddle,
  ChinaUnionPay,
};
enum ovIapType : int32_t { Consumable = 1, NonConsumable = 2, AutoRenewable = 3, NonRenewable = 4 };
enum OvUpdateOp : int32_t { UpdateCheck = 0, DownloadStart = 1, DownloadEnd = 2, UpgrateStart = 3, UpgrateEnd = 4 };
enum OvUpdateResult : int32_t {
  UpdateSuccess = 0,
  UpdateCancelled = 1,
  UpdateTimeout = 2,
  UpdateFail = 3,
  UpdateLatest = 4,
  UpdateUpdateable = 5,
};

// Names of the values; each throws OvException ("Unknown ... [" n "]!") for a value without a name.
std::string toString(OvEventType value);
std::string toString(OvEdition value);
std::string toString(ClickType value);
std::string toString(OvResult value);
std::string toString(OvUserType value);
std::string toString(OvIoType value);  // "the io type is invalid"
std::string toString(OvCurrency value);
std::string toString(OvPaidPlatform value);
std::string toString(ovIapType value);
std::string toString(OvUpdateOp value);
std::string toString(OvUpdateResult value);

template <typename T>
using Opt = std::shared_ptr<T>;

template <typename T>
Opt<T> given(T value) {
  return std::make_shared<T>(value);
}

struct OvEventClick {
  std::string aname, name;
  ClickType clickType = Others;
  std::string title, module, position;
  Opt<int32_t> tabIndex;
  std::string tabName;
  Opt<int32_t> bannerIndex;
  std::string bannerName;
};

struct OvEventView {
  std::string aname, name, title, position;
};

struct OvEventCashier {
  std::string cashierName, cashierTitle, subitem;
};

struct OvEventShare {
  std::string aname, channel, position, sharedName;
  Opt<OvResult> result;
};

struct OvEventTask {
  std::string aname, name, reason;
  Opt<float> elapsed;
  Opt<OvResult> result;
};

struct OvEventFile {
  std::string aname, name;
  Opt<OvIoType> ioType;
  std::string extension;
  Opt<float> size;
  Opt<int32_t> duration;
  Opt<float> fps, bps;
  Opt<int32_t> width, height, depth;
  Opt<OvResult> result;
};

struct OvEventOrder {
  std::string orderId, subitem, sku, suitId;
  Opt<OvCurrency> currency;
  float originalAmount = 0;
  std::string voucherId;
  float paidAmount = 0;
  std::string cashierName, cashierTitle;
  Opt<int32_t> campaignCode;
  float curOriginalAmount = 0;
  float curPaidAmount = 0;
};

struct OvEventPayment {
  std::string orderId, subitem, sku;
  Opt<OvCurrency> currency;
  float originalAmount = 0;
  Opt<int32_t> campaignCode;
  std::string voucherId, usedVoucherId;
  float paidAmount = 0;
  std::string suitId, cashierName, cashierTitle;
  Opt<OvPaidPlatform> paidPlatform;
  Opt<OvResult> result;
  Opt<ovIapType> iapType;
  float curOriginalAmount = 0;
  float curPaidAmount = 0;
};

struct OvEventUpdate {
  OvUpdateOp operation = UpdateCheck;
  Opt<OvUpdateResult> result;
  Opt<float> elapsed;
};

struct OvNotification {
  std::string msgTitle, msgContent, linkUrl, planId, audienceId, planStrategyId, planType, strategyUnitId;
};

struct OvUser {
  std::string userId;  // the login id
  std::string userName;
  OvUserType userType = unknown;
  std::string nickname, portrait, mobilePhone, email, weixin, qq, deviceId;
  int64_t createdTime = -1;    // seconds; negative: not given
  int64_t lastLoginTime = -1;  // seconds; negative: not given
  std::string lastIp;
  int32_t vipLevel = 0;
  int64_t vipEndDate = 0;  // seconds; zero or less: not given
};

}  // namespace raruze::tracker
