#include "platform/settings_store.h"

#include <cstdlib>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/system_info.h"

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string SettingsStorePath() { return ConfigHome() + "/ZivovaZezi/registry.ini"; }

std::string EncodeSettingValue(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  // The quotes keep blanks at either end; the reader removes exactly one pair of them.
  std::string out = "\"";
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string DecodeSettingValue(std::string_view stored) {
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '%' && i + 2 < stored.size() && HexValue(stored[i + 1]) >= 0 && HexValue(stored[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(stored[i + 1]) * 16 + HexValue(stored[i + 2])));
      i += 2;
    } else {
      out.push_back(stored[i]);
    }
  }
  return out;
}

bool WriteSetting(std::string_view keyPath, std::string_view name, std::string_view value) {
  std::string path = SettingsStorePath();
  std::string folder = ParentFolder(path);
  if (!IsDirectory(folder)) {
    if (!IsDirectory(ParentFolder(folder))) MakeDirectory(ParentFolder(folder));
    if (!MakeDirectory(folder) && !IsDirectory(folder)) return false;
  }
  return IniWriteString(path, keyPath, name, EncodeSettingValue(value));
}

bool ReadSetting(std::string_view keyPath, std::string_view name, std::string& value) {
  std::string content;
  if (!ReadWholeFile(SettingsStorePath(), content)) return false;
  std::optional<std::string> stored = IniDocument(content).Get(keyPath, name);
  if (!stored) return false;
  std::string decoded = DecodeSettingValue(*stored);
  size_t nul = decoded.find('\0');
  if (nul != std::string::npos) decoded.resize(nul);
  value = std::move(decoded);
  return true;
}

}  // namespace platform
