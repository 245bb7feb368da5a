#include "analytics/tracker/app_tracker_impl.h"

#include <chrono>
#include <thread>

#include "analytics/core/sdk.h"
#include "analytics/core/transport.h"
#include "analytics/env/device_facts.h"
#include "analytics/tracker/native_user_tracker.h"
#include "analytics/tracker/ov_exception.h"
#include "build_settings.h"
#include "platform/debug_sink.h"
#include "platform/mutex.h"
#include "platform/system_info.h"

namespace raruze::tracker {
namespace {

using analytics_core::PropertiesNode;
using analytics_core::Sdk;

// One lock for every flush step of the process, so forced and counted steps never overlap.
platform::Mutex g_flushMutex;

// Detached flush steps that have been started and not yet finished.
platform::Mutex g_detachedMutex;
platform::CondVar g_detachedDone;
int g_detachedSteps GUARDED_BY(g_detachedMutex) = 0;

// How long the teardown waits for detached steps: their sends end with the teardown's own, so this is
// only a safety net.
constexpr auto kDetachedWaitLimit = std::chrono::seconds(60);

// The teardown's sending, the detached steps still running included, ends within this time in all (one
// send's time-out): a process holding the single-instance lock must not wait long for a collector that
// never answers. What is not sent by then is staged for the next run.
constexpr auto kTeardownSendLimit = std::chrono::seconds(3);

void SetIfNotEmpty(PropertiesNode& p, const std::string& key, const std::string& value) {
  if (!value.empty()) p.SetString(key, value);
}

void SetIfPositive(PropertiesNode& p, const std::string& key, double value) {
  if (value > 0) p.SetNumber(key, value);
}

template <typename T>
void SetIntIfGiven(PropertiesNode& p, const std::string& key, const Opt<T>& value) {
  if (value) p.SetInt(key, static_cast<int64_t>(*value));
}

template <typename T>
void SetNumberIfGiven(PropertiesNode& p, const std::string& key, const Opt<T>& value) {
  if (value) p.SetNumber(key, static_cast<double>(*value));
}

// Results 0 to 2 (Success, Cancelled, Fail) are named; "Unknown" and anything else stay out.
void SetTaskResult(PropertiesNode& p, const std::string& key, const Opt<OvResult>& result) {
  if (result && *result >= Success && *result <= Fail) p.SetString(key, toString(*result));
}

std::string AmountText(const char* name, float value) {
  return std::string(name) + " = " + std::to_string(value) + " is invalid";
}

}  // namespace

std::string DefaultServerUrl() { return std::string("https://") + VOZIZUR_ANALYTICS_HOST + "/sa?project=pc"; }

AppTrackerImpl::AppTrackerImpl(const TrackerInitParams& params)
    : serverUrl_(params.serverUrl),
      appName_(params.appName),
      appVersion_(params.appVersion),
      appStore_(params.appStore),
      dlAppId_(params.dlAppId),
      dlAppVersion_(params.dlAppVersion),
      edition_(params.edition),
      state_(std::make_shared<TrackerState>()),
      caBundle_(params.caBundle),
      executablePath_(params.executablePath),
      dataHome_(params.dataHome) {
  state_->trackLogPath = params.trackLogPath;
}

void AppTrackerImpl::init() {
  if (appName_.empty()) OV_THROW("init", "appName is empty");
  if (appVersion_.empty()) OV_THROW("init", "appVersion is empty");
  if (appStore_.empty()) OV_THROW("init", "appStore is empty");
  TrackerState& state = *state_;
  state.pendingCount = 0;

  ResolveLocalPaths(state, appName_, executablePath_.empty() ? platform::ExecutablePath() : executablePath_,
                    dataHome_.empty() ? platform::DataHome() : dataHome_);
  if (serverUrl_.empty()) serverUrl_ = DefaultServerUrl();

  LoadIdentity(state);
  if (state.storedUrl != serverUrl_) {
    // The identity belongs to another collector: start over with the device's primary id.
    state.userId.clear();
    state.isLogined = false;
    if (state.primaryDistinctId.empty()) {
      state.primaryDistinctId = NewDistinctId();
    }
    state.distinctId = state.primaryDistinctId;
    state.storedUrl = serverUrl_;
    SaveIdentity(state);
  }
  if (state.userId.empty()) state.isLogined = false;

  if (state.trackLogPath.empty()) state.trackLogPath = state.localFolder + appName_ + kTrackLogSuffix;
  trackLog_ = std::make_unique<NativeTrackLogger>();
  trackLog_->Open(state.trackLogPath);

  const std::string& id = state.isLogined ? state.userId : state.distinctId;
  if (!Sdk::Init(state.localFolder, serverUrl_, id, state.isLogined, caBundle_)) {
    OV_THROW("init", "analytics_core::Sdk::Init is failed");
  }

  PropertiesNode super;
  super.SetString("ov_app_id", appName_);
  super.SetString("$app_id", appName_);
  super.SetString("$app_version", appVersion_);
  super.SetString("ov_app_store", appStore_);
  super.SetString("ov_edition", toString(static_cast<OvEdition>(edition_)));
  SetIfNotEmpty(super, "ov_dlapp_id", dlAppId_);
  SetIfNotEmpty(super, "ov_dlapp_version", dlAppVersion_);
  super.SetString("ov_app_platform", "Windows");
  super.SetString("ov_track_type", "Client");
  super.SetString("ov_sdk_version", kSdkVersion);
  super.SetString("ov_sdk", "WindowsCPP");
  std::string os, osVersion;
  GetOsNameAndVersion(os, osVersion);
  super.SetString("$os", os);
  super.SetString("$os_version", osVersion);
  LocaleInfo locale = CurrentLocale(state.localeOverride);
  super.SetString("ov_l10n_locale", locale.locale);
  super.SetString("ov_l10n_language", locale.language);
  super.SetString("ov_l10n_country", locale.country);
  int width = 0, height = 0;
  GetScreenSize(width, height);
  super.SetInt("$screen_height", height);
  super.SetInt("$screen_width", width);
  SetIfNotEmpty(super, "ov_user_id", state.userId);
  Sdk::RegisterSuperProperties(super);

  WriteUninstallInfo(state, appStore_, appName_, appVersion_);
}

AppTrackerImpl::~AppTrackerImpl() {
  Sdk::EndSendingBy(std::chrono::steady_clock::now() + kTeardownSendLimit);
  TrackerState& state = *state_;
  SaveIdentity(state);
  // Steps already dispatched to detached threads finish first, so that nothing they hold is still
  // unsent or unsaved when the recording core writes its staging file below.
  waitForDetachedFlushes();
  {
    platform::MutexLock lock(g_flushMutex);
    if (state.pendingCount > 0) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (Sdk::FlushAll()) {
          state.pendingCount = 0;
          break;
        }
      }
    }
    Sdk::Destroy();
  }
  if (trackLog_) trackLog_->Close();
  trackLog_.reset();
}

