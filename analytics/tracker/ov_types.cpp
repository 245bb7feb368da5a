#include "analytics/tracker/ov_types.h"

#include "analytics/tracker/ov_exception.h"

namespace raruze::tracker {
namespace {

template <size_t N>
std::string NameOf(int32_t value, const char* const (&names)[N], int32_t first, const char* error,
                   const char* operation = "toString") {
  if (value >= first && value < first + static_cast<int32_t>(N)) return names[value - first];
  OV_THROW(operation, std::string(error) + std::to_string(value) + "]!");
}

}  // namespace

std::string toString(OvEventType v) {
  static const char* const names[] = {"Activity", "DuDavozuRir", "Login",  "Click",   "View",
                                      "Cashier",  "Share",       "Task",   "File",    "Order",
                                      "Payment",  "Uninstall",   "Update", "Crashed", "AppOpenNotification"};
  return NameOf(v, names, 0, "Unknown Event [");
}

std::string toString(OvEdition v) {
  static const char* const names[] = {"china", "overseas"};
  return NameOf(v, names, 0, "Unknown edition [");
}

std::string toString(ClickType v) {
  static const char* const names[] = {"Button", "Banner", "Tutorial", "File", "Others"};
  return NameOf(v, names, 0, "Unknown ClickType [");
}

std::string toString(OvResult v) {
  static const char* const names[] = {"Success", "Cancelled", "Fail", "Unknown"};
  return NameOf(v, names, 0, "Unknown task result [");
}

std::string toString(OvUserType v) {
  static const char* const names[] = {"unknown", "mobilephone", "email", "weixin",       "qq",     "deviceid",
                                      "baidu",   "huawei",      "apple", "raruzeuserid", "google", "facebook"};
  return NameOf(v, names, 0, "Unknown user type [", "userType");
}

std::string toString(OvIoType v) {
  if (v == Input) return "Input";
  if (v == Output) return "Output";
  OV_THROW("toString", "the io type is invalid");
}

std::string toString(OvCurrency v) {
  static const char* const names[] = {"CNY", "USD", "EUR", "HKD", "TWD", "MOP", "SGD", "JPY", "KRW", "INR", "GBP"};
  return NameOf(v, names, 0, "Unknown currency [");
}

std::string toString(OvPaidPlatform v) {
  static const char* const names[] = {"Alipay",    "WeChatPay", "PayPal",   "Tenpay", "CIECC",
                                      "GooglePay", "HuaweiPay", "AppleIAP", "Paddle", "ChinaUnionPay"};
  return NameOf(v, names, 0, "Unknown paid platform [");
}

std::string toString(ovIapType v) {
  static const char* const names[] = {"Consumable", "NonConsumable", "AutoRenewable", "NonRenewable"};
  return NameOf(v, names, 1, "Unknown ovIapType [");
}

std::string toString(OvUpdateOp v) {
  static const char* const names[] = {"UpdateCheck", "DownloadStart", "DownloadEnd", "UpgrateStart", "UpgrateEnd"};
  return NameOf(v, names, 0, "Unknown OvUpdateOp [");
}

std::string toString(OvUpdateResult v) {
  static const char* const names[] = {"Success", "Cancelled", "Timeout", "Fail", "Latest", "Updateable"};
  return NameOf(v, names, 0, "Unknown OvUpdateResult [");
}

}  // namespace raruze::tracker
