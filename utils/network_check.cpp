#include "utils/network_check.h"

#include "utils/debug_log.h"

namespace Utils {

uint32_t CheckNetwork(const platform::NetworkStatus& status) {
  // No manager to ask: the same code as a connected machine, and no log line.
  if (!status.managerAvailable) return 0;
  uint32_t verdict = 0;
  if (status.flags == 0) {
    DEBUG_LOG("GetConnectivity %d", static_cast<int>(status.flags));
    verdict = 1;
  } else if (!status.internet) {
    DEBUG_LOG("get_IsConnectedToInternet:%d", 0);
    verdict = 2;
  }
  return static_cast<uint32_t>(status.flags) | (verdict << 16);
}

}  // namespace Utils
