#include "utils/registry.h"

#include "platform/settings_store.h"

namespace Utils {

bool WriteRegValue(const std::string& name, const std::string& text) {
  return platform::WriteSetting(kProductKey, name, text);
}

bool ReadRegValue(const std::string& name, uint32_t& type, std::string& text) {
  if (!platform::ReadSetting(kProductKey, name, text)) return false;
  type = kRegSz;
  return true;
}

}  // namespace Utils