void AppTrackerImpl::requestFlush(bool force) {
  if (analytics_core::LastSendOk()) {
    flushStep(state_, force);
    return;
  }
  platform::WriteDebugLine("[Tracker] Sending messages asynchronously");
  {
    platform::MutexLock lock(g_detachedMutex);
    ++g_detachedSteps;
  }
  std::shared_ptr<TrackerState> state = state_;
  try {
    std::thread([state, force] {
      flushStep(state, force);
      platform::MutexLock lock(g_detachedMutex);
      if (--g_detachedSteps == 0) g_detachedDone.NotifyAll();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the step runs here rather than being lost.
    {
      platform::MutexLock lock(g_detachedMutex);
      --g_detachedSteps;
    }
    flushStep(state, force);
  }
}

void AppTrackerImpl::flushStep(const std::shared_ptr<TrackerState>& state, bool force) {
  platform::MutexLock lock(g_flushMutex);
  if (!force) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++state->pendingCount;
    return;
  }
  for (int attempt = 0; attempt < 3 && state->pendingCount > 0; ++attempt) {
    if (Sdk::Exists() && Sdk::FlushAll()) {
      state->pendingCount.exchange(0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AppTrackerImpl::waitForDetachedFlushes() {
  platform::MutexLock lock(g_detachedMutex);
  g_detachedDone.WaitFor(g_detachedMutex, kDetachedWaitLimit,
                         []() REQUIRES(g_detachedMutex) { return g_detachedSteps == 0; });
}

void AppTrackerImpl::Flush(FlushClass flush) {
  switch (flush) {
    case Forced: requestFlush(true); break;
    case Counted:
      ++state_->pendingCount;
      requestFlush(false);
      break;
    case RequestOnly: requestFlush(false); break;
  }
}

void AppTrackerImpl::Record(const char*, int32_t contextType, const OvContextProperties& context,
                            const std::string& eventName, PropertiesNode& properties, FlushClass flush) {
  if (contextType >= 0) context.mergeInto(contextType, properties);
  Sdk::Track(eventName, properties);
  Flush(flush);
}

void AppTrackerImpl::trackActivity(const OvContextProperties& context) {
  PropertiesNode p;
  context.mergeInto(Activity, p);
  SetIfNotEmpty(p, "ov_app_store", appStore_);
  SetIfNotEmpty(p, "ov_app_id", appName_);
  SetIfNotEmpty(p, "$app_id", appName_);
  SetIfNotEmpty(p, "$app_version", appVersion_);
  p.SetString("$ios_install_source", kInstallSource);
  SetIfNotEmpty(p, "$user_agent", UserAgent());
  p.SetBool("$is_first_time", true);
  std::string os, osVersion;
  GetOsNameAndVersion(os, osVersion);
  p.SetString("$os", os);
  p.SetString("$os_version", osVersion);
  Sdk::TrackInstallation(p);

  int64_t now = analytics_core::NowMillis();
  NativeUserTracker::ProfileUserPropertyDateTime("$first_visit_time", now);
  NativeUserTracker::ProfileUserPropertyDateTime("ov_first_visit_date", now);
  NativeUserTracker::ProfileUserPropertyDateTime("ov_last_visit_date", now);
  NativeUserTracker::ProfileUserPropertyString("ov_os", os);
  NativeUserTracker::ProfileUserPropertyString("ov_os_version", osVersion);
  NativeUserTracker::ProfileUserPropertyString("ov_app_store", appStore_);
  NativeUserTracker::ProfileUserPropertyString("ov_app_platform", "Windows");
  NativeUserTracker::ProfileUserPropertyString("ov_last_app_id", appName_);
  NativeUserTracker::ProfileUserPropertyString("ov_last_app_version", appVersion_);
  NativeUserTracker::ProfileUserPropertyString("$ios_install_source", kInstallSource);
  state_->pendingCount += 9;
  Flush(Forced);
}

void AppTrackerImpl::trackLaunch(const OvContextProperties& context) {
  PropertiesNode p;
  context.mergeInto(DuDavozuRir, p);
  Sdk::Track("OvEventLaunch", p);
  if (!state_->userId.empty()) {
    int64_t now = analytics_core::NowMillis();
    NativeUserTracker::ProfileUserPropertyDateTime("$first_visit_time", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ov_first_visit_date", now);
    NativeUserTracker::ProfileUserPropertyDateTime("ov_last_visit_date", now);
    state_->pendingCount += 4;
  }
  Flush(Forced);
}

void AppTrackerImpl::trackLogin(const OvUser& user, bool success, const std::string& reason,
                                const OvContextProperties& context) {
  PropertiesNode p;
  SetIfNotEmpty(p, "ov_user_id", user.userId);
  SetIfNotEmpty(p, "ov_login_id", user.userId);
  p.SetString("ov_type", toString(user.userType));
  p.SetString("ov_result", success ? "Success" : "Fail");
  SetIfNotEmpty(p, "ov_reason", reason);
  if (!user.userId.empty()) p.SetBool("$is_first_time", true);
  context.mergeInto(Login, p);
  Sdk::Track("OvEventLogin", p);

  if (!user.userId.empty()) {
    TrackerState& state = *state_;
    state.vipLevel = user.vipLevel;
    if (!state.isLogined || state.userId.empty()) {
      Sdk::TrackSignup(user.userId);
      state.isLogined = true;
      state.userId = user.userId;
      state.distinctId = user.userId;
      Sdk::SetDistinctId(user.userId, true);
      PropertiesNode super;
      super.SetString("ov_user_id", user.userId);
      Sdk::RegisterSuperProperties(super);
    }
    SaveIdentity(state);
  }
  Flush(Forced);
}

void AppTrackerImpl::trackClick(const OvEventClick& e, const OvContextProperties& context) {
  if (e.name.empty()) OV_THROW("trackClick", "ovEventClick.name is empty");
  PropertiesNode p;
  p.SetString("ov_name", e.name);
  p.SetString("ov_click_type", toString(e.clickType));
  SetIfNotEmpty(p, "ov_aname", e.aname);
  SetIfNotEmpty(p, "ov_title", e.title);
  SetIfNotEmpty(p, "ov_module", e.module);
  SetIfNotEmpty(p, "ov_position", e.position);
  SetIfNotEmpty(p, "ov_tab_name", e.tabName);
  SetIfNotEmpty(p, "ov_banner_name", e.bannerName);
  SetIntIfGiven(p, "ov_tab_index", e.tabIndex);
  SetIntIfGiven(p, "ov_banner_index", e.bannerIndex);
  p.SetBool("$is_first_time", true);
  Record("trackClick", Click, context, "OvEventClick", p, Counted);
}

void AppTrackerImpl::trackView(const OvEventView& e, const OvContextProperties& context) {
  if (e.name.empty()) OV_THROW("trackView", "ovEventView.name is empty");
  PropertiesNode p;
  p.SetString("ov_name", e.name);
  SetIfNotEmpty(p, "ov_aname", e.aname);
  SetIfNotEmpty(p, "ov_title", e.title);
  SetIfNotEmpty(p, "ov_position", e.position);
  p.SetBool("$is_first_time", true);
  Record("trackView", View, context, "OvEventView", p, Counted);
}

void AppTrackerImpl::trackCashier(const OvEventCashier& e, const OvContextProperties& context) {
  if (e.cashierName.empty()) OV_THROW("trackCashier", "ovEventCashier.ov_cashier_name is empty");
  PropertiesNode p;
  p.SetString("ov_cashier_name", e.cashierName);
  SetIfNotEmpty(p, "ov_cashier_title", e.cashierTitle);
  SetIfNotEmpty(p, "ov_subitem", e.subitem);
  p.SetBool("$is_first_time", true);
  Record("trackCashier", Cashier, context, "OvEventCashier", p, Counted);
}

void AppTrackerImpl::trackShare(const OvEventShare& e, const OvContextProperties& context) {
  PropertiesNode p;
  SetIfNotEmpty(p, "ov_aname", e.aname);
  SetIfNotEmpty(p, "ov_channel", e.channel);
  SetIfNotEmpty(p, "ov_position", e.position);
  SetIfNotEmpty(p, "ov_shared_name", e.sharedName);
  if (e.result) p.SetString("ov_result", toString(*e.result));
  p.SetBool("$is_first_time", true);
  Record("trackShare", Share, context, "OvEventShare", p, Counted);
}

void AppTrackerImpl::trackTask(const OvEventTask& e, const OvContextProperties& context) {
  if (e.name.empty()) OV_THROW("trackTask", "ovEventTask.name is empty");
  PropertiesNode p;
  p.SetString("ov_task_name", e.name);
  SetNumberIfGiven(p, "ov_task_elapsed", e.elapsed);
  SetTaskResult(p, "ov_task_result", e.result);
  SetIfNotEmpty(p, "ov_aname", e.aname);
  SetIfNotEmpty(p, "ov_reason", e.reason);
  p.SetBool("$is_first_time", true);
  Record("trackTask", Task, context, "OvEventTask", p, RequestOnly);
}

void AppTrackerImpl::trackFile(const OvEventFile& e, const OvContextProperties& context) {
  if (e.aname.empty()) OV_THROW("trackFile", "ovEventFile.aname is empty");
  if (e.ioType && *e.ioType != Input && *e.ioType != Output) OV_THROW("trackFile", "the io type is invalid");
  PropertiesNode p;
  p.SetString("ov_aname", e.aname);
  if (e.ioType) p.SetString("ov_io", toString(*e.ioType));
  SetTaskResult(p, "ov_result", e.result);
  SetIfNotEmpty(p, "ov_name", e.name);
  SetIfNotEmpty(p, "ov_ext", e.extension);
  if (e.size && *e.size > 0) p.SetNumber("ov_size", *e.size);
  SetIntIfGiven(p, "ov_duration", e.duration);
  SetNumberIfGiven(p, "ov_fps", e.fps);
  SetNumberIfGiven(p, "ov_bps", e.bps);
  SetIntIfGiven(p, "ov_width", e.width);
  SetIntIfGiven(p, "ov_height", e.height);
  SetIntIfGiven(p, "ov_depth", e.depth);
  p.SetBool("$is_first_time", true);
  Record("trackFile", File, context, "OvEventFile", p, Counted);
}

void AppTrackerImpl::trackOrder(const OvEventOrder& e, const OvContextProperties& context) {
  if (e.suitId.empty()) OV_THROW("trackOrder", "ovEventOrder.ovSuitId is empty");
  if (!e.currency) OV_THROW("trackOrder", "ovEventOrder.ovCurrency is nullptr");
  if (e.originalAmount <= 0) OV_THROW("trackOrder", "ovEventOrder.originalAmount is less than zero");
  if (e.paidAmount <= 0) OV_THROW("trackOrder", "ovEventOrder.originalAmount is less than zero");
  PropertiesNode p;
  p.SetString("ov_suit_id", e.suitId);
  p.SetString("ov_currency", toString(*e.currency));
  p.SetNumber("ov_paid_amount", e.paidAmount);
  p.SetNumber("ov_original_amount", e.originalAmount);
  p.SetBool("$is_first_time", true);
  SetIfNotEmpty(p, "ov_order_id", e.orderId);
  SetIfNotEmpty(p, "ov_subitem", e.subitem);
  SetIfNotEmpty(p, "ov_sku", e.sku);
  SetIntIfGiven(p, "ov_campaign_code", e.campaignCode);
  SetIfNotEmpty(p, "ov_voucher_id", e.voucherId);
  SetIfPositive(p, "ov_cur_original_amount", e.curOriginalAmount);
  SetIfPositive(p, "ov_cur_paid_amount", e.curPaidAmount);
  SetIfNotEmpty(p, "ov_cashier_name", e.cashierName);
  SetIfNotEmpty(p, "ov_cashier_title", e.cashierTitle);
  Record("trackOrder", Order, context, "OvEventOrder", p, Counted);
}

void AppTrackerImpl::trackPayment(const OvEventPayment& e, const OvContextProperties& context) {
  if (e.orderId.empty()) OV_THROW("trackPayment", "ovEventPayment.ovOrderId is empty");
  if (e.paidAmount < 0) OV_THROW("trackPayment", AmountText("paidAmount", e.paidAmount));
  if (e.originalAmount < 0) OV_THROW("trackPayment", AmountText("originalAmount", e.originalAmount));
  if (!e.result || (*e.result != Success && *e.result != Fail)) {
    OV_THROW("trackPayment", "ovEventPayment.result is invalid");
  }
  // Both are part of every payment record; a payment without them is refused like any other missing
  // required field rather than read from nowhere.
  if (!e.paidPlatform) OV_THROW("trackPayment", "ovEventPayment.ovPaidPlatform is nullptr");
  if (!e.currency) OV_THROW("trackPayment", "ovEventPayment.ovCurrency is nullptr");
  PropertiesNode p;
  p.SetString("ov_order_id", e.orderId);
  p.SetString("ov_paid_platform", toString(*e.paidPlatform));
  p.SetString("ov_currency", toString(*e.currency));
  p.SetNumber("ov_paid_amount", e.paidAmount);
  p.SetNumber("ov_original_amount", e.originalAmount);
  p.SetString("ov_result", toString(*e.result));
  p.SetBool("$is_first_time", true);
  SetIfNotEmpty(p, "ov_suit_id", e.suitId);
  if (e.iapType) p.SetString("ov_iap_type", toString(*e.iapType));
  SetIfNotEmpty(p, "ov_subitem", e.subitem);
  SetIfNotEmpty(p, "ov_sku", e.sku);
  SetIfNotEmpty(p, "ov_voucher_id", e.voucherId);
  SetIfNotEmpty(p, "ov_used_voucher_id", e.usedVoucherId);
  SetIntIfGiven(p, "ov_campaign_code", e.campaignCode);
  SetIfPositive(p, "ov_cur_original_amount", e.curOriginalAmount);
  SetIfPositive(p, "ov_cur_paid_amount", e.curPaidAmount);
  SetIfNotEmpty(p, "ov_cashier_name", e.cashierName);
  SetIfNotEmpty(p, "ov_cashier_title", e.cashierTitle);
  context.mergeInto(Payment, p);
  Sdk::Track("OvEventPayment", p);

  int64_t now = analytics_core::NowMillis();
  NativeUserTracker::ProfileUserPropertyNumber("ov_paid_count", 1);
  NativeUserTracker::ProfileUserPropertyNumber(static_cast<double>(e.paidAmount));
  NativeUserTracker::ProfileUserPropertyDateTime("ov_first_paid_date", now);
  NativeUserTracker::ProfileUserPropertyDateTime("ov_last_paid_date", now);
  state_->pendingCount += 4;
  if (*e.result == Success) {
    state_->vipLevel = 1;
    SaveIdentity(*state_);
  }
  Flush(Forced);
}

void AppTrackerImpl::trackUninstall(const std::string& reason, const OvContextProperties& context) {
  PropertiesNode p;
  SetIfNotEmpty(p, "ov_uninstall_reason", reason);
  Record("trackUninstall", Uninstall, context, "OvEventUninstall", p, Forced);
}

void AppTrackerImpl::trackCrash(const std::string& reason) {
  PropertiesNode p;
  SetIfNotEmpty(p, "app_crashed_reason", reason);
  OvContextProperties none;
  Record("trackCrash", -1, none, "AppCrashed", p, Forced);
}

void AppTrackerImpl::trackUpdate(const OvEventUpdate& e, const OvContextProperties& context) {
  PropertiesNode p;
  p.SetString("ov_update_op", toString(e.operation));
  switch (e.operation) {
    case UpdateCheck: p.SetString("ov_update_result", e.result ? toString(*e.result) : std::string()); break;
    case DownloadStart:
    case UpgrateStart: break;
    case DownloadEnd:
    case UpgrateEnd:
      if (!e.result) OV_THROW("trackUpdate", "Unknown updateResultInfo info");
      if (!e.elapsed) OV_THROW("trackUpdate", "invalid elapsed info");
      p.SetString("ov_update_result", toString(*e.result));
      p.SetNumber("ov_elapsed", *e.elapsed);
      if (e.operation == UpgrateEnd) p.SetBool("$is_first_time", true);
      break;
  }
  Record("trackUpdate", Update, context, "OvEventUpdate", p, Forced);
}

void AppTrackerImpl::trackAppOpenNotification(const OvNotification* n, const OvContextProperties& context) {
  if (!n) OV_THROW("trackAppOpenNotification", "&appOpenNotification is nullptr");
  if (n->planId.empty()) OV_THROW("trackAppOpenNotification", "planID is emptry");
  if (n->planType.empty()) OV_THROW("trackAppOpenNotification", "planType is emptry");
  if (n->msgTitle.empty()) OV_THROW("trackAppOpenNotification", "msgTitle is emptry");
  PropertiesNode p;
  p.SetString("$sf_msg_title", n->msgTitle);
  p.SetString("$sf_plan_id", n->planId);
  p.SetString("$sf_plan_type", n->planType);
  p.SetBool("$is_first_time", true);
  SetIfNotEmpty(p, "$sf_msg_content", n->msgContent);
  SetIfNotEmpty(p, "$sf_link_url", n->linkUrl);
  SetIfNotEmpty(p, "$sf_audience_id", n->audienceId);
  SetIfNotEmpty(p, "$sf_plan_strategy_id", n->planStrategyId);
  SetIfNotEmpty(p, "$sf_strategy_unit_id", n->strategyUnitId);
  Record("trackAppOpenNotification", AppOpenNotification, context, "AppOpenNotification", p, RequestOnly);
}

void AppTrackerImpl::setLocale(const std::string& locale) {
  state_->localeOverride = locale;
  RegisterLocale();
}

void AppTrackerImpl::RegisterLocale() {
  LocaleInfo info = CurrentLocale(state_->localeOverride);
  PropertiesNode p;
  p.SetString("ov_l10n_locale", info.locale);
  p.SetString("ov_l10n_language", info.language);
  p.SetString("ov_l10n_country", info.country);
  Sdk::RegisterSuperProperties(p);
}

}  // namespace raruze::tracker
