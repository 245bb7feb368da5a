#include "analytics/env/device_facts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/mutex.h"
#include "platform/system_info.h"
#include "utils/os_name.h"

namespace raruze::tracker {
namespace {

platform::Mutex g_screenMutex;
ScreenSizeProvider g_screenProvider GUARDED_BY(g_screenMutex);

}  // namespace

std::string FormatGuid(const uint8_t b[16]) {
  uint32_t data1 = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  uint32_t data2 = b[4] | (b[5] << 8);
  uint32_t data3 = b[6] | (b[7] << 8);
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string NewDistinctId() {
  uint8_t bytes[16];
  // The platform's randomness never fails silently (it aborts rather than repeat identifiers), so the
  // fallback identifier is not needed on this platform.
  platform::RandomBytes(bytes, sizeof bytes);
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 (high nibble of data3)
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
  return FormatGuid(bytes);
}

std::string FallbackDistinctId() {
  static platform::Mutex mutex;
  static std::mt19937 engine GUARDED_BY(mutex);  // default seed 5489
  platform::MutexLock lock(mutex);
  std::uniform_int_distribution<uint32_t> draw(0, 2147483646);
  uint32_t v[8];
  for (auto& x : v) x = draw(engine);
  v[3] = (v[3] & 0xFFF) + 0x4000;
  v[4] = v[4] % 0x3FFF + 0x8000;
  char text[96];
  std::snprintf(text, sizeof text, "%x%x-%x-%x-%x-%x%x%x", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  return text;
}

std::string WindowsOsVersionText(uint32_t major, uint32_t minor, uint32_t build, bool is64Bit, bool serverR2,
                                 bool available) {
  // The installer's table (Utils::WindowsVersionName) with the tracker's differences: the bitness of
  // XP, Vista, 7 and 8, Windows 11 told by its build, and the whole build number of an unknown major.
  if (!available) return "XP-";
  if (major == 5 && minor == 2 && is64Bit) return "XP64";
  if (major == 6 && minor == 0 && is64Bit) return "Vista64";
  if (major == 6 && (minor == 1 || minor == 2) && !is64Bit) {
    return Utils::WindowsVersionName(major, minor, build, serverR2) + "-32";
  }
  if (major == 10) {
    if (minor != 0) return "11+";
    return build >= 22000 ? "11" : "10";
  }
  if (major > 6) return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  return Utils::WindowsVersionName(major, minor, build, serverR2);
}

void GetOsNameAndVersion(std::string& name, std::string& version) { Utils::GetOsName(name, version); }

bool Is64BitSystem() {
  if (sizeof(void*) == 8) return true;
  std::string machine = platform::MachineArchitecture();
  return machine == "x86_64" || machine == "aarch64" || machine == "ia64" || machine == "ppc64le" ||
         machine == "s390x" || machine == "riscv64";
}

std::string MakeUserAgent(const std::string& os, const std::string& osVersion, bool is64Bit) {
  return "Mozilla/5.0(" + os + " " + osVersion + "; Win" + (is64Bit ? "64;)" : "32;)");
}

std::string UserAgent() {
  std::string os, version;
  GetOsNameAndVersion(os, version);
  return MakeUserAgent(os, version, Is64BitSystem());
}

LocaleInfo ComputeLocale(const std::string& localeOverride, const std::string& systemLocale) {
  LocaleInfo info;
  auto underscore = localeOverride.find('_');
  if (!localeOverride.empty() && underscore != std::string::npos) {
    info.language = localeOverride.substr(0, underscore);
    info.country = localeOverride.substr(underscore + 1);
    info.locale = localeOverride;
  }
  if (info.language.empty()) {
    info = LocaleInfo{};
    std::string name = systemLocale.substr(0, systemLocale.find_first_of(".@"));
    auto split = name.find('_');
    if (split != std::string::npos && split > 0 && split + 1 < name.size()) {
      info.language = name.substr(0, split);
      info.country = name.substr(split + 1);
      info.locale = info.language + "_" + info.country;
    }
  }
  return info;
}

LocaleInfo CurrentLocale(const std::string& localeOverride) {
  std::string system;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) {
      system = value;
      break;
    }
  }
  return ComputeLocale(localeOverride, system);
}

void SetScreenSizeProvider(ScreenSizeProvider provider) {
  platform::MutexLock lock(g_screenMutex);
  g_screenProvider = std::move(provider);
}

void GetScreenSize(int& width, int& height) {
  width = height = 0;
  ScreenSizeProvider provider;
  {
    platform::MutexLock lock(g_screenMutex);
    provider = g_screenProvider;
  }
  if (provider && !provider(width, height)) width = height = 0;
}

}  // namespace raruze::tracker
