// Any command line parses and applies without a crash, and the first occurrence of a switch wins.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/installer_config.h"
#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto switches = ParseCommandLine(text);
  InstallerConfig config;
  ApplySwitches(switches, config);
  if (!std::isfinite(config.DownloadScale)) std::abort();

  std::vector<std::string> args = platform::SplitCommandLine(text);
  args.push_back("-downloadtype=77");
  auto twice = ParseArguments(args);
  auto it = switches.find("-downloadtype");
  if (it != switches.end() && twice.at("-downloadtype") != it->second) std::abort();
  return 0;
}
