#include "platform/resources.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

// Function-local statics: registration runs from other translation units' static initialisers,
// whose order against ours is unspecified.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::pair<std::string, int>, ResourceBytes>& Table() {
  static std::map<std::pair<std::string, int>, ResourceBytes> table;
  return table;
}

}  // namespace

bool RegisterResource(std::string_view type, int id, const void* data, std::size_t size) {
  std::lock_guard<std::mutex> hold(TableLock());
  Table()[{std::string(type), id}] = {static_cast<const unsigned char*>(data), size};
  return true;
}

ResourceBytes FindResource(std::string_view type, int id) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto it = Table().find({std::string(type), id});
  return it == Table().end() ? ResourceBytes{} : it->second;
}

void UnregisterResource(std::string_view type, int id) {
  std::lock_guard<std::mutex> hold(TableLock());
  Table().erase({std::string(type), id});
}

}  // namespace platform
