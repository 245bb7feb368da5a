#include <fstream>
#include <iterator>

#include "platform/command_line.h"
#include "platform/mutex.h"

namespace platform {
namespace {

Mutex argumentsMutex;
bool argumentsSet GUARDED_BY(argumentsMutex) = false;
std::vector<std::string> arguments GUARDED_BY(argumentsMutex);

}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
  std::vector<std::string> given;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) given.emplace_back(argv[i]);
  MutexLock lock(argumentsMutex);
  arguments = std::move(given);
  argumentsSet = true;
}

std::vector<std::string> ProcessArguments() {
  {
    MutexLock lock(argumentsMutex);
    if (argumentsSet) return arguments;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace platform
