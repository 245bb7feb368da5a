#include <QDBusConnection>
#include <QDBusInterface>
#include <QVariant>

#include "platform/network_status.h"

namespace platform {
namespace {

// NetworkManager's NMConnectivityState.
enum : unsigned { kUnknown = 0, kNone = 1, kPortal = 2, kLimited = 3, kFull = 4 };
constexpr uint16_t kLocalFlags = 0x20;     // NLM_CONNECTIVITY_IPV4_LOCALNETWORK
constexpr uint16_t kInternetFlags = 0x40;  // NLM_CONNECTIVITY_IPV4_INTERNET

}  // namespace

NetworkStatus QueryNetworkStatus() {
  NetworkStatus status;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return status;
  QDBusInterface manager("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                         "org.freedesktop.NetworkManager", bus);
  if (!manager.isValid()) return status;
  QVariant state = manager.property("Connectivity");
  if (!state.isValid()) return status;
  switch (state.toUInt()) {
    case kNone: status.managerAvailable = true; break;
    case kPortal:
    case kLimited:
      status.managerAvailable = true;
      status.flags = kLocalFlags;
      break;
    case kFull:
      status.managerAvailable = true;
      status.flags = kInternetFlags;
      status.internet = true;
      break;
    default: break;  // unknown: treated like an unreachable manager
  }
  return status;
}

}  // namespace platform
