// Local time, tick count and process/thread identities.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// One reading of the local wall clock.
LocalTime GetLocalTime();

// Milliseconds since boot, truncated to 32 bits: compare two readings with unsigned subtraction.
uint32_t GetTickCount();

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

}  // namespace platform
