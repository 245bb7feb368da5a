// Facts about the device that go into every event: a new anonymous distinct id, the operating system's
// name and version, the 64-bit test, the user agent, the locale and the primary screen's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace raruze::tracker {

// A new distinct id: a random (version 4) GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string NewDistinctId();

// The GUID text of 16 bytes (first three fields little-endian, as a GUID structure stores them).
std::string FormatGuid(const uint8_t bytes[16]);

// The identifier made when no GUID can be had: eight draws of one process-wide MT19937 (default seed)
// over 0..2147483646, written "%x%x-%x-%x-%x-%x%x%x" (fourth: low 12 bits + 0x4000; fifth: mod 0x3FFF
// + 0x8000).
std::string FallbackDistinctId();

// The Windows version text of a version number (pure); `available` false gives "XP-".
std::string WindowsOsVersionText(uint32_t major, uint32_t minor, uint32_t build, bool is64Bit, bool serverR2,
                                 bool available = true);

// `$os` and `$os_version` of this host: its family ("Linux") and version ("Debian GNU/Linux 12").
void GetOsNameAndVersion(std::string& name, std::string& version);

// True on a 64-bit host.
bool Is64BitSystem();

// "Mozilla/5.0(" os " " version "; Win64;)" (or "Win32;)").
std::string MakeUserAgent(const std::string& os, const std::string& osVersion, bool is64Bit);
std::string UserAgent();

struct LocaleInfo {
  std::string locale;    // language "_" country
  std::string language;  // ISO 639
  std::string country;   // ISO 3166
};

// An override holding "_" wins (language before the first "_", country after it); else the user's
// locale from `systemLocale` (LC_ALL, else LC_MESSAGES, else LANG when empty), split at "_" and cut at
// "." or "@"; all empty when it names no country ("C", "POSIX").
LocaleInfo ComputeLocale(const std::string& localeOverride, const std::string& systemLocale);
LocaleInfo CurrentLocale(const std::string& localeOverride);

// The primary screen's size. The analytics libraries hold no display code: a front end with a display
// installs a provider (the window layer does so once its application object exists); without one, or
// when the provider fails, the size is 0 x 0.
using ScreenSizeProvider = std::function<bool(int& width, int& height)>;
void SetScreenSizeProvider(ScreenSizeProvider provider);
void GetScreenSize(int& width, int& height);

}  // namespace raruze::tracker
