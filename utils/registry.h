// The product's values in the per-user settings store (the product's registry key).
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// The product's key in the per-user settings store.
inline constexpr const char* kProductKey = "Software\\ZivovaZezi\\Vozizur";
inline constexpr uint32_t kRegSz = 1;

// Stores a string value under the product key.
bool WriteRegValue(const std::string& name, const std::string& text);

// Reads a string value of the product key; false (text unchanged) when missing.
bool ReadRegValue(const std::string& name, uint32_t& type, std::string& text);

}  // namespace Utils
