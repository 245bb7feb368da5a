// Resources built into the executable: a table from (type, id) to bytes, filled by the libraries that
// embed them (each registers its entries from a static initialiser) and read by whoever needs them.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct ResourceBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// Adds an entry. The bytes must live for the rest of the process. A second entry for the same
// (type, id) replaces the first. Thread-safe; meant for static initialisers and test set-up.
bool RegisterResource(std::string_view type, int id, const void* data, std::size_t size);

// The bytes of (type, id), types compared exactly; {nullptr, 0} when there is no such entry.
ResourceBytes FindResource(std::string_view type, int id);

// Drops an entry (tests use it to act out an executable without the resource).
void UnregisterResource(std::string_view type, int id);

}  // namespace platform
