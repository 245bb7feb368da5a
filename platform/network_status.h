// The platform's view of network connectivity (the network list manager's two facts).
#pragma once

#include <cstdint>

namespace platform {

struct NetworkStatus {
  bool managerAvailable = false;  // false: no connectivity manager could be asked
  uint16_t flags = 0;             // NLM_CONNECTIVITY-style flags; 0 only for no connectivity
  bool internet = false;          // the manager says the internet is reachable
};

// Asks NetworkManager over the system D-Bus for its Connectivity: NONE gives flags 0; PORTAL and
// LIMITED the local flags 0x20; FULL 0x40 with internet. UNKNOWN, or no manager on the bus, gives
// managerAvailable false. Sends no traffic of its own.
NetworkStatus QueryNetworkStatus();

}  // namespace platform
