#include "utils/system_facts.h"

#include <cstdio>
#include <string>

#include "platform/accounts.h"
#include "platform/file_system.h"
#include "platform/system_info.h"

namespace Utils {

std::string NewGuidText() {
  unsigned char b[16];
  platform::RandomBytes(b, sizeof(b));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The GUID's first three fields as numbers, the last eight bytes as they stand.
  unsigned long data1 = (static_cast<unsigned long>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  unsigned data2 = (b[4] << 8) | b[5];
  unsigned data3 = (b[6] << 8) | b[7];
  char text[50];
  std::snprintf(text, sizeof(text), "%08lX%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X", data1, data2, data3, b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string GetTempFolder() {
  std::string folder = platform::TempPath() + "~DeveveDave.92482V06UZ471O17";
  if (platform::EnsurePrivateFolder(folder)) return folder + "/";
  // In a temporary folder shared by several users the first one to install owns the name: the others
  // take a name of their own instead of failing every upgrade.
  if (!platform::OwnedByAnotherUser(folder)) return {};
  folder += "." + std::to_string(platform::EffectiveUserId());
  if (!platform::EnsurePrivateFolder(folder)) return {};
  return folder + "/";
}

}  // namespace Utils
