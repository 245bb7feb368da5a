// The installer's network verdict from the platform's connectivity facts.
#pragma once

#include <cstdint>

#include "platform/network_status.h"

namespace Utils {

// The connectivity code from the platform's facts: flags in bits 0..15, verdict in 16..31 (0 internet
// or no answer, 1 no connectivity, 2 connectivity without internet). Logs the two failure verdicts.
// The live facts come from platform::QueryNetworkStatus (the Qt-backed platform_qt), which the caller
// asks: this library stays free of Qt.
uint32_t CheckNetwork(const platform::NetworkStatus& status);

}  // namespace Utils
