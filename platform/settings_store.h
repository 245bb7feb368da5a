// The per-user settings store that stands in for the current-user registry hive: one INI file,
// $XDG_CONFIG_HOME (or ~/.config) /ZivovaZezi/registry.ini, with one section per key path (for example
// "Software\ZivovaZezi\Vozizur") and string values only. Every write replaces the file atomically under
// a lock of its folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The store's file path.
std::string SettingsStorePath();

// Stores a string value under a key path, creating the folder, file and section as needed. Any text
// round-trips unchanged, including leading or trailing blanks, quotes and line breaks.
bool WriteSetting(std::string_view keyPath, std::string_view name, std::string_view value);

// Reads a value; false when the store, the key path or the value is missing (value left unchanged).
// A value ends at its first NUL character.
bool ReadSetting(std::string_view keyPath, std::string_view name, std::string& value);

// Encoding of a value inside the store file (quoted, with %XX for '%' and control characters).
std::string EncodeSettingValue(std::string_view value);
std::string DecodeSettingValue(std::string_view stored);

}  // namespace platform
