// Splitting never fails, and quoting any argument list survives a split unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = platform::SplitCommandLine(text);
  if (args.size() < 2) return 0;

  // Round trip of every argument after the program (which has no escapes of its own).
  std::string line = "prog";
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) return 0;
    line += ' ';
    line += platform::QuoteArgument(args[i]);
  }
  std::vector<std::string> again = platform::SplitCommandLine(line);
  args[0] = "prog";
  if (again != args) std::abort();
  return 0;
}
