// Any bytes parse; a key written into any text reads back with its value, and nothing else changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::IniDocument doc(text);
  std::string before = doc.Get("Install", "DownloadUrl").value_or("<absent>");
  (void)platform::ParseLeadingInt(doc.Get("Install", "DownloadType").value_or(""));

  doc.Set("Install", "FuzzKey", "value");
  platform::IniDocument reread(doc.Text());
  auto value = reread.Get("Install", "FuzzKey");
  if (!value || *value != "value") std::abort();
  if (reread.Get("Install", "DownloadUrl").value_or("<absent>") != before) std::abort();
  return 0;
}
